// SREJHandler: the transmit side of selective reject. It reads the peer's
// multi-range SREJ frames, keeps the holes the peer asks for, and hands the
// session the unacknowledged I frames to resend, hole by hole from the active
// one, ahead of any new data. An unchanged hole keeps its resend going; a
// changed tag (frames of the hole lost again) or the consecutive-SREJ limit
// restarts it from its first frame.
//
// Every SREJ is outside input: a record count, control byte or range that
// does not fit refuses the frame, drops every hole and keeps the reason.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/string.h"

class MssgBuf;
class MssgQueue;

class SREJHandler {
  public:
    struct Hole {
        uint8_t m_tag = 0;
        bool m_done = false;
        uint32_t m_first = 0;  // first and last N(S) asked for, inclusive
        uint32_t m_last = 0;
        MssgBuf* m_cursor = nullptr;  // next unacknowledged frame to resend, or none
    };

    SREJHandler();
    ~SREJHandler();
    SREJHandler(const SREJHandler&) = delete;
    SREJHandler& operator=(const SREJHandler&) = delete;

    // A fresh hole array (a capacity below 1 counts as 1); counts 0.
    void Init(uint32_t capacity, uint32_t tx_window, uint32_t mask, uint32_t consecutive_limit);
    // Hole count and active index 0.
    void Clear();
    // Drops what N(R) r acknowledges; hole 0 then begins at r.
    void Acked(uint32_t nr);
    // The frame from its address byte on, length bytes; V(S) of the session.
    // False on refusal, with the reason in GetReason().
    bool ProcessV2Srej(const uint8_t* frame, uint32_t length, uint32_t vs);
    // The next frame of the unacknowledged queue to resend, or null. A hole
    // whose cursor frame has left the queue is searched again from its first.
    MssgBuf* GetNextMssgToRetx(MssgQueue* unacked, uint32_t vs);

    uint32_t HoleCount() const { return m_hole_count; }
    uint32_t ActiveHole() const { return m_active_hole; }
    uint32_t Capacity() const { return m_capacity; }
    // Hole i < HoleCount().
    const Hole& GetHole(uint32_t i) const { return m_holes[i]; }
    const Morvane::string& GetReason() const { return m_reason; }

  private:
    // x in [from, to) on the circle of m_mask.
    bool InHalfOpen(uint32_t x, uint32_t from, uint32_t to) const {
        return ((x - from) & m_mask) < ((to - from) & m_mask);
    }
    bool Refuse(const Morvane::string& reason);

    uint32_t m_hole_count = 0;
    uint32_t m_active_hole = 0;
    uint32_t m_tx_window = 1024;
    uint32_t m_mask = 0x3FFF;
    uint32_t m_consecutive = 0;
    uint32_t m_consecutive_limit = 4;
    Morvane::string m_reason;
    uint32_t m_capacity = 0;
    std::unique_ptr<Hole[]> m_holes;
};
