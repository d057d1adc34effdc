// MessageDecoder: one row of the table of every message class by type id,
// walked by the decoder fuzz target and the catalogue tests.
//
// A row builds its class from received bytes as a receiver does. When that
// decodes, it codes the object again, so the encoder also meets every value a
// peer can make the decoder produce.
#pragma once

#include <cstdint>
#include <span>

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

// The row a fuzz input picks from a non-empty table: among the rows of its
// type, the one type_pick selects (modulo their number); any row by any_pick
// when no row has the type.
inline const MessageDecoder* PickDecoderRow(std::span<const MessageDecoder> rows, int32_t type,
                                            uint32_t any_pick, uint32_t type_pick) {
    uint32_t matching = 0;
    for (const MessageDecoder& row : rows) matching += row.type == type;
    if (matching == 0) return &rows[any_pick % rows.size()];
    uint32_t wanted = type_pick % matching;
    for (const MessageDecoder& row : rows) {
        if (row.type == type && wanted-- == 0) return &row;
    }
    return nullptr;
}
