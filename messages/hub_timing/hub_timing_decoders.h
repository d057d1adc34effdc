// The decoder rows of the hub acquisition, timing and power messages.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> HubTimingMessageDecoders();
