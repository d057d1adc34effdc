/*
 * Drives the base MUX and the kinds built on it with small hand-made buffers, between recording
 * layers that take or refuse what they are given. A test usually registers recorders under keys,
 * sets a default neighbour where it needs one, pushes or pulls, then compares who was called, what
 * arrived and what the counters say. Ownership runs through it: the test releases a refused
 * buffer, the recorder a taken one, and the MUX one that had no target. The MUX does not own its
 * layers, so the recorders are locals of their test. Console answers are captured as text and
 * compared whole.
 */
#include "net/mux/mux.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_list.h"
#include "net/l2/l2_sdt_handler.h"

namespace {

using Morvane::MUX::Base;
using Morvane::Testing::RecordingWritable;

// Takes or refuses what it is given and counts it; a taken buffer is released.
class Recorder : public Protocol {
  public:
    explicit Recorder(const char* name, bool takes = true) : Protocol(name), m_takes(takes) {}
    bool PushUp(MssgBuf* buffer) override { return Take(buffer, m_ups); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer, m_downs); }
    // Only an answer: the buffer is neither kept nor released, so a test can ask and then use the
    // same buffer again.
    bool CanPushDown(MssgBuf*) override {
        ++m_can;
        return m_takes;
    }
    // Hands out m_pull_next once and then null, whatever m_takes says. A test therefore sets
    // m_pull_next before each pull that should yield something, and whoever pulls becomes the
    // buffer's holder.
    MssgBuf* PullDown(void*) override {
        ++m_pulls;
        MssgBuf* buffer = m_pull_next;
        m_pull_next = nullptr;
        return buffer;
    }

    // Public and not const, so that a test can let the same layer refuse first and take later.
    bool m_takes;
    // The calls received, refused ones included.
    int m_ups = 0, m_downs = 0, m_can = 0, m_pulls = 0;
    // A copy of the bytes of the last buffer taken; a refused buffer leaves it as it was.
    std::vector<uint8_t> m_last;
    // The m_sat_mac_id the last taken buffer arrived with, which shows what a MUX wrote there on
    // the way.
    uint32_t m_last_peer = 0;
    MssgBuf* m_pull_next = nullptr;

  private:
    // Counts before it decides, so a test can tell a layer that refused from one that was not
    // asked. On refusal the buffer is left untouched, because it stays with the caller. The bytes
    // and the peer id have to be copied before the release, since the buffer is no longer ours
    // after it.
    bool Take(MssgBuf* buffer, int& count) {
        ++count;
        if (!m_takes) return false;
        m_last.assign(buffer->Data(), buffer->Data() + buffer->m_length);
        m_last_peer = buffer->m_sat_mac_id;
        MssgBuf::Release(buffer, "recorder");
        return true;
    }
};

// The caller holds the result until some layer or the MUX takes it; after a refusal the test has
// to release it.
MssgBuf* Make(const std::vector<uint8_t>& bytes = {}) {
    return Morvane::Testing::BufferOf(bytes, 64, "mux-test");
}

// Passes the words straight to HandleCommand, so the first one is the subcommand itself, and an
// empty list gives argc 0. The return value is dropped: the tests judge the text alone.
std::string Cmd(Base& mux, std::vector<const char*> words) {
    RecordingWritable out;
    mux.HandleCommand(&out, static_cast<int>(words.size()), words.data());
    return out.Take();
}

