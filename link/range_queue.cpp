/*
 * Sorts arriving frames into an in-order list, runs behind holes and a sorted pile, and turns the
 * holes into a SREJ frame. Insert settles the plain cases itself and uses FindHole to tell a
 * missing N(S) from one already held. A hole place freed in a full table is refilled from the pile
 * at once, so between calls the pile holds frames only while every place is taken. Init must run
 * before Insert can accept a frame.
 */
#include "link/range_queue.h"

#include <algorithm>

#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"
#include "link/link_frame.h"

namespace {

// ReleaseAll passes these names on as the releaser, so a freed frame shows which queue held it.
constexpr const char* kInOrderName = "RangeQueue.m_in_order";
constexpr const char* kPileName = "RangeQueue.m_jumble_pile";
constexpr const char* kRunName = "RangeQueue::Entry";

// Indexed by the value of Result, so the texts must stay in the order of the enum.
constexpr const char* kResultNames[] = {
    "IN_ORDER_ADVANCE", "SPLIT_HOLE",  "COMPLETED_HOLE",    "FILLING_HOLE",  "MADE_NEWHOLE",
    "IN_ORDER",         "JUMBLE_PILE", "DUPLICATE_REFUSED", "OUT_OF_WINDOW",
};

}  // namespace

const char* RangeQueue::ResultName(Result result) {
    return result < std::size(kResultNames) ? kResultNames[result] : "UNKNOWN";
}

RangeQueue::RangeQueue() : m_in_order(kInOrderName), m_jumble_pile(kPileName) {}

RangeQueue::~RangeQueue() { Clear(); }

void RangeQueue::Init(uint32_t capacity, uint32_t rx_window, uint32_t mask) {
    // Needs the old capacity and the old table, so it comes before either is replaced.
    Clear();
    m_capacity = std::max<uint32_t>(capacity, 1);
    m_rx_window = rx_window;
    m_mask = mask;
    m_runs.reset(new std::unique_ptr<MssgQueue>[m_capacity]);
    m_entries.reset(new Entry[m_capacity]);
    for (uint32_t i = 0; i < m_capacity; ++i) {
        m_runs[i] = std::make_unique<MssgQueue>(kRunName);
        m_entries[i].m_run = m_runs[i].get();
    }
    Clear();
}

void RangeQueue::ReleaseAll(MssgQueue* queue) {
    while (MssgBuf* buffer = queue->First()) {
        queue->Remove(buffer);
        MssgBuf::Release(buffer, queue->GetName().c_str());
    }
}

void RangeQueue::Clear() {
    ReleaseAll(&m_in_order);
    ReleaseAll(&m_jumble_pile);
    for (uint32_t i = 0; i < m_capacity; ++i) {
        ReleaseAll(m_entries[i].m_run);
        // Resets the hole but keeps the queue pointer, as every place needs a run, used or not.
        m_entries[i] = Entry{.m_run = m_entries[i].m_run};
    }
    m_hole_count = 0;
    m_current_hole = 0;
    m_count = 0;
}

uint32_t RangeQueue::Count() const { return m_count; }

uint32_t RangeQueue::NextExpected() const { return m_entries ? m_entries[0].m_first : 0; }

MssgBuf* RangeQueue::PopInOrder() {
    MssgBuf* buffer = m_in_order.First();
    if (buffer) {
        m_in_order.Remove(buffer);
        --m_count;
    }
    return buffer;
}

RangeQueue::Result RangeQueue::Refuse(MssgBuf* buffer, Result result, const char* text) {
    MssgBuf::Release(buffer, text);
    return result;
}

