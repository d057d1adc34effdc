/*
 * Checks the XDR codec against bytes written out by hand, so encoder and decoder cannot pass by
 * sharing a mistake. The item types here define one XdrProc that serves both directions, and tests
 * drive it through the encode and decode calls of CEncodableItem or call the CXDR primitives
 * directly. Streams run over caller memory, over memory that grows, or over the two XDR buffer
 * classes, whose own growth, copying and detaching are tested last. Tests share only constant
 * data, so they can run in any order. Memory handed out by a decode, a growable stream or a
 * detached block is released with free.
 */
#include "messages/xdr/xdr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A record of every fixed-size word of the notation, in coding order.
struct AllWords : CEncodableItem {
    // The defaults all differ from the sample's values, so a decoded record that matches must have
    // been filled from the wire.
    uint32_t u32 = 0;
    int32_t i32 = 0;
    uint16_t u16 = 0;
    int16_t i16 = 0;
    uint8_t u8 = 0;
    char c = 0;
    bool b = false;
    float f32 = 0;
    double f64 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    uint8_t p8 = 0;
    bool pb = false;
    uint16_t p16 = 0;
    // Wider than the three bytes it travels in: 0x12345678 goes out as 34 56 78 and comes back as
    // 0x00345678.
    uint32_t p24 = 0;
    uint8_t raw[3] = {};
    uint8_t opaque[5] = {};

    // The order of these calls is the wire order, for encoding and decoding alike, so a field
    // moved here must move in kWordsGolden too. The chain stops at the first failure, and the
    // fields after it keep their old values.
    bool XdrProc(CXDR* x) override {
        return x->XdrUInt(&u32) && x->XdrInt(&i32) && x->XdrUShort(&u16) && x->XdrShort(&i16) &&
               x->XdrUChar(&u8) && x->XdrChar(&c) && x->XdrBool(&b) && x->XdrFloat(&f32) &&
               x->XdrDouble(&f64) && x->XdrHyper(&i64) && x->XdrUHyper(&u64) &&
               x->XdrPacked8(&p8) && x->XdrPackedBool(&pb) && x->XdrPacked16(&p16) &&
               x->XdrPacked24(&p24) && x->XdrBytes(raw, 3) && x->XdrOpaque(opaque, 5);
    }
};

// Picks values that show how each type is widened or cut. 0xFFFF and -1 share the same 16 bits but
// differ on the wire, 0xE9 would reveal a sign-extended char, and p24 has bits set above the 24
// that are sent.
AllWords SampleWords() {
    AllWords w;
    w.u32 = 0x01020304;
    w.i32 = -2;
    w.u16 = 0xFFFF;
    w.i16 = -1;
    w.u8 = 0xAB;
    w.c = static_cast<char>(0xE9);
    w.b = true;
    w.f32 = 1.0f;
    w.f64 = -2.0;
    w.i64 = -3;
    w.u64 = 0x0102030405060708ull;
    w.p8 = 0x7F;
    w.pb = true;
    w.p16 = 0xBEEF;
    w.p24 = 0x12345678;
    memcpy(w.raw, "xyz", 3);
    memcpy(w.opaque, "\x01\x02\x03\x04\x05", 5);
    return w;
}

// The record is 74 bytes long. The packed and raw fields break word alignment, so the opaque data
// starts at offset 66; its padding still follows from its own length, 5 rounded up to 8, and not
// from the stream position.
const Bytes kWordsGolden = {
    0x01, 0x02, 0x03, 0x04,                          // u32
    0xFF, 0xFF, 0xFF, 0xFE,                          // i32 -2
    0x00, 0x00, 0xFF, 0xFF,                          // u16 zero-extended
    0xFF, 0xFF, 0xFF, 0xFF,                          // i16 sign-extended
    0x00, 0x00, 0x00, 0xAB,                          // u8
    0x00, 0x00, 0x00, 0xE9,                          // char, unsigned
    0x00, 0x00, 0x00, 0x01,                          // bool
    0x3F, 0x80, 0x00, 0x00,                          // f32 1.0
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // f64 -2.0
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD,  // i64 -3
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // u64
    0x7F,                                            // p8
    0x01,                                            // pbool
    0xBE, 0xEF,                                      // p16
    0x34, 0x56, 0x78,                                // p24, bits 24-31 dropped
    'x',  'y',  'z',                                 // raw[3]
    0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00,  // opaque[5] and padding
};

