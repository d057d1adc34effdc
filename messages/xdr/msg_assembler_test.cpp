/*
 * Runs MsgAssembler against real pool buffers, first as a sender, then as a receiver, and checks
 * bytes, counters, result codes and log text. Sender tests cut a patterned message and read the
 * segments back from the slots or a queue; receiver tests mostly build segments by hand, so that
 * headers a sender would not produce can be offered too. The fixture ties them together: it notes
 * how many buffers are out before a test and expects the same number afterwards. A test therefore
 * has to know who holds a buffer: what AddSegment accepted belongs to the assembler, and what it
 * refused goes to Keep.
 */
#include "messages/xdr/msg_assembler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::TraceCapture;
using Morvane::Testing::TraceLine;
using Header = std::array<uint8_t, 8>;

// A message whose every byte tells where it came from.
std::vector<uint8_t> Pattern(uint32_t length) {
    // The i / 251 term breaks the 256-byte period that i * 7 alone would have. Bytes 0 and 256
    // would both be 0 without it; with it byte 256 is 1, so a payload copied from an offset that
    // is wrong by 256 shows up.
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Copies the current data, header included, so the result stays usable after the buffer is
// released.
std::vector<uint8_t> BytesOf(const MssgBuf* buffer) {
    return std::vector<uint8_t>(buffer->Data(), buffer->Data() + buffer->m_length);
}

// Every buffer a test takes from the pool goes back to it: whatever the test
// still holds is released here, and the pool's count of buffers out must be
// what it was before the test.
class MsgAssemblerTest : public ::testing::Test {
  protected:
    // Only the difference to this number is checked, so buffers already out before the test do not
    // matter.
    void SetUp() override { m_outstanding = Outstanding(); }
    // Runs after the test body, when its local assemblers are already destroyed and have released
    // their segments. What is still out by then is either in m_kept or leaked.
    void TearDown() override {
        for (MssgBuf* buffer : m_kept) {
            // A buffer still linked in a queue is taken out first, so that the queue is not left
            // pointing at a released buffer.
            if (buffer->m_queue) buffer->m_queue->Remove(buffer);
            MssgBuf::Release(buffer, "MsgAssemblerTest");
        }
        m_kept.clear();
        EXPECT_EQ(Outstanding(), m_outstanding) << "a segment was leaked";
    }

    // Buffers the pool has made minus those lying free, which gives the ones somebody holds now.
    static uint32_t Outstanding() { return MssgBuf::Total() - MssgBuf::FreeCount(); }

    // A received segment: the header bytes as given, then payload bytes
    // counting up from first.
    static MssgBuf* Segment(const Header& header, uint32_t payload, uint8_t first = 0) {
        // Room for the whole data area is needed here: the largest segment built in these tests is
        // 8 + 1748 = 1756 bytes.
        MssgBuf* buffer = MssgBuf::Allocate("MsgAssemblerTest", 0);
        EXPECT_NE(buffer, nullptr);
        // EXPECT_NE only records the failure and goes on, so the null case needs its own exit
        // before the buffer is used.
        if (!buffer) return nullptr;
        EXPECT_TRUE(buffer->Append(8, header.data()));
        // Only lengthens the data; the loop below writes the bytes. With payload 0 the segment is
        // a bare header. Values wrap at 256, so a long payload repeats.
        EXPECT_TRUE(buffer->Append(payload));
        for (uint32_t i = 0; i < payload; ++i)
            buffer->Data()[8 + i] = static_cast<uint8_t>(first + i);
        return buffer;
    }

    // The caller still holds the buffer: the test releases it at the end.
    MssgBuf* Keep(MssgBuf* buffer) {
        // Keep a buffer once, and only while no assembler holds it; otherwise it would be released
        // twice. Null is passed through without being stored.
        if (buffer) m_kept.push_back(buffer);
        return buffer;
    }

    // Takes every buffer out of the queue, keeping them for release.
    std::vector<MssgBuf*> Drain(MssgQueue& queue) {
        // The result has the order of the queue, which the sender test relies on when it takes
        // position i for segment index i.
        std::vector<MssgBuf*> buffers;
        while (MssgBuf* buffer = queue.First()) {
            queue.Remove(buffer);
            buffers.push_back(Keep(buffer));
        }
        return buffers;
    }

    // Buffers the test itself must give back; TearDown releases them.
    std::vector<MssgBuf*> m_kept;
    uint32_t m_outstanding = 0;
};

// ---- sender ----

TEST_F(MsgAssemblerTest, SegmentsCarryTheirHeaderAndPayloadInOrder) {
    struct Case {
        uint32_t length;
        std::vector<uint32_t> payloads;
    };
    // The lengths sit on both sides of the segment borders. 1481 fills one segment and 1482 spills
    // one byte into a second; 94784 = 64 x 1481 uses the last of the 64 slots.
    const Case cases[] = {
        {1, {1}},
        {1481, {1481}},
        {1482, {1481, 1}},
        {2962, {1481, 1481}},
        {2963, {1481, 1481, 1}},
        {94784, std::vector<uint32_t>(64, 1481)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<uint8_t> message = Pattern(c.length);
        MsgAssembler sender(64, 1481);
        ASSERT_TRUE(sender.SegmentMsg(message.data(), c.length, 0x0000002A));
        // Highest is an index, so it is one below the number of segments: 0 for one segment, 63
        // for 64.
        EXPECT_EQ(sender.Highest(), static_cast<int32_t>(c.payloads.size()) - 1);

        MssgQueue queue("test");
        EXPECT_EQ(sender.CollectAndEmptyMssgs(queue), static_cast<int32_t>(c.payloads.size()));
        EXPECT_EQ(sender.Highest(), 0);
        // Collecting hands the buffers over, so no slot may still point at one; the destructor
        // would release it a second time.
        for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(sender.GetMssgBuf(i), nullptr);

        // Drained before the assertions that can leave the test, so that the buffers are released
        // even when one of them fails.
        const std::vector<MssgBuf*> segments = Drain(queue);
        ASSERT_EQ(segments.size(), c.payloads.size());
        uint32_t offset = 0;
        for (size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE(i);
            const bool last = i + 1 == segments.size();
            const std::vector<uint8_t> bytes = BytesOf(segments[i]);
            // Has to stop the test on a mismatch, because the header and payload checks below read
            // that many bytes.
            ASSERT_EQ(bytes.size(), 8 + c.payloads[i]);
            // One byte is enough for the index here, as it stays below 64; the high byte has its
            // own test with index 258.
            const Header header = {0x00,
                                   0x00,
                                   0x00,
                                   0x2A,  // message id 42
                                   0x00,
                                   static_cast<uint8_t>(i),
                                   static_cast<uint8_t>(last ? 0x80 : 0x00),
                                   0x00};
            EXPECT_EQ(Header({bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6],
                              bytes[7]}),
                      header);
            // Offset is the sum of the payloads before this one: for length 2963 the three
            // segments are compared at 0, 1481 and 2962.
            EXPECT_EQ(0, memcmp(bytes.data() + 8, message.data() + offset, c.payloads[i]));
            offset += c.payloads[i];
        }
    }
}

TEST_F(MsgAssemblerTest, HeaderFieldsAreBigEndian) {
    // Index 258 = 0x0102 needs a slot per byte.
    const std::vector<uint8_t> message = Pattern(259);
    // One payload byte per segment makes 259 segments with indexes 0 to 258. The two index bytes
    // 0x01 and 0x02 differ, so a swapped order would be noticed.
    MsgAssembler sender(300, 1);
    ASSERT_TRUE(sender.SegmentMsg(message.data(), 259, 0xA1B2C3D4));
    ASSERT_NE(sender.GetMssgBuf(258), nullptr);
    EXPECT_EQ(BytesOf(sender.GetMssgBuf(258)),
              (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4,  // message id
                                    0x01, 0x02,              // segment index 258
                                    0x80,                    // last
                                    0x00,                    // reserved
                                    message[258]}));
    // A segment in the middle: same id, flags 0, and the payload byte at its own index.
    EXPECT_EQ(BytesOf(sender.GetMssgBuf(1)),
              (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0x00, 0x01, 0x00, 0x00, message[1]}));
    // The destructor releases the uncollected segments.
}

