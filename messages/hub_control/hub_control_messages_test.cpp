#include "messages/hub_control/hub_control_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"
#include "messages/hub_control/hub_control_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;

// Encodes sent, compares with the bytes written out by hand, decodes them
// into a fresh object and checks that cutting them anywhere fails.
template <class M>
M Golden(M& sent, const Bytes& wire) {
    EXPECT_EQ(Encoded(sent), wire);
    M received(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetHeader(), sent.GetHeader());
    ExpectEveryCutFails<M>(wire);
    return received;
}

// ---------------------------------------------------------------- over-the-air commands

const Bytes kStopTx = {
    0x00, 0x01, 0x01, 0x63,  // version 1, type 355
    0x00, 0x01, 0x23, 0x45,  // DID
    0x00, 0x00, 0x00, 0x01,  // transmitter on
};
const Bytes kReset = {
    0x00, 0x00, 0x01, 0x35,  // type 309
    0xFF, 0xFF, 0xFF, 0xFE,  // DID -2
};
const Bytes kPanicEvery = {
    0x00, 0x00, 0xFF, 0xFF,  // type 65535
    0x00, 0x00, 0x00, 0x00,  // every remote
};
const Bytes kPanicOne = {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x01};
const Bytes kFlashDac = {0x00, 0x00, 0x01, 0x37, 0x00, 0x00, 0x00, 0x2A};
const Bytes kEnc = {0x00, 0x00, 0x01, 0x36, 0x00, 0x00, 0x00, 0x01};

TEST(HubCommandsTest, StopResetPanicFlashAndEncGoldenBytes) {
    {
        SCOPED_TRACE("StopTxMsg");
        StopTxMsg sent;
        EXPECT_EQ(sent.GetVersion(), 1);
        sent.SetDid(0x00012345);
        sent.SetFlag(true);
        const StopTxMsg received = Golden(sent, kStopTx);
        EXPECT_EQ(received.GetDid(), 0x00012345);
        EXPECT_TRUE(received.GetFlag());
    }
    {
        SCOPED_TRACE("ResetMsg");
        ResetMsg sent;
        sent.SetDid(-2);
        const ResetMsg received = Golden(sent, kReset);
        EXPECT_EQ(received.GetDid(), -2);
    }
    {
        SCOPED_TRACE("PanicMsg");
        // The default DID, 0, addresses every remote.
        PanicMsg every;
        const PanicMsg received = Golden(every, kPanicEvery);
        EXPECT_EQ(received.GetDid(), PanicMsg::kEveryRemote);
        PanicMsg one;
        one.SetDid(0x80000001);
        EXPECT_EQ(Golden(one, kPanicOne).GetDid(), 0x80000001u);
    }
    {
        SCOPED_TRACE("FlashDACMsg");
        FlashDACMsg sent;
        sent.SetId(42);
        EXPECT_EQ(Golden(sent, kFlashDac).GetId(), 42);
    }
    {
        SCOPED_TRACE("ENCMsg");
        ENCMsg sent;
        sent.SetFlag(true);
        EXPECT_TRUE(Golden(sent, kEnc).GetFlag());
    }
}

const Bytes kTxOdu = {
    0x00, 0x00, 0x01, 0x32,  // type 306
    0x00, 0x01, 0x23, 0x45,  // DID
    0x00, 0x00, 0x00, 0x01,  // 10 MHz reference
    0x00, 0x00, 0x00, 0x01,  // on
};
const Bytes kRxOdu = {
    0x00, 0x00, 0x01, 0x38,  // type 312
    0x00, 0x00, 0x00, 0x07,  // DID
    0x00, 0x00, 0x00, 0x02,  // selector 2
    0x00, 0x00, 0x00, 0x00,  // off
};

