// The decoder table of the receive-link and tunnel statistics messages.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> LinkStatsMessageDecoders();
