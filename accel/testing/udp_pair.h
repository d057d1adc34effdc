// Test pieces of the UDP header-compression manager: UDP and RTP datagrams
// written field by field with checksums of the test's own, and two managers
// back to back over the satellite hop of spoof_harness.h, with the link id
// each end stamps on what it delivers, on a driven clock.
//
// Header only, no GoogleTest: fuzz targets and benchmarks use it too.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "accel/testing/spoof_harness.h"
#include "accel/udp/rtp_session.h"
#include "accel/udp/udp_session_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/options/options.h"

namespace Morvane::Testing {

// The UDP checksum of the datagram behind ip (0 stays "none" only in the
// field; a computed 0 is 0xFFFF).
inline uint16_t UdpChecksumOf(const uint8_t* ip) {
    const size_t ihl = (ip[0] & 0x0F) * 4u;
    const size_t udp_length = size_t{ip[ihl + 4]} << 8 | ip[ihl + 5];
    std::vector<uint8_t> datagram(ip + ihl, ip + ihl + udp_length);
    datagram[6] = datagram[7] = 0;
    uint8_t pseudo[12];
    memcpy(pseudo, ip + 12, 8);
    pseudo[8] = 0;
    pseudo[9] = 17;
    pseudo[10] = static_cast<uint8_t>(udp_length >> 8);
    pseudo[11] = static_cast<uint8_t>(udp_length);
    const uint16_t sum =
        static_cast<uint16_t>(~Sum16(datagram.data(), datagram.size(), Sum16(pseudo, 12)));
    return sum == 0 ? 0xFFFF : sum;
}

// Both lengths agree with the bytes, the IPv4 checksum is right and the UDP
// checksum is 0 or right: what a host's kernel accepts.
inline bool UdpValid(const Bytes& b) {
    if (b.size() < 32) return false;
    const uint8_t* ip = b.data() + 4;
    const size_t ihl = (ip[0] & 0x0F) * 4u;
    if (ip[0] >> 4 != 4 || b.size() < 4 + ihl + 8) return false;
    if (LoadBe16(ip + 2) + 4u != b.size()) return false;
    if (LoadBe16(ip + ihl + 4) + ihl + 4 != b.size()) return false;
    if (IpChecksumOf(ip) != LoadBe16(ip + 10)) return false;
    const uint16_t field = LoadBe16(ip + ihl + 6);
    return field == 0 || field == UdpChecksumOf(ip);
}

struct Rtp {
    uint8_t pt = 0;  // G.711 mu-law
    bool marker = false;
    bool padding = false;
    bool extension = false;
    uint8_t version = 2;
    uint16_t seq = 1000;
    uint32_t ts = 160000;
    uint32_t ssrc = 0x11223344;
    std::vector<uint32_t> csrc;

    Bytes Header() const {
        Bytes b(12 + 4 * csrc.size(), 0);
        b[0] = static_cast<uint8_t>(version << 6 | (padding ? 0x20 : 0) | (extension ? 0x10 : 0) |
                                    (csrc.size() & 0x0F));
        b[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (pt & 0x7F));
        StoreBe16(b.data() + 2, seq);
        StoreBe32(b.data() + 4, ts);
        StoreBe32(b.data() + 8, ssrc);
        for (size_t i = 0; i < csrc.size(); ++i) StoreBe32(b.data() + 12 + 4 * i, csrc[i]);
        return b;
    }
};

// One UDP datagram in the stack's form: prefix (VLAN word, EtherType),
// IPv4 at 4, UDP behind it, RTP header when rtp is set.
struct Datagram {
    uint16_t vlan_word = 5;
    uint32_t src = 0x0A000002;  // 10.0.0.2, the LAN host
    uint32_t dst = 0xC0000209;  // 192.0.2.9, the far host
    uint16_t sport = 5004;
    uint16_t dport = 6000;
    uint16_t id = 100;
    uint8_t ttl = 64;
    uint8_t tos = 0;
    uint16_t frag = 0x4000;  // DF
    bool checksum = true;
    int32_t checksum_field = -1;  // written instead of the checksum when set
    int32_t udp_length = -1;      // written instead of the right one when set
    bool rtp_on = false;
    Rtp rtp;
    Bytes payload = Bytes(20, 0xD5);