RangeQueue::Result RangeQueue::Insert(uint32_t ns, MssgBuf* buffer) {
    if (!buffer) return OUT_OF_WINDOW;
    const uint32_t s = ns & m_mask;
    buffer->m_sequence = s;
    // Without a table (never initialised) nothing is in the window.
    if (!m_entries) return Refuse(buffer, OUT_OF_WINDOW, "RangeQueue::Insert OUT_OF_WINDOW");

    Entry* entries = m_entries.get();
    const uint32_t base = entries[0].m_first;
    // With a hole present the expected frame is hole 0's first missing number and must go through
    // IntoHole instead.
    if (m_hole_count == 0 && s == base) {
        m_in_order.PushBack(buffer);
        ++m_count;
        entries[0].m_first = (base + 1) & m_mask;
        return IN_ORDER_ADVANCE;
    }
    // The masked distance also catches frames behind the base: with base 1 and mask 0x3FFF, N(S) 0
    // lies at 16383, beyond a window of 1024.
    if (Distance(base, s) >= m_rx_window)
        return Refuse(buffer, OUT_OF_WINDOW, "RangeQueue::Insert OUT_OF_WINDOW");

    const uint32_t i = FindHole(s);
    if (i < m_hole_count) {
        const Entry& hole = entries[i];
        // s lies past the run before hole i, so it is either missing here or already held in this
        // run.
        if (Distance(base, s) <= Distance(base, hole.m_last)) return IntoHole(i, s, buffer);
        return Refuse(buffer, DUPLICATE_REFUSED, "RangeQueue::Insert DUPLICATE_REFUSED");
    }

    if (m_hole_count != 0) {
        Entry& last = entries[m_hole_count - 1];
        if (s == ((last.m_run_end + 1) & m_mask)) {
            last.m_run->PushBack(buffer);
            last.m_run_end = s;
            ++m_count;
            PullFromPile();
            return IN_ORDER;
        }
    }
    // A free place implies an empty pile, so the new hole goes last. With run end 2, N(S) 6
    // records 3 to 5 as missing.
    if (m_hole_count < m_capacity) {
        Entry& hole = entries[m_hole_count];
        hole.m_tag = 0;
        hole.m_first = m_hole_count ? (entries[m_hole_count - 1].m_run_end + 1) & m_mask : base;
        hole.m_last = (s - 1) & m_mask;
        hole.m_run->PushBack(buffer);
        hole.m_run_end = s;
        ++m_hole_count;
        ++m_count;
        return MADE_NEWHOLE;
    }
    return IntoPile(s, buffer);
}

