#pragma once

// A remote's DFOE layer between a recording wire below and a recording layer
// above, bound to a fresh process-wide client controller whose random
// versions are known, on a driven clock. The test plays the hub: Hub() pushes
// a message up in its unicast frame, Sent() takes what the remote sent.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/dfoe_layer.h"
#include "link/features_controller_client.h"
#include "link/testing/dfoe_support.h"

namespace Morvane::Testing {

// The client's random versions under the counting source (the generator
// draws 16 bytes a time: each version takes four words).
inline constexpr uint32_t kLocal0 = 0x10000001u;
inline constexpr uint32_t kPeer0 = 0x10000005u;
inline constexpr uint32_t kOptions0 = 0x10000009u;
inline constexpr uint32_t kTarget0 = 0x1000000Du;
inline constexpr uint16_t kHdlc = 0x42;

class RemoteFixture {
  public:
    RemoteFixture() {
        FeaturesControllerClient::ResetInstanceForTest();
        m_random = std::make_unique<CountingRandomScope>(kLocal0);
        SetClock(&m_clock);
        m_clock.AdvanceMs(100000);
        m_outstanding = Outstanding();
        m_layer = std::make_unique<DfoeLayer>(false, 0);
        m_layer->SetTimerManager(&m_timers);
        m_layer->SetHDLCAddress(kHdlc);
        m_layer->SetLower(&m_wire);
        m_layer->SetUpper(&m_upper);
    }
    ~RemoteFixture() {
        m_layer.reset();
        FeaturesControllerClient::ResetInstanceForTest();
        m_wire.Clear();
        m_upper.Clear();
        m_random.reset();
        ResetTickDefaults();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    FeaturesControllerClient& C() { return FeaturesControllerClient::Instance(); }
    DfoeLayer& L() { return *m_layer; }
    std::string State() { return C().StateMachine().CurrentName(); }
    uint32_t Stat(int i) { return C().Counters().GetUInt(i); }
    uint32_t LayerStat(int i) { return m_layer->Counters().GetUInt(i); }

    bool Reload(const std::string& text) {
        Options options;
        EXPECT_TRUE(options.Parse(text.c_str(), false)) << text;
        return m_layer->Reload(&options);
    }
    // A hub message in its frame, pushed up.
    void Hub(const Bytes& message) {
        EXPECT_TRUE(m_layer->PushUp(BufferOf(Cat({UnicastHeader(kHdlc), message}), 128)));
    }
    // The messages sent down since the last call, each checked for its
    // unicast header, flag bit and service level, without the header.
    std::vector<Bytes> Sent() {
        std::vector<Bytes> messages;
        for (MssgBuf* buffer : m_wire.m_taken) {
            Bytes bytes = DataOf(buffer);
            const Bytes header = UnicastHeader(kHdlc);
            if (bytes.size() < 6 || !std::equal(header.begin(), header.end(), bytes.begin())) {
                ADD_FAILURE() << "not a DFOE frame";
                continue;
            }
            EXPECT_NE(buffer->m_flags & 0x20000000u, 0u);
            EXPECT_EQ(buffer->m_service_level, 188u);
            messages.emplace_back(bytes.begin() + 6, bytes.end());
        }
        m_wire.Clear();
        return messages;
    }
    void Advance(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            m_clock.AdvanceMs(1);
            m_timers.RunExpired();
        }
    }
    // Data from above; true when it went down.
    bool Down() {
        MssgBuf* buffer = BufferOf({1, 2, 3, 4}, 128);
        if (m_layer->PushDown(buffer)) return true;
        MssgBuf::Release(buffer, "test");
        return false;
    }
    bool Up() {
        MssgBuf* buffer = BufferOf({0x80, 0x42, 0x01, 0x02, 0x03, 0x04, 0x05}, 128);
        if (m_layer->PushUp(buffer)) return true;
        MssgBuf::Release(buffer, "test");
        return false;
    }
    std::string Console(std::vector<const char*> words) {
        RecordingWritable out;
        m_layer->HandleCommand(&out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }

    ManualClock m_clock;
    TestTimerManager m_timers;
    RecordingProtocol m_wire{"wire", RecordingProtocol::kDown};
    RecordingProtocol m_upper{"upper", RecordingProtocol::kUp};
    std::unique_ptr<CountingRandomScope> m_random;
    std::unique_ptr<DfoeLayer> m_layer;

  private:
    uint32_t m_outstanding = 0;
};

}  // namespace Morvane::Testing
