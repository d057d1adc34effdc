// The decoder rows of the DVB-RCS table messages, for the catalogue's table.
// The three TCT forms share type 274: the catalogue's selector byte picks
// TctRcsMsg, Tctv1RcsMsg and Tctv0RcsMsg in that order.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> DvbRcsMessageDecoders();
