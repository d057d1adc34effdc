// A spoofed connection for tests: the terminal's manager with the LAN
// client the test plays above it, the hub's with the far host, the
// satellite hop between; what each host receives, with its checksums
// checked as the host's kernel would.
//
// Header only, no GoogleTest: fuzz targets and benchmarks use it too.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "accel/testing/spoof_harness.h"
#include "foundation/core/byte_order.h"

namespace Morvane::Testing {

// A segment as a LAN saw it: 4-byte prefix, IPv4 at 4, TCP at 24.
struct Seen {
    Bytes b;
    uint32_t Seq() const { return LoadBe32(b.data() + 28); }
    uint32_t Ack() const { return LoadBe32(b.data() + 32); }
    uint8_t Flags() const { return b[37]; }
    uint16_t Window() const { return LoadBe16(b.data() + 38); }
    size_t Doff() const { return (b[36] >> 4) * 4u; }
    Bytes Options() const { return Bytes(b.begin() + 44, b.begin() + 24 + Doff()); }
    Bytes Payload() const { return Bytes(b.begin() + 24 + Doff(), b.end()); }
    // Both checksums right, as the receiving host's kernel checks them.
    bool Valid() const {
        return IpChecksumOf(b.data() + 4) == LoadBe16(b.data() + 14) &&
               TcpChecksumOf(b.data() + 4) == LoadBe16(b.data() + 40) &&
               LoadBe16(b.data() + 6) + 4u == b.size();
    }
};

// The terminal's spoofer with the LAN client below it as the test plays it,
// the hub's with the far host; the satellite hop between.
struct Link {
    explicit Link(const char* options = "[SPOOF]\nspoof_passthru=0\n") : pair(0, options) {
        pair.Remote().FixAcceleratedIsn(true);
    }
    Segment Client(uint32_t seq, uint32_t ack, uint8_t flags, Bytes payload = {}) const {
        Segment s;
        s.seq = seq;
        s.ack = ack;
        s.flags = flags;
        s.payload = std::move(payload);
        return s;
    }
    Segment Far(uint32_t seq, uint32_t ack, uint8_t flags, Bytes payload = {}) const {
        Segment s = Client(seq, ack, flags, std::move(payload)).Reply();
        return s;
    }
    bool FromClient(const Segment& s) { return Offer(pair.Remote(), s); }
    bool FromFar(const Segment& s) { return Offer(pair.Hub(), s); }
    bool Offer(SpoofMgr& spoof, const Segment& s) const {
        MssgBuf* buffer = s.Buffer(level);
        if (spoof.PushDown(buffer)) return true;
        MssgBuf::Release(buffer, "test");
        return false;
    }
    // What reached each host since the last call, checksums checked.
    std::vector<Seen> ToClient() { return Drain(pair.m_remote_lan); }
    std::vector<Seen> ToFar() { return Drain(pair.m_hub_lan); }
    std::vector<Seen> Drain(RecordingProtocol& lan) {
        std::vector<Seen> seen;
        for (const Bytes& b : lan.Packets()) {
            seen.push_back({b});
            if (!seen.back().Valid()) ++invalid;
        }
        lan.Clear();
        return seen;
    }
    // The plain handshake, client ISN 1000, far ISN 70000.
    // False when a step was refused or answered otherwise.
    bool Open(uint16_t far_window = 8192, uint16_t client_window = 8192) {
        Segment syn = Client(1000, 0, kSyn);
        syn.window = client_window;
        if (!FromClient(syn)) return false;
        pair.Settle();
        if (ToFar().size() != 1) return false;
        Segment synack = Far(70000, 1001, kSyn | kAck);
        synack.window = far_window;
        if (!FromFar(synack)) return false;
        pair.Settle();
        ToFar();
        if (ToClient().size() != 1) return false;
        Segment ack = Client(1001, 70001, kAck);
        ack.window = client_window;
        if (!FromClient(ack)) return false;
        pair.Settle();
        return Terminal()->m_con_up_local && Terminal()->m_con_up_remote;
    }
    SpoofSession* Terminal() { return pair.Remote().Sessions().First()->m_value; }
    SpoofSession* Hub() { return pair.Hub().Sessions().First()->m_value; }

    SpoofPair pair;
    uint32_t level = 0;
    int invalid = 0;  // segments a host's kernel would have dropped  // the classifier's service
                      // level of every segment
};

// Bytes as hexadecimal pairs, so that a difference reads at a glance.
inline std::string Hex(const Bytes& bytes) {
    std::string text;
    char pair[4];
    for (uint8_t b : bytes) {
        snprintf(pair, sizeof pair, "%02x ", b);
        text += pair;
    }
    return text;
}

inline Bytes Numbered(size_t length, uint8_t from = 0) {
    Bytes b(length);
    for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(from + i);
    return b;
}

}  // namespace Morvane::Testing
