// The decoder table of the pseudowire and layer-2 messages.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> PweMessageDecoders();
