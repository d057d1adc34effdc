// Packets chopped at one end and reassembled at the other, through the
// frames the choppers hand out, clean or with frames lost and swapped.
#include "qos/testing/segment_round_trip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "qos/distributor/buffer_words.h"

namespace {

using Morvane::QoS::Distributor::Assembler;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::Outstanding;
using Morvane::Testing::SegmentRoundTrip;

// Two destinations: one without an HDLC address, one with an address and
// whole Ethernet frames.
constexpr uint32_t kAddress = 0x21;
constexpr uint16_t kPlainKey = 0;
constexpr uint16_t kAddressKey = kAddress * 2 + 1;

struct Sender {
    explicit Sender(uint32_t seed) : rng(seed) {}

    uint32_t Length(uint32_t payload) {
        // Now and then a length at the edges of one or two segments.
        const uint32_t edge = payload - 5 + rng() % 6;
        switch (rng() % 8) {
            case 0:
                return edge;
            case 1:
                return 1 + rng() % 3;
            case 2:
                return 1700;
            default:
                return 1 + rng() % 1700;
        }
    }

    // A packet to one of the two destinations, remembered by its key.
    MssgBuf* Packet(uint32_t payload) {
        const bool addressed = rng() % 2 == 0;
        Bytes bytes(Length(payload));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        MssgBuf* packet = Morvane::Testing::BufferOf(bytes, 16);
        packet->m_service_level = 3;
        packet->m_priority = 5;
        packet->m_sat_mac_id = addressed ? kAddress : 0;
        packet->m_flags = addressed ? Morvane::QoS::kFlagWholeEthernet : 0;
        packet->m_vlan_word = addressed ? 0x200 : 0x100;
        sent[Morvane::QoS::DestinationKeyOf(packet)].push_back(bytes);
        return packet;
    }

    std::mt19937 rng;
    std::map<uint16_t, std::vector<Bytes>> sent;
};

// Delivered packets by sender key, their metadata checked.
std::map<uint16_t, std::vector<Bytes>> Delivered(SegmentRoundTrip& trip) {
    std::map<uint16_t, std::vector<Bytes>> delivered;
    for (const MssgBuf* packet : trip.m_upper.m_taken) {
        const uint16_t key = Morvane::QoS::DestinationKeyOf(packet);
        EXPECT_TRUE(key == kPlainKey || key == kAddressKey) << key;
        EXPECT_EQ(packet->m_service_level, 3u);
        EXPECT_EQ(packet->m_priority, 5u);
        EXPECT_EQ(packet->m_vlan_word, key == kAddressKey ? 0x200u : 0x100u);
        EXPECT_LE(packet->m_headroom + packet->m_length, MssgBuf::kDataSize);
        delivered[key].push_back(DataOf(packet));
    }
    trip.m_upper.Clear();
    return delivered;
}

TEST(SegmentRoundTrip, PacketsComeBackWholeAndInOrder) {
    for (uint32_t payload : {98u, 168u, 436u}) {
        SCOPED_TRACE(payload);
        const uint32_t before = Outstanding();
        {
            SegmentRoundTrip trip(payload);
            Sender sender(payload);
            std::vector<MssgBuf*> wire;
            for (int i = 0; i < 600; ++i) {
                MssgBuf* packet = sender.Packet(payload);
                ASSERT_TRUE(trip.Send(packet, wire));
                MssgBuf::Release(packet, "test");
                // Grants come now and then, to either destination.
                if (sender.rng() % 2 == 0) {
                    const uint16_t key = sender.rng() % 2 ? kPlainKey : kAddressKey;
                    if (MssgBuf* frame = trip.TakeFrame(key)) wire.push_back(frame);
                }
            }
            trip.Flush(wire);
            for (MssgBuf* frame : wire) {
                const uint32_t e = frame->m_sat_mac_id ? 2 : 0;
                EXPECT_LE(frame->m_length, payload - e);
                trip.Receive(frame);
            }
            EXPECT_EQ(Delivered(trip), sender.sent);
            for (auto& [key, assembler] : trip.m_assemblers) {
                ParamSet& stats = assembler->GetStats();
                for (int i = Assembler::kNumFailKeyMatch; i < Assembler::kStatCount; ++i)
                    EXPECT_EQ(stats.GetUInt(i), 0u) << stats.GetName(i);
            }
            for (int id = 1; id < 128; ++id) {
                EXPECT_EQ(trip.m_ids.Find(kPlainKey)->HolderOf(id), 0u);
                EXPECT_EQ(trip.m_ids.Find(kAddressKey)->HolderOf(id), 0u);
            }
        }
        EXPECT_EQ(Outstanding(), before);
    }
}

// A loss leaves the rest of its packet waiting under its packet id until the
// sender falls silent, and a packet id comes back after 127 others: so the
// traffic goes in rounds of fewer chopped packets than that per destination,
// each round followed by a silence.
TEST(SegmentRoundTrip, LostOrSwappedFramesNeverMakeAWrongPacket) {
    for (uint32_t payload : {98u, 168u, 436u}) {
        SCOPED_TRACE(payload);
        const uint32_t before = Outstanding();
        size_t delivered_count = 0;
        size_t lost_count = 0;
        {
            SegmentRoundTrip trip(payload);
            Sender sender(payload + 1);
            for (int round = 0; round < 6; ++round) {
                std::vector<MssgBuf*> wire;
                for (int i = 0; i < 200; ++i) {
                    MssgBuf* packet = sender.Packet(payload);
                    ASSERT_TRUE(trip.Send(packet, wire));
                    MssgBuf::Release(packet, "test");
                }
                trip.Flush(wire);
                for (size_t i = 0; i < wire.size(); ++i) {
                    const uint32_t roll = sender.rng() % 10;
                    if (roll == 0) {
                        MssgBuf::Release(wire[i], "lost");
                        wire[i] = nullptr;
                    } else if (roll == 1 && i + 1 < wire.size()) {
                        std::swap(wire[i], wire[i + 1]);
                    }
                }
                for (MssgBuf* frame : wire) {
                    if (frame) trip.Receive(frame);
                }
                trip.Silence();
                for (auto& [key, assembler] : trip.m_assemblers) {
                    for (int id = 1; id < 128; ++id) {
                        const auto* held = assembler->GetPacketAssembler(id);
                        EXPECT_TRUE(held == nullptr || held->IsEmpty());
                    }
                }
                // Every packet that came up is one that was sent, once.
                for (auto& [key, packets] : Delivered(trip)) {
                    std::vector<Bytes>& pool = sender.sent[key];
                    for (const Bytes& packet : packets) {
                        auto match = std::find(pool.begin(), pool.end(), packet);
                        ASSERT_NE(match, pool.end()) << "a packet nobody sent, key " << key;
                        pool.erase(match);
                        ++delivered_count;
                    }
                }
                for (auto& [key, pool] : sender.sent) {
                    lost_count += pool.size();
                    pool.clear();
                }
            }
        }
        // A tenth of the frames lost: the packets of one or two frames mostly
        // arrive, the long ones at the smallest payload mostly do not.
        EXPECT_GT(delivered_count, (delivered_count + lost_count) / 4);
        EXPECT_EQ(Outstanding(), before);
    }
}

}  // namespace