uint32_t RangeQueue::FindHole(uint32_t s) const {
    // Holes and their runs lie in increasing distance from the base, so the
    // run ends are sorted: a binary search finds the hole or run holding s.
    const uint32_t base = m_entries[0].m_first;
    // With base 1, run ends 2, 6, 9 and s = 4, d is 3: mid 1 has distance 5, so high becomes 1;
    // mid 0 has distance 1, so low becomes 1, and hole 1 is returned.
    const uint32_t d = Distance(base, s);
    uint32_t low = 0;
    uint32_t high = m_hole_count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (Distance(base, m_entries[mid].m_run_end) < d) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// Takes a frame missing in hole i. At the hole's front it joins what lies before; elsewhere it
// shortens or splits the hole. A frame in a higher hole than the previous call's counts as a skip.
RangeQueue::Result RangeQueue::IntoHole(uint32_t i, uint32_t s, MssgBuf* buffer) {
    const uint32_t previous = m_current_hole;
    m_current_hole = i;
    Entry* entries = m_entries.get();
    Entry& hole = entries[i];
    ++m_count;

    if (s == hole.m_first) {
        const bool filled = s == hole.m_last;
        if (i == 0) {
            m_in_order.PushBack(buffer);
            if (filled) {
                // Read before RemoveEntry shifts the table under the reference. For [1-1] with run
                // 2,3 this is 4.
                const uint32_t next_base = (hole.m_run_end + 1) & m_mask;
                while (MssgBuf* frame = hole.m_run->First())
                    m_in_order.PushBack(hole.m_run->Remove(frame));
                RemoveEntry(0, next_base);
            } else {
                hole.m_first = (s + 1) & m_mask;
            }
            return IN_ORDER_ADVANCE;
        }
        Entry& before = entries[i - 1];
        before.m_run->PushBack(buffer);
        before.m_run_end = s;
        if (filled) {
            MergeRunDown(i);
            RemoveEntry(i, 0);
        } else {
            hole.m_first = (s + 1) & m_mask;
        }
        if (i <= previous) return filled ? COMPLETED_HOLE : FILLING_HOLE;
        // The frame skipped past holes the peer was resending: their frames
        // were lost again. A filled hole i is gone; the holes before it remain.
        RaiseTags(filled ? i : i + 1);
        return SPLIT_HOLE;
    }

    // Numbers before s in this hole were skipped too. Raising comes before the copy below, so both
    // halves of a split carry the raised tag.
    RaiseTags(i + 1);
    if (s == hole.m_last) {
        hole.m_run->PushFront(buffer);
        hole.m_last = (s - 1) & m_mask;
        return SPLIT_HOLE;
    }
    // [3-5]6 hit by 4 becomes [3-3]4 and [5-5]6, the upper part keeping the old run. It is trimmed
    // before InsertEntry, which moves entries under the reference.
    Entry lower;
    lower.m_tag = hole.m_tag;
    lower.m_first = hole.m_first;
    lower.m_last = (s - 1) & m_mask;
    lower.m_run_end = s;
    hole.m_first = (s + 1) & m_mask;
    InsertEntry(i, lower, buffer);
    return SPLIT_HOLE;
}

void RangeQueue::MergeRunDown(uint32_t i) {
    Entry& before = m_entries[i - 1];
    Entry& hole = m_entries[i];
    // Either branch keeps the frames in order. After the second, the swap gives the joined queue
    // to hole i - 1 and the emptied one to hole i, ready for RemoveEntry.
    if (hole.m_run->Count() <= before.m_run->Count()) {
        while (MssgBuf* frame = hole.m_run->First())
            before.m_run->PushBack(hole.m_run->Remove(frame));
    } else {
        while (MssgBuf* frame = before.m_run->Last())
            hole.m_run->PushFront(before.m_run->Remove(frame));
        std::swap(before.m_run, hole.m_run);
    }
    before.m_run_end = hole.m_run_end;
}

void RangeQueue::RemoveEntry(uint32_t i, uint32_t next_base) {
    Entry* entries = m_entries.get();
    // Read before the count drops, since the pile can hold frames only if the table was full.
    const bool was_full = m_hole_count == m_capacity;
    MssgQueue* freed = entries[i].m_run;
    for (uint32_t k = i + 1; k < m_hole_count; ++k) entries[k - 1] = entries[k];
    --m_hole_count;
    // The freed queue, empty by now, is parked behind the last hole so that no two entries share
    // one.
    entries[m_hole_count] = Entry{.m_run = freed};
    // The reset above wiped the base along with entry 0, so it is written back before the refill
    // reads it.
    if (m_hole_count == 0) entries[0].m_first = next_base;
    if (was_full) RefillFromPile();
}

void RangeQueue::RefillFromPile() {
    MssgBuf* frame = m_jumble_pile.First();
    if (!frame) return;
    Entry* entries = m_entries.get();
    const uint32_t n = m_hole_count;
    Entry& hole = entries[n];
    // With one place, [2-2]3 and 5, 6 in the pile, filling 2 sets the base to 4; this builds
    // [4-4]5 and PullFromPile adds 6.
    hole.m_first = n ? (entries[n - 1].m_run_end + 1) & m_mask : entries[0].m_first;
    hole.m_tag = 0;
    hole.m_last = (frame->m_sequence - 1) & m_mask;
    hole.m_run->PushBack(m_jumble_pile.Remove(frame));
    hole.m_run_end = frame->m_sequence;
    ++m_hole_count;
    PullFromPile();
}

// Needs at least one hole. The pile is sorted, so the first gap ends the search; m_count stays, as
// frames only change queues.
void RangeQueue::PullFromPile() {
    Entry& last = m_entries[m_hole_count - 1];
    while (MssgBuf* frame = m_jumble_pile.First()) {
        if (frame->m_sequence != ((last.m_run_end + 1) & m_mask)) break;
        last.m_run->PushBack(m_jumble_pile.Remove(frame));
        last.m_run_end = frame->m_sequence;
    }
}

void RangeQueue::InsertEntry(uint32_t i, const Entry& entry, MssgBuf* buffer) {
    Entry* entries = m_entries.get();
    if (m_hole_count == m_capacity) {
        // Every frame of the last run lies below every frame of the pile.
        MssgQueue* run = entries[m_hole_count - 1].m_run;
        while (MssgBuf* frame = run->Last()) m_jumble_pile.PushFront(run->Remove(frame));
        --m_hole_count;
    }
    // Takes the empty run before the shift overwrites its pointer; the entry passed in brings
    // none.
    MssgQueue* run = entries[m_hole_count].m_run;
    for (uint32_t k = m_hole_count; k > i; --k) entries[k] = entries[k - 1];
    entries[i] = entry;
    entries[i].m_run = run;
    run->PushBack(buffer);
    ++m_hole_count;
}

RangeQueue::Result RangeQueue::IntoPile(uint32_t s, MssgBuf* buffer) {
    const uint32_t base = m_entries[0].m_first;
    const uint32_t d = Distance(base, s);
    MssgBuf* last = m_jumble_pile.Last();
    if (!last || Distance(base, last->m_sequence) < d) {
        m_jumble_pile.PushBack(buffer);
        ++m_count;
        return JUMBLE_PILE;
    }
    // Frames mostly come in order, so only a late one walks the pile.
    MssgBuf* before = nullptr;
    for (MssgBuf* frame = m_jumble_pile.First(); frame; frame = m_jumble_pile.Next(frame)) {
        const uint32_t distance = Distance(base, frame->m_sequence);
        if (distance == d)
            return Refuse(buffer, DUPLICATE_REFUSED,
                          "RangeQueue::Insert DUPLICATE_REFUSED in JUMBLE_PILE");
        if (distance > d) break;
        before = frame;
    }
    // With 8 in the pile, 6 goes to the front; 7 then finds 6 before it.
    if (before) {
        m_jumble_pile.InsertAfter(buffer, before);
    } else {
        m_jumble_pile.PushFront(buffer);
    }
    ++m_count;
    return JUMBLE_PILE;
}

void RangeQueue::RaiseTags(uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) ++m_entries[k].m_tag;
}

