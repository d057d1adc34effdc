/*
 * Cuts a message into numbered segments and puts received segments back together, using one array
 * of slots for both directions. Sending is SegmentMsg and then CollectAndEmptyMssgs, which moves
 * the buffers to a queue; receiving is AddSegment for each arrival and then AssembleMsg, which
 * copies the payloads into one buffer. A buffer in a slot belongs to the assembler until it is
 * queued or released. Reset empties the slots but keeps the receive counts, so ResetAll must come
 * before the segments of another message.
 */
#include "messages/xdr/msg_assembler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "messages/xdr/xdr_helpers.h"

namespace {

constexpr int kLogLevel = 3;
constexpr uint32_t kHeadroom = 128;
constexpr const char* kOwner = "MsgAssembler";
constexpr const char* kResetter = "MsgAssembler::Reset";

// Bytes 0 to 3 hold the message id, 4 and 5 the index, 6 the flag and 7 zero. AddSegment reads the
// same offsets, so both must change together.
void WriteHeader(uint8_t* p, uint32_t messageId, uint16_t index, bool last) {
    StoreBe32(p, messageId);
    StoreBe16(p + 4, index);
    p[6] = last ? MsgAssembler::kLastSegmentFlag : 0;
    p[7] = 0;
}

// A buffer whose payload leaves its data area was written over; nothing may be
// read by its numbers.
bool PayloadFits(const MssgBuf* buffer) {
    // The headroom is tested first so that the subtraction below cannot go under zero and let a
    // huge length pass.
    return buffer->m_headroom <= MssgBuf::kDataSize &&
           buffer->m_length <= MssgBuf::kDataSize - buffer->m_headroom;
}

}  // namespace

MsgAssembler::MsgAssembler(int32_t maxSegments, int32_t segmentSize)
    : m_maxSegments(std::clamp(maxSegments, 0, kMaxSlots)),
      m_segmentSize(std::max(segmentSize, 0)) {
    // The closing parentheses set every slot to null. Reset releases whatever is not null, so it
    // depends on this. A negative maxSegments has become 0 by now, which leaves an array with no
    // slots.
    m_slots.reset(new MssgBuf*[static_cast<size_t>(m_maxSegments)]());
}

MsgAssembler::~MsgAssembler() { Reset(); }

void MsgAssembler::Reset() {
    for (int32_t i = 0; i < m_maxSegments; ++i) {
        if (m_slots[i]) {
            MssgBuf::Release(m_slots[i], kResetter);
            m_slots[i] = nullptr;
        }
    }
    // Zero also describes an assembler that holds nothing, so the loops up to m_highest still look
    // at slot 0. Finding it empty is how they report a missing segment.
    m_highest = 0;
    m_messageId = 0;
}

void MsgAssembler::ResetAll() {
    Reset();
    m_expected = 0;
    m_received = 0;
}

const MssgBuf* MsgAssembler::GetMssgBuf(int32_t index) const {
    if (index < 0 || index >= m_maxSegments) return nullptr;
    return m_slots[index];
}

// With a segment size of 100, 250 bytes become segments of 100, 100 and 50, and m_highest ends at
// 2. Earlier contents of the slots are released first, and each failure after that releases what
// was built, so the slots never keep half a message.
bool MsgAssembler::SegmentMsg(const void* data, uint32_t length, uint32_t messageId) {
    if (length == 0 || !data) {
        TraceLevelPrintf(kLogLevel, "Cannot process empty packet\n");
        return false;
    }
    Reset();

    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t remaining = length;
    int32_t i = 0;
    for (; i < m_maxSegments && remaining > 0; ++i) {
        const uint32_t n = std::min(remaining, static_cast<uint32_t>(m_segmentSize));
        MssgBuf* segment = MssgBuf::Allocate(kOwner, kHeadroom);
        if (!segment) {
            TraceLevelPrintf(kLogLevel, "SegmentMsg(...): no enough memory\n");
            Reset();
            return false;
        }
        // Stored before the header and data go in, so that Reset releases this buffer too if one
        // of those steps fails.
        m_slots[i] = segment;
        if (!segment->Prepend(kHeaderSize)) {
            TraceLevelPrintf(kLogLevel, "SegmentMsg(...): Cannot insert header, size = %u\n",
                             kHeaderSize);
            Reset();
            return false;
        }
        // Only the final piece is as long as what remains, so this comparison sets the
        // last-segment flag.
        WriteHeader(segment->Data(), messageId, static_cast<uint16_t>(i), n == remaining);
        if (!segment->Append(n, bytes)) {
            TraceLevelPrintf(kLogLevel, "SegmentMsg(...): Cannot AddTrailer(%d)\n",
                             static_cast<int>(n));
            Reset();
            return false;
        }
        bytes += n;
        remaining -= n;
    }
    if (remaining > 0) {
        TraceLevelPrintf(kLogLevel, "SegmentMsg(...): Message too big to be segmented\n");
        Reset();
        return false;
    }
    m_highest = i - 1;
    return true;
}

