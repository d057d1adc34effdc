/*
 * Checks CompressedText from both ends: Compress followed by Encode must give exact wire bytes,
 * and Decode followed by Decompress must give the text back or a named error. Encode and Decode
 * wrap XdrProc around plain memory, so most cases compare byte vectors. The wire form is three big
 * endian words (algorithm, length, originalLength) and then the data, which is why offset 12
 * recurs. A hand-written zlib stream serves as fixed input, so decoding is tested without relying
 * on the encoder. Failures are tested in two stages: XdrProc refuses a length that the stream
 * cannot hold, and Decompress refuses an originalLength that the data does not bear out.
 */
#include "messages/xdr/compressed_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Returns just the bytes written, cut at the stream's position. A failed encode gives an empty
// vector, which no expected wire form equals, so the caller's comparison fails. The wire form has
// to fit in 4096 bytes.
Bytes Encode(CompressedText* holder) {
    uint8_t memory[4096];
    CXDR xdr(CXDR::kEncode, memory, sizeof memory);
    if (!holder->XdrProc(&xdr)) return {};
    return Bytes(memory, memory + xdr.GetPosition());
}

// Hands the exact length to the stream, so a holder that wants more bytes than were given must
// fail and not read on.
bool Decode(CompressedText* holder, const uint8_t* data, uint32_t length) {
    CXDR xdr(CXDR::kDecode, static_cast<const void*>(data), length);
    return holder->XdrProc(&xdr);
}

// "abc" as a zlib stream of one stored block, written out by hand.
const uint8_t kStoredAbc[] = {
    0x00, 0x00, 0x00, 0x01,  // algorithm: zlib
    0x00, 0x00, 0x00, 0x0E,  // length
    0x00, 0x00, 0x00, 0x03,  // originalLength
    0x78, 0x01,              // zlib header: deflate, 32K window, check bits
    0x01,                    // final block, stored
    0x03, 0x00, 0xFC, 0xFF,  // LEN 3, NLEN (little endian)
    'a',  'b',  'c',         // the block
    0x02, 0x4D, 0x01, 0x27,  // Adler-32 of "abc"
};

// Overwrites the third header word, bytes 8 to 11, high byte first; n must be at least 12. For
// 14449 (0x3871) the bytes become 00 00 38 71, while length and data stay as they were.
Bytes WithOriginalLength(const uint8_t* bytes, uint32_t n, uint32_t originalLength) {
    Bytes copy(bytes, bytes + n);
    copy[8] = static_cast<uint8_t>(originalLength >> 24);
    copy[9] = static_cast<uint8_t>(originalLength >> 16);
    copy[10] = static_cast<uint8_t>(originalLength >> 8);
    copy[11] = static_cast<uint8_t>(originalLength);
    return copy;
}

// Null and "" must give the same result. Compressing another text first shows that an empty one
// clears the data and all three header words instead of leaving old values behind.
TEST(CompressedTextTest, EmptyTextIsTwelveZeroBytes) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        CompressedText holder;
        ASSERT_TRUE(holder.Compress("left over from before"));
        ASSERT_TRUE(holder.Compress(text));
        EXPECT_EQ(holder.GetData(), nullptr);
        // Parentheses matter here: this is twelve bytes of zero, where braces would make a vector
        // of the two bytes 12 and 0.
        EXPECT_EQ(Encode(&holder), Bytes(12, 0));
    }
    const Bytes zeros(12, 0);
    CompressedText received;
    ASSERT_TRUE(Decode(&received, zeros.data(), 12));
    // Starts non-empty, so the check below proves that Decompress cleared it and did not merely
    // return true.
    Morvane::string text("stale");
    EXPECT_TRUE(received.Decompress(&text));
    EXPECT_STREQ(text.c_str(), "");
}

// For a text this short the wire carries the characters themselves under algorithm 0, with length
// and originalLength equal. There is no terminator and no XDR padding to a multiple of four, so
// the whole form is 15 bytes.
TEST(CompressedTextTest, ShortTextTravelsAsItIs) {
    const uint8_t kAbc[] = {
        0x00, 0x00, 0x00, 0x00,  // algorithm: the text itself
        0x00, 0x00, 0x00, 0x03,  // length
        0x00, 0x00, 0x00, 0x03,  // originalLength
        'a',  'b',  'c',         // no padding
    };
    CompressedText holder;
    ASSERT_TRUE(holder.Compress("abc"));
    EXPECT_EQ(holder.GetAlgorithm(), 0u);
    EXPECT_EQ(Encode(&holder), Bytes(kAbc, kAbc + sizeof kAbc));

    CompressedText received;
    ASSERT_TRUE(Decode(&received, kAbc, sizeof kAbc));
    Morvane::string text;
    ASSERT_TRUE(received.Decompress(&text));
    EXPECT_STREQ(text.c_str(), "abc");
    EXPECT_EQ(text.Length(), 3u);
}

