/*
 * Drives both adaptors through the library's BIO calls and checks the outcome in the stream's
 * position and buffer or in the string. The first test writes five bytes and reads the same five
 * back through a second stream; the second covers appending, emptying and the missing read.
 */
#include "pki/x509/bio_adaptors.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>

#include <string>
#include <vector>

namespace {

using Morvane::MorvaneStringBIO;
using Morvane::MorvaneXDRBIO;
using Morvane::string;
using Bytes = std::vector<uint8_t>;

TEST(MorvaneXdrBio, RawBytesBothWaysAndExactReads) {
    // The 0xEE filler shows which bytes were left alone: the last three must still hold it.
    Bytes room(8, 0xEE);
    CXDR out(CXDR::kEncode, room.data(), static_cast<uint32_t>(room.size()));
    EXPECT_EQ(MorvaneXDRBIO(&out, MorvaneXDRBIO::kRead).Get(), nullptr);
    {
        MorvaneXDRBIO writer(&out, MorvaneXDRBIO::kWrite);
        ASSERT_NE(writer.Get(), nullptr);
        EXPECT_EQ(BIO_write(writer.Get(), "\x01\x02\x03", 3), 3);
        EXPECT_EQ(BIO_puts(writer.Get(), "ab"), 2);
        EXPECT_EQ(BIO_flush(writer.Get()), 1);
        // Past the stream's limit: refused, nothing written.
        EXPECT_EQ(BIO_write(writer.Get(), "123456", 6), -1);
    }
    EXPECT_EQ(out.GetPosition(), 5u);
    EXPECT_EQ(room, (Bytes{0x01, 0x02, 0x03, 'a', 'b', 0xEE, 0xEE, 0xEE}));

    // Limited to the 5 bytes written, so the successful reads of 2 and 3 use it up exactly.
    CXDR in(CXDR::kDecode, static_cast<const void*>(room.data()), 5);
    EXPECT_EQ(MorvaneXDRBIO(&in, MorvaneXDRBIO::kWrite).Get(), nullptr);
    MorvaneXDRBIO reader(&in, MorvaneXDRBIO::kRead);
    ASSERT_NE(reader.Get(), nullptr);
    uint8_t got[8] = {};
    EXPECT_EQ(BIO_read(reader.Get(), got, 2), 2);
    EXPECT_EQ(Bytes(got, got + 2), (Bytes{0x01, 0x02}));
    // Four asked, three left: nothing taken.
    EXPECT_EQ(BIO_read(reader.Get(), got, 4), -1);
    EXPECT_EQ(in.GetPosition(), 2u);
    EXPECT_EQ(BIO_read(reader.Get(), got, 3), 3);
    EXPECT_EQ(Bytes(got, got + 3), (Bytes{0x03, 'a', 'b'}));
    EXPECT_EQ(MorvaneXDRBIO(nullptr, MorvaneXDRBIO::kRead).Get(), nullptr);
}

TEST(MorvaneStringBio, EmptiesOrAppends) {
    string text = "old ";
    {
        MorvaneStringBIO append(&text, MorvaneStringBIO::kAppend);
        EXPECT_EQ(BIO_write(append.Get(), "text", 4), 4);
        EXPECT_EQ(BIO_puts(append.Get(), "!"), 1);
        // A space and two digits make the count of 3.
        EXPECT_EQ(BIO_printf(append.Get(), " %d", 42), 3);
        // There is no read: the library refuses it and queues why, which
        // must not outlive the test.
        char buffer[4];
        EXPECT_LE(BIO_read(append.Get(), buffer, 4), 0);
        EXPECT_NE(ERR_peek_error(), 0ul);
        ERR_clear_error();
    }
    EXPECT_STREQ(text.c_str(), "old text! 42");
    {
        MorvaneStringBIO fresh(&text);
        // Empty before the first write, since the constructor does the clearing.
        EXPECT_STREQ(text.c_str(), "");
        EXPECT_EQ(BIO_write(fresh.Get(), "new", 3), 3);
    }
    EXPECT_STREQ(text.c_str(), "new");
}

}  // namespace
