// The decoder rows of the network-view and multicast blade query messages.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> VkbQueryMessageDecoders();
