// The table of every message class the program codes, gathered from the
// message areas.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/xdr/decoder_table.h"

const std::vector<MessageDecoder>& AllMessageDecoders();

// What the decoder fuzz target does with one input: byte 0 selects among the
// rows of the type the rest carries (any row when no row has that type), or
// with its top bit set among the rows of classes coded without a header; the
// rest is decoded by that row. Answers the row's decode result.
bool DecodeCatalogInput(const uint8_t* data, uint32_t size, const MessageDecoder** rowOut);
