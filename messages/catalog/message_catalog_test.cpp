/*
 * Checks the catalogue's table as a whole, then the way an input picks a row, then replays stored
 * inputs from a directory beside the source file. Row names link the parts: they have to be unique
 * because a corpus file named after a message must come back to exactly that row.
 */
#include "messages/catalog/message_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "foundation/testing/test_support.h"
#include "messages/testing/message_test_support.h"

namespace {

namespace fs = std::filesystem;
using Morvane::Testing::SeedRowName;

TEST(MessageCatalog, RowsAreNamedOnceAndRefuseAnythingShorterThanAWord) {
    std::set<std::string> names;
    const uint8_t zeros[3] = {};
    for (const MessageDecoder& row : AllMessageDecoders()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // Lengths 0 to 2 are tried with a real pointer, and length 0 again below with a null one,
        // so both empty forms are covered.
        for (uint32_t n = 0; n < sizeof zeros; ++n) {
            EXPECT_FALSE(row.decode(zeros, n)) << row.name << " with " << n << " bytes";
        }
        EXPECT_FALSE(row.decode(nullptr, 0)) << row.name;
    }
}

TEST(MessageCatalog, InputSelectsAmongTheRowsOfItsType) {
    const auto& rows = AllMessageDecoders();
    for (const MessageDecoder& row : rows) {
        if (row.type < 0) continue;
        // Byte 0 is the slot for the selector; the next four form a big-endian type word whose
        // upper half is zero. Type 274 gives 00 00 01 12.
        const uint8_t input[] = {0, 0, 0, static_cast<uint8_t>(row.type >> 8),
                                 static_cast<uint8_t>(row.type)};
        for (uint8_t selector = 0; selector < 4; ++selector) {
            uint8_t copy[sizeof input];
            std::copy(input, input + sizeof input, copy);
            copy[0] = selector;
            const MessageDecoder* chosen = nullptr;
            // The result is ignored: no body follows the type word, so only the chosen row matters
            // here.
            DecodeCatalogInput(copy, sizeof copy, &chosen);
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->type, row.type);
        }
    }
    // With the top bit set the selector reaches the classes coded without a
    // header, whatever the bytes look like.
    uint32_t headerless = 0;
    // Adds 1 for each row that matches, as the bool converts to an integer. With a count of zero
    // the loop below does not run, since no row could be expected.
    for (const MessageDecoder& row : rows) headerless += row.type == Message::kNoType;
    for (uint8_t selector = 0x80; headerless != 0 && selector < 0x84; ++selector) {
        const uint8_t input[] = {selector, 0, 0, 0, 25};
        const MessageDecoder* chosen = nullptr;
        DecodeCatalogInput(input, sizeof input, &chosen);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->type, Message::kNoType);
    }

    // Starting from a non-null pointer proves that the refused input clears it.
    const MessageDecoder stale{0, "stale", nullptr};
    const MessageDecoder* chosen = &stale;
    EXPECT_FALSE(DecodeCatalogInput(nullptr, 0, &chosen));
    EXPECT_EQ(chosen, nullptr);
}

TEST(MessageCatalog, SeedNamesGiveTheirRow) {
    const struct {
        const char* seed;
        const char* row;
    } cases[] = {
        {"EventMsg", "EventMsg"},
        {"EventMsg-2", "EventMsg"},
        {"CompressedOptionsDataMsg-1", "CompressedOptionsDataMsg"},
        {"IGrpTimePlanMsg_9_0-12", "IGrpTimePlanMsg_9_0"},
        {"Morvane-RemoteExternalDeviceRsp", "Morvane::RemoteExternalDeviceRsp"},
        {"Morvane-RemoteExternalDeviceRsp-2", "Morvane::RemoteExternalDeviceRsp"},
        {"DiagnosticMsg-DiagnosticInfo", "DiagnosticMsg::DiagnosticInfo"},
        {"A-B-C-3", "A::B::C"},
    };
    // A final dash and number only tells seeds of one row apart and is dropped; each dash left
    // becomes a scope separator, so A-B-C-3 gives A::B::C.
    for (const auto& c : cases) EXPECT_EQ(SeedRowName(c.seed), c.row) << c.seed;
}

// The fuzz corpus holds the golden messages of the tests ("ok-*", which must
// decode) and every input the fuzzer ever crashed on (which must not crash).
TEST(MessageCatalog, CorpusInputsReplay) {
    const fs::path corpus = fs::path(__FILE__).parent_path() / "message_decode_fuzz_corpus";
    ASSERT_TRUE(fs::is_directory(corpus));
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.') continue;
        const std::string bytes = Morvane::Testing::Slurp(entry.path().string());
        const MessageDecoder* row = nullptr;
        const bool decoded = DecodeCatalogInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                static_cast<uint32_t>(bytes.size()), &row);
        if (name.rfind("ok-", 0) == 0) {
            EXPECT_TRUE(decoded) << name << " as " << (row ? row->name : "no row");
            ASSERT_NE(row, nullptr) << name;
            // Dropping the three characters of the prefix leaves the seed name. This catches a
            // change in row order that sends a golden message to another row that also decodes it.
            EXPECT_EQ(row->name, SeedRowName(name.substr(3))) << name << " picks another row";
        }
    }
}

}  // namespace
