// The decoder rows of the test-signal and pointing messages.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> TestSignalMessageDecoders();
