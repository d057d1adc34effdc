// The decoder rows of the mesh debug and VRRP status messages.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> MeshDebugMessageDecoders();
