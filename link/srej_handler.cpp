/*
 * Keeps an array of sequence-number holes that the peer wants resent and walks it one frame per
 * call. ProcessV2Srej first applies the acknowledgement through Acked, then matches each record
 * against the hole in the same slot, so that only changed holes restart. GetNextMssgToRetx serves
 * the active hole from the unacknowledged queue. Init must run before holes can be stored, and the
 * first number of hole 0 doubles as the acknowledgement point even when there are no holes.
 */
#include "link/srej_handler.h"

#include <algorithm>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "link/link_frame.h"

using namespace Morvane::Link;

SREJHandler::SREJHandler() = default;
SREJHandler::~SREJHandler() = default;

// The mask must be all ones and the window no larger than it: a window of mask + 1 wraps to an
// empty range in Acked, which would then drop every hole.
void SREJHandler::Init(uint32_t capacity, uint32_t tx_window, uint32_t mask,
                       uint32_t consecutive_limit) {
    // Hole 0 also carries the acknowledgement point, so one place is the least.
    m_capacity = std::max<uint32_t>(capacity, 1);
    m_holes.reset(new Hole[m_capacity]);
    m_tx_window = tx_window;
    m_mask = mask;
    m_consecutive_limit = consecutive_limit;
    m_consecutive = 0;
    m_hole_count = 0;
    m_active_hole = 0;
    m_reason = Morvane::string();
}

void SREJHandler::Clear() {
    m_hole_count = 0;
    m_active_hole = 0;
}

void SREJHandler::Acked(uint32_t nr) {
    if (!m_holes) return;
    const uint32_t r = nr & m_mask;
    // With r = 10 and a window of 1024, hole 3-7 lies wholly outside [10, 1034) and is removed,
    // 5-12 is cut to 10-12, and one that begins at 10 or later ends the loop.
    const uint32_t w = (r + m_tx_window) & m_mask;
    while (m_hole_count != 0) {
        Hole& hole = m_holes[0];
        if (InHalfOpen(hole.m_first, r, w)) break;
        if (InHalfOpen(hole.m_last, r, w)) {
            hole.m_first = r;
            if (hole.m_cursor && !InHalfOpen(hole.m_cursor->m_sequence & m_mask, r, w))
                hole.m_cursor = nullptr;
            break;
        }
        std::copy(&m_holes[1], &m_holes[m_hole_count], &m_holes[0]);
        --m_hole_count;
        // The active hole stays at 0 when hole 0 itself went: the resend goes
        // on with the hole that took its place.
        if (m_active_hole != 0) --m_active_hole;
    }
    m_holes[0].m_first = r;
}

bool SREJHandler::Refuse(const Morvane::string& reason) {
    m_reason = reason;
    m_hole_count = 0;
    m_active_hole = 0;
    return false;
}