// Encode takes the room in length and leaves the number of bytes written there. A failure gives an
// empty vector, which cannot equal a golden vector that holds bytes.
Bytes EncodeToBytes(CEncodableItem& item, uint32_t room = 4096) {
    Bytes out(room);
    uint32_t length = room;
    if (!item.Encode(out.data(), &length)) return {};
    out.resize(length);
    return out;
}

// Each direction is held against the golden bytes separately, because a plain round trip would
// also succeed if both sides used the same wrong byte order.
TEST(XdrPrimitivesTest, EveryFixedWordMatchesHandWrittenBytes) {
    AllWords w = SampleWords();
    EXPECT_EQ(EncodeToBytes(w), kWordsGolden);

    AllWords back;
    ASSERT_TRUE(back.Decode(kWordsGolden.data(), kWordsGolden.size()));
    EXPECT_EQ(back.u32, 0x01020304u);
    EXPECT_EQ(back.i32, -2);
    EXPECT_EQ(back.u16, 0xFFFF);
    EXPECT_EQ(back.i16, -1);
    EXPECT_EQ(back.u8, 0xAB);
    // The cast matters where char is signed: the field then holds -23, which is not equal to a
    // plain 0xE9, or 233.
    EXPECT_EQ(back.c, static_cast<char>(0xE9));
    EXPECT_TRUE(back.b);
    EXPECT_EQ(back.f32, 1.0f);
    EXPECT_EQ(back.f64, -2.0);
    EXPECT_EQ(back.i64, -3);
    EXPECT_EQ(back.u64, 0x0102030405060708ull);
    EXPECT_EQ(back.p8, 0x7F);
    EXPECT_TRUE(back.pb);
    EXPECT_EQ(back.p16, 0xBEEF);
    EXPECT_EQ(back.p24, 0x00345678u);
    EXPECT_EQ(memcmp(back.raw, "xyz", 3), 0);
    EXPECT_EQ(memcmp(back.opaque, "\x01\x02\x03\x04\x05", 5), 0);
}

TEST(XdrPrimitivesTest, NarrowWordsKeepOnlyTheirLowBitsOnDecode) {
    // Four words: 0x00010005, 0x12345678, 0xABCDEF80 and 0x00000100. The first three carry bits
    // above the narrow type, which must be dropped without an error.
    const uint8_t wire[] = {0x00, 0x01, 0x00, 0x05, 0x12, 0x34, 0x56, 0x78,
                            0xAB, 0xCD, 0xEF, 0x80, 0x00, 0x00, 0x01, 0x00};
    CXDR x(CXDR::kDecode, wire, sizeof wire);
    uint16_t u16 = 0;
    uint8_t u8 = 0;
    int16_t i16 = 0;
    bool b = false;
    ASSERT_TRUE(x.XdrUShort(&u16));
    ASSERT_TRUE(x.XdrUChar(&u8));
    ASSERT_TRUE(x.XdrShort(&i16));
    // The low byte of this word is zero, so a decoder that cut the word to one byte before testing
    // it would give false.
    ASSERT_TRUE(x.XdrBool(&b));
    EXPECT_EQ(u16, 5);
    EXPECT_EQ(u8, 0x78);
    EXPECT_EQ(i16, static_cast<int16_t>(0xEF80));
    EXPECT_TRUE(b);  // any non-zero word is true
}

TEST(XdrPrimitivesTest, PackedFieldsTakeWiderVariables) {
    uint32_t p8 = 0x1FF, p16 = 0x12345;
    uint8_t out[3];
    CXDR enc(CXDR::kEncode, out, sizeof out);
    ASSERT_TRUE(enc.XdrPacked8(&p8));
    ASSERT_TRUE(enc.XdrPacked16(&p16));
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xFF, 0x23, 0x45}));
    CXDR dec(CXDR::kDecode, static_cast<const void*>(out), 3);
    // The variables still hold 0x1FF and 0x12345 here, so the results also prove that a decode
    // replaces the whole variable: writing just the low byte would leave p8 at 0x1FF.
    ASSERT_TRUE(dec.XdrPacked8(&p8));
    ASSERT_TRUE(dec.XdrPacked16(&p16));
    EXPECT_EQ(p8, 0xFFu);
    EXPECT_EQ(p16, 0x2345u);
}