int32_t MsgAssembler::CollectAndEmptyMssgs(MssgQueue& queue) {
    // Checked before anything moves, so a gap never leaves a segment both in
    // the queue and in a slot.
    for (int32_t i = 0; i <= m_highest; ++i) {
        if (!GetMssgBuf(i)) {
            TraceLevelPrintf(kLogLevel, "CollectAndEmptyMssgs(): GetMssgBuf(%d) = NULL\n",
                             static_cast<int>(i));
            return kSegmentMissing;
        }
    }
    int32_t count = 0;
    for (int32_t i = 0; i <= m_highest; ++i) {
        MssgBuf* segment = m_slots[i];
        // Cleared before the buffer is queued, or the Reset below would release a buffer that the
        // queue now holds.
        m_slots[i] = nullptr;
        // A buffer sits in one queue at most; the assembler was its holder.
        if (segment->m_queue) segment->m_queue->Remove(segment);
        queue.PushBack(segment);
        ++count;
    }
    Reset();
    return count;
}

// The assembler takes the segment over only when it returns kNoError. With any other code no
// pointer is kept, and the buffer stays the caller's to release.
int32_t MsgAssembler::AddSegment(MssgBuf* segment) {
    if (!segment) return kNullPointer;
    // The bounds test must precede the header reads. A segment with a header and no payload is
    // refused as well.
    if (!PayloadFits(segment) || segment->m_length <= kHeaderSize) return kInvalidMessage;
    const uint8_t* header = segment->Data();
    const uint16_t index = LoadBe16(header + 4);
    if (index == 0xFFFF) return kInvalidMessage;

    // Once the last segment is known, higher indexes are refused: a last index of 2 sets
    // m_expected to 3, so index 3 is invalid.
    if (index >= m_maxSegments || (m_expected >= 1 && index >= m_expected)) {
        return kInvalidSegmentId;
    }

    const uint32_t id = LoadBe32(header);
    // The first segment accepted fixes the message id, and later ones must match it.
    if (m_received == 0) {
        m_messageId = id;
    } else if (id != m_messageId) {
        // Serial-number order, so the id may wrap.
        const bool older = (id < m_messageId && m_messageId - id < 0x7FFFFFFFu) ||
                           (id > m_messageId && id - m_messageId >= 0x7FFFFFFFu);
        return older ? kMessageIdLess : kMessageIdLarger;
    }

    if (m_slots[index]) return kDuplicatedSegment;

    if (header[6] & kLastSegmentFlag) {
        if (m_expected >= 1) return kDuplicatedLastSegment;
        m_expected = index + 1;
    }

    m_slots[index] = segment;
    ++m_received;
    m_messageId = id;
    m_highest = std::max(m_highest, static_cast<int32_t>(index));
    return kNoError;
}

int32_t MsgAssembler::AssembleMsg() {
    // m_expected is 0 until the last segment has arrived, so any segments received before that do
    // not match it.
    if (m_expected < 0 || m_received != static_cast<uint32_t>(m_expected)) {
        TraceLevelPrintf(kLogLevel, "Message is not complete\n");
        return kNotComplete;
    }

    if (!m_buffer) {
        // Multiplied in 64 bits so that the product cannot wrap to a small size. The buffer is
        // allocated once at full capacity and reused for later messages.
        const uint64_t size =
            uint64_t{static_cast<uint32_t>(m_maxSegments)} * static_cast<uint32_t>(m_segmentSize);
        if (size <= UINT32_MAX) m_buffer.reset(new (std::nothrow) uint8_t[size]);
        if (!m_buffer) {
            TraceLevelPrintf(kLogLevel, "Tmp buf is NULL\n");
            return kNoBuffer;
        }
        m_bufferSize = static_cast<uint32_t>(size);
    }

    uint8_t* const end = m_buffer.get() + m_bufferSize;
    uint8_t* at = m_buffer.get();
    for (int32_t i = 0; i <= m_highest; ++i) {
        const MssgBuf* segment = GetMssgBuf(i);
        // Equal counts do not rule out a gap. Indexes 0 and 5, then 2 with the last flag, give 3
        // received of 3 expected while slot 1 is empty.
        if (!segment) {
            TraceLevelPrintf(kLogLevel, "Message buf is empty\n");
            return kSegmentMissing;
        }
        // A peer may send more than segmentSize bytes in a segment, and a held
        // buffer may have been changed since it was stored: nothing is copied
        // that does not fit what is left of the buffer.
        const int64_t payload =
            PayloadFits(segment) ? int64_t{segment->m_length} - kHeaderSize : int64_t{-1};
        if (payload <= 0 || payload > end - at) {
            TraceLevelPrintf(kLogLevel, "AssembleMsg: corrupted packet(%d, %p, %p)\n",
                             static_cast<int>(payload), static_cast<void*>(at),
                             static_cast<void*>(end));
            return kCorruptedSegment;
        }
        memcpy(at, segment->Data() + kHeaderSize, static_cast<size_t>(payload));
        at += payload;
    }
    // The result is the byte count, and the text stays in m_buffer. The slots are still filled, so
    // their buffers are held until a reset.
    return static_cast<int32_t>(at - m_buffer.get());
}

const char* MsgAssembler::ResultText(int code) {
    static const char* const kTexts[] = {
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
    // The code is the index into the table, so the texts must stay in the order of the codes.
    // Codes outside it get the general text.
    if (code < 0 || code >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) {
        return "undefined error";
    }
    return kTexts[code];
}