bool SREJHandler::ProcessV2Srej(const uint8_t* frame, uint32_t length, uint32_t vs) {
    if (!frame || length < 3 || (length - 2) / kSrejRecordSize == 0)
        return Refuse("SREJHandler::ProcessV2Srej, frame size too small");
    // Every record read below, tag byte included, lies inside length.
    uint32_t records = std::min((length - 2) / kSrejRecordSize, m_capacity);
    vs &= m_mask;

    // The N(R) of record 0 is both the acknowledgement and the start of the first hole. It is
    // applied before the records are checked, so it stands even if the frame is refused.
    Acked(GetNr(frame + 2));
    uint32_t range_begin = m_holes ? m_holes[0].m_first : 0;
    ++m_consecutive;
    // With a limit of 4 the fourth frame restarts even the holes whose range and tag are
    // unchanged.
    const bool limit_reached = m_consecutive >= m_consecutive_limit;
    const uint32_t old_count = m_hole_count;
    bool replaced = false;

    for (uint32_t j = 0; j < records; ++j) {
        const uint8_t* record = frame + 2 + kSrejRecordSize * j;
        const uint8_t control = record[0];
        if ((control & 0xF0) == kCtrlSrejEnd) {
            records = j;
            break;
        }
        if ((control & 0xF0) != kCtrlSREJ)
            return Refuse(Morvane::string::Format(
                "SREJHandler::ProcessV2Srej, hole #%u has invalid header control: %u", j,
                unsigned{control}));
        const uint32_t first = GetNr(record) & m_mask;
        // N(S) is the distance to the last frame, 0 for a single one. First 0x3FFE with N(S) 3
        // under mask 0x3FFF ends at 1.
        const uint32_t last = (first + GetNs(record)) & m_mask;
        // A hole may begin no earlier than the end of the one before and must end before V(S).
        if (!InHalfOpen(first, range_begin, vs) || !InHalfOpen(last, first, vs))
            return Refuse(Morvane::string::Format(
                "SREJHandler::ProcessV2Srej, hole #%u is out of range: Va=%u range_begin=%u "
                "Ns=%u Hole=%u-%u",
                j, m_holes[0].m_first, range_begin, vs, first, last));
        range_begin = last;
        const uint8_t tag = record[4];

        Hole& hole = m_holes[j];
        // Acked has already trimmed and shifted the old holes, so an old 5-12 matches a new 10-12
        // after N(R) 10 and keeps its cursor.
        if (j < old_count && !replaced && hole.m_first == first && hole.m_last == last) {
            if (hole.m_tag == tag && !limit_reached) continue;  // its resend goes on
            hole.m_tag = tag;
            hole.m_done = false;
            hole.m_cursor = nullptr;
        } else {
            // A changed range makes this and every later record a new hole.
            if (j < old_count) replaced = true;
            hole = Hole{.m_tag = tag, .m_done = false, .m_first = first, .m_last = last};
        }
        // Goes back to the earliest restarted hole, so that it is resent before later ones.
        if (j < m_active_hole) m_active_hole = j;
    }

    m_hole_count = records;
    if (limit_reached) m_consecutive = 0;
    return true;
}

MssgBuf* SREJHandler::GetNextMssgToRetx(MssgQueue* unacked, uint32_t vs) {
    while (m_active_hole < m_hole_count && m_holes[m_active_hole].m_done) ++m_active_hole;
    if (m_active_hole >= m_hole_count) return nullptr;
    Hole& hole = m_holes[m_active_hole];

    // The distance test below works across the wrap: in hole 0x3FFE-1 sequence 0 is 2 from the
    // start and inside the span of 3, while sequence 2 is 4 away and outside.
    MssgBuf* frame = hole.m_cursor;
    // A cursor that left the queue or the hole names no frame of ours any more.
    if (frame &&
        (!unacked || frame->m_queue != unacked ||
         ((frame->m_sequence - hole.m_first) & m_mask) > ((hole.m_last - hole.m_first) & m_mask)))
        frame = nullptr;
    if (!frame && unacked) {
        for (MssgBuf* b = unacked->First(); b; b = unacked->Next(b)) {
            if ((b->m_sequence & m_mask) == hole.m_first) {
                frame = b;
                break;
            }
        }
    }
    if (!frame) {
        TraceLevelPrintf(3,
                         "LL srej handler has run off tracks, something very bad happened:\n"
                         "   --- %u holes, curhole=%u (%u-%u) Va=%u Ns=%u\n",
                         m_hole_count, m_active_hole, hole.m_first, hole.m_last, m_holes[0].m_first,
                         vs);
        Clear();
        return nullptr;
    }
    // A finished hole keeps its slot and its done mark, so a repeat of the same range and tag
    // below the limit does not send it again.
    if ((frame->m_sequence & m_mask) == hole.m_last) {
        hole.m_done = true;
        hole.m_cursor = nullptr;
        ++m_active_hole;
    } else {
        hole.m_cursor = unacked->Next(frame);
    }
    return frame;
}