MssgBuf* BuildSrej(const MssgBuf* header_template, const RangeQueue& window, MemberSet* trace,
                   const char* state_name) {
    using namespace Morvane::Link;
    const uint32_t holes = window.HoleCount();
    // Past this no buffer could hold the frame (and the length would overflow).
    if (!header_template || holes == 0 ||
        holes > (MssgBuf::kDataSize - kSrejFixedSize) / kSrejRecordSize)
        return nullptr;
    MssgBuf* frame = MssgBuf::Clone(header_template, "Multirange SREJ");
    if (!frame) return nullptr;
    const uint32_t length = SrejFrameLength(holes);
    const bool sized = frame->m_length <= length ? frame->Append(length - frame->m_length)
                                                 : frame->Shorten(length);
    if (!sized) {
        MssgBuf::Release(frame, "BuildSrej");
        return nullptr;
    }
    uint8_t* bytes = frame->Data();
    bytes[2] = kCtrlSREJ;
    ChannelLevelPrintf(trace, 8, "LLState(%s)::Creating SREJ, %u holes\n",
                       state_name ? state_name : "", holes);
    for (uint32_t i = 0; i < holes; ++i) {
        const RangeQueue::Entry& hole = window.GetEntry(i);
        const uint32_t first = hole.m_first & kSeqMask;
        // Holds the number of missing frames less one, and the mask carries it over the wrap:
        // 16381 to 1 gives 4, for five frames.
        const uint32_t length_field = (hole.m_last - hole.m_first) & kSeqMask;
        ChannelLevelPrintf(trace, 8, "\t hole %u, seq %u\n", i, unsigned{hole.m_tag});
        ChannelLevelPrintf(trace, 8, "\t   %u+%u\n", first, length_field);
        uint8_t* record = bytes + 2 + kSrejRecordSize * i;
        // Packs control byte, length and first number into four big-endian bytes: 7 to 15 gives
        // 0xB0000000 | 8 << 14 | 7, stored as B0 02 00 07.
        StoreBe32(record, uint32_t{kCtrlSREJ} << 24 | length_field << 14 | first);
        record[4] = hole.m_tag;
    }
    uint8_t* end = bytes + 2 + kSrejRecordSize * holes;
    end[0] = kCtrlSrejEnd;
    end[1] = end[2] = end[3] = end[4] = 0;
    return frame;
}
