#pragma once

// What the distributor's tests build their cores from: option text, packets
// with the words the distributor reads, and a core wired to a driven clock
// and a timer manager. Header only, without GoogleTest, so that fuzz targets
// and benchmarks may use it too.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/distributor/buffer_words.h"
#include "qos/distributor/core.h"
#include "qos/distributor/packet_id_mgr.h"

namespace Morvane::Testing {

// Options from option-file text ("[GROUP]\nkey = value\n...").
inline std::unique_ptr<Options> OptionsOf(const std::string& text) {
    auto options = std::make_unique<Options>();
    options->Parse(text.c_str(), false);
    return options;
}

// Bytes of a packet: value i is (seed + i * 7) mod 256, so that neighbours
// differ and a shifted copy shows.
inline Bytes PacketBytes(uint32_t length, uint32_t seed) {
    Bytes bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

struct PacketSpec {
    uint32_t length = 100;
    uint32_t service_level = 0;
    bool unreliable = false;
    uint32_t hdlc = 0;
    uint32_t tag = QoS::kNoSessionTag;
    uint32_t seed = 1;
};

inline MssgBuf* PacketOf(const PacketSpec& spec) {
    MssgBuf* packet = BufferOf(PacketBytes(spec.length, spec.seed), 128);
    packet->m_service_level = spec.service_level;
    if (spec.unreliable) packet->m_flags |= QoS::kFlagUnreliable;
    packet->m_sat_mac_id = spec.hdlc;
    packet->m_packet_id = spec.tag;
    return packet;
}

// A core on a manual clock and a timer manager nothing drives; Tick advances
// both by the flush timeout and runs the core's tick.
class DrivenCore {
  public:
    DrivenCore(uint32_t type, uint32_t vr, uint8_t mesh = 0, bool with_ids = true)
        : m_core(with_ids ? &m_ids : nullptr, type, vr, mesh) {
        SetClock(&m_clock);
        m_core.Timer::Periodic::SetManager(&m_timers);
    }
    ~DrivenCore() { ResetTickDefaults(); }
    DrivenCore(const DrivenCore&) = delete;
    DrivenCore& operator=(const DrivenCore&) = delete;

    // The core's own timer is stopped again, so that Tick alone drives it;
    // m_started says whether the reload had started it.
    bool Reload(const std::string& text) {
        m_options = OptionsOf(text);
        const bool reloaded = m_core.Reload(m_options.get(), 0);
        m_started = m_core.Timer::Periodic::IsActive();
        m_core.Timer::Periodic::Deactivate();
        return reloaded;
    }
    // ms of time, the chopper timers that fell due, then the core's tick.
    void Tick(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_timers.RunExpired();
        m_core.OnTimeout(GetTickMs());
    }
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_timers.RunExpired();
    }
    MssgBuf* Pull(bool reliable_allowed = true) {
        uint8_t request[10] = {};
        request[1] = reliable_allowed ? 1 : 0;
        return m_core.PullDown(request);
    }

    ManualClock m_clock;
    TestTimerManager m_timers;
    QoS::Distributor::PacketIdMgr m_ids;
    std::unique_ptr<Options> m_options;
    bool m_started = false;
    QoS::Distributor::Core m_core;
};

}  // namespace Morvane::Testing
