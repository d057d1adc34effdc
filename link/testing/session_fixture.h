#pragma once

// What the link session tests share: a fake layer above that hands out
// payloads on PullDown as byte 1 of the pull record allows and records what
// is pushed up, hand-made frame bytes, and a link layer on a driven clock
// whose lower end the test plays (PushUp frames, PullDown with a request).

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/link_layer.h"
#include "link/ll_state.h"
#include "link/ll_state_mgr.h"

namespace Morvane::Testing {

using Morvane::Link::Layer;
using Mgr = Morvane::LLStateMgr;

// A payload waiting above, with the marks it is handed out with.
struct Payload {
    Bytes bytes;
    bool reliable = true;
    bool ethernet = false;
};

class FakeUpper : public Protocol {
  public:
    FakeUpper() : Protocol("upper") {}
    ~FakeUpper() override = default;

    void Queue(const Bytes& bytes, bool reliable = true, bool ethernet = false) {
        m_waiting.push_back({bytes, reliable, ethernet});
    }
    // Reliable payloads only while byte 1 allows them; unreliable ones first
    // in line are handed out either way.
    MssgBuf* PullDown(void* request) override {
        const auto* bytes = static_cast<const uint8_t*>(request);
        m_requests.emplace_back(bytes, bytes + 10);
        if (m_return_reliable_anyway) {
            if (m_waiting.empty()) return nullptr;
            return Take(m_waiting.begin());
        }
        const bool reliable_allowed = bytes[1] != 0;
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
            if (!it->reliable || reliable_allowed) return Take(it);
        return nullptr;
    }
    bool PushUp(MssgBuf* buffer) override {
        if (m_refuse) return false;
        m_received.push_back(DataOf(buffer));
        m_received_flags.push_back(buffer->m_flags);
        MssgBuf::Release(buffer, "upper");
        return true;
    }

    std::deque<Payload> m_waiting;
    std::vector<Bytes> m_requests;
    std::vector<Bytes> m_received;
    std::vector<uint32_t> m_received_flags;
    bool m_refuse = false;
    // Hands out the first payload whatever byte 1 says.
    bool m_return_reliable_anyway = false;

  private:
    MssgBuf* Take(std::deque<Payload>::iterator it) {
        MssgBuf* buffer = BufferOf(it->bytes, 128, "upper");
        // What a previous holder may have left in front of the payload.
        for (uint32_t i = 0; i < buffer->m_headroom; ++i) buffer->m_data[i] = 0xAA;
        if (!it->reliable) buffer->m_flags |= kMssgUnreliable;
        if (it->ethernet) buffer->m_flags |= kMssgEthernet;
        m_waiting.erase(it);
        return buffer;
    }
};

// Control words written out bit by bit.
inline Bytes Header(uint16_t address, uint32_t word) {
    return {static_cast<uint8_t>(0x80 | address >> 8), static_cast<uint8_t>(address),
            static_cast<uint8_t>(word >> 24),          static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 8),           static_cast<uint8_t>(word)};
}
inline Bytes IFrame(uint32_t ns, uint32_t nr, const Bytes& payload = {}, uint16_t address = 0) {
    return Cat({Header(address, ns << 14 | nr), payload});
}
inline Bytes SFrame(uint8_t control, uint32_t nr, uint16_t address = 0) {
    return Header(address, uint32_t{control} << 24 | nr);
}
inline Bytes UFrame(uint8_t control, uint32_t nr = 0, const Bytes& payload = {},
                    uint16_t address = 0) {
    return Cat({Header(address, uint32_t{control} << 24 | nr), payload});
}

// The link layer between a fake upper layer and the test, its timers under a
// manager the test drives and the tick from a manual clock.
class LinkFixture {
  public:
    explicit LinkFixture(uint32_t tick = 5000, const char* options = nullptr) {
        m_outstanding = Outstanding();
        Morvane::SetClock(&m_clock);
        SetTick(tick);
        m_layer = std::make_unique<Layer>(&m_timers);
        m_layer->SetUpper(&m_upper);
        if (options != nullptr) Load(options);
    }
    ~LinkFixture() {
        m_layer.reset();
        m_upper.m_waiting.clear();
        Morvane::ResetTickDefaults();
        // Every buffer the session held went back with it.
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    void SetTick(uint32_t tick) { m_clock.AdvanceMs(static_cast<uint32_t>(tick - GetTickMs())); }
    // Moves the tick on and fires what fell due.
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_timers.RunExpired();
    }
    void Load(const char* text) {
        Options options;
        ASSERT_TRUE(options.Parse(text, false)) << text;
        m_layer->ReloadFromGroup(&options);
    }
    // The next frame's bytes, or none; the frame is released.
    Bytes Pull() {
        uint8_t request[10] = {7, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        MssgBuf* frame = m_layer->PullDown(request);
        if (frame == nullptr) return {};
        Bytes bytes = DataOf(frame);
        MssgBuf::Release(frame, "lower");
        return bytes;
    }
    void Push(const Bytes& bytes) { EXPECT_TRUE(m_layer->PushUp(BufferOf(bytes, 128, "lower"))); }
    // The peer answers our SABME with UA.
    void Establish() {
        EXPECT_EQ(Pull(), UFrame(0xF6));
        Push(UFrame(0xC6));
        ASSERT_EQ(State(), "Established");
    }
    void Watch(int level) { Mgr().Trace().AddMember(level, &m_trace); }

    LLStateMgr& Mgr() { return m_layer->GetStateMgr(); }
    LLContext& Ctx() { return Mgr().Context(); }
    std::string State() { return Mgr().GetState()->GetName(); }
    int32_t Stat(int i) { return Mgr().Stats().GetInt(i); }
    Layer& L() { return *m_layer; }

    ManualClock m_clock;
    TestTimerManager m_timers;
    FakeUpper m_upper;
    RecordingWritable m_trace;
    std::unique_ptr<Layer> m_layer;

  private:
    uint32_t m_outstanding = 0;
};

}  // namespace Morvane::Testing