TEST(CompressedTextTest, CompressibleTextIsDeflated) {
    std::string original;
    // Each round adds 20 characters, 8 for the group line and 12 for the key line, so 40 rounds
    // make 800, or 0x0320, the last two bytes of the expected head.
    for (int i = 0; i < 40; ++i) original += "[group]\nkey = value\n";
    CompressedText holder;
    ASSERT_TRUE(holder.Compress(original.c_str()));
    const Bytes wire = Encode(&holder);
    ASSERT_GT(wire.size(), 12u);
    // Whatever follows the 12 header bytes is the data, so the expected length field comes from
    // the wire size. The exact compressed size is left open, because it depends on how zlib
    // deflates.
    const uint32_t length = static_cast<uint32_t>(wire.size() - 12);
    EXPECT_LT(length, original.size());
    const Bytes head{0,
                     0,
                     0,
                     1,
                     static_cast<uint8_t>(length >> 24),
                     static_cast<uint8_t>(length >> 16),
                     static_cast<uint8_t>(length >> 8),
                     static_cast<uint8_t>(length),
                     0,
                     0,
                     0x03,
                     0x20};  // 800
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 12), head);
    // Any zlib reads the data back.
    std::string inflated(original.size(), '\0');
    // Going in, this is the room available; uncompress replaces it with the number of bytes
    // produced.
    uLongf produced = inflated.size();
    ASSERT_EQ(
        uncompress(reinterpret_cast<Bytef*>(inflated.data()), &produced, wire.data() + 12, length),
        Z_OK);
    EXPECT_EQ(inflated, original);

    CompressedText received;
    ASSERT_TRUE(Decode(&received, wire.data(), static_cast<uint32_t>(wire.size())));
    Morvane::string text;
    ASSERT_TRUE(received.Decompress(&text));
    EXPECT_EQ(std::string(text.c_str()), original);
}

// The stored block holds "abc" uncompressed, so its 14 bytes are more than the 3 they restore. The
// decoder must accept that: data longer than the original is still valid.
TEST(CompressedTextTest, HandWrittenZlibStreamDecodes) {
    CompressedText received;
    ASSERT_TRUE(Decode(&received, kStoredAbc, sizeof kStoredAbc));
    EXPECT_EQ(received.GetAlgorithm(), 1u);
    EXPECT_EQ(received.GetLength(), 14u);
    Morvane::string text;
    ASSERT_TRUE(received.Decompress(&text)) << received.GetError().c_str();
    EXPECT_STREQ(text.c_str(), "abc");
}

// Covers both algorithms at each length short of the whole: 0 to 25 bytes for the zlib form and 0
// to 13 for the plain one. Below 12 a header word is missing; from 12 on the header is complete
// but promises more data than follows, and only then is the error text fixed.
TEST(CompressedTextTest, EveryCutOfTheBlockFails) {
    const uint8_t kStoredText[] = {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 'h', 'i'};
    for (const Bytes& wire : {Bytes(kStoredAbc, kStoredAbc + sizeof kStoredAbc),
                              Bytes(kStoredText, kStoredText + sizeof kStoredText)}) {
        for (uint32_t cut = 0; cut < wire.size(); ++cut) {
            SCOPED_TRACE(cut);
            // Exactly the cut bytes, so a read past them is a heap overflow.
            const Bytes shorter(wire.begin(), wire.begin() + cut);
            CompressedText received;
            EXPECT_FALSE(Decode(&received, shorter.data(), cut));
            EXPECT_EQ(received.GetData(), nullptr);
            if (cut >= 12) {
                EXPECT_STREQ(received.GetError().c_str(), "improbable size given");
            }
        }
    }
}

TEST(CompressedTextTest, LengthBeyondABufferStreamIsImprobable) {
    // Over an XDRBuffer the stream's own limit is nominal; the buffer's size
    // must bound the length.
    const uint8_t kHead[] = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 5, 1, 2, 3};
    // The header promises 4294967280 bytes and 3 follow. The refusal must also leave the length at
    // 0, so that no later call works with the received number.
    SmartXDRBuffer buffer;
    ASSERT_TRUE(buffer.Append(kHead, sizeof kHead));
    CXDR xdr(CXDR::kDecode, &buffer);
    CompressedText received;
    EXPECT_FALSE(received.XdrProc(&xdr));
    EXPECT_STREQ(received.GetError().c_str(), "improbable size given");
    EXPECT_EQ(received.GetLength(), 0u);
}

TEST(CompressedTextTest, OriginalLengthMustMatchWhatTheDataInflatesTo) {
    struct Case {
        uint32_t originalLength;
        const char* error;
    };
    // The stream inflates to 3 bytes, so the other values test each limit in turn. 14448 is the
    // largest claim that passes the ratio check and is then found wrong by comparison; 14449 is
    // refused at once. With 2 or 0 the output does not fit the claimed room, so inflating itself
    // fails.
    const Case cases[] = {
        // 14 bytes cannot inflate beyond 14 x 1032: refused before allocating.
        {0xFFFFFFFFu, "original length 4294967295 is improbable for 14 compressed bytes"},
        {14 * 1032 + 1, "original length 14449 is improbable for 14 compressed bytes"},
        {14 * 1032, "uncompressed length 3 differs from original length 14448"},
        {4, "uncompressed length 3 differs from original length 4"},
        {2, "failed to uncompress buffer"},
        {0, "failed to uncompress buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.originalLength);
        const Bytes wire = WithOriginalLength(kStoredAbc, sizeof kStoredAbc, c.originalLength);
        CompressedText received;
        // The wire form itself is sound; only restoring the text fails.
        ASSERT_TRUE(Decode(&received, wire.data(), static_cast<uint32_t>(wire.size())));
        // A failed Decompress must leave the text empty, not with its earlier content.
        Morvane::string text("stale");
        EXPECT_FALSE(received.Decompress(&text));
        EXPECT_STREQ(text.c_str(), "");
        EXPECT_STREQ(received.GetError().c_str(), c.error);
    }
}

}  // namespace
