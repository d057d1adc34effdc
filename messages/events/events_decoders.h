// The decoder rows of the event, notification and diagnostic messages.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> EventMessageDecoders();
