// MsgAssembler: carries an encoded message larger than one packet buffer as
// numbered segments, one MssgBuf each, and joins them again on the far side.
//
// Every segment's data starts with an 8-byte header, big-endian:
//   bytes 0-3  message id, the same in all segments of one message
//   bytes 4-5  segment index, 0 for the first, consecutive
//   byte  6    flags: 0x80 in the last segment, all other bits 0
//   byte  7    reserved, 0
// followed by at most segmentSize payload bytes.
//
// Sender: SegmentMsg, then CollectAndEmptyMssgs hands the segments over in
// index order. Receiver: AddSegment for each arriving segment until
// Received() == Expected(), then AssembleMsg joins the payloads into Buffer().
// One assembler serves one direction of one exchange, on the event-loop thread.
//
// Ownership of a segment given to AddSegment: on result kNoError the
// assembler holds it and releases it in Reset, ResetAll or the destructor; on
// any other result the caller still holds it and must release or reuse it.
#pragma once

#include <cstdint>
#include <memory>

class MssgBuf;
class MssgQueue;

class MsgAssembler {
  public:
    static constexpr uint32_t kHeaderSize = 8;
    static constexpr uint8_t kLastSegmentFlag = 0x80;
    // Index 0xFFFF is never valid, so at most this many slots are usable.
    static constexpr int32_t kMaxSlots = 0xFFFF;

    // Results of AddSegment; ResultText gives the texts callers print.
    static constexpr int32_t kNoError = 0;
    static constexpr int32_t kInvalidMessage = 1;  // 8 bytes or fewer, or index 0xFFFF
    static constexpr int32_t kInvalidSegmentId = 2;
    static constexpr int32_t kInvalidMessageId = 3;  // never returned by AddSegment
    static constexpr int32_t kMessageIdLess = 4;     // an older message than the current one
    static constexpr int32_t kMessageIdLarger = 5;   // a newer message
    static constexpr int32_t kDuplicatedSegment = 6;
    static constexpr int32_t kDuplicatedLastSegment = 7;
    static constexpr int32_t kNullPointer = 8;

    // Results of AssembleMsg below 0 (CollectAndEmptyMssgs uses kSegmentMissing).
    static constexpr int32_t kNotComplete = -1;
    static constexpr int32_t kSegmentMissing = -2;
    static constexpr int32_t kCorruptedSegment = -3;
    static constexpr int32_t kNoBuffer = -4;

    // Negative sizes count as 0; more than kMaxSlots slots as kMaxSlots.
    MsgAssembler(int32_t maxSegments, int32_t segmentSize);
    // Releases every held segment.
    ~MsgAssembler();
    MsgAssembler(const MsgAssembler&) = delete;
    MsgAssembler& operator=(const MsgAssembler&) = delete;

    // Releases every held segment; highest and messageId become 0, expected
    // and received are kept.
    void Reset();
    // Reset, then expected and received 0: ready for a new message.
    void ResetAll();

    // Cuts the message into segments held in the slots. False, with a level-3
    // log line, for an empty message (what was held stays held) and for one
    // that needs more than maxSegments segments or cannot get its buffers (no
    // segment held).
    bool SegmentMsg(const void* data, uint32_t length, uint32_t messageId);
    // Appends the held segments 0 .. highest in index order to the queue, gives
    // them up and resets; returns how many. kSegmentMissing, with nothing moved
    // and nothing given up, when a slot in that range is empty.
    int32_t CollectAndEmptyMssgs(MssgQueue& queue);

    // Stores a received segment; a result code (see the ownership rule above).
    int32_t AddSegment(MssgBuf* segment);
    // Joins the payloads of segments 0 .. highest into Buffer() and returns the
    // message length, or a negative result. The segments stay held until
    // ResetAll, the joined message in Buffer() until the next assembly.
    int32_t AssembleMsg();

    // "No Error" ... "Pointer is NULL" for the AddSegment results, "undefined
    // error" for any other number.
    static const char* ResultText(int code);

    // The segment in a slot, or null for an empty slot or an index out of range.
    const MssgBuf* GetMssgBuf(int32_t index) const;
    // The joined message; null before the first assembly.
    const uint8_t* Buffer() const { return m_buffer.get(); }
    uint32_t BufferSize() const { return m_bufferSize; }
    int32_t Expected() const { return m_expected; }
    uint32_t Received() const { return m_received; }
    int32_t Highest() const { return m_highest; }
    uint32_t MessageId() const { return m_messageId; }
    int32_t MaxSegments() const { return m_maxSegments; }
    int32_t SegmentSize() const { return m_segmentSize; }

  private:
    // Sender: index of the last segment made; receiver: highest index received.
    int32_t m_highest = 0;
    uint32_t m_messageId = 0;             // the message being assembled
    std::unique_ptr<MssgBuf*[]> m_slots;  // maxSegments held buffers, null when empty
    int32_t m_maxSegments;                // 0 .. kMaxSlots
    int32_t m_segmentSize;                // payload bytes per segment, >= 0
    std::unique_ptr<uint8_t[]> m_buffer;  // maxSegments x segmentSize, made on first use
    uint32_t m_bufferSize = 0;            // 0 until m_buffer exists
    int32_t m_expected = 0;               // last index + 1; 0 until the last segment came
    uint32_t m_received = 0;              // segments stored
};
