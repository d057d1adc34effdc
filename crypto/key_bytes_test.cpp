/*
 * Checks the key buffer, the AES key schedules, the digests and the Text64 coding against fixed
 * vectors, with binary results mostly compared as lower-case hex. Several tests pair input that
 * must be accepted with input that must be refused, so the length limits are held from both sides.
 * The last test joins the pieces: a key goes through FormatKeyText to text and back through
 * ParseKeyText, which must also notice a changed character. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/digest.h"
#include "crypto/encryption_key.h"
#include "crypto/text64.h"

namespace {

std::string Hex(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

TEST(EncryptionKey, CodesLengthThenRawBytes) {
    EncryptionKey key;
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(key.SetBytes(bytes, 3));
    uint8_t out[16];
    uint32_t length = sizeof out;
    ASSERT_TRUE(key.Encode(out, &length));
    EXPECT_EQ(Hex(out, length), "00000003010203");

    EncryptionKey back;
    ASSERT_TRUE(back.Decode(out, length));
    EXPECT_TRUE(back.Equals(key));
    // The length word still promises 3 bytes but none follow it, so decoding must fail instead of
    // giving a shorter key.
    EXPECT_TRUE(back.Decode(out, 4 + 0) == false);
}

TEST(EncryptionKey, RefusesALengthPastTheBytesLeft) {
    // The length word 0xfffffff0 is close to the top of the 32-bit range while two bytes follow
    // it; the next array is the near miss, 3 promised and 2 present.
    const uint8_t huge[] = {0xff, 0xff, 0xff, 0xf0, 1, 2};
    EncryptionKey key;
    ASSERT_TRUE(key.SetBytes("ab", 2));
    EXPECT_FALSE(key.Decode(huge, sizeof huge));
    const uint8_t four[] = {0, 0, 0, 3, 9, 9};
    EXPECT_FALSE(key.Decode(four, sizeof four));
    // A zero length is valid and replaces the earlier "ab" with an empty key.
    const uint8_t empty[] = {0, 0, 0, 0};
    EXPECT_TRUE(key.Decode(empty, sizeof empty));
    EXPECT_EQ(key.GetLength(), 0u);
}

TEST(EncryptionKey, StaticViewKeepsTheCallersBytes) {
    uint8_t iv[4] = {9, 8, 7, 6};
    {
        // The inner scope destroys the view before iv is read again, which shows that destruction
        // leaves the caller's bytes alone. A resize to 8 would need room the view does not have,
        // while 4 is the size it already covers.
        StaticEncryptionKey view(iv, sizeof iv);
        EXPECT_EQ(view.GetData(), iv);
        EXPECT_FALSE(view.Resize(8));
        EXPECT_TRUE(view.Resize(4));
    }
    EXPECT_EQ(iv[0], 9);
}

TEST(SAESeKey, BuildsBothSchedulesFromThirtyTwoBytes) {
    SAESeKey key;
    uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(i);
    EXPECT_FALSE(key.SetData(bytes, 16));
    ASSERT_TRUE(key.SetData(bytes, 32));
    // FIPS 197 C.3: the schedule opens with the key itself and ends with
    // the round key 24fc79cc...; the decryption schedule starts with that one.
    EXPECT_EQ(Hex(key.GetEncryptSchedule(), 32), Hex(bytes, 32));
    // A 256-bit key expands to 15 round keys of 16 bytes, so the last one starts at 14 * 16 = 224.
    EXPECT_EQ(Hex(key.GetEncryptSchedule() + 224, 16), "24fc79ccbf0979e9371ac23c6d68de36");
    EXPECT_EQ(Hex(key.GetDecryptSchedule(), 16), "24fc79ccbf0979e9371ac23c6d68de36");
    EXPECT_EQ(Hex(key.GetDecryptSchedule() + 224, 16), Hex(bytes, 16));
}

TEST(Digest, ShaOverRangesAndHmacSha1) {
    uint8_t out[kSha512Length];
    // The empty range in the middle must add nothing: all three digests have to equal those of the
    // unbroken "abc".
    const ByteRange abc[] = {{"a", 1}, {"", 0}, {"bc", 2}};
    ASSERT_TRUE(Sha256OfBuffers(abc, 3, out));
    EXPECT_EQ(Hex(out, kSha256Length),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(Sha512OfRanges(abc, 3, out));
    EXPECT_EQ(Hex(out, kSha512Length),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // FIPS 180 "abc".
    ASSERT_TRUE(Sha1OfRanges(abc, 3, out));
    EXPECT_EQ(Hex(out, kSha1Length), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // RFC 2202, HMAC-SHA-1 test cases 1, 2 and 6 (a key past one block).
    struct Case {
        std::string key;
        std::string data;
        const char* mac;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (const Case& c : cases) {
        // HmacSha1 takes the data before the key, the reverse of the order in the case table.
        ASSERT_TRUE(HmacSha1(c.data.data(), c.data.size(), c.key.data(), c.key.size(), out));
        EXPECT_EQ(Hex(out, kSha1Length), c.mac);
    }
}

// Each character carries 6 bits and the surplus is dropped from the front. "zk" is 111111 110000;
// 12 bits hold one byte, so the first four go and 11110000 = 0xf0 remains. Encoding pads the front
// with zeros, which is why 0xf0 comes back as "1k" and not "zk".
TEST(Text64, DecodesAsOneBitStringDroppingLeadingBits) {
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
        const char* encoded;  // Text64Encode of the bytes
    } cases[] = {
        {"", {}, ""},
        {"z", {}, ""},
        {"zk", {0xf0}, "1k"},
        {"1k", {0xf0}, "1k"},
        {"MK7X", {'a', 'b', 'c'}, "MK7X"},
        {"....", {0, 0, 0}, "...."},
        {"zzz", {0xff, 0xff}, "Dzz"},
        {"./01", {0x00, 0x10, 0x83}, "./01"},
    };
    for (const Case& c : cases) {
        const uint32_t length = static_cast<uint32_t>(std::strlen(c.text));
        ASSERT_EQ(Text64DecodedLength(length), c.bytes.size()) << c.text;
        uint8_t out[8] = {};
        // The final 0 gives no explicit length, and the text is then read up to its terminator.
        ASSERT_TRUE(Text64Decode(out, c.text, sizeof out, 0)) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes) << c.text;
        char text[16];
        ASSERT_TRUE(
            Text64Encode(text, c.bytes.data(), sizeof text, static_cast<uint32_t>(c.bytes.size())));
        EXPECT_STREQ(text, c.encoded);
    }
    uint8_t out[2];
    // Four characters make 3 bytes, one more than the output holds.
    EXPECT_FALSE(Text64Decode(out, "MK7X", 2, 0));
    EXPECT_FALSE(Text64Decode(out, "M-", 2, 0));
    // An explicit length of 2 stops before the '-', which is refused when it is read as in the
    // line above.
    EXPECT_TRUE(Text64Decode(out, "MK7X-", 2, 2));
    char small[2];
    // One byte needs two characters and a terminator, so two chars of room are too few.
    EXPECT_FALSE(Text64Encode(small, out, sizeof small, 1));
}

TEST(Text64, RoundTripsEveryLengthUpTo130) {
    for (uint32_t n = 0; n <= 130; ++n) {
        std::vector<uint8_t> bytes(n);
        for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + n);
        // The extra char is for the terminator; it also keeps the buffer non-empty when n is 0.
        std::vector<char> text(Text64EncodedLength(n) + 1);
        ASSERT_TRUE(Text64Encode(text.data(), bytes.data(), static_cast<uint32_t>(text.size()), n));
        ASSERT_EQ(Text64DecodedLength(Text64EncodedLength(n)), n);
        std::vector<uint8_t> back(n + 1);
        ASSERT_TRUE(Text64Decode(back.data(), text.data(), n, Text64EncodedLength(n)));
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + n), bytes) << n;
    }
}

TEST(KeyText, CarriesAndChecksTheSumWord) {
    EncryptionKey key;
    ASSERT_TRUE(key.SetBytes("\x01\x02\x03\x04\x10\x20\x30\x40", 8));
    Morvane::string text;
    ASSERT_TRUE(FormatKeyText(key, &text));
    // Bytes 01020304 10203040 then their sum 11223344, as one bit string.
    EXPECT_STREQ(text.c_str(), ".E61//.UA2.F6XB2");
    EncryptionKey back;
    ASSERT_TRUE(ParseKeyText(text.c_str(), 16, &back));
    EXPECT_TRUE(back.Equals(key));
    std::string bad = text.c_str();
    // Swaps one character for a different one in every case, so the key bytes no longer add up to
    // the stored sum.
    bad[5] = bad[5] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ParseKeyText(bad.c_str(), 16, &back));
    // Three characters hold 2 whole bytes, fewer than the four-byte sum word alone.
    EXPECT_FALSE(ParseKeyText("...", 3, &back));
}

}  // namespace
