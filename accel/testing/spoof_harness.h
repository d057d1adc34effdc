// Test pieces of the spoofing manager, kept for the layers that build on it:
// TCP segments written field by field with a checksum of the test's own, a
// satellite hop joining two managers that holds, drops or refuses what goes
// down (per service level, as the distributor below refuses), the features
// controller with states the test sets, and a manager pair on a driven clock.
//
// Header only; no GoogleTest in the packet pieces, so fuzz targets and
// benchmarks may use them too.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/features_controller_client.h"

namespace Morvane::Testing {

// RFC 1071 over bytes, kept apart from the code under test.
inline uint16_t Sum16(const uint8_t* data, size_t length, uint32_t start = 0) {
    uint32_t sum = start;
    for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t{data[i]} << 8 | data[i + 1];
    if (length & 1) sum += uint32_t{data[length - 1]} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}
inline uint16_t IpChecksumOf(const uint8_t* ip) {
    uint8_t copy[60];
    const size_t ihl = (ip[0] & 0x0F) * 4u;
    memcpy(copy, ip, ihl);
    copy[10] = copy[11] = 0;
    return static_cast<uint16_t>(~Sum16(copy, ihl));
}
// The TCP checksum of the segment behind ip over total - ihl bytes.
inline uint16_t TcpChecksumOf(const uint8_t* ip) {
    const size_t ihl = (ip[0] & 0x0F) * 4u;
    const size_t total = size_t{ip[2]} << 8 | ip[3];
    const size_t length = total - ihl;
    std::vector<uint8_t> segment(ip + ihl, ip + total);
    segment[16] = segment[17] = 0;
    uint8_t pseudo[12];
    memcpy(pseudo, ip + 12, 8);
    pseudo[8] = 0;
    pseudo[9] = 6;
    pseudo[10] = static_cast<uint8_t>(length >> 8);
    pseudo[11] = static_cast<uint8_t>(length);
    const uint16_t partial = Sum16(pseudo, sizeof pseudo);
    return static_cast<uint16_t>(~Sum16(segment.data(), segment.size(), partial));
}

enum : uint8_t { kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAck = 0x10 };

// One TCP segment in the stack's form.
struct Segment {
    uint16_t vlan_word = 5;
    uint32_t src = 0x0A000002;  // 10.0.0.2, the local client
    uint32_t dst = 0xC0000209;  // 192.0.2.9, the far host
    uint16_t sport = 4000;
    uint16_t dport = 80;
    uint32_t seq = 1000;
    uint32_t ack = 0;
    uint8_t flags = kSyn;
    uint16_t window = 8192;
    uint8_t tos = 0;
    Bytes options;
    Bytes payload;
    bool frame = false;  // an Ethernet frame instead of the 4-byte prefix
    uint16_t ethertype = 0x0800;
    uint8_t dst_mac[6] = {0x02, 0, 0, 0, 0, 0x0B};
    uint8_t src_mac[6] = {0x02, 0, 0, 0, 0, 0x0A};
    // Written into the checksum field instead of the checksum when set.
    int32_t checksum_field = -1;

    Segment Reply() const {
        Segment r = *this;
        std::swap(r.src, r.dst);
        std::swap(r.sport, r.dport);
        std::swap(r.dst_mac, r.src_mac);
        return r;
    }

