// The decoder rows of the hub transmit and receive control messages.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> HubControlMessageDecoders();
