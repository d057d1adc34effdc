#pragma once

// What the DFOE tests share: a random source that hands out the words
// 0x10000001, 0x10000002, ... big-endian, so every random version is known,
// and console runs that return the whole screen text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "foundation/core/byte_order.h"
#include "foundation/options/options.h"
#include "foundation/options/options_requester.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/dfoe_messages.h"
#include "messages/options/compressed_options_data_msg.h"
#include "messages/xdr/xdr.h"

namespace Morvane::Testing {

inline uint32_t& NextRandomWord() {
    static uint32_t next = 0x10000001u;
    return next;
}

inline bool CountingRandom(uint8_t* buffer, size_t length) {
    for (size_t i = 0; i < length; i += 4) {
        const uint32_t word = NextRandomWord()++;
        for (size_t j = 0; j < 4 && i + j < length; ++j)
            buffer[i + j] = static_cast<uint8_t>(word >> (24 - 8 * j));
    }
    return true;
}

// Installs the counting source from the given word on; the destructor puts
// the generator back.
class CountingRandomScope {
  public:
    explicit CountingRandomScope(uint32_t first = 0x10000001u) {
        NextRandomWord() = first;
        SetRngSourceForTest(&CountingRandom);
    }
    ~CountingRandomScope() { SetRngSourceForTest(nullptr); }
    CountingRandomScope(const CountingRandomScope&) = delete;
    CountingRandomScope& operator=(const CountingRandomScope&) = delete;
};

// Runs handler(session, argc, argv) over the words; the screen text.
template <typename F>
std::string Screen(F&& handler, std::vector<const char*> words) {
    RecordingWritable out;
    handler(&out, static_cast<int>(words.size()), words.data());
    return out.Take();
}

inline Bytes Be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
inline Bytes Be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// Solicit (0) or SolicitAck (1), written out field by field.
inline Bytes SolicitBytes(uint8_t type, uint32_t local, uint32_t peer, uint32_t options) {
    return Cat({{type}, Be32(local), Be32(peer), Be32(options)});
}

// The unicast link header of a remote's HDLC address.
inline Bytes UnicastHeader(uint16_t hdlc) {
    return Cat({Be16(static_cast<uint16_t>(0x8000 | hdlc)), {0x7F, 0xDC, 0x00, 0x00}});
}

// The options message of a text in the stored form (algorithm 0, length,
// original length, the text as it is), as a hub may send it.
inline Bytes StoredOptions(const std::string& text) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    return Cat({Be32(0), Be32(n), Be32(n), Bytes(text.begin(), text.end())});
}

// The same text as our encoder codes it (compressed when that pays).
inline Bytes EncodedOptions(const std::string& text) {
    CompressedOptionsDataMsg message;
    message.SetText(Morvane::string(text.c_str()));
    Bytes out(Dfoe::kMaxOptionsEncoded);
    CXDR xdr(CXDR::kEncode, out.data(), static_cast<uint32_t>(out.size()));
    if (!message.XdrProc(&xdr)) return {};
    out.resize(xdr.GetPosition());
    return out;
}

// One options segment: type 5, the options version, the assembler's header
// (message id = version, index, flags, 0), the payload.
inline Bytes OptionsSegment(uint32_t version, uint16_t index, bool last, const Bytes& payload,
                            uint32_t message_id) {
    return Cat({{Dfoe::kOptionsSegment},
                Be32(version),
                Be32(message_id),
                Be16(index),
                {static_cast<uint8_t>(last ? 0x80 : 0x00), 0x00},
                payload});
}
inline Bytes OptionsSegment(uint32_t version, uint16_t index, bool last, const Bytes& payload) {
    return OptionsSegment(version, index, last, payload, version);
}

// An encoded options message cut into segments of up to 1481 bytes.
inline std::vector<Bytes> OptionsSegments(uint32_t version, const Bytes& encoded) {
    std::vector<Bytes> segments;
    const size_t step = Dfoe::kSegmentPayload;
    for (size_t at = 0, i = 0; at < encoded.size(); at += step, ++i) {
        const size_t n = std::min(step, encoded.size() - at);
        segments.push_back(OptionsSegment(version, static_cast<uint16_t>(i),
                                          at + n >= encoded.size(),
                                          Bytes(encoded.begin() + at, encoded.begin() + at + n)));
    }
    return segments;
}

// An options requester that keeps a copy of every store it is given.
class RecordingOptionsRequester : public OptionsRequester {
  public:
    void OptionsUpdated(Options* options) override {
        m_updates.push_back(options != nullptr ? std::string(options->GetText().c_str()) : "");
        if (options != nullptr) m_last = *options;
    }
    std::vector<std::string> m_updates;
    Options m_last;
};

}  // namespace Morvane::Testing
