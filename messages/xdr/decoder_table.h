// MessageDecoder: one row of the table of every message class by type id,
// walked by the decoder fuzz target and the catalogue tests.
//
// A row builds its class from received bytes as a receiver does. When that
// decodes, it codes the object again, so the encoder also meets every value a
// peer can make the decoder produce.
#pragma once

#include <cstdint>

#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

struct MessageDecoder {
    int32_t type;  // the type id the class is sent with; Message::kNoType when
                   // it is coded without a header
    const char* name;
    bool (*decode)(const void* data, uint32_t length);
};

// For a class whose constructor from a received buffer takes (data, length).
template <class M>
bool DecodeReceivedAs(const void* data, uint32_t length) {
    M message(data, length);
    if (!message.IsDecoded()) return false;
    SmartXDRBuffer again;
    (void)message.EncodeWithLength(&again, false);
    return true;
}
