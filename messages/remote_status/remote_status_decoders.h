// The decoder table of the remote status and keep-alive messages.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> RemoteStatusMessageDecoders();
