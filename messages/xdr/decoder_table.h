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

// A row named as the class is spelled here, so that the class is written once:
// MRV_DECODER_ROW(ModemStatusReqMsg) is
// {ModemStatusReqMsg::kType, "ModemStatusReqMsg", DecodeReceivedAs<ModemStatusReqMsg>}.
#define MRV_DECODER_ROW(M) \
    { M::kType, #M, DecodeReceivedAs<M> }

// The same for a class that decodes through a function of its own.
#define MRV_DECODER_ROW_WITH(M, ...) \
    { M::kType, #M, __VA_ARGS__ }