// A default-constructed stream neither encodes nor decodes. Even an opaque of length 0, which
// succeeds on an empty decoding stream, must fail here.
TEST(XdrPrimitivesTest, ModeNeitherFailsEveryPrimitive) {
    CXDR x;
    uint32_t u = 1;
    bool b = true;
    uint8_t data[4] = {};
    std::string s;
    EXPECT_FALSE(x.XdrUInt(&u));
    EXPECT_FALSE(x.XdrBool(&b));
    EXPECT_FALSE(x.XdrPacked24(&u));
    EXPECT_FALSE(x.XdrOpaque(data, 0));
    EXPECT_FALSE(x.XdrStringPadded(&s));
    EXPECT_FALSE(x.PutBytes(data, 1));
}

// Every cut of the golden vector must fail, from memory sized exactly to the
// cut so that ASan catches any read past it. The last cut lacks only the
// opaque padding, which may be absent at the very end.
TEST(XdrPrimitivesTest, TruncatedDecodeFailsAtEveryCut) {
    // Cut 71 drops all three padding bytes and must decode. Cuts 72 and 73 leave part of the
    // padding behind and must fail like the shorter ones.
    const size_t withoutPadding = kWordsGolden.size() - 3;
    for (size_t cut = 0; cut < kWordsGolden.size(); ++cut) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[cut ? cut : 1]);
        memcpy(exact.get(), kWordsGolden.data(), cut);
        AllWords w;
        EXPECT_EQ(w.Decode(exact.get(), cut), cut == withoutPadding) << "cut at " << cut;
    }
}

// Five bytes of data call for three of padding. With 5 left there is none and with 8 it is
// complete, so both pass; with 6 or 7 it is broken off, which counts as damaged input.
TEST(XdrPrimitivesTest, OpaquePaddingMayBeAbsentOnlyAtTheEnd) {
    const uint8_t wire[] = {1, 2, 3, 4, 5, 0, 0, 0};
    for (uint32_t remaining : {5u, 6u, 7u, 8u}) {
        uint8_t got[5] = {};
        CXDR x(CXDR::kDecode, wire, remaining);
        EXPECT_EQ(x.XdrOpaque(got, 5), remaining == 5 || remaining == 8) << remaining;
    }
    // Fields of length zero need no bytes, so they succeed even on a stream that has none.
    uint8_t none = 0;
    CXDR x(CXDR::kDecode, wire, 0);
    EXPECT_TRUE(x.XdrOpaque(&none, 0));
    EXPECT_TRUE(x.XdrBytes(&none, 0));
}

// The packed form is the length word and the text, 7 bytes for "abc"; the padded form adds zeros
// up to a multiple of four, making 8. Both string classes must give the same padded bytes.
TEST(XdrStringTest, PackedAndPaddedForms) {
    Morvane::string abc("abc");
    uint8_t out[16];
    CXDR packed(CXDR::kEncode, out, sizeof out);
    ASSERT_TRUE(packed.XdrStringPacked(&abc));
    EXPECT_EQ(Bytes(out, out + packed.GetPosition()), (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));

    CXDR padded(CXDR::kEncode, out, sizeof out);
    ASSERT_TRUE(padded.XdrStringPadded(&abc));
    const Bytes paddedGolden = {0, 0, 0, 3, 'a', 'b', 'c', 0};
    EXPECT_EQ(Bytes(out, out + padded.GetPosition()), paddedGolden);

    std::string std_abc = "abc";
    CXDR stdPadded(CXDR::kEncode, out, sizeof out);
    ASSERT_TRUE(stdPadded.XdrStringPadded(&std_abc));
    EXPECT_EQ(Bytes(out, out + stdPadded.GetPosition()), paddedGolden);

    // An empty text still takes a length word of zero.
    Morvane::string empty;
    CXDR emptyPacked(CXDR::kEncode, out, sizeof out);
    ASSERT_TRUE(emptyPacked.XdrStringPacked(&empty));
    EXPECT_EQ(Bytes(out, out + emptyPacked.GetPosition()), (Bytes{0, 0, 0, 0}));

    const uint8_t packedWire[] = {0, 0, 0, 3, 'x', 'y', 'z'};
    Morvane::string got;
    CXDR dec(CXDR::kDecode, packedWire, sizeof packedWire);
    ASSERT_TRUE(dec.XdrStringPacked(&got));
    EXPECT_STREQ(got.c_str(), "xyz");

    std::string gotStd;
    CXDR decStd(CXDR::kDecode, paddedGolden.data(), paddedGolden.size());
    ASSERT_TRUE(decStd.XdrStringPadded(&gotStd));
    EXPECT_EQ(gotStd, "abc");
    Morvane::string gotCounted;
    CXDR decCounted(CXDR::kDecode, paddedGolden.data(), paddedGolden.size());
    ASSERT_TRUE(decCounted.XdrStringPadded(&gotCounted));
    EXPECT_STREQ(gotCounted.c_str(), "abc");
}

