// The decoder rows of the certified messages. They stand above the message
// catalogue (they need pki), so they keep a table of their own, in the same
// row form, with its own fuzz target and seed check.
#pragma once

#include <cstdint>
#include <span>

#include "messages/xdr/decoder_table.h"

std::span<const MessageDecoder> CertifiedMessageDecoders();

// What the fuzz target does with one input: bit 7 of byte 0 is the FIPS mode
// the rest is decoded in, bits 0-6 select among the rows of the type the rest
// carries (any row when none has it). The mode is put back afterwards.
// Answers the row's decode result.
bool DecodeCertifiedInput(const uint8_t* data, uint32_t size, const MessageDecoder** rowOut);
