/*
 * Checks the id rotation of one destination, the separation of records that share a hash bucket,
 * and the exact console texts. The expected ids follow from the order of earlier calls in the same
 * test, so moving or adding an Allocate or Free changes the numbers after it.
 */
#include "qos/distributor/packet_id_mgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"

namespace {

using Morvane::QoS::Distributor::DestPacketIdMgr;
using Morvane::QoS::Distributor::PacketIdMgr;
using Morvane::Testing::Format;
using Morvane::Testing::RecordingWritable;

// Has to cut addresses as the printing code does, or the expected texts would not match.
uint32_t Low32(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

TEST(DestPacketIdMgr, HandsOutIdsInRotation) {
    DestPacketIdMgr ids(9);
    ids.Init();
    EXPECT_EQ(ids.Allocate(0x51), 1);
    EXPECT_EQ(ids.Allocate(0x52), 2);
    EXPECT_EQ(ids.Allocate(0x53), 3);
    ids.Free(1);
    ids.Free(2);
    // A freed id comes back only after the others were tried.
    EXPECT_EQ(ids.Allocate(0x54), 4);
    EXPECT_EQ(ids.HolderOf(4), 0x54u);
    // Granting 127 sets m_next to 128 % 128 = 0, so the next search starts at slot 0.
    for (int id = 5; id <= 127; ++id) EXPECT_EQ(ids.Allocate(0x55), id);
    // After 127 the search wraps past 0 to the first free id.
    EXPECT_EQ(ids.Allocate(0x56), 1);
    EXPECT_EQ(ids.Allocate(0x57), 2);
    EXPECT_EQ(ids.HolderOf(0), 0u);
}

TEST(DestPacketIdMgr, ExhaustionAndFreesOutOfRange) {
    DestPacketIdMgr ids(9);
    ids.Init();
    for (int id = 1; id <= 127; ++id) ASSERT_EQ(ids.Allocate(7), id);
    ids.Free(5);
    ids.Free(6);
    // The search starts at 0 and passes the held ids 1 to 4 before it reaches 5.
    EXPECT_EQ(ids.Allocate(7), 5);
    EXPECT_EQ(ids.Allocate(7), 6);
    // Granting 6 left m_next at 7, and a search that finds nothing must not move it.
    const uint32_t next = ids.GetNext();
    EXPECT_EQ(ids.Allocate(7), -1);
    EXPECT_EQ(ids.GetNext(), next);

    // 0 and 128 are the nearest values outside the range Free accepts.
    for (int bad : {0, 128, -1, 1000}) ids.Free(bad);
    EXPECT_EQ(ids.Allocate(7), -1);
    for (int id = 1; id <= 127; ++id) EXPECT_EQ(ids.HolderOf(id), 7u) << id;

    ids.Reset();
    EXPECT_EQ(ids.GetNext(), 0u);
    EXPECT_EQ(ids.Allocate(8), 1);

    DestPacketIdMgr without_table(1);  // never Init: no table
    EXPECT_EQ(without_table.Allocate(1), -1);
    without_table.Free(1);
}

TEST(PacketIdMgr, KeysSharingABucketKeepTheirOwnRecords) {
    PacketIdMgr mgr;
    EXPECT_EQ(mgr.Find(5), nullptr);
    DestPacketIdMgr* five = mgr.FindOrAdd(5);
    DestPacketIdMgr* other = mgr.FindOrAdd(262);  // 262 % 257 == 5
    ASSERT_NE(five, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(five, other);
    EXPECT_EQ(mgr.FindOrAdd(5), five);
    EXPECT_EQ(mgr.Find(262), other);
    EXPECT_EQ(mgr.Count(), 2u);
    EXPECT_EQ(five->Allocate(1), 1);
    // Both records give out 1, since each destination has its own rotation.
    EXPECT_EQ(other->Allocate(2), 1);
    EXPECT_EQ(five->Allocate(1), 2);
}

TEST(PacketIdMgr, ConsoleTranscripts) {
    PacketIdMgr mgr;
    DestPacketIdMgr* two = mgr.FindOrAdd(2);
    DestPacketIdMgr* seven = mgr.FindOrAdd(7);
    // Lies above the range Status walks, yet "dest 300" still reaches it.
    DestPacketIdMgr* far = mgr.FindOrAdd(300);
    EXPECT_EQ(far->Allocate(0xABCD), 1);
    EXPECT_EQ(far->Allocate(0x1234), 2);
    far->Free(1);

    RecordingWritable out;
    // Clears the recorder first, so each transcript holds the output of one command.
    auto run = [&](std::vector<const char*> words) {
        out.Clear();
        mgr.Console(&out, static_cast<int>(words.size()), words.data());
        return out.m_text;
    };

    // Keys above 127 are left out of the status.
    EXPECT_EQ(run({"status"}), Format("Valid PacketIDMgr [Dest, Mgr]: [0x2, 0x%X] [0x7, 0x%X] ",
                                      Low32(two), Low32(seven)));
    // Ids 1 and 2 were granted and 1 was freed, so only 2 is listed while m_next stands at 3.
    EXPECT_EQ(run({"dest", "300"}),
              Format("\nPACKET_ID_MGR [0x%X]: Destination [0x12C], m_next [0x3]"
                     "\n0x2[PKT_ID]\t0x1234[REQUESTER]",
                     Low32(far)));
    EXPECT_EQ(run({"dest", "7"}),
              Format("\nPACKET_ID_MGR [0x%X]: Destination [0x7], m_next [0x0]", Low32(seven)));
    EXPECT_EQ(run({"dest", "300", "reset"}), "");
    EXPECT_EQ(far->HolderOf(2), 0u);
    EXPECT_EQ(far->GetNext(), 0u);
    EXPECT_EQ(run({"dest", "8"}), "Invalid destination\n");
    EXPECT_EQ(run({"dest", "8", "reset"}), "Invalid destination\n");

    const std::string usage = "Usage: status|dest #";
    EXPECT_EQ(run({}), usage);
    EXPECT_EQ(run({"dest"}), usage);
    EXPECT_EQ(run({"dest", "7", "clear"}), usage);
    EXPECT_EQ(run({"dest", "7", "reset", "now"}), usage);
    EXPECT_EQ(run({"stat"}), usage);
    EXPECT_EQ(run({"status", "7"}), usage);

    const char* words[] = {"status"};
    // Passes if the call returns without using the null output.
    mgr.Console(nullptr, 1, words);
}

}  // namespace
