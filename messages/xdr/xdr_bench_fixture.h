#pragma once

// The representative message that the codec's benchmark and its comparison
// with libtirpc both code: a header word, four u32 fields, a text and a
// 1400-byte payload.

#include <cstdint>

#include "foundation/core/string.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

namespace Morvane::Testing {

constexpr uint32_t kSamplePayload = 1400;
constexpr char kSampleName[] = "remote-0042.example";

class SampleMsg : public Message {
  public:
    SampleMsg() : Message(114, 0) {}

    bool XdrProc(CXDR* xdr) override {
        return Message::XdrProc(xdr) && xdr->XdrUInt(&m_a) && xdr->XdrUInt(&m_b) &&
               xdr->XdrUInt(&m_c) && xdr->XdrUInt(&m_d) && xdr->XdrStringPadded(&m_name) &&
               xdr->XdrOpaque(m_payload, sizeof m_payload);
    }

    uint32_t m_a = 1, m_b = 0xDEADBEEF, m_c = 7, m_d = 0x01020304;
    Morvane::string m_name{kSampleName};
    uint8_t m_payload[kSamplePayload];
};

// The message every case codes, its payload counting up from 0.
inline SampleMsg& Sample() {
    static SampleMsg sample = [] {
        SampleMsg m;
        for (uint32_t i = 0; i < kSamplePayload; ++i) m.m_payload[i] = static_cast<uint8_t>(i);
        return m;
    }();
    return sample;
}

}  // namespace Morvane::Testing