// With a non-null pointer the text is decoded in place, and the room must hold the bound plus a
// terminating NUL. With a null pointer the decode allocates the memory and the caller frees it.
TEST(XdrStringTest, BoundedCTextAtAndOverItsBound) {
    const uint8_t three[] = {0, 0, 0, 3, 'a', 'b', 'c', 0};
    char room[4] = {'?', '?', '?', '?'};
    char* text = room;
    CXDR atBound(CXDR::kDecode, three, sizeof three);
    ASSERT_TRUE(atBound.XdrStringPadded(&text, 3));
    EXPECT_EQ(text, room);
    EXPECT_STREQ(room, "abc");

    // The stream does not step back after a failure, so a caller cannot simply retry on it with a
    // larger bound.
    CXDR overBound(CXDR::kDecode, three, sizeof three);
    EXPECT_FALSE(overBound.XdrStringPadded(&text, 2));
    EXPECT_EQ(overBound.GetPosition(), 4u);  // the length word was consumed

    char* fresh = nullptr;
    CXDR alloc(CXDR::kDecode, three, sizeof three);
    ASSERT_TRUE(alloc.XdrStringPadded(&fresh, 0xFFFFFFFFu));
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh, "abc");
    free(fresh);

    char longText[] = "abcd";
    char* src = longText;
    uint8_t out[16];
    CXDR enc(CXDR::kEncode, out, sizeof out);
    EXPECT_FALSE(enc.XdrStringPadded(&src, 3));
    EXPECT_EQ(enc.GetPosition(), 4u);  // fails after writing the length word
    CXDR enc2(CXDR::kEncode, out, sizeof out);
    // Four characters need no padding, and the terminating NUL is not sent.
    ASSERT_TRUE(enc2.XdrStringPadded(&src, 4));
    EXPECT_EQ(Bytes(out, out + enc2.GetPosition()), (Bytes{0, 0, 0, 4, 'a', 'b', 'c', 'd'}));
}

// A decoded length is checked against the bytes that follow it before any
// memory is allocated or touched; 0xFFFFFFFF in particular must not pass.
TEST(XdrStringTest, LengthsBeyondTheDataFailBeforeAllocating) {
    // The length 0xFFFFFFFF is the dangerous one: adding one for a terminator wraps to 0 in 32
    // bits, and rounding up to a multiple of four wraps as well, so a check made after such a sum
    // would let it through.
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'};
    const uint8_t big[] = {0x7F, 0x00, 0x00, 0x00, 'a', 'b'};
    const uint8_t oneShort[] = {0, 0, 0, 3, 'a', 'b'};
    // The arrays decay to pointers in this list, so their size is passed below as a literal 6; a
    // new case must also be six bytes long. Each has two bytes after the length word, fewer than
    // any of the lengths claims.
    for (const uint8_t* wire : {huge, big, oneShort}) {
        char* fresh = nullptr;
        CXDR c(CXDR::kDecode, wire, 6);
        EXPECT_FALSE(c.XdrStringPadded(&fresh, 0xFFFFFFFFu));
        // A failed decode leaves the pointer null, so the caller has nothing to free.
        EXPECT_EQ(fresh, nullptr);

        // The targets start out as "keep" to show that a refused length leaves the old text alone.
        char room[8] = "keep";
        char* text = room;
        CXDR r(CXDR::kDecode, wire, 6);
        EXPECT_FALSE(r.XdrStringPadded(&text, 0xFFFFFFFFu));
        EXPECT_STREQ(room, "keep");

        std::string s = "keep";
        CXDR st(CXDR::kDecode, wire, 6);
        EXPECT_FALSE(st.XdrStringPadded(&s));
        EXPECT_EQ(s, "keep");

        Morvane::string m("keep");
        CXDR ms(CXDR::kDecode, wire, 6);
        EXPECT_FALSE(ms.XdrStringPadded(&m));
        EXPECT_STREQ(m.c_str(), "keep");
        CXDR mp(CXDR::kDecode, wire, 6);
        EXPECT_FALSE(mp.XdrStringPacked(&m));
        EXPECT_STREQ(m.c_str(), "keep");
    }
}