// Lower-case digits, as the dump prints the two default targets. The 0x is not included, so the
// expected strings add it.
std::string Hex(const void* p) {
    char text[32];
    snprintf(text, sizeof(text), "%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

// Upper-case digits, as the dump prints the targets of registered keys. With Hex in its place the
// comparison would fail for addresses that contain a letter digit.
std::string HexUpper(const void* p) {
    char text[32];
    snprintf(text, sizeof(text), "%" PRIXPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

// The high byte of a key picks the page and the low byte the entry: 0x0806 and 0x0800 are entries
// 6 and 0 of page 8, so two registrations make one page.
TEST(MuxBase, KeysShareAPageBySixteenBitKeyAndDumpInOrder) {
    Base mux("MUX-TEST");
    Recorder arp("arp"), ip("ip"), low("low");
    EXPECT_EQ(Cmd(mux, {"dump"}), "Default up [0x0], default down [0x0]\n");

    EXPECT_TRUE(mux.Register(0x0806, &arp));
    EXPECT_TRUE(mux.Register(0x0800, &ip));
    EXPECT_TRUE(mux.HasPage(8));
    // Has to run before key 1 is registered below, since that key creates page 0 as well.
    for (uint32_t page = 0; page < 256; ++page) EXPECT_EQ(mux.HasPage(page), page == 8) << page;
    EXPECT_EQ(mux.Lookup(0x0806), &arp);
    EXPECT_EQ(mux.Lookup(0x0800), &ip);
    EXPECT_EQ(mux.Lookup(0x0801), nullptr);
    // Wider keys are cut to their low 16 bits, on both sides.
    EXPECT_EQ(mux.Lookup(0x10806), &arp);
    // Cut to 0x0001, which lands in page 0 as entry 1.
    EXPECT_TRUE(mux.Register(0xABCD0001, &low));
    EXPECT_EQ(mux.Lookup(1), &low);
    // Null removes the key; a null on a key without page makes none.
    EXPECT_TRUE(mux.Register(0x1234, nullptr));
    EXPECT_FALSE(mux.HasPage(0x12));
    // Keys 0x0806, 0x0800 and 1; the null registration added nothing.
    EXPECT_EQ(mux.RegisteredCount(), 3u);

    // The default is set to show up in the dump, not to be used: 0x0800 has a layer of its own,
    // and that layer takes the buffer.
    mux.SetLower(&low);
    MssgBuf* b = Make();
    EXPECT_TRUE(mux.SendDown(0x0800, b));
    EXPECT_EQ(mux.MatchCount(0x0800), 1u);
    // Entries come in ascending key order with the key in decimal (0x0800 is 2048, 0x0806 is 2054)
    // and the match count in brackets. The count of 0x0806 is still 0 although it was looked up
    // above: Lookup does not count, a send does.
    EXPECT_EQ(Cmd(mux, {"dump"}), "Default up [0x0], default down [0x" + Hex(&low) +
                                      "]\n"
                                      "1 -> 0x" +
                                      HexUpper(&low) + " (0)\n2048 -> 0x" + HexUpper(&ip) +
                                      " (1)\n2054 -> 0x" + HexUpper(&arp) + " (0)\n");
    // This time the key exists, so null empties its entry and the count goes from 3 to 2.
    EXPECT_TRUE(mux.Register(0x0806, nullptr));
    EXPECT_EQ(mux.Lookup(0x0806), nullptr);
    EXPECT_EQ(mux.RegisteredCount(), 2u);
}

// The counters a send leaves, by who is there and who takes.
TEST(MuxBase, SendsTryTheRegisteredLayerThenTheDefaultAndReleaseOnlyWithoutTargets) {
    // One row is a line-up of targets and the outcome it must give. A registered layer counts as
    // matched even if it then refuses, and a failed push is counted once per send, not once per
    // refusing layer: when both refuse, matched, tried_default and fail_push are 1 each and
    // dropped is 0. With use_default 0 a default that is set counts as absent, so with nothing
    // registered the buffer is released and the result is true.
    struct Case {
        const char* what;
        bool registered, registered_takes, has_default, default_takes;
        int use_default;
        bool result, released_by_mux;
        int matched, failed, tried_default, fail_push, dropped;
    } cases[] = {
        {"registered takes", true, true, true, true, 1, true, false, 1, 0, 0, 0, 0},
        {"registered refuses, default takes", true, false, true, true, 1, true, false, 1, 0, 1, 0,
         0},
        {"both refuse", true, false, true, false, 1, false, false, 1, 0, 1, 1, 0},
        {"no target at all", false, false, false, false, 1, true, true, 0, 1, 0, 0, 1},
        {"only a default that refuses", false, false, true, false, 1, false, false, 0, 1, 1, 1, 0},
        {"defaults off, registered refuses", true, false, true, true, 0, false, false, 1, 0, 0, 1,
         0},
        {"defaults off, nothing registered", false, false, true, true, 0, true, true, 0, 1, 0, 0,
         1},
    };
    // The rows hold for both directions; only the default setter, the counters looked at and the
    // releaser's name differ.
    for (bool up : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (up ? " (up)" : " (down)"));
            // A new MUX for each row, so the counters start at 0 and the expected values are
            // absolute.
            Base mux("MUX-TEST");
            Recorder target("target", c.registered_takes), fallback("default", c.default_takes);
            if (c.registered) mux.Register(0x0806, &target);
            if (c.has_default) up ? mux.SetUpper(&fallback) : mux.SetLower(&fallback);
            mux.Params().SetInt(Base::kUseDefault, c.use_default);

            MssgBuf* b = Make();
            // The key is wider than 16 bits on purpose. It must find the layer registered under
            // 0x0806, and the latest-key counters below must show the cut value, not 0x10806.
            const bool result = up ? mux.SendUp(0x10806, b) : mux.SendDown(0x10806, b);
            EXPECT_EQ(result, c.result);
            // True alone does not tell whether a layer took the buffer or the MUX dropped it, so
            // the releaser's name is compared too. These fields are read from a buffer that is
            // already released, so the checks belong right behind the send, before another buffer
            // is allocated.
            if (c.released_by_mux) {
                EXPECT_EQ(b->m_free, 1);
                EXPECT_STREQ(b->m_releaser, up ? "MUX::Base::SendUp" : "MUX::Base::SendDown");
            }
            // False means the buffer is still the caller's: it must not be released yet, and the
            // test has to do it or it would leak.
            if (!result) {
                EXPECT_EQ(b->m_free, 0);
                MssgBuf::Release(b, "mux-test");
            }
            const ParamSet& s = mux.Stats();
            EXPECT_EQ(s.GetInt(Base::kMatched), c.matched);
            // Expected to stay 0 when nothing matched, as a latest-key counter is written only
            // together with its count.
            EXPECT_EQ(s.GetInt(Base::kLatestKeyMatched), c.matched ? 0x0806 : 0);
            EXPECT_EQ(s.GetInt(Base::kFailedMatch), c.failed);
            EXPECT_EQ(s.GetInt(Base::kLatestKeyFailedMatch), c.failed ? 0x0806 : 0);
            EXPECT_EQ(s.GetInt(up ? Base::kNumTryDefaultUp : Base::kNumTryDefaultDown),
                      c.tried_default);
            // The default of the other direction must not be tried; a mixed-up pair of counters
            // would show here.
            EXPECT_EQ(s.GetInt(up ? Base::kNumTryDefaultDown : Base::kNumTryDefaultUp), 0);
            EXPECT_EQ(s.GetInt(up ? Base::kFailToPushUp : Base::kFailToPushDown), c.fail_push);
            EXPECT_EQ(s.GetInt(up ? Base::kLatestKeyFailToPushUp : Base::kLatestKeyFailToPushDown),
                      c.fail_push ? 0x0806 : 0);
            EXPECT_EQ(s.GetInt(Base::kNumDropped), c.dropped);
            EXPECT_EQ(s.GetInt(Base::kLatestKeyDropped), c.dropped ? 0x0806 : 0);
        }
    }
}

// Asking and pulling follow the order of a send: the layer under the key first, then the default.
// With neither there the answers are false and null, and the failure is counted with its key.
TEST(MuxBase, CanPushAndPullAskTheKeyedLayerThenTheDefault) {
    Base mux("MUX-TEST");
    Recorder keyed("keyed", false), fallback("default", true);
    MssgBuf* b = Make();
    EXPECT_FALSE(mux.CanPushDownByKey(5, b));
    EXPECT_EQ(mux.PullDownByKey(5, nullptr), nullptr);
    EXPECT_EQ(mux.Stats().GetInt(Base::kFailCanPushDown), 1);
    EXPECT_EQ(mux.Stats().GetInt(Base::kLatestKeyFailCanPushDown), 5);
    EXPECT_EQ(mux.Stats().GetInt(Base::kFailToPullDown), 1);
    EXPECT_EQ(mux.Stats().GetInt(Base::kLatestKeyFailToPullDown), 5);

    mux.Register(5, &keyed);
    mux.SetLower(&fallback);
    // The keyed layer says no, so the default is asked as well and its yes is the result. Both
    // were asked once.
    EXPECT_TRUE(mux.CanPushDownByKey(5, b));
    EXPECT_EQ(keyed.m_can, 1);
    EXPECT_EQ(fallback.m_can, 1);
    MssgBuf* pulled = Make();
    // The keyed layer has nothing to give at this point, so the pull goes on to the default and
    // returns its buffer.
    fallback.m_pull_next = pulled;
    EXPECT_EQ(mux.PullDownByKey(5, nullptr), pulled);
    EXPECT_EQ(keyed.m_pulls, 1);
    // One try for the CanPushDownByKey above and one for the pull: both share this counter.
    EXPECT_EQ(mux.Stats().GetInt(Base::kNumTryDefaultDown), 2);
    // b was only asked about, not handed over, so it is still ours to give out. Now the keyed
    // layer yields a buffer and the default must not be asked, which is why its pull count stays
    // at 1.
    keyed.m_pull_next = b;
    EXPECT_EQ(mux.PullDownByKey(5, nullptr), b);
    EXPECT_EQ(fallback.m_pulls, 1);
    // Counters are never set by lookups without counting.
    EXPECT_EQ(mux.Stats().GetInt(Base::kMatched), 0);
    // Both came back through a pull, so the test is their holder.
    MssgBuf::Release(b, "mux-test");
    MssgBuf::Release(pulled, "mux-test");
}

// A missing and an unknown subcommand both give the usage line; stats and params go on to the
// parameter sets.
TEST(MuxBase, ConsoleServesStatsParamsAndDump) {
    Base mux("MUX-TEST");
    EXPECT_EQ(Cmd(mux, {}), "Usage: stats|params|dump\n");
    EXPECT_EQ(Cmd(mux, {"show"}), "Usage: stats|params|dump\n");
    EXPECT_EQ(Cmd(mux, {"params"}), "use_default = 1\n");
    EXPECT_EQ(Cmd(mux, {"params", "set", "use_default", "0"}), "use_default = 0\n");
    EXPECT_EQ(mux.Params().GetInt(Base::kUseDefault), 0);
    MssgBuf* b = Make();
    // No layer is registered and no default set, so the MUX releases b itself and answers true.
    // That leaves one failed match and one drop with key 0x1234, which is 4660 in the listing
    // below.
    EXPECT_TRUE(mux.SendUp(0x1234, b));
    EXPECT_EQ(Cmd(mux, {"stats", "show"}),
              "matched = 0\n"
              "latest_key_matched = 0\n"
              "failed_match = 1\n"
              "latest_key_failed_match = 4660\n"
              "num_try_default_up = 0\n"
              "latest_key_try_default_up = 0\n"
              "num_try_default_down = 0\n"
              "latest_key_try_default_down = 0\n"
              "num_dropped = 1\n"
              "latest_key_dropped = 4660\n"
              "fail_to_push_up = 0\n"
              "latest_key_fail_to_push_up = 0\n"
              "fail_to_push_down = 0\n"
              "latest_key_fail_to_push_down = 0\n"
              "fail_can_push_down = 0\n"
              "latest_key_fail_can_push_down = 0\n"
              "fail_to_pull_down = 0\n"
              "latest_key_fail_to_pull_down = 0\n"
              "latest_error = \"NoError\"\n");
    EXPECT_EQ(Cmd(mux, {"stats", "show", "num_dropped"}), "num_dropped = 1\n");
    Cmd(mux, {"stats", "reset"});
    EXPECT_EQ(mux.Stats().GetInt(Base::kNumDropped), 0);
    // The stack console reaches the same handler.
    RecordingWritable out;
    const char* words[] = {"dump"};
    mux.Console(&out, 1, words);
    EXPECT_EQ(out.Take(), "Default up [0x0], default down [0x0]\n");
}

// VLAN word 0x0001, EtherType 0x0800, then a 20-byte IPv4 header with a valid
// checksum (protocol as given) and the payload.
std::vector<uint8_t> Packet(uint8_t protocol, const std::vector<uint8_t>& payload,
                            uint16_t fragment = 0) {
    // Covers the IP header and payload but not the four bytes in front: with 8 payload bytes it is
    // 28, while the buffer holds 32. The header thus starts at index 4 and the payload at index
    // 24, which the offsets in the tests below rely on.
    const uint16_t total = static_cast<uint16_t>(20 + payload.size());
    std::vector<uint8_t> p = {0x00,
                              0x01,
                              0x08,
                              0x00,
                              0x45,
                              0x00,
                              static_cast<uint8_t>(total >> 8),
                              static_cast<uint8_t>(total),
                              0x12,
                              0x34,
                              static_cast<uint8_t>(fragment >> 8),
                              static_cast<uint8_t>(fragment),
                              0x40,
                              protocol,
                              0x00,
                              0x00,
                              192,
                              168,
                              1,
                              1,
                              192,
                              168,
                              1,
                              2};
    p.insert(p.end(), payload.begin(), payload.end());
    // Comes after the length, fragment and protocol fields are in place, because the checksum
    // covers them.
    Ipv4SetHeaderChecksum(p.data() + 4);
    return p;
}

TEST(MuxIp, PushesDownByProtocolOnlyWhenTheHeaderChecksumVerifies) {
    Morvane::MUX::IP::Down mux;
    Recorder udp("udp");
    mux.Register(17, &udp);

    std::vector<uint8_t> good = Packet(17, {1, 2, 3, 4, 5, 6, 7, 8});
    // 45 00 00 1c 12 34 00 00 40 11 .. .. c0 a8 01 01 c0 a8 01 02 sums to 0x1ab6
    // (RFC 1071), so its checksum is 0xe549.
    EXPECT_EQ(good[14], 0xE5);
    // Together with the byte before it, the header checksum field: index 4 where the header
    // starts, plus 10.
    EXPECT_EQ(good[15], 0x49);
    MssgBuf* b = Make(good);
    EXPECT_TRUE(mux.PushDown(b));
    EXPECT_EQ(udp.m_downs, 1);

    std::vector<uint8_t> bad = good;
    bad[15] ^= 1;
    // 23 bytes leave 19 behind the four-byte prefix, one short of the smallest IPv4 header.
    std::vector<uint8_t> short_header(good.begin(), good.begin() + 23);
    std::vector<uint8_t> long_ihl = good;
    long_ihl[4] = 0x4F;  // 60-byte header in a 32-byte buffer
    for (const auto& bytes : {bad, short_header, long_ihl}) {
        MssgBuf* refused = Make(bytes);
        EXPECT_FALSE(mux.PushDown(refused));
        // A packet that fails a check is refused rather than dropped, so it must come back
        // unreleased.
        EXPECT_EQ(refused->m_free, 0);
        MssgBuf::Release(refused, "mux-test");
    }
    EXPECT_EQ(udp.m_downs, 1);
}

TEST(MuxIp, TrimsEthernetPaddingOnTheWayUp) {
    Morvane::MUX::IP::Down mux;
    Recorder router("router");
    // A 28-byte IP packet in a 50-byte buffer: VLAN word, EtherType and a
    // minimum Ethernet payload.
    std::vector<uint8_t> padded = Packet(1, std::vector<uint8_t>(8, 0xAA));
    padded.resize(50, 0);
    MssgBuf* b = Make(padded);
    // Refused for want of an upper layer, yet already trimmed: the length is 32, the four prefix
    // bytes plus the 28 of the IP packet. The shortened length stays with the caller's buffer, and
    // pushing the same one again works.
    EXPECT_FALSE(mux.PushUp(b));  // no upper layer
    EXPECT_EQ(b->m_length, 32u);
    mux.SetUpper(&router);
    EXPECT_TRUE(mux.PushUp(b));
    EXPECT_EQ(router.m_last.size(), 32u);

    // Exact, announcing more than the buffer holds, and too short to hold the
    // total length: all go up as they are.
    std::vector<uint8_t> cut = Packet(1, std::vector<uint8_t>(40, 0xAA));
    // The header announces 60 bytes, so 64 with the prefix, but only 40 are left. Trimming may
    // shorten a buffer but not lengthen it, so it goes up unchanged. In the seven-byte case the
    // second byte of the total length, index 7, is missing.
    cut.resize(40);
    for (const auto& bytes : {Packet(1, std::vector<uint8_t>(8, 0xAA)), cut,
                              std::vector<uint8_t>{0, 1, 8, 0, 0x45, 0, 0}}) {
        EXPECT_TRUE(mux.PushUp(Make(bytes)));
        EXPECT_EQ(router.m_last, bytes);
    }
}

// The key is the big-endian word at bytes 2 and 3, behind the VLAN word, whose value plays no
// part. Three bytes hold half an EtherType, so that buffer is refused and the caller keeps it.
TEST(MuxMac, SendsUpByEtherType) {
    Morvane::MUX::MAC::Up mux;
    Recorder arp("arp"), ip("ip");
    mux.Register(0x0806, &arp);
    mux.Register(0x0800, &ip);
    EXPECT_TRUE(mux.PushUp(Make({0x00, 0x01, 0x08, 0x06, 0xAB})));
    EXPECT_TRUE(mux.PushUp(Make({0x00, 0x14, 0x08, 0x00})));
    EXPECT_EQ(arp.m_ups, 1);
    EXPECT_EQ(ip.m_ups, 1);
    MssgBuf* stub = Make({0x00, 0x01, 0x08});
    EXPECT_FALSE(mux.PushUp(stub));
    MssgBuf::Release(stub, "mux-test");
}

std::vector<uint8_t> Udp(uint16_t port, uint16_t fragment = 0) {
    // Ports 0x0400 -> port, length 12, checksum 0 (none), 4 payload bytes.
    return Packet(17,
                  {0x04, 0x00, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 0x00,
                   0x0C, 0x00, 0x00, 'd', 'a', 't', 'a'},
                  fragment);
}

// The UDP header starts at index 24, so the destination port is at 26 and the checksum at 30. A
// zero checksum means that none was sent, which is why the plain datagram passes.
TEST(MuxUdp, DemultiplexesByPortAndPassesFragmentsStraightDown) {
    Morvane::MUX::UDP::Down mux;
    Recorder dns("dns"), lower("lower");
    mux.Register(53, &dns);
    mux.SetLower(&lower);

    EXPECT_TRUE(mux.PushDown(Make(Udp(53))));
    EXPECT_EQ(dns.m_downs, 1);

    // More fragments, and a non-zero offset: no checksum test, no lookup.
    for (uint16_t fragment : {0x2000, 0x0001}) {
        std::vector<uint8_t> bytes = Udp(53, fragment);
        bytes[30] = 0xFF;  // a checksum that would not verify
        EXPECT_TRUE(mux.PushDown(Make(bytes)));
    }
    EXPECT_EQ(lower.m_downs, 2);
    EXPECT_EQ(dns.m_downs, 1);
    // Only the first datagram was looked up; the fragments went to the lower layer without
    // touching the counter.
    EXPECT_EQ(mux.Stats().GetInt(Base::kMatched), 1);

    std::vector<uint8_t> bad = Udp(53);
    bad[30] = 0x12;  // non-zero checksum that does not verify
    std::vector<uint8_t> cut = Udp(53);
    // 34 bytes are left, while the prefix and the announced 32 need 36.
    cut.resize(cut.size() - 2);  // the total length passes the buffer
    std::vector<uint8_t> stub = Udp(53);
    stub.resize(20);  // not even a whole IP header
    for (const auto& bytes : {bad, cut, stub}) {
        MssgBuf* refused = Make(bytes);
        EXPECT_FALSE(mux.PushDown(refused));
        MssgBuf::Release(refused, "mux-test");
    }
    EXPECT_EQ(dns.m_downs, 1);
}

// The segment goes from port 0x9C40 (40000) to 0x0017 (23), and the destination port is the key.
TEST(MuxTcp, DemultiplexesByPortWhenTheChecksumVerifies) {
    Morvane::MUX::TCP::Down mux;
    Recorder telnet("telnet");
    mux.Register(23, &telnet);
    std::vector<uint8_t> segment = Packet(
        6, {0x9C, 0x40, 0x00, 0x17, 0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x02, 0x20, 0x00, 0, 0, 0, 0});
    // The copies below are made after this, so each differs from a valid segment in one respect
    // only.
    TcpSetChecksum(segment.data() + 4);
    std::vector<uint8_t> bad = segment;
    // 24 is where the TCP header starts and 16 the offset of its checksum field.
    bad[24 + 16] ^= 0x01;
    std::vector<uint8_t> cut = segment;
    // 43 bytes, one fewer than the prefix and the announced 40 need.
    cut.resize(cut.size() - 1);
    EXPECT_TRUE(mux.PushDown(Make(segment)));
    EXPECT_EQ(telnet.m_downs, 1);
    for (const auto& bytes : {bad, cut}) {
        MssgBuf* refused = Make(bytes);
        EXPECT_FALSE(mux.PushDown(refused));
        MssgBuf::Release(refused, "mux-test");
    }
    EXPECT_EQ(telnet.m_downs, 1);
}

TEST(MuxDistributor, NeverUsesItsDefaultsAndKeysPullsByContextBytes) {
    Morvane::MUX::Distributor::Down down;
    Morvane::MUX::Distributor::Up up;
    Recorder core("core"), fallback("fallback");
    // The defaults are set although these kinds must not use them; the zero counts on fallback
    // further down prove that they are ignored.
    down.SetLower(&fallback);
    up.SetUpper(&fallback);
    up.SetLower(&fallback);
    down.Register(3, &core);
    EXPECT_EQ(down.Params().GetInt(Base::kUseDefault), 0);

    for (Base* mux : {static_cast<Base*>(&down), static_cast<Base*>(&up)}) {
        MssgBuf* b = Make();
        // The key travels in the buffer itself. Nothing is registered under 9, so both kinds drop
        // the buffer, answer true and leave 9 as the latest dropped key.
        b->m_mux_key = 9;
        EXPECT_TRUE(mux == &down ? down.PushDown(b) : up.PushUp(b));
        EXPECT_EQ(b->m_free, 1);
        EXPECT_EQ(mux->Stats().GetInt(Base::kNumDropped), 1);
        EXPECT_EQ(mux->Stats().GetInt(Base::kLatestKeyDropped), 9);
    }
    EXPECT_EQ(fallback.m_ups + fallback.m_downs, 0);

    MssgBuf* b = Make();
    b->m_mux_key = 3;
    EXPECT_TRUE(down.CanPushDown(b));
    EXPECT_EQ(core.m_can, 1);
    EXPECT_TRUE(down.PushDown(b));
    EXPECT_EQ(core.m_downs, 1);

    up.Register(0x0102, &core);
    // Bytes 3 and 4, read big-endian, give 0x0102, the key core is registered under. Core is asked
    // but has nothing to give, hence the null.
    const uint8_t context[5] = {0, 0, 0, 0x01, 0x02};
    EXPECT_EQ(up.PullDown(const_cast<uint8_t*>(context)), nullptr);
    EXPECT_EQ(core.m_pulls, 1);
    EXPECT_EQ(up.PullDown(nullptr), nullptr);
    EXPECT_EQ(up.Stats().GetInt(Base::kLatestKeyFailToPullDown), 0);
    EXPECT_EQ(fallback.m_pulls, 0);
}

TEST(MuxL2Switch, SendsDownByEgressSide) {
    Morvane::MUX::L2SWITCH::Down mux;
    Recorder oam("oam"), shim("shim");
    mux.Register(1, &oam);
    mux.Register(2, &shim);
    // 0x10002 is cut to key 2, so shim receives two of the three buffers.
    for (uint32_t side : {1u, 2u, 0x10002u}) {
        MssgBuf* b = Make();
        b->m_l2_mark = side;
        EXPECT_TRUE(mux.PushDown(b));
    }
    EXPECT_EQ(oam.m_downs, 1);
    EXPECT_EQ(shim.m_downs, 2);
}

const std::vector<uint8_t> kMacs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Places the given bytes at index 12, behind the two MAC addresses, where the EtherType or the
// first VLAN tag belongs.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> f = kMacs;
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
}

// With a handler set, the tags and the set of layer-3 VLANs decide between key 1, the bridge, and
// key 2, the MAC layer. The qinq handler expects an outer tag of type 0x9100 with VLAN 100 and an
// inner one of type 0x8100.
TEST(MuxPwEth, ClassifiesBySdtAndTheLayer3VlanSet) {
    Morvane::MUX::PWETH::Up mux;
    Recorder bridge("bridge"), mac("mac");
    mux.Register(1, &bridge);
    mux.Register(2, &mac);
    Morvane::L2_SDT_Handler sdt;
    Morvane::L2_SDT_Handler qinq;
    qinq.m_mode = Morvane::kSdtQinq;
    qinq.m_ethertype = 0x9100;
    qinq.m_ethertype2 = 0x8100;
    qinq.m_l3_outer = 100;

    Morvane::Config::VLANList vlans;
    ASSERT_TRUE(vlans.Add(20));
    mux.AddL3Vlans(vlans);
    // Emptying the list between the two calls shows that the MUX keeps the ids it was given: 20
    // must survive the second call.
    vlans.Reset();
    ASSERT_TRUE(vlans.Add(30));
    mux.AddL3Vlans(vlans);
    EXPECT_TRUE(mux.IsL3Vlan(1));
    EXPECT_TRUE(mux.IsL3Vlan(20));
    EXPECT_TRUE(mux.IsL3Vlan(30));
    // VLANs 1, 20 and 30; 1 is in the set although the test does not add it.
    EXPECT_EQ(mux.L3VlanCount(), 3u);

    RecordingWritable trace;
    mux.Trace().AddMember(0, &trace);

    // Without a handler every frame is layer-3 traffic.
    MssgBuf* b = Make(Frame({0x81, 0x00, 0x00, 0x07, 0x08, 0x00}));
    // VLAN 7 is not a layer-3 VLAN, and the same frame goes to the bridge once a handler is set.
    EXPECT_TRUE(mux.PushUp(b));
    EXPECT_EQ(mac.m_ups, 1);

    mux.SetSDTHandler(&sdt);
    // The VLAN id is the low 12 bits of the tag word: 0xA014 carries priority bits but still means
    // VLAN 20. In the qinq row the outer word 0x0064 is 100 and the inner 0x0014 is 20, so the
    // frame is layer-3 traffic and arrives four bytes shorter, with the inner tag first.
    struct Case {
        const char* what;
        Morvane::L2_SDT_Handler* handler;
        std::vector<uint8_t> bytes;
        int to_bridge, to_mac;
        std::vector<uint8_t> delivered;
        std::string trace;
    } cases[] = {
        {"tagged, customer VLAN", &sdt, Frame({0x81, 0x00, 0x00, 0x07, 0x08, 0x00}), 1, 0,
         Frame({0x81, 0x00, 0x00, 0x07, 0x08, 0x00}), ""},
        {"tagged, layer-3 VLAN", &sdt, Frame({0x81, 0x00, 0xA0, 0x14, 0x08, 0x00}), 0, 1,
         Frame({0x81, 0x00, 0xA0, 0x14, 0x08, 0x00}), ""},
        {"untagged IP", &sdt, Frame({0x08, 0x00, 0x45}), 0, 1, Frame({0x08, 0x00, 0x45}),
         "Invalid SDT for the packet with ethertype = 800\n"
         "Ethertype is ARP/IP, so Marking as L3 packet\n"},
        {"untagged ARP", &sdt, Frame({0x08, 0x06}), 0, 1, Frame({0x08, 0x06}),
         "Invalid SDT for the packet with ethertype = 806\n"
         "Ethertype is ARP/IP, so Marking as L3 packet\n"},
        {"qinq, layer-3 inner VLAN: the outer tag goes", &qinq,
         Frame({0x91, 0x00, 0x00, 0x64, 0x81, 0x00, 0x00, 0x14, 0x08, 0x00}), 0, 1,
         Frame({0x81, 0x00, 0x00, 0x14, 0x08, 0x00}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mux.SetSDTHandler(c.handler);
        // The recorders live through all rows, so differences are compared, not totals.
        const int bridge_before = bridge.m_ups, mac_before = mac.m_ups;
        MssgBuf* frame = Make(c.bytes);
        EXPECT_TRUE(mux.PushUp(frame));
        EXPECT_EQ(bridge.m_ups - bridge_before, c.to_bridge);
        EXPECT_EQ(mac.m_ups - mac_before, c.to_mac);
        EXPECT_EQ(c.to_bridge ? bridge.m_last : mac.m_last, c.delivered);
        // Taken in every round, so each row sees its own lines only; an empty string asserts that
        // nothing was traced.
        EXPECT_EQ(trace.Take(), c.trace);
    }
    EXPECT_EQ(mux.PwStats().GetInt(Morvane::MUX::PWETH::Up::kFramesMuxEth), 1);

    // Unknown EtherType: key 0 has no layer and there is no default.
    mux.SetSDTHandler(&sdt);
    MssgBuf* unknown = Make(Frame({0x88, 0xCC}));
    // True because the MUX released the frame for lack of a target, not because a layer took it.
    EXPECT_TRUE(mux.PushUp(unknown));
    EXPECT_EQ(unknown->m_free, 1);
    EXPECT_EQ(unknown->m_ingress_kind, 2u);
    EXPECT_EQ(trace.Take(),
              "Invalid SDT for the packet with ethertype = 88cc\n"
              "Unknown Ethertype, so marking as Invalid SDT\n");
    EXPECT_EQ(mux.PwStats().GetInt(Morvane::MUX::PWETH::Up::kFramesMuxInvalid), 1);

    // Layer-3 traffic for another MAC address is refused, the caller keeps it.
    MssgBuf* foreign = Make(Frame({0x08, 0x00}));
    // This flag marks a frame whose destination is not the port's own address. The frame is
    // otherwise plain IP, which a buffer without the flag would deliver to mac.
    foreign->m_flags |= 0x1000;
    EXPECT_FALSE(mux.PushUp(foreign));
    EXPECT_EQ(foreign->m_free, 0);
    MssgBuf::Release(foreign, "mux-test");
    EXPECT_EQ(mux.PwStats().GetInt(Morvane::MUX::PWETH::Up::kFramesMuxDestMacNotMatchHwAddr), 1);
    // One frame before the handler was set plus four rows of the table: the layer-3 VLAN, IP, ARP
    // and qinq. The foreign frame has a counter of its own and is not added here.
    EXPECT_EQ(mux.PwStats().GetInt(Morvane::MUX::PWETH::Up::kFramesMuxIp), 5);
    // trace is destroyed before mux, as it was declared later, so it has to leave the member set
    // first.
    mux.Trace().RemoveMember(&trace);
}

// Both buffers are empty, so it is the flag alone that decides: 0x800 gives key 1, a buffer
// without it key 2.
TEST(MuxPwSat, KeysLayer2FramesAndIp) {
    Morvane::MUX::PWSAT::Up mux;
    Recorder spwp("spwp"), vlan("vlan");
    mux.Register(1, &spwp);
    mux.Register(2, &vlan);
    MssgBuf* frame = Make();
    frame->m_flags = 0x800;
    EXPECT_TRUE(mux.PushUp(frame));
    EXPECT_TRUE(mux.PushUp(Make()));
    EXPECT_EQ(spwp.m_ups, 1);
    EXPECT_EQ(vlan.m_ups, 1);
    EXPECT_EQ(mux.PwStats().GetInt(Morvane::MUX::PWSAT::Up::kFramesMuxEth), 1);
    EXPECT_EQ(mux.PwStats().GetInt(Morvane::MUX::PWSAT::Up::kFramesMuxIp), 1);
    EXPECT_EQ(mux.PwStats().GetInt(Morvane::MUX::PWSAT::Up::kFramesMuxInvalid), 0);
}

using PmDown = Morvane::MUX::PM::Down;

TEST(MuxPm, PushesAndPullsWithTheMeshHook) {
    PmDown mux;
    Recorder upper("upper"), link("link"), peer("peer", false);
    mux.Register(0, &link);
    mux.Register(7, &peer);

    MssgBuf* kept = Make({1});
    EXPECT_FALSE(mux.PushUp(kept));  // no upper: refused, the caller keeps it
    MssgBuf::Release(kept, "mux-test");
    mux.SetUpper(&upper);
    EXPECT_TRUE(mux.PushUp(Make({1})));
    EXPECT_EQ(mux.OwnStats().GetInt(PmDown::kRxPackets), 1);
    EXPECT_EQ(mux.OwnStats().GetInt(PmDown::kRxDropped), 1);

    // Without a mesh ARP table every packet takes key 0.
    MssgBuf* ip = Make({1});
    ip->m_flags = 1;
    EXPECT_TRUE(mux.PushDown(ip));
    EXPECT_EQ(link.m_downs, 1);
    uint16_t asked_vlan = 0;
    uint32_t asked_address = 0;
    // The hook records its arguments, to show that the VLAN id and the destination come from
    // m_vlan_id and m_meta_c of the buffer. Its answer 7 becomes the key, where the refusing peer
    // sits.
    mux.SetMeshArpLookup([&](uint16_t vlan, uint32_t address) -> uint16_t {
        asked_vlan = vlan;
        asked_address = address;
        return 7;
    });
    ip = Make({1});
    ip->m_flags = 1;
    ip->m_vlan_id = 20;
    ip->m_meta_c = 0x0A000001;
    EXPECT_FALSE(mux.PushDown(ip));  // the peer's layer refuses
    MssgBuf::Release(ip, "mux-test");
    EXPECT_EQ(asked_vlan, 20);
    EXPECT_EQ(asked_address, 0x0A000001u);
    // Both pushes were attempts, but only the one that link took is a sent packet.
    EXPECT_EQ(mux.OwnStats().GetInt(PmDown::kTxAttempts), 2);
    EXPECT_EQ(mux.OwnStats().GetInt(PmDown::kTxPackets), 1);

    // A pulled mesh packet refused by its peer's layer is dropped.
    MssgBuf* pulled = Make({2});
    pulled->m_flags = 1;
    pulled->m_sat_mac_id = 7;
    upper.m_pull_next = pulled;
    // The packet has left the upper layer and its peer's layer will not have it, so the MUX must
    // release it itself: the puller sees null and could not.
    EXPECT_EQ(mux.PullDown(nullptr), nullptr);
    EXPECT_EQ(pulled->m_free, 1);
    EXPECT_STREQ(pulled->m_releaser, "MUX-PM");
    EXPECT_EQ(mux.OwnStats().GetInt(PmDown::kTxDropped), 1);

    // One taken by it stays there: the puller gets null, not a second holder.
    peer.m_takes = true;
    pulled = Make({3});
    pulled->m_flags = 1;
    // Cut to key 7, like the plain id before.
    pulled->m_sat_mac_id = 0x10007;
    upper.m_pull_next = pulled;
    EXPECT_EQ(mux.PullDown(nullptr), nullptr);
    // The refused push, the refused pull and this one.
    EXPECT_EQ(peer.m_downs, 3);
    EXPECT_EQ(peer.m_last, std::vector<uint8_t>{3});

    // Anything else goes to the puller.
    pulled = Make({4});
    upper.m_pull_next = pulled;
    EXPECT_EQ(mux.PullDown(nullptr), pulled);
    MssgBuf::Release(pulled, "mux-test");
    EXPECT_EQ(mux.PullDown(nullptr), nullptr);  // nothing to pull
    // Two pushes and four pulls, the empty one included. The three sent packets are the push link
    // took, the pull the peer took and the one handed to the puller.
    EXPECT_EQ(mux.OwnStats().GetInt(PmDown::kTxAttempts), 6);
    EXPECT_EQ(mux.OwnStats().GetInt(PmDown::kTxPackets), 3);

    mux.OwnParams().SetInt(PmDown::kMaxPulldownAttempts, 0);
    upper.m_pull_next = nullptr;
    EXPECT_EQ(mux.PullDown(nullptr), nullptr);
    // One question for each of the four earlier pulls. With the limit at 0 the fifth did not ask
    // the upper layer at all.
    EXPECT_EQ(upper.m_pulls, 4);

    Morvane::Testing::TraceCapture capture;
    PmDown lone;
    EXPECT_EQ(lone.PullDown(nullptr), nullptr);
    EXPECT_EQ(capture.texts(),
              std::vector<std::string>{"PMux layer has no upper layer attached!\n"});
}

std::string Pm(PmDown& mux, std::vector<const char*> words) {
    RecordingWritable out;
    Morvane::MUX::PM::PmConsoleCommand(&mux, &out, static_cast<int>(words.size()), words.data());
    return out.Take();
}

TEST(MuxPm, ReloadsFromPadAndAnswersItsConsole) {
    PmDown mux;
    Options options;
    ASSERT_TRUE(options.Parse("[PAD]\nmax_pulldown_attempts = 3\n", false));
    EXPECT_TRUE(mux.Reload(&options));
    EXPECT_EQ(mux.OwnParams().GetInt(PmDown::kMaxPulldownAttempts), 3);
    Options empty;
    // Options without the entry bring back the default of 14 instead of keeping the 3 from the
    // reload before.
    EXPECT_TRUE(mux.Reload(&empty));
    EXPECT_EQ(mux.OwnParams().GetInt(PmDown::kMaxPulldownAttempts), 14);

    EXPECT_EQ(Pm(mux, {"pm"}), "params | stats");
    EXPECT_EQ(Pm(mux, {"pm", "dump"}), "params | stats");
    EXPECT_EQ(Pm(mux, {"pm", "params"}), "max_pulldown_attempts = 14\n");
    EXPECT_EQ(Pm(mux, {"pm", "stats"}),
              "rx_packets = 0\nrx_dropped = 0\ntx_attempts = 0\ntx_packets = 0\ntx_dropped = 0\n");
    EXPECT_EQ(Pm(mux, {"pm", "stats", "show", "tx_dropped"}), "tx_dropped = 0\n");
}

using SatmacUp = Morvane::MUX::SATMAC::Up;

// Reading the first row: 0x0123 has bit 15 clear and equals the own id, and 0x8045 has it set, so
// the source is 0x45. That id must arrive in m_sat_mac_id. The second row starts with 0x8123,
// whose bit 15 is set, and goes to key 0.
TEST(MuxSatmac, TakesMeshFramesForItsOwnIdOnly) {
    SatmacUp mux;
    mux.SetOwnId(0x0123);
    Recorder link("link"), mesh("mesh");
    mux.Register(0, &link);
    mux.Register(1, &mesh);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool taken;
        int to_link, to_mesh;
        uint32_t peer;
    } cases[] = {
        {"mesh frame from 0x45", {0x01, 0x23, 0x80, 0x45, 0xEE}, true, 0, 1, 0x45},
        {"not a mesh frame", {0x81, 0x23, 0x00, 0x00}, true, 1, 0, 0},
        {"another remote's", {0x01, 0x24, 0x80, 0x45}, false, 0, 0, 0},
        {"source 0", {0x01, 0x23, 0x80, 0x00}, false, 0, 0, 0},
        {"three bytes", {0x01, 0x23, 0x80}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int link_before = link.m_ups, mesh_before = mesh.m_ups;
        MssgBuf* b = Make(c.bytes);
        EXPECT_EQ(mux.PushUp(b), c.taken);
        if (!c.taken) MssgBuf::Release(b, "mux-test");
        EXPECT_EQ(link.m_ups - link_before, c.to_link);
        EXPECT_EQ(mesh.m_ups - mesh_before, c.to_mesh);
        if (c.to_mesh) {
            EXPECT_EQ(mesh.m_last_peer, c.peer);
            EXPECT_EQ(mesh.m_last, c.bytes);  // the header stays
        }
    }
    const ParamSet& s = mux.OwnStats();
    // Mesh and other frames are counted apart, so one of each gives 1 and 1. The three drops are
    // the foreign id, source 0 and the short frame.
    EXPECT_EQ(s.GetInt(SatmacUp::kRxPackets), 1);
    EXPECT_EQ(s.GetInt(SatmacUp::kRxPacketsMesh), 1);
    EXPECT_EQ(s.GetInt(SatmacUp::kRxDropped), 3);
    mesh.m_takes = false;
    MssgBuf* b = Make({0x01, 0x23, 0x80, 0x45});
    EXPECT_FALSE(mux.PushUp(b));
    MssgBuf::Release(b, "mux-test");
    // A mesh frame its layer refuses has its own drop counter, apart from the frames refused
    // before they reach a layer.
    EXPECT_EQ(s.GetInt(SatmacUp::kRxDroppedMesh), 1);
}

TEST(MuxSatmac, WritesTheMeshHeaderDownAndOnMeshPulls) {
    SatmacUp mux;
    mux.SetOwnId(0x0123);
    Recorder lower("lower"), link("link"), mesh("mesh");
    mux.SetLower(&lower);

    // No peer id is set, so there is no destination to write and the push is refused. It counts as
    // a drop but not as an attempt.
    MssgBuf* none = Make({0, 0, 0, 0, 9});
    EXPECT_FALSE(mux.PushDown(none));
    MssgBuf::Release(none, "mux-test");
    MssgBuf* b = Make({0, 0, 0, 0, 9});
    // Cut to 0x0045, the first header word; the second is the own id 0x0123 with bit 15 set,
    // 0x8123. The header overwrites the first four bytes, so the sender must leave room for it:
    // the 9 behind them is untouched.
    b->m_sat_mac_id = 0x10045;
    EXPECT_TRUE(mux.PushDown(b));
    EXPECT_EQ(lower.m_last, (std::vector<uint8_t>{0x00, 0x45, 0x81, 0x23, 9}));
    EXPECT_EQ(mux.OwnStats().GetInt(SatmacUp::kTxDropped), 1);
    EXPECT_EQ(mux.OwnStats().GetInt(SatmacUp::kTxAttempts), 1);
    EXPECT_EQ(mux.OwnStats().GetInt(SatmacUp::kTxPackets), 1);

    // With byte 2 set to 1 this context asks for a mesh packet, which comes from key 1; a null
    // context asks for a plain one from key 0.
    uint8_t mesh_context[4] = {0, 0, 1, 0};
    {
        Morvane::Testing::TraceCapture capture;
        EXPECT_EQ(mux.PullDown(mesh_context), nullptr);
        EXPECT_EQ(capture.lines(), (std::vector<Morvane::Testing::TraceLine>{
                                       {3, "SATMAC layer has no upper layer attached!\n"}}));
    }
    mux.Register(0, &link);
    mux.Register(1, &mesh);
    MssgBuf* pulled = Make({0, 0, 0, 0, 7});
    // The largest id that leaves bit 15 clear, so it fits the destination word unchanged as 7F FF.
    pulled->m_sat_mac_id = 0x7FFF;
    mesh.m_pull_next = pulled;
    EXPECT_EQ(mux.PullDown(mesh_context), pulled);
    EXPECT_EQ(std::vector<uint8_t>(pulled->Data(), pulled->Data() + 5),
              (std::vector<uint8_t>{0x7F, 0xFF, 0x81, 0x23, 7}));
    MssgBuf::Release(pulled, "mux-test");

    // Pulled without a peer id, so it cannot be addressed. It has already left its layer, so the
    // MUX releases it and the puller gets null.
    MssgBuf* orphan = Make({0, 0, 0, 0});
    mesh.m_pull_next = orphan;
    EXPECT_EQ(mux.PullDown(mesh_context), nullptr);
    EXPECT_EQ(orphan->m_free, 1);
    EXPECT_STREQ(orphan->m_releaser, "MUX-SATMAC");

    // A plain pull goes to key 0 and leaves the data alone.
    MssgBuf* plain = Make({0xAA, 0xBB, 0xCC, 0xDD});
    link.m_pull_next = plain;
    EXPECT_EQ(mux.PullDown(nullptr), plain);
    EXPECT_EQ(plain->Data()[0], 0xAA);
    MssgBuf::Release(plain, "mux-test");
    EXPECT_EQ(mux.OwnStats().GetInt(SatmacUp::kTxAttempts), 4);
    // The push to 0x45, the pull for 0x7FFF and the plain pull.
    EXPECT_EQ(mux.OwnStats().GetInt(SatmacUp::kTxPackets), 3);
    EXPECT_EQ(mux.OwnStats().GetInt(SatmacUp::kTxDropped), 2);
}

std::string Satmac(SatmacUp& mux, std::vector<const char*> words) {
    RecordingWritable out;
    Morvane::MUX::SATMAC::SatmacConsoleCommand(&mux, &out, static_cast<int>(words.size()),
                                               words.data());
    return out.Take();
}

// This kind has no params of its own: the word is refused at the top level and works behind mux,
// where the remaining words go to the base console. A bare mux leaves no words, which gives the
// base usage line.
TEST(MuxSatmac, ConsoleServesItsStatsAndTheMux) {
    SatmacUp mux;
    EXPECT_EQ(Satmac(mux, {"satmac"}), "satmac stats| mux\n");
    EXPECT_EQ(Satmac(mux, {"satmac", "params"}), "satmac stats| mux\n");
    EXPECT_EQ(Satmac(mux, {"satmac", "stats"}),
              "rx_packets = 0\nrx_packets_mesh = 0\nrx_dropped = 0\nrx_dropped_mesh = 0\n"
              "tx_attempts = 0\ntx_packets = 0\ntx_dropped = 0\n");
    EXPECT_EQ(Satmac(mux, {"satmac", "mux"}), "Usage: stats|params|dump\n");
    EXPECT_EQ(Satmac(mux, {"satmac", "mux", "dump"}), "Default up [0x0], default down [0x0]\n");
    EXPECT_EQ(Satmac(mux, {"satmac", "mux", "params"}), "use_default = 1\n");
}

}  // namespace
