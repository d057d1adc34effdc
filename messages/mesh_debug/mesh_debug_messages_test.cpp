#include "messages/mesh_debug/mesh_debug_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "messages/mesh_debug/mesh_debug_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;

const uint8_t kRequest[] = {
    0x00, 0x00, 0x00, 0x77,  // header: version 0, type 119
    0xFF, 0xFF, 0xFF, 0xFF,  // request tag = -1
    0x00, 0x00, 0x00, 0x03,  // debug id
    0x0A, 0x01, 0x02, 0x03,  // peer address 10.1.2.3
    0x00, 0x00, 0x01, 0x02,  // VLAN
    0x00, 0x00, 0x00, 0x01,  // enable
};

const uint8_t kRequestDefaults[] = {
    0x00, 0x00, 0x00, 0x77,  // header: version 0, type 119
    0x00, 0x00, 0x00, 0x00,  // request tag
    0x00, 0x00, 0x00, 0x00,  // debug id
    0x00, 0x00, 0x00, 0x00,  // peer address
    0x00, 0x00, 0x00, 0x01,  // VLAN 1
    0x00, 0x00, 0x00, 0x00,  // enable false
};

TEST(MeshDebugTest, RequestGoldenBytes) {
    NmsNRDMeshDebugRequestMsg defaults;
    EXPECT_EQ(Encoded(defaults), B(kRequestDefaults));

    NmsNRDMeshDebugRequestMsg request;
    request.SetRequestTag(-1);
    request.SetDebugId(3);
    request.SetPeerAddress(0x0A010203);
    request.SetVlan(0x0102);
    request.SetEnable(true);
    EXPECT_EQ(Encoded(request), B(kRequest));

    NmsNRDMeshDebugRequestMsg received(kRequest, sizeof kRequest);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetRequestTag(), -1);
    EXPECT_EQ(received.GetDebugId(), 3);
    EXPECT_EQ(received.GetPeerAddress(), 0x0A010203u);
    EXPECT_EQ(received.GetVlan(), 0x0102);
    EXPECT_TRUE(received.GetEnable());

    // A version other than 0 changes nothing in the fields.
    Bytes later = B(kRequest);
    later[1] = 0x02;
    NmsNRDMeshDebugRequestMsg laterReceived(later.data(), static_cast<uint32_t>(later.size()));
    ASSERT_TRUE(laterReceived.IsDecoded());
    EXPECT_EQ(laterReceived.GetVersion(), 2);
    EXPECT_EQ(Encoded(laterReceived), later);

    ExpectEveryCutFails<NmsNRDMeshDebugRequestMsg>(B(kRequest));
}

const uint8_t kResponse[] = {
    0x00, 0x00, 0x00, 0x78,  // header: version 0, type 120
    0x12, 0x34, 0x56, 0x78,  // request tag
    0xFF, 0xFF, 0xFF, 0xFB,  // debug id = -5
    0x00, 0x00, 0x00, 0x00,  // enabled false
    0x00, 0x00, 0x00, 0x05,  // result: debugged under another id
};

TEST(MeshDebugTest, ResponseGoldenBytes) {
    NmsNRDMeshDebugRspMsg response;
    EXPECT_EQ(response.GetResult(), NmsNRDMeshDebugRspMsg::kDone);
    response.SetRequestTag(0x12345678);
    response.SetDebugId(-5);
    response.SetResult(NmsNRDMeshDebugRspMsg::kOtherDebugId);
    EXPECT_EQ(Encoded(response), B(kResponse));

    NmsNRDMeshDebugRspMsg received(kResponse, sizeof kResponse);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetRequestTag(), 0x12345678);
    EXPECT_EQ(received.GetDebugId(), -5);
    EXPECT_FALSE(received.GetEnabled());
    EXPECT_EQ(received.GetResult(), 5u);

    Bytes accepted = B(kResponse);
    accepted[15] = 0x01;
    accepted[19] = 0x00;
    NmsNRDMeshDebugRspMsg accepting(accepted.data(), static_cast<uint32_t>(accepted.size()));
    EXPECT_TRUE(accepting.GetEnabled());
    EXPECT_EQ(accepting.GetResult(), NmsNRDMeshDebugRspMsg::kDone);

    ExpectEveryCutFails<NmsNRDMeshDebugRspMsg>(B(kResponse));
}