TEST(HubCommandsTest, OutdoorUnitSwitchesGoldenBytes) {
    TxODUMsg unset;
    EXPECT_EQ(Encoded(unset),
              (Bytes{0x00, 0x00, 0x01, 0x32, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));

    TxODUMsg tx;
    tx.SetDid(0x00012345);
    tx.SetSelector(TxODUMsg::kReference10MHz);
    tx.SetOn(true);
    const TxODUMsg txIn = Golden(tx, kTxOdu);
    EXPECT_EQ(txIn.GetDid(), 0x00012345u);
    EXPECT_EQ(txIn.GetSelector(), TxODUMsg::kReference10MHz);
    EXPECT_TRUE(txIn.GetOn());

    // Selector 2 names nothing, but the message still decodes for the receiver to ignore.
    RxODUMsg rx;
    rx.SetDid(7);
    rx.SetSelector(2);
    const RxODUMsg rxIn = Golden(rx, kRxOdu);
    EXPECT_EQ(rxIn.GetSelector(), 2);
    EXPECT_FALSE(rxIn.GetOn());
}

const Bytes kCrossPol = {
    0x00, 0x01, 0x01, 0x66,  // version 1, type 358
    0x00, 0x00, 0x00, 0x00,  // start
    0x00, 0x01, 0x23, 0x45,  // DID
    0x46, 0x5E, 0xAA, 0x00,  // 14250.5 MHz
    0xFF, 0xFF, 0xFF, 0xDD,  // -3.5 dB
    0x00, 0x00, 0x00, 0x01,  // modulated
    0x00, 0x00, 0x04, 0x00,  // 1024 ksps
};
const Bytes kTxPower = {
    0x00, 0x00, 0x01, 0x33,  // type 307
    0x00, 0x01, 0x23, 0x45,  // DID
    0xC1, 0x48, 0x00, 0x00,  // -12.5
};

const Bytes kCrossPolTiny = {0x00, 0x01, 0x01, 0x66, 0, 0, 0, 0, 0, 0, 0, 1, 0x3A, 0x03,
                             0x12, 0x6F, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0,    0};

TEST(HubCommandsTest, CrossPolTestAndTxPowerGoldenBytes) {
    CrossPolTestMsg unset;
    EXPECT_EQ(unset.GetCommand(), CrossPolTestMsg::kUnset);
    EXPECT_EQ(unset.GetCarrierKind(), CrossPolTestMsg::kUnset);

    CrossPolTestMsg sent;
    sent.SetCommand(CrossPolTestMsg::kStart);
    sent.SetDid(0x00012345);
    sent.SetFrequencyMHz(14250.5f);
    sent.SetPowerTenthsDb(-35);
    sent.SetCarrierKind(1);
    sent.SetSymbolRateKsps(1024);
    const CrossPolTestMsg received = Golden(sent, kCrossPol);
    EXPECT_EQ(received.GetCommand(), CrossPolTestMsg::kStart);
    EXPECT_EQ(received.GetDid(), 0x00012345u);
    EXPECT_EQ(received.GetFrequencyMHz(), 14250.5f);
    EXPECT_EQ(received.GetPowerTenthsDb(), -35);
    EXPECT_EQ(received.GetCarrierKind(), 1);
    EXPECT_EQ(received.GetSymbolRateKsps(), 1024u);

    // 0.0005 MHz arrives intact for the receiver to refuse.
    const Bytes& tiny = kCrossPolTiny;
    CrossPolTestMsg small(tiny.data(), static_cast<uint32_t>(tiny.size()));
    ASSERT_TRUE(small.IsDecoded());
    EXPECT_EQ(small.GetFrequencyMHz(), 0.0005f);

    TxPowerMsg power;
    power.SetDid(0x00012345);
    power.SetPower(-12.5f);
    const TxPowerMsg powerIn = Golden(power, kTxPower);
    EXPECT_EQ(powerIn.GetDid(), 0x00012345);
    EXPECT_EQ(powerIn.GetPower(), -12.5f);
}

const Bytes kRouterPriority = {
    0x00, 0x00, 0x01, 0x7C,  // type 380
    0x00, 0x01, 0x23, 0x45,  // DID
    0x00, 0x00, 0x00, 0x02,  // two VLANs
    0x00, 0x00, 0x00, 0x0A,  // VLAN 10
    0x00, 0x00, 0x00, 0x03,  // priority 3
    0x00, 0x00, 0x00, 0x14,  // VLAN 20
    0x00, 0x00, 0xFF, 0xFF,  // priority 0xFFFF
};

TEST(HubCommandsTest, RouterPriorityGoldenBytesAndLog) {
    RouterPriority record;
    record.m_remoteDid = 0x00012345;
    record.m_count = 2;
    record.m_entries[0] = {10, 3};
    record.m_entries[1] = {20, 0xFFFF};
    RouterPriorityMsg sent(record);
    {
        TraceCapture capture;
        EXPECT_EQ(Encoded(sent), kRouterPriority);
        EXPECT_TRUE(capture.Has(4, "RouterPriorityMsg::XdrProc: ok, rmt 74565, 2 vlans\n"))
            << capture.tagged();
    }
    {
        TraceCapture capture;
        RouterPriorityMsg received(kRouterPriority.data(),
                                   static_cast<uint32_t>(kRouterPriority.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.m_remoteDid, 0x00012345u);
        EXPECT_EQ(received.m_count, 2);
        EXPECT_EQ(received.m_entries[1].m_vlan, 20);
        EXPECT_EQ(received.m_entries[1].m_priority, 0xFFFF);
        ExpectEveryCutFails<RouterPriorityMsg>(kRouterPriority);
        EXPECT_TRUE(capture.Has(4, "RouterPriorityMsg::XdrProc: err, rmt 74565, 2 vlans\n"));
    }

    RouterPriorityMsg byDid(0x00000099);
    EXPECT_EQ(byDid.m_remoteDid, 0x99u);
    EXPECT_EQ(byDid.m_count, 0);
}

// Up to 7 VLANs; an eighth fails before it is read, even with its bytes there.
TEST(HubCommandsTest, RouterPriorityCountIsBounded) {
    for (uint8_t count : {uint8_t(7), uint8_t(8), uint8_t(0xFF)}) {
        Bytes wire = {0x00, 0x00, 0x01, 0x7C, 0, 0, 0, 1, 0, 0, 0, count};
        wire.resize(wire.size() + count * 8u);
        TraceCapture capture;
        RouterPriorityMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
        EXPECT_EQ(received.IsDecoded(), count <= RouterPriority::kMaxEntries) << int(count);
        EXPECT_LE(received.m_count, RouterPriority::kMaxEntries);
    }
    RouterPriorityMsg tooMany(1);
    tooMany.m_count = 8;
    TraceCapture capture;
    EXPECT_FALSE(TryEncode(tooMany).has_value());
}

// ---------------------------------------------------------------- management link commands

const Bytes kTxFrequency = {0x00, 0x00, 0x01, 0x34, 0x46, 0x5E, 0xAA, 0x00};
const Bytes kTxFrequencyRsp = {0x00, 0x00, 0x01, 0x64, 0x00, 0x00, 0x00, 0x01};
const Bytes kTxSymbolRate = {0x00, 0x00, 0x01, 0x69, 0x00, 0x0F, 0x42, 0x40};
const Bytes kTxSymbolRateRsp = {0x00, 0x00, 0x01, 0x6A, 0x00, 0x00, 0x00, 0x01};

TEST(ManagementTxCommandsTest, FrequencyAndSymbolRateGoldenBytes) {
    TxFrequencyMsg frequency;
    frequency.SetFrequencyMHz(14250.5f);
    EXPECT_EQ(Golden(frequency, kTxFrequency).GetFrequencyMHz(), 14250.5f);
    TxFrequencyRspMsg frequencyRsp(true);
    EXPECT_TRUE(Golden(frequencyRsp, kTxFrequencyRsp).GetResult());
    TxSymbolRateMsg rate;
    rate.SetSymbolRate(1000000);
    EXPECT_EQ(Golden(rate, kTxSymbolRate).GetSymbolRate(), 1000000u);
    TxSymbolRateRspMsg rateRsp(true);
    EXPECT_TRUE(Golden(rateRsp, kTxSymbolRateRsp).GetResult());
    TxSymbolRateRspMsg failed;
    EXPECT_EQ(Encoded(failed), (Bytes{0x00, 0x00, 0x01, 0x6A, 0, 0, 0, 0}));
}

// ---------------------------------------------------------------- built by the remote

const Bytes kTxParamsRsp = {
    0x00, 0x00, 0x01, 0x2E,  // type 302
    0xFF, 0xFF, 0xFF, 0xFF,  // i16 -1
    0x01, 0x02, 0x03, 0x04,  // i32
    0x00, 0x00, 0x01, 0x2C,  // i16 300
    0x3F, 0xC0, 0x00, 0x00,  // 1.5
    0xC0, 0x00, 0x00, 0x00,  // -2.0
    0x42, 0xC8, 0x80, 0x00,  // 100.25
    0x00, 0x00, 0xBE, 0xEF,  // u16
    0x00, 0x00, 0x00, 0x7F,  // u8
};

TEST(RemoteReportsTest, TxParamsResponseGoldenBytes) {
    const float position[3] = {1.5f, -2.0f, 100.25f};
    TxParamsRspMsg sent(-1, 0x01020304, 300, position, 0xBEEF, 0x7F);
    const TxParamsRspMsg received = Golden(sent, kTxParamsRsp);
    EXPECT_EQ(received.GetValue1(), -1);
    EXPECT_EQ(received.GetValue2(), 0x01020304);
    EXPECT_EQ(received.GetValue3(), 300);
    float got[3];
    received.GetPosition(got);
    EXPECT_EQ(got[0], 1.5f);
    EXPECT_EQ(got[1], -2.0f);
    EXPECT_EQ(got[2], 100.25f);
    EXPECT_EQ(received.GetValue4(), 0xBEEF);
    EXPECT_EQ(received.GetValue5(), 0x7F);
}

const Bytes kLanStatus = {
    0x00, 0x01, 0x01, 0x7D,  // version 1, type 381
    0x00, 0x01, 0x23, 0x45,  // DID
    0x00, 0x00, 0x00, 0x02,  // two entries
    0x00, 0x01, 0x05, 0x64,  // VLAN 1, router id 5, priority 100
    0x00, 0x01,              // router state sent as 0 for VLAN 1; port up
    0x01, 0x23, 0x06, 0x65,  // VLAN 0x123, router id 6, priority 101
    0x02, 0x02,              // router state 2; port down
};

RmtLanStatus SampleLanStatus() {
    RmtLanStatus record;
    record.m_remoteDid = 0x00012345;
    record.m_count = 2;
    record.m_entries[0] = {1, 5, 100, 1, RmtLanStatus::kPortUp};
    record.m_entries[1] = {0x123, 6, 101, 2, RmtLanStatus::kPortDown};
    return record;
}

TEST(RemoteReportsTest, LanStatusGoldenBytes) {
    RmtLanStatusMsg sent(SampleLanStatus());
    EXPECT_EQ(sent.GetVersion(), 1);
    const RmtLanStatusMsg received = Golden(sent, kLanStatus);
    EXPECT_EQ(received.m_remoteDid, 0x00012345u);
    ASSERT_EQ(received.m_count, 2);
    EXPECT_EQ(received.m_entries[0].m_vlanId, 1);
    EXPECT_EQ(received.m_entries[0].m_routerId, 5);
    EXPECT_EQ(received.m_entries[0].m_routerState, 0u);
    EXPECT_EQ(received.m_entries[0].m_portState, RmtLanStatus::kPortUp);
    EXPECT_EQ(received.m_entries[1].m_vlanId, 0x123);
    EXPECT_EQ(received.m_entries[1].m_routerPriority, 101);
    EXPECT_EQ(received.m_entries[1].m_routerState, 2u);
    EXPECT_EQ(received.m_entries[1].m_portState, RmtLanStatus::kPortDown);
    // Sending leaves the record's own router state alone.
    EXPECT_EQ(sent.m_entries[0].m_routerState, 1u);
}

const Bytes kLanStatusV0 = {
    0x00, 0x00, 0x01, 0x7D,  // version 0, type 381
    0x00, 0x01, 0x23, 0x45,  // DID
    0x00, 0x00, 0x00, 0x01,  // one entry
    0x00, 0x00, 0x01, 0x23,  // VLAN 0x123 in a word
    0x00, 0x00, 0x00, 0x06,  // router id in a word
    0x00, 0x00, 0x00, 0x65,  // priority in a word
    0x02, 0x02,              // router state, port state
};

TEST(RemoteReportsTest, LanStatusAlwaysGoesOutAsVersionOne) {
    const Bytes& version0 = kLanStatusV0;
    RmtLanStatusMsg received(version0.data(), static_cast<uint32_t>(version0.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetVersion(), 0);
    ASSERT_EQ(received.m_count, 1);
    EXPECT_EQ(received.m_entries[0].m_vlanId, 0x123);
    EXPECT_EQ(received.m_entries[0].m_routerId, 6);
    EXPECT_EQ(received.m_entries[0].m_routerPriority, 0x65);
    EXPECT_EQ(received.m_entries[0].m_portState, RmtLanStatus::kPortDown);
    ExpectEveryCutFails<RmtLanStatusMsg>(version0);

    // Whatever version it holds, the message is encoded as version 1.
    EXPECT_EQ(Encoded(received), (Bytes{0x00, 0x01, 0x01, 0x7D, 0x00, 0x01, 0x23, 0x45, 0, 0, 0, 1,
                                        0x01, 0x23, 0x06, 0x65, 0x02, 0x02}));
    RmtLanStatusMsg built(0x00012345);
    built.SetVersion(0);
    EXPECT_EQ(Encoded(built), (Bytes{0x00, 0x01, 0x01, 0x7D, 0x00, 0x01, 0x23, 0x45, 0, 0, 0, 0}));
    EXPECT_EQ(built.GetVersion(), 1);
}

TEST(RemoteReportsTest, LanStatusCountIsBounded) {
    for (uint8_t count : {uint8_t(8), uint8_t(9)}) {
        Bytes wire = {0x00, 0x01, 0x01, 0x7D, 0, 0, 0, 1, 0, 0, 0, count};
        wire.resize(wire.size() + count * 6u);
        RmtLanStatusMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
        EXPECT_EQ(received.IsDecoded(), count <= RmtLanStatus::kMaxEntries) << int(count);
        EXPECT_LE(received.m_count, RmtLanStatus::kMaxEntries);
    }
    RmtLanStatusMsg tooMany(1);
    tooMany.m_count = 9;
    EXPECT_FALSE(TryEncode(tooMany).has_value());
}

// The members go out last first: the body opens with 0x7FFF and closes with the DID.
const Bytes kBeamSwitch = {
    0x00, 0x00, 0x05, 0xD2,  // type 1490
    0x7F, 0xFF,              // constant
    0x00, 0x14,              // initial power 20
    0x13, 0x88,              // C x 100 copy
    0xFF, 0xFF, 0xFF, 0xFF,  // polarisation 2: -1
    0x0F, 0xA0,              // B x 100 copy
    0x0B, 0xB8,              // A x 100 copy
    0x80, 0x00, 0x80, 0x00,  // constants
    0x00, 0x19,              // 25
    0x00, 0x00, 0x00, 0x07,  // E
    0x00, 0x01, 0x86, 0xA0,  // D x 1000
    0x13, 0x88,              // C x 100
    0x00, 0x00, 0x00, 0x03,  // polarisation 1: H
    0x0F, 0xA0,              // B x 100
    0x0B, 0xB8,              // A x 100
    0x01, 0xF4,              // delay 500
    0x00, 0x00, 0x00, 0x64,  // network id
    0x00, 0x00, 0x00, 0x04,  // new beam
    0x00, 0x00, 0x00, 0x03,  // from beam
    0x00, 0x01, 0x23, 0x45,  // DID
};

TEST(RemoteReportsTest, BeamSwitchGoldenBytes) {
    BeamSwitchMessage sent;
    EXPECT_EQ(sent.m_constant25, 25);
    EXPECT_EQ(sent.m_constant8000a, 0x8000);
    EXPECT_EQ(sent.m_initPower, BeamSwitchMessage::kNoInitPower);
    sent.m_remoteDid = 0x00012345;
    sent.m_fromBeam = 3;
    sent.m_newBeam = 4;
    sent.m_networkId = 100;
    sent.m_delay = 500;
    sent.m_valueA100 = sent.m_valueA100Copy = 3000;
    sent.m_valueB100 = sent.m_valueB100Copy = 4000;
    sent.m_polarisation1 = BeamSwitchMessage::PolarisationCode('H');
    sent.m_valueC100 = sent.m_valueC100Copy = 5000;
    sent.m_valueD1000 = 100000;
    sent.m_valueE = 7;
    sent.m_polarisation2 = BeamSwitchMessage::PolarisationCode('X');
    sent.m_initPower = 20;
    const BeamSwitchMessage received = Golden(sent, kBeamSwitch);
    EXPECT_EQ(received.m_remoteDid, 0x00012345u);
    EXPECT_EQ(received.m_fromBeam, 3u);
    EXPECT_EQ(received.m_delay, 500);
    EXPECT_EQ(received.m_valueD1000, 100000u);
    EXPECT_EQ(received.m_polarisation2, 0xFFFFFFFFu);
    EXPECT_EQ(received.m_constant7FFF, 0x7FFF);

    struct Letter {
        char letter;
        uint32_t code;
    };
    for (const Letter& l : {Letter{'R', 0}, Letter{'L', 1}, Letter{'V', 2}, Letter{'H', 3},
                            Letter{'r', 0xFFFFFFFF}, Letter{'\0', 0xFFFFFFFF}}) {
        EXPECT_EQ(BeamSwitchMessage::PolarisationCode(l.letter), l.code) << int(l.letter);
    }
}

const Bytes kSbcRmtHello = {
    0x00, 0x00, 0x07, 0x74,  // type 1908
    0x00, 0x00, 0x00, 0x01,  // sender id
    0x00, 0x00, 0x00, 0x00,  // sender state
    0x00, 0x00, 0x00, 0x02,  // IG
    0x00, 0x00, 0xAB, 0xCD,  // HDLC
    0x00, 0x00, 0x00, 0x11,  // A
    0x00, 0x00, 0x00, 0x22,  // B
    0x00, 0x00, 0x00, 0x33,  // C
    0xFF, 0xFF, 0xFF, 0xFF,  // D -2, high word
    0xFF, 0xFF, 0xFF, 0xFE,  // low word
};

TEST(RemoteReportsTest, CompanionHelloGoldenBytes) {
    SbcRmtHelloMsg sent;
    sent.SetSenderId(1);
    sent.SetSenderState(0);
    sent.SetIg(2);
    sent.SetHdlc(0xABCD);
    sent.SetValueA(0x11);
    sent.SetValueB(0x22);
    sent.SetValueC(0x33);
    sent.SetValueD(-2);
    const SbcRmtHelloMsg received = Golden(sent, kSbcRmtHello);
    EXPECT_EQ(received.GetSenderId(), 1u);
    EXPECT_EQ(received.GetIg(), 2u);
    EXPECT_EQ(received.GetHdlc(), 0xABCDu);
    EXPECT_EQ(received.GetValueC(), 0x33u);
    EXPECT_EQ(received.GetValueD(), -2);
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    return {
        {"StopTxMsg", kStopTx},
        {"ResetMsg", kReset},
        {"PanicMsg", kPanicEvery},
        {"PanicMsg-2", kPanicOne},
        {"FlashDACMsg", kFlashDac},
        {"ENCMsg", kEnc},
        {"TxODUMsg", kTxOdu},
        {"RxODUMsg", kRxOdu},
        {"CrossPolTestMsg", kCrossPol},
        {"CrossPolTestMsg-2", kCrossPolTiny},
        {"TxPowerMsg", kTxPower},
        {"RouterPriorityMsg", kRouterPriority},
        {"TxFrequencyMsg", kTxFrequency},
        {"TxFrequencyRspMsg", kTxFrequencyRsp},
        {"TxSymbolRateMsg", kTxSymbolRate},
        {"TxSymbolRateRspMsg", kTxSymbolRateRsp},
        {"TxParamsRspMsg", kTxParamsRsp},
        {"RmtLanStatusMsg", kLanStatus},
        {"RmtLanStatusMsg-2", kLanStatusV0},
        {"BeamSwitchMessage", kBeamSwitch},
        {"SbcRmtHelloMsg", kSbcRmtHello},
    };
}

TEST(HubControlDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(HubControlMessageDecoders(), Seeds());
}

TEST(HubControlDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