TEST_F(MsgAssemblerTest, FailedSegmentationLogsAndHoldsNothing) {
    struct Case {
        int32_t maxSegments;
        int32_t segmentSize;
        uint32_t length;
        std::string log;
    };
    // The first two cases fail on the number of slots: 94785 bytes need 65 segments, and with 0
    // slots even one byte is too much. The third needs only 2 of its 4 slots and gets as far as
    // filling a buffer, where 128 + 8 + 1700 = 1836 bytes do not fit into 1756.
    const Case cases[] = {
        {64, 1481, 94785, "[3]SegmentMsg(...): Message too big to be segmented\n"},
        {0, 1481, 1, "[3]SegmentMsg(...): Message too big to be segmented\n"},
        // 128 bytes of headroom, 8 of header and 1700 of payload pass the
        // 1756-byte data area.
        {4, 1700, 2000, "[3]SegmentMsg(...): Cannot AddTrailer(1700)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<uint8_t> message = Pattern(c.length);
        MsgAssembler sender(c.maxSegments, c.segmentSize);
        TraceCapture capture;
        EXPECT_FALSE(sender.SegmentMsg(message.data(), c.length, 7));
        EXPECT_EQ(capture.tagged(), c.log);
        // Matters most for the third case, where a buffer may already have been taken when the
        // failure is found.
        EXPECT_EQ(Outstanding(), m_outstanding);
        for (int32_t i = 0; i < c.maxSegments; ++i) EXPECT_EQ(sender.GetMssgBuf(i), nullptr);

        // Drops the line checked above, so the next comparison sees only what CollectAndEmptyMssgs
        // logs.
        capture.ClearLines();
        MssgQueue queue("test");
        // Highest is 0 after the failure, so slot 0 is still looked for and reported missing; the
        // result is not a count of 0. This holds with 0 slots as well.
        EXPECT_EQ(sender.CollectAndEmptyMssgs(queue), MsgAssembler::kSegmentMissing);
        EXPECT_EQ(capture.tagged(), "[3]CollectAndEmptyMssgs(): GetMssgBuf(0) = NULL\n");
        EXPECT_TRUE(queue.IsEmpty());
    }
}

TEST_F(MsgAssemblerTest, EmptyMessageIsRefused) {
    MsgAssembler sender(64, 1481);
    const uint8_t byte = 1;
    TraceCapture capture;
    EXPECT_FALSE(sender.SegmentMsg(&byte, 0, 1));
    // Null data counts as an empty message whatever the length says, and is refused before
    // anything is read.
    EXPECT_FALSE(sender.SegmentMsg(nullptr, 5, 1));
    EXPECT_EQ(capture.tagged(), "[3]Cannot process empty packet\n[3]Cannot process empty packet\n");
    EXPECT_EQ(Outstanding(), m_outstanding);
}

TEST_F(MsgAssemblerTest, NewSegmentationReleasesTheOldSegments) {
    const std::vector<uint8_t> message = Pattern(3000);
    MsgAssembler sender(64, 1481);
    // 3000 bytes make three segments of 1481, 1481 and 38 bytes; the second call needs just one.
    // One buffer out afterwards means the three old ones were released and not merely overwritten
    // in their slots.
    ASSERT_TRUE(sender.SegmentMsg(message.data(), 3000, 1));
    ASSERT_TRUE(sender.SegmentMsg(message.data(), 100, 2));
    EXPECT_EQ(Outstanding(), m_outstanding + 1);
    EXPECT_EQ(sender.Highest(), 0);
    EXPECT_EQ(sender.GetMssgBuf(1), nullptr);
}

// ---- receiver ----

TEST_F(MsgAssemblerTest, OutOfOrderSegmentsAssembleTheMessage) {
    const std::vector<uint8_t> message = Pattern(2963);
    MsgAssembler sender(64, 1481);
    ASSERT_TRUE(sender.SegmentMsg(message.data(), 2963, 0x12345678));
    MssgQueue queue("test");
    ASSERT_EQ(sender.CollectAndEmptyMssgs(queue), 3);
    // These buffers are not given to Keep, because the receiver takes them over below.
    std::vector<MssgBuf*> segments;
    while (MssgBuf* segment = queue.First()) segments.push_back(queue.Remove(segment));

    MsgAssembler receiver(64, 1481);
    // The last segment comes first, so Expected is 3 from the start and Received goes 1, 2, 3. The
    // two are equal only after index 1, the final arrival.
    const int order[] = {2, 0, 1};
    for (int index : order) {
        ASSERT_EQ(receiver.AddSegment(segments[index]), MsgAssembler::kNoError);
        EXPECT_EQ(receiver.Received() == static_cast<uint32_t>(receiver.Expected()), index == 1);
    }
    EXPECT_EQ(receiver.Expected(), 3);
    EXPECT_EQ(receiver.Received(), 3u);
    EXPECT_EQ(receiver.Highest(), 2);
    EXPECT_EQ(receiver.MessageId(), 0x12345678u);

    ASSERT_EQ(receiver.AssembleMsg(), 2963);
    // The size comes from the constructor's numbers, 94784 bytes, not from the length of the
    // message.
    EXPECT_EQ(receiver.BufferSize(), 64u * 1481u);
    EXPECT_EQ(0, memcmp(receiver.Buffer(), message.data(), message.size()));
    // Held until ResetAll: a second assembly gives the same message.
    EXPECT_EQ(receiver.AssembleMsg(), 2963);
    EXPECT_EQ(Outstanding(), m_outstanding + 3);
    receiver.ResetAll();
    EXPECT_EQ(Outstanding(), m_outstanding);
    EXPECT_EQ(receiver.Expected(), 0);
    EXPECT_EQ(receiver.Received(), 0u);
}

TEST_F(MsgAssemblerTest, LastSegmentFirstThenSegmentZero) {
    MsgAssembler receiver(64, 1481);
    const Header last = {0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0x80, 0x00};
    const Header first = {0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00};
    // Index 1 with the last flag fixes Expected at 2 while only one segment is stored, so the
    // assembly below has to refuse.
    ASSERT_EQ(receiver.AddSegment(Segment(last, 3, 100)), 0);
    EXPECT_EQ(receiver.Expected(), 2);
    EXPECT_EQ(receiver.Received(), 1u);
    {
        TraceCapture capture;
        EXPECT_EQ(receiver.AssembleMsg(), MsgAssembler::kNotComplete);
        EXPECT_EQ(capture.tagged(), "[3]Message is not complete\n");
    }
    ASSERT_EQ(receiver.AddSegment(Segment(first, 4, 1)), 0);
    // 4 + 3 bytes, joined by index and not by arrival: the payload starting at 1 comes before the
    // one starting at 100, which was stored first.
    ASSERT_EQ(receiver.AssembleMsg(), 7);
    EXPECT_EQ(std::vector<uint8_t>(receiver.Buffer(), receiver.Buffer() + 7),
              (std::vector<uint8_t>{1, 2, 3, 4, 100, 101, 102}));
}

// Each case stores the segments before (all accepted), then offers the probe.
TEST_F(MsgAssemblerTest, AddSegmentResultCodes) {
    struct Case {
        const char* name;
        std::vector<Header> before;
        Header probe;
        uint32_t payload;
        int32_t code;
    };
    const Header id10index0 = {0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00};
    const Header id10index1last = {0x00, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x80, 0x00};
    // Some cases also fix the order of the checks. Index 0xFFFF gives 1 although it is beyond the
    // 64 slots too, and a repeated last segment gives 6, not 7, because its slot is already taken.
    // Code 7 needs an empty slot: index 0 flagged last after index 1 was. Ids are compared by
    // their wrapping difference: 0x80000008 - 10 = 0x7FFFFFFE is still newer, one more is older.
    const Case cases[] = {
        {"header only", {}, id10index0, 0, 1},
        {"index 0xFFFF", {}, {0x00, 0x00, 0x00, 0x0A, 0xFF, 0xFF, 0x00, 0x00}, 4, 1},
        {"index 64 of 64 slots", {}, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x40, 0x00, 0x00}, 4, 2},
        {"index 63 of 64 slots", {}, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x3F, 0x80, 0x00}, 4, 0},
        {"beyond the known last",
         {id10index1last},
         {0x00, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x00},
         4,
         2},
        {"any id starts a message", {}, {0xFE, 0xDC, 0xBA, 0x98, 0x00, 0x00, 0x00, 0x00}, 4, 0},
        {"same id", {id10index0}, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x00}, 4, 0},
        {"id 9 while 10", {id10index0}, {0x00, 0x00, 0x00, 0x09, 0x00, 0x01, 0x00, 0x00}, 4, 4},
        {"id 11 while 10", {id10index0}, {0x00, 0x00, 0x00, 0x0B, 0x00, 0x01, 0x00, 0x00}, 4, 5},
        // 10 + 0x7FFFFFFE and 10 + 0x7FFFFFFF.
        {"2^31 - 2 above", {id10index0}, {0x80, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00}, 4, 5},
        {"2^31 - 1 above", {id10index0}, {0x80, 0x00, 0x00, 0x09, 0x00, 0x01, 0x00, 0x00}, 4, 4},
        // Across the wrap: 0xFFFFFFFF is 11 below 10, 0x00000003 is 5 above
        // 0xFFFFFFFE.
        {"older across the wrap",
         {id10index0},
         {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00},
         4,
         4},
        {"newer across the wrap",
         {{0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00}},
         {0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00},
         4,
         5},
        {"segment 0 twice", {id10index0}, id10index0, 4, 6},
        {"last segment twice", {id10index1last}, id10index1last, 4, 6},
        {"a second segment flagged last",
         {id10index1last},
         {0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x80, 0x00},
         4,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh receiver per case, so its id and counters come only from the segments in before.
        MsgAssembler receiver(64, 1481);
        for (const Header& header : c.before) ASSERT_EQ(receiver.AddSegment(Segment(header, 4)), 0);
        // Taken before the probe is offered, to show that a refusal leaves them as they were.
        const uint32_t received = receiver.Received();
        const uint32_t messageId = receiver.MessageId();
        const int32_t expected = receiver.Expected();
        const int32_t highest = receiver.Highest();

        MssgBuf* probe = Segment(c.probe, c.payload);
        const int32_t code = receiver.AddSegment(probe);
        EXPECT_EQ(code, c.code) << MsgAssembler::ResultText(code);
        // Branches on the code actually returned, not the one wanted, because that decides who
        // holds the probe. Once accepted it belongs to the receiver and must not reach Keep, even
        // if the check above failed.
        if (code == MsgAssembler::kNoError) {
            EXPECT_EQ(receiver.Received(), received + 1);
            // High byte first: 0x00 and 0x3F give 63, the last of the 64 slots.
            const int32_t index = c.probe[4] << 8 | c.probe[5];
            EXPECT_EQ(receiver.GetMssgBuf(index), probe);
            // The first byte is widened before the shift, since 0xFE << 24 does not fit into an
            // int. The other shifts stay within 24 bits.
            EXPECT_EQ(receiver.MessageId(),
                      uint32_t{c.probe[0]} << 24 | c.probe[1] << 16 | c.probe[2] << 8 | c.probe[3]);
            continue;
        }
        // Refused: nothing changed, and the segment is still ours.
        Keep(probe);
        EXPECT_EQ(receiver.Received(), received);
        EXPECT_EQ(receiver.MessageId(), messageId);
        EXPECT_EQ(receiver.Expected(), expected);
        EXPECT_EQ(receiver.Highest(), highest);
        for (int32_t i = 0; i < 64; ++i) EXPECT_NE(receiver.GetMssgBuf(i), probe);
    }
}