const uint8_t kStats[] = {
    0x00, 0x00, 0x00, 0x79,  // header: version 0, type 121
    0x81, 0x02, 0x03, 0x04,  // device id (packed, negative as i32)
    0x00, 0x00, 0x00, 0x02,  // debug id
    0xFF, 0xFF, 0xFF, 0xF0,  // tick, just below the wrap
    0x00, 0x00, 0x00, 0x64,  // transmit attempts
    0x00, 0x00, 0x00, 0x60,  // transmitted bursts
    0x00, 0x01, 0x00, 0x00,  // received bursts
    0x00, 0x00, 0x00, 0x09,  // received and dropped
    0x00, 0x00, 0x00, 0x00,  // spare
};

TEST(MeshDebugTest, StatisticsGoldenBytes) {
    NmsNRDMeshDebugStatsMsg stats;
    stats.SetDeviceId(static_cast<int32_t>(0x81020304u));
    stats.SetDebugId(2);
    stats.SetTick(0xFFFFFFF0);
    stats.SetTxAttempts(100);
    stats.SetTxBursts(96);
    stats.SetRxBursts(0x10000);
    stats.SetRxDropped(9);
    EXPECT_EQ(Encoded(stats), B(kStats));
    EXPECT_EQ(sizeof kStats, 36u);

    NmsNRDMeshDebugStatsMsg received(kStats, sizeof kStats);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetDeviceId(), static_cast<int32_t>(0x81020304u));
    EXPECT_EQ(received.GetDebugId(), 2);
    EXPECT_EQ(received.GetTick(), 0xFFFFFFF0u);
    EXPECT_EQ(received.GetTxAttempts(), 100u);
    EXPECT_EQ(received.GetTxBursts(), 96u);
    EXPECT_EQ(received.GetRxBursts(), 0x10000u);
    EXPECT_EQ(received.GetRxDropped(), 9u);
    EXPECT_EQ(received.GetSpare(), 0);

    ExpectEveryCutFails<NmsNRDMeshDebugStatsMsg>(B(kStats));
}

// Group with VRRP id 7 at 10.1.2.3: 30 packed bytes and 2 of padding.
const uint8_t kGroup7[] = {
    0x00, 0x07,                          // VRRP id
    0x00, 0x64,                          // VLAN id 100
    0x00, 0x01,                          // state: master
    0x00, 0xFE,                          // configured priority 254
    0x00, 0x00, 0x03, 0xE8,              // advertisement interval 1000 ms
    0x00, 0x00, 0x0B, 0xB8,              // master-down interval 3000 ms
    0x00, 0x00, 0x00, 0x05,              // flags: preemption, owner
    0x00, 0x00, 0x5E, 0x00, 0x01, 0x07,  // virtual MAC
    0x0A, 0x01, 0x02, 0x03,              // virtual address 10.1.2.3
    0x00, 0x00,                          // padding
};

VRRPGroupStatus Group7() {
    VRRPGroupStatus group;
    group.m_vrrpId = 7;
    group.m_vlanId = 100;
    group.m_state = VRRPGroupStatus::kMaster;
    group.m_priority = 254;
    group.m_advertInterval = 1000;
    group.m_masterDownInterval = 3000;
    group.m_flags = VRRPGroupStatus::kPreempt | VRRPGroupStatus::kAddressOwner;
    const uint8_t mac[] = {0x00, 0x00, 0x5E, 0x00, 0x01, 0x07};
    for (uint32_t i = 0; i < sizeof mac; ++i) group.m_virtualMac[i] = mac[i];
    group.m_virtualAddress = 0x0A010203;
    return group;
}

