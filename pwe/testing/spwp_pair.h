// The pseudowire tests' pieces: a satellite end below a layer that keeps what
// is sent and answers the room check as told, and an initiator ("remote") and
// a responder ("hub") joined back to back through their satellite ends, their
// reply timers under a manager the test drives, the tick from a manual clock
// and the activities on a loop of their own.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "pwe/spwp.h"

namespace Morvane::Testing {

// Keeps what is pushed down to it, in order, until taken.
class SatEnd : public Protocol {
  public:
    explicit SatEnd(const char* name) : Protocol(Morvane::string(name)) {}
    ~SatEnd() override { Clear(); }

    bool PushDown(MssgBuf* buffer) override {
        if (m_refuse) return false;
        m_held.push_back(buffer);
        return true;
    }
    bool CanPushDown(MssgBuf*) override {
        ++m_room_asks;
        return m_room;
    }
    // The oldest buffer held, now the caller's; null when none.
    MssgBuf* Take() {
        if (m_held.empty()) return nullptr;
        MssgBuf* buffer = m_held.front();
        m_held.pop_front();
        return buffer;
    }
    // The data of every buffer held, leaving them held.
    std::vector<Bytes> Packets() const {
        std::vector<Bytes> packets;
        for (const MssgBuf* buffer : m_held) packets.push_back(DataOf(buffer));
        return packets;
    }
    void Clear() {
        while (MssgBuf* buffer = Take()) MssgBuf::Release(buffer, "test sat");
    }
    size_t Count() const { return m_held.size(); }

    std::deque<MssgBuf*> m_held;
    bool m_room = true;
    bool m_refuse = false;
    int m_room_asks = 0;
};

// Options from text; null for text that does not parse.
inline std::unique_ptr<Options> OptionsOf(const char* text) {
    auto options = std::make_unique<Options>();
    if (text != nullptr && !options->Parse(text, false)) return nullptr;
    return options;
}

class SpwpPair {
  public:
    explicit SpwpPair(const char* remote_options = "[SVN_10]\n", const char* hub_options = "",
                      uint32_t tick = 5000)
        : SpwpPair(tick) {
        ReloadRemote(remote_options);
        ReloadHub(hub_options);
    }
    // With options parsed once by the caller, for one pair after another.
    SpwpPair(Options* remote_options, Options* hub_options, uint32_t tick = 5000) : SpwpPair(tick) {
        m_remote->Reload(remote_options);
        m_hub->Reload(hub_options);
    }
    ~SpwpPair() {
        m_remote.reset();
        m_hub.reset();
        m_remote_sat.Clear();
        m_hub_sat.Clear();
        m_remote_lan.Clear();
        m_hub_lan.Clear();
        Morvane::ResetTickDefaults();
    }
    SpwpPair(const SpwpPair&) = delete;
    SpwpPair& operator=(const SpwpPair&) = delete;

    bool ReloadRemote(const char* text) { return Reload(*m_remote, text); }
    bool ReloadHub(const char* text) { return Reload(*m_hub, text); }

    void LinkUp() {
        m_remote->SetLinkState(true);
        m_hub->SetLinkState(true);
        RunActivities();
    }
    void LinkDown() {
        m_remote->SetLinkState(false);
        m_hub->SetLinkState(false);
        RunActivities();
    }

    // Runs the loop's passes while activities wait (bounded).
    void RunActivities() {
        for (int pass = 0; pass < 64; ++pass) {
            const timeval wait = m_loop.NextTimeout();
            if (wait.tv_sec != 0 || wait.tv_usec != 0) return;
            m_loop.RunPass();
        }
    }
    // Moves the clock, fires the due reply timers, runs the activities.
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_timers.RunExpired();
        RunActivities();
    }
    // Each end's held packets to the other end's layer, with the activities
    // between, until nothing moves (bounded). Returns the packets moved.
    int Pump() {
        int moved = 0;
        for (int round = 0; round < 64; ++round) {
            RunActivities();
            const int now = Deliver(m_remote_sat, *m_hub) + Deliver(m_hub_sat, *m_remote);
            if (now == 0) break;
            moved += now;
        }
        return moved;
    }
    static int Deliver(SatEnd& from, SPWP& to) {
        int moved = 0;
        while (MssgBuf* buffer = from.Take()) {
            ++moved;
            if (!to.PushUp(buffer)) MssgBuf::Release(buffer, "test sat");
        }
        return moved;
    }
    // Buffers that left the pool since the pair was made and are not back,
    // besides the layers' own room-check buffers.
    int32_t Leaked() const {
        const int32_t own = (m_remote && m_remote->TestBufferForTest() ? 1 : 0) +
                            (m_hub && m_hub->TestBufferForTest() ? 1 : 0);
        return static_cast<int32_t>(Outstanding() - m_outstanding) - own;
    }

    SPWP& Remote() { return *m_remote; }
    SPWP& Hub() { return *m_hub; }

    ManualClock m_clock;
    TestTimerManager m_timers;
    EventLoop m_loop;
    SatEnd m_remote_sat;
    SatEnd m_hub_sat;
    RecordingProtocol m_remote_lan;
    RecordingProtocol m_hub_lan;
    std::unique_ptr<SPWP> m_remote;
    std::unique_ptr<SPWP> m_hub;

  private:
    explicit SpwpPair(uint32_t tick)
        : m_remote_sat("remote sat"),
          m_hub_sat("hub sat"),
          m_remote_lan("remote lan", RecordingProtocol::kUp),
          m_hub_lan("hub lan", RecordingProtocol::kUp) {
        m_outstanding = Outstanding();
        Morvane::SetClock(&m_clock);
        m_clock.AdvanceMs(static_cast<uint32_t>(tick - GetTickMs()));
        m_remote = std::make_unique<SPWP>(true, false, &m_loop, 0);
        m_hub = std::make_unique<SPWP>(false, false, &m_loop, 0);
        Wire(*m_remote, m_remote_sat, m_remote_lan);
        Wire(*m_hub, m_hub_sat, m_hub_lan);
    }
    void Wire(SPWP& layer, SatEnd& sat, RecordingProtocol& lan) {
        layer.SetLower(&sat);
        layer.SetUpper(&lan);
        layer.Timer::Group::SetManager(&m_timers);
    }
    static bool Reload(SPWP& layer, const char* text) {
        std::unique_ptr<Options> options = OptionsOf(text);
        return options != nullptr && layer.Reload(options.get());
    }

    uint32_t m_outstanding = 0;
};

}  // namespace Morvane::Testing
