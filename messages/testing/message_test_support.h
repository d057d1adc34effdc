#pragma once

// Helpers the message tests share: golden vectors as byte vectors, the bytes
// a message encodes to, big-endian words for vectors too long to write out,
// the decode of every cut of a message, and the two checks every message area
// makes of its decoder table and its fuzz seeds. Header-only: this folder is
// not a library, and only the *_test.cpp files of the catalogue include it.
//
// Every cut is decoded from a heap block of exactly its length, so that the
// address sanitizer reports a decoder that reads one byte past the data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "messages/catalog/message_catalog.h"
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

// One golden message of a class, as a seed of the decoder fuzz target: the
// name of its corpus file after "ok-" (the row's name with "::" written "-",
// then "-2", "-3", ... for further messages of the same class) and its bytes.
struct Seed {
    std::string m_name;
    Bytes m_bytes;
};

// The name of the decoder row a seed belongs to: its name without a "-N"
// suffix, with "-" read back as "::".
inline std::string SeedRowName(std::string name) {
    const size_t dash = name.rfind('-');
    if (dash != std::string::npos && dash + 1 < name.size() &&
        std::all_of(name.begin() + dash + 1, name.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        name.erase(dash);
    for (size_t at = name.find('-'); at != std::string::npos; at = name.find('-', at + 2))
        name.replace(at, 1, "::");
    return name;
}

// The row of that name, or null.
inline const MessageDecoder* FindRow(std::span<const MessageDecoder> rows,
                                     const std::string& name) {
    for (const MessageDecoder& row : rows) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

// An area's decoder table holds one row per class, and each row decodes the
// golden bytes of every seed of its class, which start with the row's type;
// a row without a seed is a class without golden bytes.
inline void ExpectOneRowPerClass(std::span<const MessageDecoder> rows,
                                 const std::vector<Seed>& seeds) {
    std::set<std::string> names;
    for (const MessageDecoder& row : rows) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " has two rows";
    }
    std::set<std::string> seeded;
    std::set<std::string> files;
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.m_name);
        EXPECT_TRUE(files.insert(seed.m_name).second) << "two seeds share a name";
        const std::string name = SeedRowName(seed.m_name);
        const MessageDecoder* row = FindRow(rows, name);
        ASSERT_NE(row, nullptr) << "no row named " << name;
        seeded.insert(name);
        const uint32_t length = static_cast<uint32_t>(seed.m_bytes.size());
        if (row->type != Message::kNoType) {
            EXPECT_EQ(Message::PeekType(seed.m_bytes.data(), length), row->type);
        }
        EXPECT_TRUE(row->decode(seed.m_bytes.data(), length));
    }
    for (const MessageDecoder& row : rows) {
        EXPECT_EQ(seeded.count(row.name), 1u) << row.name << " has no golden bytes";
    }
}

// The source folder of the decoder fuzz target's corpus.
inline std::filesystem::path SeedCorpus() {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "catalog" /
           "message_decode_fuzz_corpus";
}

// What a seed's corpus file holds: the selector byte that picks the seed's
// row of the whole catalogue among the rows of its type (or among the classes
// coded without a header), then the golden bytes. Empty when the catalogue has
// no row of that name.
inline Bytes SeedFileBytes(const Seed& seed) {
    const std::string name = SeedRowName(seed.m_name);
    const std::vector<MessageDecoder>& rows = AllMessageDecoders();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const MessageDecoder& r) { return name == r.name; });
    if (row == rows.end()) return {};
    const auto before = std::count_if(rows.begin(), row,
                                      [&](const MessageDecoder& r) { return r.type == row->type; });
    const uint8_t selector =
        static_cast<uint8_t>(before | (row->type == Message::kNoType ? 0x80 : 0));
    Bytes bytes = {selector};
    bytes.insert(bytes.end(), seed.m_bytes.begin(), seed.m_bytes.end());
    return bytes;
}

// The catalogue's corpus holds every seed as "ok-<name>", and the fuzz target
// reads it back as a decode of the seed's own row. With MRV_WRITE_SEEDS=1 in
// the environment a missing or different seed file is written into the
// source folder, and named on the standard error.
inline void ExpectSeedsInCorpus(const std::vector<Seed>& seeds) {
    namespace fs = std::filesystem;
    const fs::path corpus = SeedCorpus();
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    const char* write = std::getenv("MRV_WRITE_SEEDS");
    const bool writing = write != nullptr && std::string(write) == "1";
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.m_name);
        const Bytes expected = SeedFileBytes(seed);
        ASSERT_FALSE(expected.empty())
            << "the catalogue has no row named " << SeedRowName(seed.m_name);
        const MessageDecoder* row = nullptr;
        EXPECT_TRUE(
            DecodeCatalogInput(expected.data(), static_cast<uint32_t>(expected.size()), &row));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(SeedRowName(seed.m_name), row->name) << "the selector picks another row";

        const fs::path file = corpus / ("ok-" + seed.m_name);
        std::ifstream in(file, std::ios::binary);
        const Bytes held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool present = in.is_open();
        in.close();
        if (present && held == expected) continue;
        if (writing) {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(expected.data()),
                      static_cast<std::streamsize>(expected.size()));
            EXPECT_TRUE(out.good()) << "cannot write " << file;
            std::fprintf(stderr, "%s %s\n", present ? "rewrote" : "wrote", file.c_str());
        } else {
            ADD_FAILURE() << file << (present ? " differs from the golden bytes" : " is missing")
                          << "; run the test with MRV_WRITE_SEEDS=1 to write it";
        }
    }
}

}  // namespace Morvane::Testing