// A counted string decodes alike out of plain memory and out of a buffer:
// the same text (cut at an embedded NUL), the same padding rule, and the
// position just past the padding.
TEST(XdrStringTest, CountedTextDecodesAlikeFromMemoryAndFromABuffer) {
    struct Case {
        const char* what;
        Bytes wire;
        bool ok;
        // For a failing row this is "keep", the text the target held before the decode.
        const char* text;
        // Compared just for rows that decode; failing rows carry 0 as a filler.
        uint32_t position;
    };
    // In the embedded NUL row the text ends after "a", yet the position moves past all four
    // counted bytes, to 8; otherwise the next field would be read from the middle of this one.
    const Case cases[] = {
        {"padded, a word follows", {0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0, 9}, true, "abc", 8},
        {"padding absent at the end", {0, 0, 0, 3, 'a', 'b', 'c'}, true, "abc", 7},
        {"padding cut short", {0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0}, false, "keep", 0},
        {"embedded NUL", {0, 0, 0, 4, 'a', 0, 'b', 'c'}, true, "a", 8},
        {"empty", {0, 0, 0, 0, 0, 0, 0, 1}, true, "", 4},
        {"length past the data", {0, 0, 0, 9, 'a', 'b', 'c', 0}, false, "keep", 0},
    };
    for (const Case& c : cases) {
        Morvane::string fromMemory("keep");
        CXDR memory(CXDR::kDecode, c.wire.data(), uint32_t(c.wire.size()));
        EXPECT_EQ(memory.XdrStringPadded(&fromMemory), c.ok) << c.what;
        EXPECT_STREQ(fromMemory.c_str(), c.text) << c.what;
        if (c.ok) {
            EXPECT_EQ(memory.GetPosition(), c.position) << c.what;
        }

        // The same bytes and the same expectations again, so if the two sources ever part ways,
        // one half of a row fails.
        SmartXDRBuffer buffer(4, 16);
        ASSERT_TRUE(buffer.Append(c.wire.data(), uint32_t(c.wire.size())));
        Morvane::string fromBuffer("keep");
        CXDR buffered(CXDR::kDecode, &buffer);
        EXPECT_EQ(buffered.XdrStringPadded(&fromBuffer), c.ok) << c.what;
        EXPECT_STREQ(fromBuffer.c_str(), c.text) << c.what;
        if (c.ok) {
            EXPECT_EQ(buffered.GetPosition(), c.position) << c.what;
        }
    }
}