TEST(MeshDebugVrrpTest, GroupRecordLayout) {
    VRRPGroupStatus group = Group7();
    EXPECT_EQ(Encoded(group), B(kGroup7));

    VRRPGroupStatus received;
    ASSERT_TRUE(received.Decode(kGroup7, sizeof kGroup7));
    EXPECT_EQ(received.m_vrrpId, 7);
    EXPECT_EQ(received.m_vlanId, 100);
    EXPECT_EQ(received.m_state, VRRPGroupStatus::kMaster);
    EXPECT_EQ(received.m_priority, 254);
    EXPECT_EQ(received.m_advertInterval, 1000u);
    EXPECT_EQ(received.m_masterDownInterval, 3000u);
    EXPECT_EQ(received.m_flags, 5u);
    EXPECT_EQ(received.m_virtualMac[2], 0x5E);
    EXPECT_EQ(received.m_virtualMac[5], 0x07);
    EXPECT_EQ(received.m_virtualAddress, 0x0A010203u);

    VRRPGroupStatus fresh;
    EXPECT_EQ(Encoded(fresh), Bytes(32, 0x00));
    ForEachCut(Bytes(kGroup7, kGroup7 + VRRPGroupStatus::kRecordSize),
               [](const void* cut, uint32_t n) {
                   VRRPGroupStatus partial;
                   EXPECT_FALSE(partial.Decode(cut, n));
               });
}

const uint8_t kVrrpStatus[] = {
    0x00, 0x01, 0x01, 0xFF,  // header: version 1, type 511
    0x01, 0x02, 0x03, 0x04,  // device id
    0x00, 0x00, 0x00, 0x2A,  // value 2
    0x00, 0x00, 0x00, 0x02,  // group count
    // group 1: VRRP id 7 as above
    0x00, 0x07, 0x00, 0x64, 0x00, 0x01, 0x00, 0xFE,  //
    0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x0B, 0xB8,  //
    0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x5E, 0x00,  //
    0x01, 0x07, 0x0A, 0x01, 0x02, 0x03, 0x00, 0x00,  //
    // group 2: VRRP id 255, backup, accept mode, at 192.168.0.1
    0x00, 0xFF,                          // VRRP id
    0x00, 0x01,                          // VLAN id
    0x00, 0x02,                          // state: backup
    0x00, 0x64,                          // configured priority 100
    0x00, 0x00, 0x00, 0x64,              // advertisement interval 100 ms
    0x00, 0x00, 0x01, 0x62,              // master-down interval 354 ms
    0x00, 0x00, 0x00, 0x02,              // flags: accept mode
    0x00, 0x00, 0x5E, 0x00, 0x01, 0xFF,  // virtual MAC
    0xC0, 0xA8, 0x00, 0x01,              // virtual address
    0x00, 0x00,                          // padding
};

NmsNRDVRRPStatusMsg GoldenStatus() {
    NmsNRDVRRPStatusMsg status;
    status.SetVersion(NmsNRDVRRPStatusMsg::kReportVersion);
    status.SetDeviceId(0x01020304);
    status.SetValue2(42);
    status.AddGroup(new VRRPGroupStatus(Group7()));
    status.AddGroup(nullptr);
    auto* second = new VRRPGroupStatus;
    second->m_vrrpId = 255;
    second->m_vlanId = 1;
    second->m_state = VRRPGroupStatus::kBackup;
    second->m_priority = 100;
    second->m_advertInterval = 100;
    second->m_masterDownInterval = 354;
    second->m_flags = VRRPGroupStatus::kAcceptMode;
    const uint8_t mac[] = {0x00, 0x00, 0x5E, 0x00, 0x01, 0xFF};
    for (uint32_t i = 0; i < sizeof mac; ++i) second->m_virtualMac[i] = mac[i];
    second->m_virtualAddress = 0xC0A80001;
    status.AddGroup(second);
    return status;
}

