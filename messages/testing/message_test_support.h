#pragma once

// Helpers the message tests share: golden vectors as byte vectors, the bytes
// a message encodes to, big-endian words for vectors too long to write out,
// the decode of every cut of a message, and the check of a decoder table. Header-only: this folder
// is not a library, and only the *_test.cpp files of the catalogue include it.
//
// Every cut is decoded from a heap block of exactly its length, so that the
// address sanitizer reports a decoder that reads one byte past the data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "messages/xdr/decoder_table.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

namespace Morvane::Testing {

using Bytes = std::vector<uint8_t>;

// A golden vector written out as an array, as a vector.
template <size_t N>
Bytes B(const uint8_t (&bytes)[N]) {
    return Bytes(bytes, bytes + N);
}

// The bytes item encodes to, or nothing when the encoder refuses.
inline std::optional<Bytes> TryEncode(CEncodableItem& item) {
    SmartXDRBuffer buffer;
    if (!item.EncodeWithLength(&buffer, false)) return std::nullopt;
    Bytes bytes(buffer.Size());
    if (!bytes.empty() && !buffer.Read(bytes.data(), 0, buffer.Size())) return std::nullopt;
    return bytes;
}

// The bytes item encodes to. A refused encode is a test failure and gives no
// bytes; a case that must be refused asks TryEncode instead.
inline Bytes Encoded(CEncodableItem& item) {
    std::optional<Bytes> bytes = TryEncode(item);
    if (!bytes) {
        ADD_FAILURE() << "the encoder refused the message";
        return {};
    }
    return *std::move(bytes);
}

// Appends a big-endian word.
inline void PutWord(Bytes* bytes, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes->push_back(static_cast<uint8_t>(word >> shift));
}

inline void PutWords(Bytes* bytes, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words) PutWord(bytes, word);
}

// Calls decode(data, n) for every proper prefix of whole, shortest first,
// each copied into a heap block of exactly n bytes.
template <class Decode>
void ForEachCut(const Bytes& whole, Decode decode) {
    for (uint32_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(::testing::Message() << "cut at " << n);
        std::unique_ptr<uint8_t[]> cut(new uint8_t[n]);
        if (n > 0) std::memcpy(cut.get(), whole.data(), n);
        decode(static_cast<const void*>(cut.get()), n);
    }
}

// Every proper prefix of whole fails to decode as M, but for the lengths in
// decodes (a padded text that ends a message may lack its padding, so the
// message before the padding is whole too); whole itself decodes.
template <class M>
void ExpectEveryCutFails(const Bytes& whole, std::initializer_list<size_t> decodes = {}) {
    ForEachCut(whole, [&](const void* data, uint32_t n) {
        M message(data, n);
        const bool expected = std::find(decodes.begin(), decodes.end(), n) != decodes.end();
        EXPECT_EQ(message.IsDecoded(), expected);
    });
    M message(whole.data(), static_cast<uint32_t>(whole.size()));
    EXPECT_TRUE(message.IsDecoded()) << "the whole message";
}

// A class's name and the golden bytes of one of its messages.
struct NamedGolden {
    const char* m_name;
    Bytes m_bytes;
};

// An area's decoder table holds one row per golden, in the same order: the
// row of that class, of the type the bytes start with, decoding them.
inline void ExpectDecoderRows(std::span<const MessageDecoder> rows,
                              std::initializer_list<NamedGolden> goldens) {
    ASSERT_EQ(rows.size(), goldens.size());
    const NamedGolden* golden = goldens.begin();
    for (const MessageDecoder& row : rows) {
        const uint32_t length = static_cast<uint32_t>(golden->m_bytes.size());
        EXPECT_STREQ(row.name, golden->m_name);
        EXPECT_EQ(row.type, Message::PeekType(golden->m_bytes.data(), length)) << row.name;
        EXPECT_TRUE(row.decode(golden->m_bytes.data(), length)) << row.name;
        ++golden;
    }
}

}  // namespace Morvane::Testing
