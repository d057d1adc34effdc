// The decoder rows of the modem control and configuration messages, one per
// class, for the catalogue's decoder table.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> ModemControlMessageDecoders();
