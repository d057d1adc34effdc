// The decoder rows of the NMS info request messages, for the catalogue's table.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> InfoRequestMessageDecoders();