    Datagram Reply() const {
        Datagram r = *this;
        std::swap(r.src, r.dst);
        std::swap(r.sport, r.dport);
        return r;
    }
    Bytes Ip() const {
        const Bytes rtp_header = rtp_on ? rtp.Header() : Bytes();
        const size_t udp_len = 8 + rtp_header.size() + payload.size();
        const size_t total = 20 + udp_len;
        Bytes b(total, 0);
        b[0] = 0x45;
        b[1] = tos;
        StoreBe16(b.data() + 2, static_cast<uint16_t>(total));
        StoreBe16(b.data() + 4, id);
        StoreBe16(b.data() + 6, frag);
        b[8] = ttl;
        b[9] = 17;
        StoreBe32(b.data() + 12, src);
        StoreBe32(b.data() + 16, dst);
        uint8_t* u = b.data() + 20;
        StoreBe16(u, sport);
        StoreBe16(u + 2, dport);
        StoreBe16(u + 4, static_cast<uint16_t>(udp_length >= 0 ? udp_length : int(udp_len)));
        if (!rtp_header.empty()) memcpy(u + 8, rtp_header.data(), rtp_header.size());
        if (!payload.empty()) memcpy(u + 8 + rtp_header.size(), payload.data(), payload.size());
        const uint16_t ipsum = IpChecksumOf(b.data());
        StoreBe16(b.data() + 10, ipsum);
        uint16_t sum = checksum && udp_length < 0 ? UdpChecksumOf(b.data()) : 0;
        if (checksum_field >= 0) sum = static_cast<uint16_t>(checksum_field);
        StoreBe16(u + 6, sum);
        return b;
    }
    Bytes Prefix() const {
        return {static_cast<uint8_t>(vlan_word >> 8), static_cast<uint8_t>(vlan_word), 0x08, 0x00};
    }
    Bytes Wire() const { return Cat({Prefix(), Ip()}); }
    MssgBuf* Buffer(uint32_t headroom = 128) const { return BufferOf(Wire(), headroom); }
};

// Two managers joined by the hop: "remote" on the terminal's side, "hub"
// at the far end, each with a recording LAN above it, their timer groups
// under a manager the test drives and the tick from a manual clock.
class UdpPair {
  public:
    explicit UdpPair(const char* options = "[UDP]\npassthru=0\n", uint32_t tick = 5000)
        : m_remote_sat("remote sat"),
          m_hub_sat("hub sat"),
          m_remote_lan("remote lan", RecordingProtocol::kUp),
          m_hub_lan("hub lan", RecordingProtocol::kUp) {
        m_outstanding = Outstanding();
        SetClock(&m_clock);
        m_clock.AdvanceMs(static_cast<uint32_t>(tick - GetTickMs()));
        m_remote = std::make_unique<UdpSessionMgr>();
        m_hub = std::make_unique<UdpSessionMgr>();
        for (auto [mgr, sat, lan] : {std::tuple{m_remote.get(), &m_remote_sat, &m_remote_lan},
                                     std::tuple{m_hub.get(), &m_hub_sat, &m_hub_lan}}) {
            mgr->SetLower(sat);
            mgr->SetUpper(lan);
            mgr->SetManager(&m_timers);
        }
        Load(options);
    }
    ~UdpPair() {
        m_remote.reset();
        m_hub.reset();
        m_remote_sat.Clear();
        m_hub_sat.Clear();
        m_remote_lan.Clear();
        m_hub_lan.Clear();
        ResetTickDefaults();
    }
    UdpPair(const UdpPair&) = delete;
    UdpPair& operator=(const UdpPair&) = delete;

    void Load(const char* text) {
        Options options;
        if (text != nullptr) options.Parse(text, false);
        m_remote->Reload(&options);
        m_hub->Reload(&options);
    }
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_timers.RunExpired();
    }
    // A datagram from the terminal's LAN host; false when the manager
    // refused it (released here).
    bool FromRemoteLan(const Datagram& d) { return Offer(*m_remote, d.Buffer()); }
    bool FromHubLan(const Datagram& d) { return Offer(*m_hub, d.Buffer()); }
    static bool Offer(UdpSessionMgr& mgr, MssgBuf* buffer) {
        if (buffer == nullptr) return false;
        if (mgr.PushDown(buffer)) return true;
        MssgBuf::Release(buffer, "test");
        return false;
    }
    // Hands what the hop holds to the far manager, stamped with the link id.
    int DeliverToHub() { return Deliver(m_remote_sat, *m_hub, m_remote_link_id); }
    int DeliverToRemote() { return Deliver(m_hub_sat, *m_remote, m_hub_link_id); }
    // The bytes on the hop toward the hub, left in place.
    std::vector<Bytes> OnHopToHub() const { return m_remote_sat.Held(); }
    // Bytes as if from the satellite, to one manager; true when taken.
    static bool Inject(UdpSessionMgr& mgr, const Bytes& bytes, uint16_t link_id,
                       uint32_t headroom = 128) {
        MssgBuf* buffer = BufferOf(bytes, headroom);
        if (buffer == nullptr) return false;
        buffer->m_sat_mac_id = link_id;
        if (mgr.PushUp(buffer)) return true;
        MssgBuf::Release(buffer, "test");
        return false;
    }
    // Buffers out of the pool beyond those the LANs and the hop hold.
    int32_t Leaked() const {
        const size_t held = m_remote_lan.Packets().size() + m_hub_lan.Packets().size() +
                            m_remote_sat.m_held.size() + m_hub_sat.m_held.size();
        return static_cast<int32_t>(Outstanding() - m_outstanding) - static_cast<int32_t>(held);
    }
    UdpSessionMgr& Remote() { return *m_remote; }
    UdpSessionMgr& Hub() { return *m_hub; }
    static int32_t Counter(UdpSessionMgr& mgr, int counter) {
        return mgr.Counters().GetInt(counter);
    }

    ManualClock m_clock;
    TestTimerManager m_timers;
    SatEnd m_remote_sat;
    SatEnd m_hub_sat;
    RecordingProtocol m_remote_lan;
    RecordingProtocol m_hub_lan;
    std::unique_ptr<UdpSessionMgr> m_remote;
    std::unique_ptr<UdpSessionMgr> m_hub;
    uint16_t m_remote_link_id = 7;
    uint16_t m_hub_link_id = 3;

  private:
    static int Deliver(SatEnd& from, UdpSessionMgr& to, uint16_t link_id) {
        int taken = 0;
        while (MssgBuf* buffer = from.Take()) {
            buffer->m_sat_mac_id = link_id;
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