// Decoding again into a text that owns a large enough buffer reuses it; a
// text whose buffer is shared with another handle gets a buffer of its own.
TEST(XdrStringTest, CountedTextReusesItsOwnBufferButNeverASharedOne) {
    const uint8_t abc[] = {0, 0, 0, 3, 'a', 'b', 'c', 0};
    const uint8_t nul[] = {0, 0, 0, 4, 'x', 0, 'y', 'z'};
    Morvane::string held("a longer text than either");
    // A second handle on the same text, which must not change when held is decoded into.
    const Morvane::string other(held);
    CXDR first(CXDR::kDecode, abc, sizeof abc);
    ASSERT_TRUE(first.XdrStringPadded(&held));
    EXPECT_STREQ(held.c_str(), "abc");
    EXPECT_STREQ(other.c_str(), "a longer text than either");

    const void* before = nullptr;
    // By now held has a buffer that other does not use. Both this pointer and the one from c_str
    // must survive the next decode for it to count as reuse.
    held.Inspect(&before, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const char* data = held.c_str();
    CXDR second(CXDR::kDecode, nul, sizeof nul);
    ASSERT_TRUE(second.XdrStringPadded(&held));
    const void* after = nullptr;
    held.Inspect(&after, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(after, before);
    EXPECT_EQ(held.c_str(), data);
    EXPECT_STREQ(held.c_str(), "x");
    // Four bytes were read, but the length must follow the cut at the NUL.
    EXPECT_EQ(held.Length(), 1u);
}

// Encodes to nine bytes, a word and five unpadded bytes, so a length rounded up to whole words
// would show. The values are locals, which makes the type of use for encoding alone.
struct Nine : CEncodableItem {
    bool XdrProc(CXDR* x) override {
        uint32_t word = 0x0A0B0C0D;
        uint8_t tail[5] = {1, 2, 3, 4, 5};
        return x->XdrUInt(&word) && x->XdrBytes(tail, 5);
    }
};

TEST(XdrFramingTest, EncodeWithLengthPrefixesThePayloadLength) {
    SmartXDRBuffer buffer;
    Nine nine;
    ASSERT_TRUE(nine.EncodeWithLength(&buffer, true));
    ASSERT_EQ(buffer.Size(), 13u);
    Bytes got(13);
    ASSERT_TRUE(buffer.Read(got.data(), 0, 13));
    EXPECT_EQ(got, (Bytes{0, 0, 0, 9, 0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 3, 4, 5}));

    // A second frame follows the first; its length counts only its payload.
    ASSERT_TRUE(nine.EncodeWithLength(&buffer, true));
    ASSERT_EQ(buffer.Size(), 26u);
    // Offset 13 is where the first frame ends: 4 bytes of length and 9 of payload.
    ASSERT_TRUE(buffer.Read(got.data(), 13, 4));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0, 0, 0, 9}));

    // Nine bytes do not fit the initial eight, so this encode also makes the buffer grow.
    SimpleXDRBuffer simple(8, 8);
    ASSERT_TRUE(nine.EncodeWithLength(&simple, false));
    EXPECT_EQ(simple.Size(), 9u);
}

// The returned length includes the prefix when there is one, 13 against 9, and the memory belongs
// to the caller.
TEST(XdrFramingTest, EncodeToNewBufferWithAndWithoutLength) {
    Nine nine;
    void* memory = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(nine.EncodeToNewBuffer(&memory, &length, true));
    ASSERT_EQ(length, 13u);
    const uint8_t* bytes = static_cast<const uint8_t*>(memory);
    EXPECT_EQ(Bytes(bytes, bytes + 13), (Bytes{0, 0, 0, 9, 0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 3, 4, 5}));
    // Must come before the next call, which overwrites the pointer.
    free(memory);

    ASSERT_TRUE(nine.EncodeToNewBuffer(&memory, &length, false));
    EXPECT_EQ(length, 9u);
    free(memory);
}

TEST(XdrEncodableTest, EncodeAndDecodeLimits) {
    Nine nine;
    uint8_t room[9];
    // One byte too few. The failure leaves length at 8, so the number says nothing about bytes
    // written unless the result is checked first.
    uint32_t length = 8;
    EXPECT_FALSE(nine.Encode(room, &length));
    EXPECT_EQ(length, 8u);
    length = 9;
    ASSERT_TRUE(nine.Encode(room, &length));
    EXPECT_EQ(length, 9u);

    AllWords w;
    Bytes spare = kWordsGolden;
    // Bytes left over after the record are accepted; a caller that wants an exact fit has to
    // compare lengths itself.
    spare.insert(spare.end(), 10, 0xEE);
    EXPECT_TRUE(w.Decode(spare.data(), spare.size()));

    uint32_t out = 7;
    // Unlike the failed Encode above, this failure sets the length to 0.
    EXPECT_FALSE(nine.EncodeTo(nullptr, &out));
    EXPECT_EQ(out, 0u);
}