TEST_F(MsgAssemblerTest, NullAndMalformedBuffersAreRefused) {
    MsgAssembler receiver(64, 1481);
    EXPECT_EQ(receiver.AddSegment(nullptr), MsgAssembler::kNullPointer);

    // A buffer whose numbers leave its data area is never read by them.
    MssgBuf* broken = Keep(Segment({0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0x00}, 4));
    // One byte more than the data area can hold, while the header itself is well formed, so the
    // refusal can only come from the length.
    broken->m_length = MssgBuf::kDataSize + 1;
    EXPECT_EQ(receiver.AddSegment(broken), MsgAssembler::kInvalidMessage);
    // Back to the true length, 8 + 4, before TearDown releases the buffer.
    broken->m_length = 12;
    EXPECT_EQ(receiver.Received(), 0u);
}

TEST_F(MsgAssemblerTest, ResultTexts) {
    const char* const texts[] = {
        "No Error",
        "Invalid Message",
        "Invalid segment id",
        "Invalid message id",
        "Message ID is less than expected",
        "Message ID is larger than expected",
        "Duplicated segment",
        "Duplicated last segment",
        "Pointer is NULL",
    };
    // The position in the array is the result code, so the order of the texts matters. The checks
    // after the loop go past both ends of the range, 9 being the first number without a text.
    for (int code = 0; code < 9; ++code) EXPECT_STREQ(MsgAssembler::ResultText(code), texts[code]);
    EXPECT_STREQ(MsgAssembler::ResultText(9), "undefined error");
    EXPECT_STREQ(MsgAssembler::ResultText(1000), "undefined error");
    EXPECT_STREQ(MsgAssembler::ResultText(-1), "undefined error");
}

