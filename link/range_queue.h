// RangeQueue: the receive window of a link session. I frames arrive in any
// order over the satellite; the window hands them on strictly in N(S) order,
// keeps the holes (runs of missing N(S)) with the frames received right
// behind each, and gives the holes to the multi-range SREJ that asks the peer
// for them. When every hole place is taken, further out-of-order frames wait
// in the jumble pile, sorted by distance from the next expected N(S), until a
// place frees or their predecessor arrives.
//
// Invariants: holes are in sequence order and never overlap; hole i's run
// holds consecutive N(S) from last_i + 1 to run end_i; hole 0's first missing
// N(S) is the next expected N(S) ("base"); every held buffer carries its N(S)
// in m_sequence. Buffers handed to Insert belong to the window (refused ones
// are released inside); PopInOrder hands them on.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/mssg_buf.h"

class MemberSet;

class RangeQueue {
  public:
    // Insert's results, in this order from 0; their names are the trace texts.
    enum Result : uint32_t {
        IN_ORDER_ADVANCE,
        SPLIT_HOLE,
        COMPLETED_HOLE,
        FILLING_HOLE,
        MADE_NEWHOLE,
        IN_ORDER,
        JUMBLE_PILE,
        DUPLICATE_REFUSED,
        OUT_OF_WINDOW,
    };
    static const char* ResultName(Result result);

    // One hole: first .. last missing (inclusive), and the frames right behind it.
    struct Entry {
        uint8_t m_tag = 0;  // raised each time frames of the hole were seen lost again
        uint32_t m_first = 0;
        uint32_t m_last = 0;
        MssgQueue* m_run = nullptr;  // "RangeQueue::Entry", consecutive N(S) from m_last + 1
        uint32_t m_run_end = 0;      // N(S) of the run's last frame
    };

    RangeQueue();
    // Releases every held frame.
    ~RangeQueue();
    RangeQueue(const RangeQueue&) = delete;
    RangeQueue& operator=(const RangeQueue&) = delete;

    // Releases every held frame, then a fresh table of capacity hole places
    // (a capacity below 1 counts as 1), no hole, next expected N(S) 0.
    void Init(uint32_t capacity, uint32_t rx_window, uint32_t mask);
    // Releases every frame of every run, of the in-order list and of the pile
    // (each queue's name as releaser); the window is then empty and expects 0.
    void Clear();
    Result Insert(uint32_t ns, MssgBuf* buffer);
    // The next frame in order, or null.
    MssgBuf* PopInOrder();

    bool HasHoles() const { return m_hole_count != 0; }
    // Frames held: in-order list, jumble pile and every run.
    uint32_t Count() const;
    uint32_t HoleCount() const { return m_hole_count; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t RxWindow() const { return m_rx_window; }
    // Hole i < HoleCount().
    const Entry& GetEntry(uint32_t i) const { return m_entries[i]; }
    // The next N(S) expected in order.
    uint32_t NextExpected() const;

  private:
    uint32_t Distance(uint32_t from, uint32_t to) const { return (to - from) & m_mask; }
    Result Refuse(MssgBuf* buffer, Result result, const char* text);
    // The index of the first hole whose run ends at or after s, or HoleCount().
    uint32_t FindHole(uint32_t s) const;
    Result IntoHole(uint32_t i, uint32_t s, MssgBuf* buffer);
    // Joins the run of hole i to that of hole i - 1, moving the shorter side.
    void MergeRunDown(uint32_t i);
    // Drops hole i (its run already moved on); next_base is the next expected
    // N(S) should no hole remain.
    void RemoveEntry(uint32_t i, uint32_t next_base);
    // Makes room at index i (a full table first gives its last run to the
    // pile) and puts there a hole whose run is the one buffer.
    void InsertEntry(uint32_t i, const Entry& entry, MssgBuf* buffer);
    // Fills the free place behind the last hole from the pile.
    void RefillFromPile();
    void PullFromPile();
    Result IntoPile(uint32_t s, MssgBuf* buffer);
    void RaiseTags(uint32_t count);
    static void ReleaseAll(MssgQueue* queue);

    MssgQueue m_in_order;
    MssgQueue m_jumble_pile;  // sorted by distance from the next expected N(S)
    uint32_t m_hole_count = 0;
    uint32_t m_current_hole = 0;
    uint32_t m_rx_window = 1024;
    uint32_t m_mask = 0x3FFF;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;  // frames held anywhere, so Count() need not walk
    // Entry i's run is one of these; moving entries moves only the pointers,
    // and every place beyond the last hole keeps an empty run of its own.
    std::unique_ptr<std::unique_ptr<MssgQueue>[]> m_runs;
    std::unique_ptr<Entry[]> m_entries;
};

// The multi-range SREJ that asks the peer for every hole of the window: a
// clone of the session's six-byte template (owner "Multirange SREJ") with
// control byte 0xB0, one record per hole and the terminator 0x90; null when
// the clone or the append fails. Traces its holes at level 8 on the channel
// as from the named state.
MssgBuf* BuildSrej(const MssgBuf* header_template, const RangeQueue& window, MemberSet* trace,
                   const char* state_name);