TEST(XdrStreamTest, GrowableMemoryDoublesAndKeepsTheBytes) {
    void* memory = nullptr;
    // Passing the address of a pointer selects memory that grows, and a size of 0 puts off the
    // allocation until the first write.
    CXDR x(CXDR::kEncode, &memory, 0);
    EXPECT_EQ(memory, nullptr);
    uint8_t chunk[100];
    for (int i = 0; i < 100; ++i) chunk[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(x.PutBytes(chunk, 100));
    EXPECT_EQ(x.GetRemaining(), 28u);  // 128 to start
    ASSERT_TRUE(x.PutBytes(chunk, 100));
    EXPECT_EQ(x.GetRemaining(), 56u);  // doubled to 256
    ASSERT_TRUE(x.PutZeros(300));
    // Position plus remaining is the capacity. 500 bytes do not fit in 256, so it doubles once
    // more: 500 + 12 = 512.
    EXPECT_EQ(x.GetPosition() + x.GetRemaining(), 512u);
    // Growth may move the block, so its address is fetched after the last write.
    const uint8_t* bytes = static_cast<const uint8_t*>(x.GetMemory());
    EXPECT_EQ(bytes[199], 99);
    EXPECT_EQ(bytes[499], 0);
    free(x.GetMemory());

    uint8_t fixed[4];
    CXDR f(CXDR::kEncode, fixed, 4);
    // Memory given by the caller does not grow, and a write that does not fit moves nothing, not
    // even the four bytes there is room for.
    EXPECT_FALSE(f.PutBytes(chunk, 5));
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_FALSE(f.SkipBytes(5));
    EXPECT_TRUE(f.SkipBytes(4));
}

TEST(XdrStreamTest, BufferStreamDecodesWithinTheBufferSize) {
    SmartXDRBuffer buffer(4, 16);
    const uint8_t wire[] = {0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0, 9};
    ASSERT_TRUE(buffer.Append(wire, sizeof wire));
    CXDR x(CXDR::kDecode, &buffer);
    std::string s;
    uint32_t u = 0;
    ASSERT_TRUE(x.XdrStringPadded(&s));
    ASSERT_TRUE(x.XdrUInt(&u));
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(u, 9u);
    // The text took 8 bytes and the word 4, all that was appended. The stream must end there and
    // not at the buffer's capacity.
    EXPECT_FALSE(x.XdrUInt(&u));
    EXPECT_FALSE(x.SkipBytes(1));
}

TEST(XdrBufferTest, SmartBlocksDoubleAndSkipSizesForLargeAppends) {
    SmartXDRBuffer buffer(128, 0x100000);
    Bytes hundred(100, 0x11);
    ASSERT_TRUE(buffer.Append(hundred.data(), 100));
    // 28 of these bytes fill the first block and 72 go into a second one of 256, so the capacity
    // is 128 + 256 = 384.
    ASSERT_TRUE(buffer.Append(hundred.data(), 100));
    ASSERT_EQ(buffer.BlockCount(), 2u);
    EXPECT_EQ(buffer.BlockLength(0), 128u);
    EXPECT_EQ(buffer.BlockLength(1), 72u);
    EXPECT_EQ(buffer.BlockOffset(1), 128u);
    EXPECT_EQ(buffer.Capacity(), 384u);
    EXPECT_EQ(buffer.BlockLength(2), 0u);
    EXPECT_EQ(buffer.BlockData(2), nullptr);

    // 200 in use, 184 free: a 2000-byte append skips 512 and 1024.
    Bytes big(2000, 0x22);
    ASSERT_TRUE(buffer.Append(big.data(), 2000));
    ASSERT_EQ(buffer.BlockCount(), 3u);
    // The 184 free bytes are used up first, which leaves 1816 of the 2000 for the new block; 2048
    // is the first doubling that holds them.
    EXPECT_EQ(buffer.BlockLength(2), 2200u - 384u);
    EXPECT_EQ(buffer.Capacity(), 384u + 2048u);

    Bytes back(2200);
    ASSERT_TRUE(buffer.Read(back.data(), 0, 2200));
    EXPECT_EQ(back[199], 0x11);
    EXPECT_EQ(back[200], 0x22);
    EXPECT_EQ(back[2199], 0x22);
    // 2199 + 2 passes the end by one and fails, while reading nothing exactly at the end is
    // allowed.
    EXPECT_FALSE(buffer.Read(back.data(), 2199, 2));
    EXPECT_TRUE(buffer.Read(back.data(), 2200, 0));

    std::string text = "old";
    // A failed ReadString empties its target, whereas a failed string decode on a stream keeps the
    // old text.
    EXPECT_FALSE(buffer.ReadString(&text, 2199, 2));
    EXPECT_TRUE(text.empty());

    // Blocks never exceed maxBlock.
    SmartXDRBuffer capped(128, 256);
    Bytes k(1000, 1);
    ASSERT_TRUE(capped.Append(k.data(), 1000));
    for (uint32_t i = 0; i < capped.BlockCount(); ++i) {
        EXPECT_LE(capped.BlockLength(i), 256u);
    }
    EXPECT_EQ(capped.Size(), 1000u);
}

TEST(XdrBufferTest, SmartWriteCopyAndDetach) {
    SmartXDRBuffer buffer(4, 64);
    const uint8_t ten[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(buffer.Append(ten, 3));
    ASSERT_TRUE(buffer.Append(ten + 3, 7));  // blocks of 4 and 8
    ASSERT_EQ(buffer.BlockCount(), 2u);
    const uint8_t patch[] = {0xA, 0xB, 0xC};
    ASSERT_TRUE(buffer.Write(patch, 3, 3));  // crosses the first block end
    // Starts two bytes past the end, which is at 10, and stretches the size to 12 + 3 = 15.
    ASSERT_TRUE(buffer.Write(patch, 12, 3));
    EXPECT_EQ(buffer.Size(), 15u);

    SmartXDRBuffer copy(buffer);
    Bytes got(6);
    ASSERT_TRUE(copy.Read(got.data(), 2, 6));
    EXPECT_EQ(got, (Bytes{2, 0xA, 0xB, 0xC, 6, 7}));
    EXPECT_EQ(copy.BlockCount(), buffer.BlockCount());

    // Detaching passes ownership to the caller. The slot stays in the list with null data and
    // length 0, so the other blocks keep their index.
    uint8_t* first = copy.DetachBlock(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[3], 0xA);
    free(first);
    EXPECT_EQ(copy.BlockData(0), nullptr);
    EXPECT_EQ(copy.BlockLength(0), 0u);
    copy.FreeBlock(1);
    // An index past the last block is ignored.
    copy.FreeBlock(9);
    EXPECT_EQ(copy.DetachBlock(9), nullptr);
}

TEST(XdrBufferTest, SimpleGrowsByDoublingThenBySteps) {
    // Starts at 16 and doubles up to 64, after which it grows by 64 at a time. The first block
    // exists even before anything is appended.
    SimpleXDRBuffer buffer(16, 64);
    EXPECT_EQ(buffer.Capacity(), 16u);
    EXPECT_EQ(buffer.BlockCount(), 1u);
    Bytes chunk(100, 3);
    ASSERT_TRUE(buffer.Append(chunk.data(), 20));
    EXPECT_EQ(buffer.Capacity(), 32u);
    ASSERT_TRUE(buffer.Append(chunk.data(), 50));
    EXPECT_EQ(buffer.Capacity(), 128u);  // 32, 64, then 64 + 64
    // 170 bytes are needed and a step of 64 takes 128 to 192; doubling would have given 256.
    ASSERT_TRUE(buffer.AppendZeros(100));
    EXPECT_EQ(buffer.Capacity(), 192u);
    EXPECT_EQ(buffer.Size(), 170u);
    EXPECT_EQ(buffer.BlockLength(0), 170u);
    EXPECT_EQ(buffer.BlockOffset(0), 0u);

    SimpleXDRBuffer copy(1, 1);
    copy = buffer;
    EXPECT_EQ(copy.Size(), 170u);
    std::string text;
    // The 3s end at offset 70, so this range takes two of them and two zeros. ReadString keeps
    // NULs, hence the expected string is built with an explicit length.
    ASSERT_TRUE(copy.ReadString(&text, 68, 4));
    EXPECT_EQ(text, std::string("\3\3\0\0", 4));
    EXPECT_FALSE(copy.Read(&text[0], 169, 2));

    uint8_t* data = buffer.DetachBlock(0);
    ASSERT_NE(data, nullptr);
    free(data);
    // Giving away the only block leaves no blocks and a size of 0, but the buffer can still be
    // appended to.
    EXPECT_EQ(buffer.BlockCount(), 0u);
    EXPECT_EQ(buffer.Size(), 0u);
    ASSERT_TRUE(buffer.Append(chunk.data(), 1));
    EXPECT_EQ(buffer.Capacity(), 16u);  // starts again at the initial size

    SimpleXDRBuffer empty(4, 4);
    empty.FreeBlock(0);
    // Assigning from a buffer without a block must also drop the 170 bytes that copy held.
    copy = empty;
    EXPECT_EQ(copy.BlockCount(), 0u);
}

}  // namespace