// What the options receiver does with a segment of another message: start
// over and add the same segment again.
TEST_F(MsgAssemblerTest, ResetAllRestartsWithTheNewerMessage) {
    MsgAssembler receiver(64, 1481);
    ASSERT_EQ(receiver.AddSegment(Segment({0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00}, 4)), 0);
    ASSERT_EQ(receiver.AddSegment(Segment({0x00, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x80, 0x00}, 4)), 0);

    // Reset gives up the segments but keeps the counts.
    MsgAssembler kept(64, 1481);
    ASSERT_EQ(kept.AddSegment(Segment({0x00, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x80, 0x00}, 4)), 0);
    // Slots, highest and id are cleared, yet Expected stays 2 and Received 1 with nothing stored.
    // A new message counted on top of these would not add up, which is why a restart takes
    // ResetAll.
    kept.Reset();
    EXPECT_EQ(kept.GetMssgBuf(1), nullptr);
    EXPECT_EQ(kept.Expected(), 2);
    EXPECT_EQ(kept.Received(), 1u);
    EXPECT_EQ(kept.MessageId(), 0u);
    EXPECT_EQ(kept.Highest(), 0);

    MssgBuf* newer = Segment({0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x80, 0x00}, 5, 50);
    ASSERT_EQ(receiver.AddSegment(newer), MsgAssembler::kMessageIdLarger);
    // Two segments of message 10 in the receiver plus the refused one, which the test still holds;
    // kept has already given up its own. ResetAll then leaves only the refused one out.
    EXPECT_EQ(Outstanding(), m_outstanding + 3);
    receiver.ResetAll();
    EXPECT_EQ(Outstanding(), m_outstanding + 1);
    // The same pointer may be offered again because the refusal left it with the test. After
    // ResetAll no message is current, so id 11 is accepted.
    ASSERT_EQ(receiver.AddSegment(newer), MsgAssembler::kNoError);
    EXPECT_EQ(receiver.MessageId(), 11u);
    ASSERT_EQ(receiver.AssembleMsg(), 5);
    EXPECT_EQ(receiver.Buffer()[0], 50);
}

