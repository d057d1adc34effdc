// The decoder rows of the option-tree and package-report messages, for the
// catalogue's table.
#pragma once

#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> PackageReportMessageDecoders();