    Bytes Ip() const {
        const size_t tcp_length = 20 + options.size() + payload.size();
        const size_t total = 20 + tcp_length;
        Bytes b(total, 0);
        b[0] = 0x45;
        b[1] = tos;
        b[2] = static_cast<uint8_t>(total >> 8);
        b[3] = static_cast<uint8_t>(total);
        b[6] = 0x40;
        b[8] = 64;
        b[9] = 6;
        for (int i = 0; i < 4; ++i) {
            b[12 + i] = static_cast<uint8_t>(src >> (24 - 8 * i));
            b[16 + i] = static_cast<uint8_t>(dst >> (24 - 8 * i));
        }
        uint8_t* t = b.data() + 20;
        t[0] = static_cast<uint8_t>(sport >> 8);
        t[1] = static_cast<uint8_t>(sport);
        t[2] = static_cast<uint8_t>(dport >> 8);
        t[3] = static_cast<uint8_t>(dport);
        for (int i = 0; i < 4; ++i) {
            t[4 + i] = static_cast<uint8_t>(seq >> (24 - 8 * i));
            t[8 + i] = static_cast<uint8_t>(ack >> (24 - 8 * i));
        }
        t[12] = static_cast<uint8_t>(((20 + options.size()) / 4) << 4);
        t[13] = flags;
        t[14] = static_cast<uint8_t>(window >> 8);
        t[15] = static_cast<uint8_t>(window);
        if (!options.empty()) memcpy(t + 20, options.data(), options.size());
        if (!payload.empty()) memcpy(t + 20 + options.size(), payload.data(), payload.size());
        const uint16_t ipsum = IpChecksumOf(b.data());
        b[10] = static_cast<uint8_t>(ipsum >> 8);
        b[11] = static_cast<uint8_t>(ipsum);
        const uint16_t tcpsum =
            checksum_field >= 0 ? static_cast<uint16_t>(checksum_field) : TcpChecksumOf(b.data());
        t[16] = static_cast<uint8_t>(tcpsum >> 8);
        t[17] = static_cast<uint8_t>(tcpsum);
        return b;
    }
    Bytes Prefix() const {
        if (frame) {
            Bytes p(dst_mac, dst_mac + 6);
            p.insert(p.end(), src_mac, src_mac + 6);
            p.push_back(static_cast<uint8_t>(ethertype >> 8));
            p.push_back(static_cast<uint8_t>(ethertype));
            return p;
        }
        return {static_cast<uint8_t>(vlan_word >> 8), static_cast<uint8_t>(vlan_word), 0x08, 0x00};
    }
    Bytes Wire() const { return Cat({Prefix(), Ip()}); }
    // A buffer of the segment as the classifier leaves it: accelerated.
    MssgBuf* Buffer(uint32_t service_level = 0) const {
        MssgBuf* buffer = BufferOf(Wire(), 128);
        if (buffer == nullptr) return nullptr;
        buffer->m_flags = kSpoofFlagAccelerate | (frame ? kSpoofFlagFrame : 0);
        buffer->m_service_level = service_level;
        buffer->m_vlan_word = frame ? vlan_word : 0;
        return buffer;
    }
};

// The session a LAN segment finds or makes, as the manager's dispatch does,
// without the segment being processed: tests that set a session up by hand
// start here. The segment is released.
inline SpoofSession* SessionOf(SpoofMgr& spoof, const Segment& segment, uint32_t level = 0) {
    MssgBuf* buffer = segment.Buffer(level);
    if (buffer == nullptr) return nullptr;
    uint8_t* ip = buffer->Data() + (segment.frame ? 14 : 4);
    uint8_t* tcp = ip + 20;
    SpoofSession* session = spoof.FindLocalSession(GetTickMs(), true, buffer, ip, tcp);
    MssgBuf::Release(buffer, "test");
    return session;
}

// One end of the satellite hop: the layer below a manager. What it takes is
// held until the test delivers it to the other end's manager; it drops or
// refuses as told, refusing per service level as the distributor does.
class SatEnd : public Protocol {
  public:
    explicit SatEnd(const char* name) : Protocol(name) {}
    ~SatEnd() override { Clear(); }

    bool PushDown(MssgBuf* buffer) override {
        ++m_offered;
        if (m_refuse_all || (m_refused_levels >> (buffer->m_service_level % 64) & 1)) {
            ++m_refusals;
            return false;
        }
        if (m_drop) {
            MssgBuf::Release(buffer, "test sat drop");
            return true;
        }
        m_held.push_back(buffer);
        return true;
    }
    void RefuseLevel(uint32_t level, bool refuse = true) {
        const uint64_t bit = uint64_t{1} << (level % 64);
        m_refused_levels = refuse ? (m_refused_levels | bit) : (m_refused_levels & ~bit);
    }
    // The bytes of every held buffer, in order.
    std::vector<Bytes> Held() const {
        std::vector<Bytes> all;
        for (const MssgBuf* buffer : m_held) all.push_back(DataOf(buffer));
        return all;
    }
    MssgBuf* Take() {
        if (m_held.empty()) return nullptr;
        MssgBuf* buffer = m_held.front();
        m_held.pop_front();
        return buffer;
    }
    void Clear() {
        for (MssgBuf* buffer : m_held) MssgBuf::Release(buffer, "test sat");
        m_held.clear();
    }