TEST(MeshDebugVrrpTest, StatusGoldenBytes) {
    NmsNRDVRRPStatusMsg status = GoldenStatus();
    ASSERT_EQ(status.GetGroups().Count(), 2u);
    EXPECT_EQ(Encoded(status), B(kVrrpStatus));

    NmsNRDVRRPStatusMsg received(kVrrpStatus, sizeof kVrrpStatus);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetVersion(), 1);
    EXPECT_EQ(received.GetDeviceId(), 0x01020304);
    EXPECT_EQ(received.GetValue2(), 42u);
    ASSERT_EQ(received.GetGroups().Count(), 2u);
    EXPECT_EQ(received.GetGroups().First()->m_value->m_vrrpId, 7);
    const VRRPGroupStatus* last = received.GetGroups().Last()->m_value;
    EXPECT_EQ(last->m_vrrpId, 255);
    EXPECT_EQ(last->m_state, VRRPGroupStatus::kBackup);
    EXPECT_EQ(last->m_masterDownInterval, 354u);
    EXPECT_EQ(last->m_virtualAddress, 0xC0A80001u);

    // The copy owns new groups: the source may go first.
    auto* source = new NmsNRDVRRPStatusMsg(received);
    NmsNRDVRRPStatusMsg copy(*source);
    delete source;
    EXPECT_EQ(copy.GetHeader(), 0x000101FFu);
    EXPECT_FALSE(copy.IsDecoded());
    EXPECT_EQ(copy.GetValue2(), 42u);
    ASSERT_EQ(copy.GetGroups().Count(), 2u);
    EXPECT_EQ(Encoded(copy), B(kVrrpStatus));
}

TEST(MeshDebugVrrpTest, StatusRefusesNoGroupsAndBadInput) {
    NmsNRDVRRPStatusMsg empty;
    EXPECT_FALSE(TryEncode(empty).has_value());
    uint8_t memory[64];
    uint32_t length = sizeof memory;
    EXPECT_FALSE(empty.Encode(memory, &length));
    EXPECT_EQ(length, sizeof memory);

    const uint8_t zeroCount[] = {
        0x00, 0x01, 0x01, 0xFF,  // header
        0x00, 0x00, 0x00, 0x01,  // device id
        0x00, 0x00, 0x00, 0x00,  // value 2
        0x00, 0x00, 0x00, 0x00,  // group count 0
    };
    NmsNRDVRRPStatusMsg none(zeroCount, sizeof zeroCount);
    EXPECT_FALSE(none.IsDecoded());

    // The last group's padding may be missing at the very end of the data,
    // as for any opaque field; every other cut fails.
    ExpectEveryCutFails<NmsNRDVRRPStatusMsg>(B(kVrrpStatus), {sizeof kVrrpStatus - 2});

    // A cut inside the second group keeps the first.
    NmsNRDVRRPStatusMsg partial;
    EXPECT_FALSE(partial.Decode(kVrrpStatus, sizeof kVrrpStatus - 10));
    ASSERT_EQ(partial.GetGroups().Count(), 1u);
    EXPECT_EQ(partial.GetGroups().First()->m_value->m_vrrpId, 7);

    // A count the bytes could never hold fails before any group is made.
    Bytes hostile = B(kVrrpStatus);
    hostile[12] = 0x10;
    NmsNRDVRRPStatusMsg many(hostile.data(), static_cast<uint32_t>(hostile.size()));
    EXPECT_FALSE(many.IsDecoded());
    EXPECT_TRUE(many.GetGroups().IsEmpty());

    // Decoding replaces the groups held before.
    NmsNRDVRRPStatusMsg reused = GoldenStatus();
    ASSERT_TRUE(reused.Decode(kVrrpStatus, sizeof kVrrpStatus));
    EXPECT_EQ(reused.GetGroups().Count(), 2u);
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    return {
        {"NmsNRDMeshDebugRequestMsg", B(kRequest)},
        {"NmsNRDMeshDebugRequestMsg-2", B(kRequestDefaults)},
        {"NmsNRDMeshDebugRspMsg", B(kResponse)},
        {"NmsNRDMeshDebugStatsMsg", B(kStats)},
        {"NmsNRDVRRPStatusMsg", B(kVrrpStatus)},
    };
}

TEST(MeshDebugDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(MeshDebugMessageDecoders(), Seeds());
}

TEST(MeshDebugDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
