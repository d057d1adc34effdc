#include "messages/xdr/xdr_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Two ids behind a count of three: a count the bytes left cannot meet.
const uint8_t kShortList[] = {
    0x00, 0x00, 0x00, 0x03,  // count 3
    0x00, 0x00, 0x00, 0x07,  // id 7
    0x00, 0x00, 0x00, 0x08,  // id 8
};

// Calls check on a decoding stream over kShortList in memory, then on one
// over an XDRBuffer holding it.
template <class Check>
void OverMemoryAndBuffer(Check check) {
    {
        SCOPED_TRACE("memory");
        CXDR overMemory(CXDR::kDecode, kShortList, sizeof kShortList);
        check(&overMemory);
    }
    SCOPED_TRACE("buffer");
    SmartXDRBuffer buffer;
    ASSERT_TRUE(buffer.Append(kShortList, sizeof kShortList));
    CXDR overBuffer(CXDR::kDecode, &buffer);
    check(&overBuffer);
}

// Over an XDRBuffer, as over memory, what remains is what the data holds, and
// a received count is bound by it.
TEST(XdrHelpersTest, CountsAreBoundByTheBytesHeldOverMemoryAndOverABuffer) {
    OverMemoryAndBuffer([](CXDR* xdr) {
        uint32_t count = 0;
        ASSERT_TRUE(xdr->XdrUInt(&count));
        EXPECT_EQ(xdr->GetRemaining(), 8u);
        EXPECT_TRUE(CountFits(xdr, 2));
        EXPECT_FALSE(CountFits(xdr, 3));
        EXPECT_TRUE(CountFits(xdr, 1, 8));
        EXPECT_FALSE(CountFits(xdr, 2, 8));

        uint8_t rest[8];
        ASSERT_TRUE(xdr->GetBytes(rest, sizeof rest));
        EXPECT_EQ(xdr->GetRemaining(), 0u);
        EXPECT_TRUE(CountFits(xdr, 0));
        EXPECT_FALSE(CountFits(xdr, 1));
    });

    // Refused before any element is made, so none is left behind.
    OverMemoryAndBuffer([](CXDR* xdr) {
        Dlist<int32_t> ids;
        EXPECT_FALSE(
            XdrList(xdr, &ids, [](CXDR* stream, int32_t* id) { return stream->XdrInt(id); }));
        EXPECT_TRUE(ids.IsEmpty());
    });
}

TEST(XdrHelpersTest, SignedCountsOfZeroOrLessAreNone) {
    const struct {
        uint8_t wire[4];
        uint32_t count;
    } kCases[] = {
        {{0x00, 0x00, 0x00, 0x05}, 5},           {{0x00, 0x00, 0x00, 0x00}, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0},  // -1
        {{0x80, 0x00, 0x00, 0x00}, 0},  // the most negative
        {{0x7F, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFFu},
    };
    for (const auto& c : kCases) {
        CXDR xdr(CXDR::kDecode, c.wire, sizeof c.wire);
        uint32_t count = 99;
        ASSERT_TRUE(XdrSignedCount(&xdr, &count));
        EXPECT_EQ(count, c.count);
    }

    uint8_t out[4] = {};
    CXDR encoder(CXDR::kEncode, out, sizeof out);
    uint32_t count = 0x01020304;
    ASSERT_TRUE(XdrSignedCount(&encoder, &count));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));

    const uint8_t kShort[] = {0x00, 0x00, 0x00};
    CXDR cut(CXDR::kDecode, kShort, sizeof kShort);
    EXPECT_FALSE(XdrSignedCount(&cut, &count));
}

}  // namespace