    std::deque<MssgBuf*> m_held;
    uint64_t m_refused_levels = 0;
    bool m_refuse_all = false;
    bool m_drop = false;
    uint32_t m_offered = 0;
    uint32_t m_refusals = 0;
};

// Sets a feature's state at the process-wide controller, adding it first.
inline void SetFeatureState(uint8_t category, uint16_t module, uint16_t version, uint8_t state) {
    FeaturesControllerClient& controller = FeaturesControllerClient::Instance();
    const FeatureKey key(category, module, version);
    if (controller.FindOwn(key) == nullptr)
        controller.AddFeature(category, module, version, state, Morvane::string("test"));
    if (FeatureData* data = controller.FindOwn(key)) data->m_state = state;
}

// Two managers of one mode joined by the hop: "remote" on the terminal's
// side, "hub" at the far end, each with a recording LAN above it, their
// timers under a manager the test drives and the tick from a manual clock.
class SpoofPair {
  public:
    explicit SpoofPair(uint8_t mode = 0, const char* options = "[SPOOF]\nspoof_passthru=0\n",
                       uint32_t tick = 5000)
        : m_remote_sat("remote sat"),
          m_hub_sat("hub sat"),
          m_remote_lan("remote lan", RecordingProtocol::kUp),
          m_hub_lan("hub lan", RecordingProtocol::kUp) {
        m_outstanding = Outstanding();
        // The IP instance's defaults come from the global set's built-in values.
        GetGlobalParams(Params::kSpoof).Reset();
        Morvane::SetClock(&m_clock);
        SetTick(tick);
        m_remote = std::make_unique<SpoofMgr>(mode);
        m_hub = std::make_unique<SpoofMgr>(mode);
        m_remote->SetLower(&m_remote_sat);
        m_remote->SetUpper(&m_remote_lan);
        m_hub->SetLower(&m_hub_sat);
        m_hub->SetUpper(&m_hub_lan);
        m_remote->SetTimerManager(&m_timers);
        m_hub->SetTimerManager(&m_timers);
        Load(options);
    }
    ~SpoofPair() {
        m_remote.reset();
        m_hub.reset();
        m_remote_sat.Clear();
        m_hub_sat.Clear();
        m_remote_lan.Clear();
        m_hub_lan.Clear();
        Morvane::ResetTickDefaults();
    }
    SpoofPair(const SpoofPair&) = delete;
    SpoofPair& operator=(const SpoofPair&) = delete;

    // Both managers reload from the text's "SPOOF" group; false when either
    // refuses.
    bool Load(const char* text) {
        Options options;
        if (text != nullptr && !options.Parse(text, false)) return false;
        Group* group = options.FindGroup("SPOOF");
        const bool remote = m_remote->Reload(group);
        const bool hub = m_hub->Reload(group);
        return remote && hub;
    }
    void SetTick(uint32_t tick) { m_clock.AdvanceMs(static_cast<uint32_t>(tick - GetTickMs())); }
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_timers.RunExpired();
    }
    uint32_t Now() const { return GetTickMs(); }
    // Hands every held buffer of one end to the other end's manager; a
    // refused one is released. Returns how many were taken.
    int DeliverToHub() { return Deliver(m_remote_sat, *m_hub); }
    int DeliverToRemote() { return Deliver(m_hub_sat, *m_remote); }
    // Delivers both ways until the hop holds nothing (a bounded number of
    // rounds); returns how many were taken.
    int Settle() {
        int taken = 0;
        for (int round = 0; round < 64; ++round) {
            if (m_remote_sat.m_held.empty() && m_hub_sat.m_held.empty()) break;
            taken += DeliverToHub();
            taken += DeliverToRemote();
        }
        return taken;
    }
    // The buffers that leaked since the pair was made; 0 when all went back.
    int32_t Leaked() const { return static_cast<int32_t>(Outstanding() - m_outstanding); }

    SpoofMgr& Remote() { return *m_remote; }
    SpoofMgr& Hub() { return *m_hub; }

    ManualClock m_clock;
    TestTimerManager m_timers;
    SatEnd m_remote_sat;
    SatEnd m_hub_sat;
    RecordingProtocol m_remote_lan;
    RecordingProtocol m_hub_lan;
    std::unique_ptr<SpoofMgr> m_remote;
    std::unique_ptr<SpoofMgr> m_hub;

  private:
    static int Deliver(SatEnd& from, SpoofMgr& to) {
        int taken = 0;
        while (MssgBuf* buffer = from.Take()) {
            if (to.PushUp(buffer))
                ++taken;
            else
                MssgBuf::Release(buffer, "test sat");
        }
        return taken;
    }

    uint32_t m_outstanding = 0;
};

}  // namespace Morvane::Testing
