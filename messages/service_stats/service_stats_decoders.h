// The decoder rows of the service-level statistics message.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> ServiceStatsMessageDecoders();
