// The decoder rows of the IP and over-the-air statistics messages.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> TrafficStatsMessageDecoders();
