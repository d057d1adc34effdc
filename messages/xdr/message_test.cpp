/*
 * Pins the wire bytes of Message, MessageTimeStamp and ResponseMessage, and the routing rules of
 * MncHandlerList. Most message cases encode an object and compare it with fixed bytes, then decode
 * those bytes into an object built with other values, so an error shared by encoder and decoder
 * cannot hide. The truncation cases check that a failed decode leaves the added field at its
 * default. The handler cases use Recorder objects to see which callback ran and with what
 * argument.
 */
#include "messages/xdr/message.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "messages/testing/message_test_support.h"
#include "messages/xdr/message_handler.h"

namespace {

using namespace Morvane::Testing;

// The version fills the first two bytes and the type the last two, each high byte first: type 281
// is 0x0119, so version 0 gives 00 00 01 19. The all-ones and all-zero rows test both ends of the
// range.
TEST(MessageHeaderTest, HeaderWordGoldenBytes) {
    struct Case {
        uint16_t type;
        uint16_t version;
        Bytes wire;
    };
    const Case cases[] = {
        {281, 0, {0x00, 0x00, 0x01, 0x19}},
        {111, 1, {0x00, 0x01, 0x00, 0x6F}},
        {0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0, 0, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Message sent(c.type, c.version);
        EXPECT_EQ(sent.GetType(), c.type);
        EXPECT_EQ(sent.GetVersion(), c.version);
        EXPECT_EQ(Encoded(sent), c.wire);

        // Type 1 occurs in no row, so a decode that left the constructed header in place would be
        // noticed.
        Message received(1, 0);
        ASSERT_TRUE(received.Decode(c.wire.data(), 4));
        EXPECT_EQ(received.GetType(), c.type);
        EXPECT_EQ(received.GetVersion(), c.version);
        EXPECT_EQ(Message::PeekType(c.wire.data(), 4), c.type);
    }
}

// Type 115 is 0x73 and version 2 goes in the high half, giving 0x00020073. Changing the type to
// 116 may touch only the low half, and CopyHeader must take over both halves.
TEST(MessageHeaderTest, SetVersionAndSetTypeKeepTheOtherHalf) {
    Message message(115, 0);
    message.SetVersion(2);
    EXPECT_EQ(message.GetHeader(), 0x00020073u);
    message.SetType(116);
    EXPECT_EQ(message.GetHeader(), 0x00020074u);
    EXPECT_EQ(message.GetVersion(), 2);

    Message other(7, 9);
    other.CopyHeader(message);
    EXPECT_EQ(other.GetHeader(), 0x00020074u);
}

TEST(MessageHeaderTest, DecodedHeaderReplacesTheConstructedOne) {
    const Bytes wire = {0x00, 0x03, 0x00, 0x74, 0xAA, 0xBB};  // spare bytes ignored
    Message message(115, 0);
    ASSERT_TRUE(message.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(message.GetType(), 116);
    EXPECT_EQ(message.GetVersion(), 3);
}

// Lengths 0 to 3 cannot hold the header word, and null has no type whatever length is claimed.
// From 4 bytes on the answer depends on the third and fourth bytes alone, so 12 34 56 78 gives
// 0x5678.
TEST(MessagePeekTypeTest, ShortInputHasNoType) {
    const uint8_t bytes[] = {0x00, 0x01, 0x00, 0x6F, 0x99};
    for (uint32_t length = 0; length < 4; ++length) {
        EXPECT_EQ(Message::PeekType(bytes, length), Message::kNoType) << length;
    }
    EXPECT_EQ(Message::PeekType(nullptr, 4), Message::kNoType);
    EXPECT_EQ(Message::PeekType(bytes, 4), 111);
    EXPECT_EQ(Message::PeekType(bytes, sizeof(bytes)), 111);
    const uint8_t other[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(Message::PeekType(other, sizeof(other)), 0x5678);
}

// The timestamp follows the header as four big endian bytes. The middle row uses four different
// byte values, so swapped bytes would show; the last sets every bit of the time.
TEST(MessageTimeStampTest, GoldenBytesBothWays) {
    struct Case {
        uint16_t type;
        uint16_t version;
        uint32_t time;
        Bytes wire;
    };
    const Case cases[] = {
        {115, 0, 0, {0x00, 0x00, 0x00, 0x73, 0x00, 0x00, 0x00, 0x00}},
        {111, 1, 0x01020304, {0x00, 0x01, 0x00, 0x6F, 0x01, 0x02, 0x03, 0x04}},
        {502, 0, 0xFFFFFFFF, {0x00, 0x00, 0x01, 0xF6, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MessageTimeStamp sent(c.type, c.version);
        EXPECT_EQ(sent.GetTime(), 0u);
        sent.SetTime(c.time);
        EXPECT_EQ(Encoded(sent), c.wire);

        MessageTimeStamp received(1, 0);
        ASSERT_TRUE(received.Decode(c.wire.data(), static_cast<uint32_t>(c.wire.size())));
        EXPECT_EQ(received.GetType(), c.type);
        EXPECT_EQ(received.GetVersion(), c.version);
        EXPECT_EQ(received.GetTime(), c.time);
    }
}

TEST(ResponseMessageTest, GoldenBytesBothWays) {
    ResponseMessage plain(7);
    EXPECT_EQ(plain.GetVersion(), 0);
    EXPECT_EQ(plain.GetResult(), 0);
    EXPECT_EQ(Encoded(plain), (Bytes{0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00}));

    // A negative result travels in two's complement, so -2 is FF FF FF FE and must come back with
    // its sign.
    ResponseMessage failed(0x1234, -2);
    EXPECT_EQ(failed.GetVersion(), 0);
    const Bytes wire = {0x00, 0x00, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(Encoded(failed), wire);

    ResponseMessage received(1);
    ASSERT_TRUE(received.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(received.GetType(), 0x1234);
    EXPECT_EQ(received.GetResult(), -2);
}

// Runs the decoder on shortened inputs. For the two longer messages a cut can fall after a
// complete header, so the header decodes and the second field does not; that field must then still
// hold its initial 0 and not a partly read value.
TEST(MessageTruncationTest, EveryCutPointFails) {
    const Bytes header = {0x00, 0x01, 0x00, 0x6F};
    const Bytes stamped = {0x00, 0x00, 0x00, 0x73, 0x00, 0x00, 0x00, 0x05};
    const Bytes response = {0x00, 0x00, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFE};
    ForEachCut(header, [](const void* data, uint32_t n) {
        Message message(1, 0);
        EXPECT_FALSE(message.Decode(data, n));
    });
    ForEachCut(stamped, [](const void* data, uint32_t n) {
        MessageTimeStamp message(1, 0);
        EXPECT_FALSE(message.Decode(data, n));
        EXPECT_EQ(message.GetTime(), 0u);
    });
    ForEachCut(response, [](const void* data, uint32_t n) {
        ResponseMessage message(1);
        EXPECT_FALSE(message.Decode(data, n));
        EXPECT_EQ(message.GetResult(), 0);
    });
}

TEST(MessageTruncationTest, EncodeIntoTooLittleMemoryFails) {
    MessageTimeStamp message(115, 0);
    // One byte short of the 8 needed: the header fits and the timestamp does not. The length
    // passed in must keep its value when encoding fails.
    uint8_t memory[7] = {};
    uint32_t length = sizeof(memory);
    EXPECT_FALSE(message.Encode(memory, &length));
    EXPECT_EQ(length, 7u);
}

// The leading word 00 00 00 08 counts the header and the timestamp but not itself, so the buffer
// holds 12 bytes in all.
TEST(MessageTimeStampTest, FramedForTheManagementLink) {
    MessageTimeStamp message(115, 0);
    message.SetVersion(1);
    message.SetTime(0x0A0B0C0D);
    SmartXDRBuffer buffer(128, 0x100000);
    ASSERT_TRUE(message.EncodeWithLength(&buffer, true));
    const Bytes expected = {0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x73, 0x0A, 0x0B, 0x0C, 0x0D};
    ASSERT_EQ(buffer.Size(), expected.size());
    Bytes got(expected.size());
    ASSERT_TRUE(buffer.Read(got.data(), 0, static_cast<uint32_t>(got.size())));
    EXPECT_EQ(got, expected);
    // The type has to be read behind the 4-byte length; at offset 0 the same call would take the
    // length's low half for a type.
    EXPECT_EQ(Message::PeekType(got.data() + 4, static_cast<uint32_t>(got.size() - 4)), 115);
}

// Counts calls and keeps the last params pointer for comparison. Callbacks are bound to its
// address, so a Recorder is declared before the list that calls it and outlives it.
class Recorder {
  public:
    void OnRequest(Morvane::MNCCallbackParams* params) {
        ++m_calls;
        m_last = params;
    }
    int m_calls = 0;
    Morvane::MNCCallbackParams* m_last = nullptr;
};

TEST(MncHandlerListTest, RegisterFindAndDispatchByTypeAndKind) {
    Recorder first;
    Recorder second;
    Recorder satellite;
    Morvane::MncHandlerList list;
    Morvane::MnC_Handler_API& api = list;

    Morvane::MncCallbackHandle first_cb = MakeCallback(&first, &Recorder::OnRequest);
    ASSERT_TRUE(api.RegisterHandler(113, 48, first_cb));
    EXPECT_EQ(first_cb->m_ref_count, 2);  // ours and the entry's
    // The pair is taken, so the first handler must stay; the dispatch below confirms that second
    // is never called.
    EXPECT_FALSE(api.RegisterHandler(113, 48, MakeCallback(&second, &Recorder::OnRequest)));
    // Each lookup matches in one number only, which must not be enough.
    EXPECT_EQ(api.FindHandler(113, 2), nullptr);
    EXPECT_EQ(api.FindHandler(114, 48), nullptr);

    MncHandlerEntry* entry = api.FindHandler(113, 48);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_type, 113u);
    EXPECT_EQ(entry->m_subType, 48u);
    EXPECT_EQ(entry->m_callback.Get(), first_cb.Get());

    Message request(113, 0);
    Morvane::MNCCallbackParams params{&request, nullptr};
    EXPECT_TRUE(list.Dispatch(113, 48, &params));
    EXPECT_EQ(first.m_calls, 1);
    // The handler must get the caller's own struct, since a reply set in a copy would be lost.
    EXPECT_EQ(first.m_last, &params);
    EXPECT_EQ(second.m_calls, 0);

    // Unknown pairs reach nobody.
    EXPECT_FALSE(list.Dispatch(113, 2, &params));
    EXPECT_FALSE(list.Dispatch(281, 48, &params));
    EXPECT_EQ(first.m_calls, 1);

    // A second kind of the same type is a separate entry, and adding it must not disturb the
    // first.
    ASSERT_TRUE(api.RegisterHandler(113, 2, MakeCallback(&satellite, &Recorder::OnRequest)));
    EXPECT_TRUE(list.Dispatch(113, 2, &params));
    EXPECT_EQ(satellite.m_calls, 1);
    EXPECT_EQ(first.m_calls, 1);
}

// The second registration is the point: a refused null callback must not occupy the pair.
TEST(MncHandlerListTest, NullCallbackIsRefusedAndLeavesThePairFree) {
    Recorder recorder;
    Morvane::MncHandlerList list;
    EXPECT_FALSE(list.RegisterHandler(113, 48, Morvane::MncCallbackHandle()));
    EXPECT_EQ(list.FindHandler(113, 48), nullptr);
    EXPECT_TRUE(list.RegisterHandler(113, 48, MakeCallback(&recorder, &Recorder::OnRequest)));
}

}  // namespace