TEST_F(MsgAssemblerTest, CollectWithAGapMovesNothing) {
    MsgAssembler receiver(64, 1481);
    MssgBuf* zero = Segment({0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, 4);
    MssgBuf* two = Segment({0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00}, 4);
    // Slots 0 and 2 are filled and highest is 2, so the range to collect has its gap at slot 1. No
    // segment is flagged last; collecting goes by highest, not by Expected.
    ASSERT_EQ(receiver.AddSegment(zero), 0);
    ASSERT_EQ(receiver.AddSegment(two), 0);

    MssgQueue queue("test");
    TraceCapture capture;
    EXPECT_EQ(receiver.CollectAndEmptyMssgs(queue), MsgAssembler::kSegmentMissing);
    EXPECT_EQ(capture.tagged(), "[3]CollectAndEmptyMssgs(): GetMssgBuf(1) = NULL\n");
    EXPECT_TRUE(queue.IsEmpty());
    // Segment 0 lies before the gap, so it would be in the queue by now if segments were moved one
    // by one until the empty slot was met.
    EXPECT_EQ(zero->m_queue, nullptr);
    EXPECT_EQ(receiver.GetMssgBuf(0), zero);
    EXPECT_EQ(receiver.GetMssgBuf(2), two);
}

TEST_F(MsgAssemblerTest, AssemblyFailuresLogAndKeepTheSegments) {
    // Nothing received counts as complete (0 of 0) and finds slot 0 empty.
    {
        MsgAssembler receiver(64, 1481);
        TraceCapture capture;
        EXPECT_EQ(receiver.AssembleMsg(), MsgAssembler::kSegmentMissing);
        EXPECT_EQ(capture.tagged(), "[3]Message buf is empty\n");
    }
    {
        // With no slots at all there is no slot 0 to look into; the result must be the same as for
        // an empty one.
        MsgAssembler receiver(0, 1481);
        TraceCapture capture;
        EXPECT_EQ(receiver.AssembleMsg(), MsgAssembler::kSegmentMissing);
        EXPECT_EQ(capture.tagged(), "[3]Message buf is empty\n");
    }
    // A last segment whose index lies below one already stored: 3 of 3
    // stored, but slot 1 is empty.
    {
        MsgAssembler receiver(64, 1481);
        ASSERT_EQ(receiver.AddSegment(Segment({0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0, 0}, 4)), 0);
        ASSERT_EQ(receiver.AddSegment(Segment({0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0, 0}, 4)), 0);
        // Index 2 flagged last sets Expected to 3, and with 0, 3 and 2 stored Received is 3 as
        // well. Equal counts let the assembly start; only the walk over the slots finds the gap.
        ASSERT_EQ(receiver.AddSegment(Segment({0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x80, 0}, 4)),
                  0);
        TraceCapture capture;
        EXPECT_EQ(receiver.AssembleMsg(), MsgAssembler::kSegmentMissing);
        EXPECT_EQ(capture.tagged(), "[3]Message buf is empty\n");
        EXPECT_EQ(Outstanding(), m_outstanding + 3);
    }
}

// A peer may fill a segment up to the buffer's data area, beyond segmentSize;
// the joined bytes must never pass the end of the assembly buffer.
TEST_F(MsgAssemblerTest, OversizedSegmentsNeverPassTheBuffer) {
    struct Case {
        const char* name;
        int32_t maxSegments;
        int32_t segmentSize;
        std::vector<uint32_t> payloads;  // the last one flagged last
        int32_t result;
        std::string logStart;
    };
    // The limit is maxSegments x segmentSize for the joined message, not segmentSize for one
    // segment. With 20 bytes, 15 + 5 fits although 15 is more than 10, while 15 + 6 fails at the
    // second segment. In the last case 54 payloads of 1748 make 94392 bytes and the next would
    // pass 94784.
    const Case cases[] = {
        {"first segment too long", 2, 10, {21, 1}, -3, "AssembleMsg: corrupted packet(21, "},
        {"joined too long", 2, 10, {15, 6}, -3, "AssembleMsg: corrupted packet(6, "},
        {"exactly the buffer", 2, 10, {15, 5}, 20, ""},
        // 64 full data areas, each 1748 bytes of payload.
        {"64 full buffers", 64, 1481, std::vector<uint32_t>(64, MssgBuf::kDataSize - 8), -3,
         "AssembleMsg: corrupted packet(1748, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgAssembler receiver(c.maxSegments, c.segmentSize);
        for (size_t i = 0; i < c.payloads.size(); ++i) {
            const bool last = i + 1 == c.payloads.size();
            const Header header = {0x00,
                                   0x00,
                                   0x00,
                                   0x01,
                                   0x00,
                                   static_cast<uint8_t>(i),
                                   static_cast<uint8_t>(last ? 0x80 : 0x00),
                                   0x00};
            // AddSegment accepts a payload longer than segmentSize; the length is judged only when
            // the payloads are joined.
            ASSERT_EQ(receiver.AddSegment(Segment(header, c.payloads[i])), 0);
        }
        TraceCapture capture;
        EXPECT_EQ(receiver.AssembleMsg(), c.result);
        if (c.logStart.empty()) {
            EXPECT_TRUE(capture.empty());
        } else {
            const std::vector<TraceLine> lines = capture.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, 3);
            // A search limited to position 0 is a test for the prefix. It names the payload length
            // of the segment that did not fit; the rest of the line is left open.
            EXPECT_EQ(lines[0].text.rfind(c.logStart, 0), 0u) << lines[0].text;
            EXPECT_EQ(lines[0].text.back(), '\n');
        }
        // Whether or not the assembly succeeded, the receiver still holds its segments until it is
        // destroyed at the end of the case.
        EXPECT_EQ(Outstanding(), m_outstanding + c.payloads.size());
    }
}

}  // namespace
