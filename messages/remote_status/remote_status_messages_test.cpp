#include "messages/remote_status/remote_status_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "messages/remote_status/remote_status_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;

// The first length bytes, with another header version.
Bytes Prefix(const Bytes& wire, size_t length, uint16_t version) {
    Bytes bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(length));
    bytes[0] = static_cast<uint8_t>(version >> 8);
    bytes[1] = static_cast<uint8_t>(version);
    return bytes;
}

// Version 6, as sent over the satellite link: fields 1-22 and 33-50.
const uint8_t kRemoteStatusV6[] = {
    0x00, 0x06, 0x00, 0x6E,  // header: version 6, type 110
    0x01, 0x02, 0x03, 0x04,  // device id
    0xA0, 0xB0, 0xC0, 0xD0,  // tick
    0x04, 0xD2,              // SNR 12.345 dB in hundredths: 1234
    0xFD, 0xDA,              // composite receive power -5.5: -550
    0xF4, 0x2F,              // transmit power -30.25: -3025
    0x11, 0xC6,              // temperature 45.5: 4550
    0xE8, 0x45,              // receive signal power -60.75: -6075
    0x23, 0x45,              // spare 1: low half of 0x00012345
    0x00, 0x00, 0x00, 0x11,  // NCR lost count
    0x00, 0x00, 0x00, 0x22,  // PL lost count
    0xFF, 0xFF, 0xFF, 0xFE,  // local frequency correction -2
    0x00, 0x00, 0x00, 0x33,  // fast-fade correction
    0xFF, 0xFF, 0xFE, 0xD4,  // FLL DAC -300
    0xBE, 0xEF,              // 48 V BUC status
    0x00, 0x00, 0x05, 0xC1,  // status flags: link, fans, port 0 link
    0xFF, 0xFF, 0xFC, 0x18,  // carrier offset -1000
    0x01, 0x02,              // spare 2
    0xFF, 0xFE,              // clock delta count -2
    0x00, 0x00, 0x00, 0x44,  // CRC8 errors
    0x00, 0x00, 0x00, 0x55,  // CRC32 errors
    0x00, 0x00, 0x00, 0x66,  // digital AGC gain
    0x00, 0x00, 0x00, 0x77,  // tuner AGC gain
    0x12, 0x34, 0x56, 0x78,  // SCPC transmit bytes
    0x02, 0x03,              // network id
    0x02, 0xD5,              // receiver-2 SNR 7.25: 725
    0xE4, 0x76,              // receiver-2 signal power -70.5: -7050
    0x00, 0x00, 0x00, 0x88,  // receiver-2 PL lost count
    0x00, 0x00, 0x00, 0x99,  // receiver-2 fast-fade correction
    0xFF, 0xFF, 0xFF, 0xFB,  // receiver-2 carrier offset -5
    0x00, 0x00, 0x00, 0xAA,  // receiver-2 CRC8 errors
    0x00, 0x00, 0x00, 0xBB,  // receiver-2 CRC32 errors
    0x00, 0x00, 0x00, 0xCC,  // receiver-2 digital AGC gain
    0x00, 0x00, 0x00, 0xDD,  // receiver-2 tuner AGC gain
    0x00, 0x50, 0x00, 0x20,  // CPU 80 %, memory 32 %
    0x00, 0x00, 0x00, 0x15,  // mesh flags
    0x00, 0x0F, 0x42, 0x40,  // second traffic rate
    0x00, 0x00, 0x27, 0x10,  // control transmit rate
    0x00, 0x00, 0x00, 0x01,  // synchronisation losses in mesh
    0x00, 0x00, 0x00, 0x02,  // in star
    0x00, 0x00, 0x00, 0x03,  // since the last switch
};

// Version 0, as in UDP status reports: fields 1-13 and 15-22.
const uint8_t kRemoteStatusV0[] = {
    0x00, 0x00, 0x00, 0x6E,  // header: version 0, type 110
    0x01, 0x02, 0x03, 0x04,  // device id
    0xA0, 0xB0, 0xC0, 0xD0,  // tick
    0x04, 0xD2, 0xFD, 0xDA,  // SNR, composite receive power
    0xF4, 0x2F, 0x11, 0xC6,  // transmit power, temperature
    0xE8, 0x45, 0x23, 0x45,  // receive signal power, spare 1
    0x00, 0x00, 0x00, 0x11,  // NCR lost count
    0x00, 0x00, 0x00, 0x22,  // PL lost count
    0xFF, 0xFF, 0xFF, 0xFE,  // local frequency correction
    0x00, 0x00, 0x00, 0x33,  // fast-fade correction
    0xFF, 0xFF, 0xFE, 0xD4,  // FLL DAC; no BUC status below version 3
    0x00, 0x00, 0x00, 0x01,  // status flags: link only
    0xFF, 0xFF, 0xFC, 0x18,  // carrier offset
    0x01, 0x02, 0xFF, 0xFE,  // spare 2, clock delta count
    0x00, 0x00, 0x00, 0x44,  // CRC8 errors
    0x00, 0x00, 0x00, 0x55,  // CRC32 errors
    0x00, 0x00, 0x00, 0x66,  // digital AGC gain
    0x00, 0x00, 0x00, 0x77,  // tuner AGC gain
};

// Version 2: fields 1-13, 15-22, then the version-2 block 23-32 and nothing
// after it.
const uint8_t kRemoteStatusV2[] = {
    0x00, 0x02, 0x00, 0x6E,  // header: version 2
    0x01, 0x02, 0x03, 0x04,  // device id
    0xA0, 0xB0, 0xC0, 0xD0,  // tick
    0x04, 0xD2, 0xFD, 0xDA,  // SNR, composite receive power
    0xF4, 0x2F, 0x11, 0xC6,  // transmit power, temperature
    0xE8, 0x45, 0x23, 0x45,  // receive signal power, spare 1
    0x00, 0x00, 0x00, 0x11,  // NCR lost count
    0x00, 0x00, 0x00, 0x22,  // PL lost count
    0xFF, 0xFF, 0xFF, 0xFE,  // local frequency correction
    0x00, 0x00, 0x00, 0x33,  // fast-fade correction
    0xFF, 0xFF, 0xFE, 0xD4,  // FLL DAC
    0x00, 0x00, 0x00, 0x01,  // status flags
    0xFF, 0xFF, 0xFC, 0x18,  // carrier offset
    0x01, 0x02, 0xFF, 0xFE,  // spare 2, clock delta count
    0x00, 0x00, 0x00, 0x44,  // CRC8 errors
    0x00, 0x00, 0x00, 0x55,  // CRC32 errors
    0x00, 0x00, 0x00, 0x66,  // digital AGC gain
    0x00, 0x00, 0x00, 0x77,  // tuner AGC gain
    0x00, 0x96,              // version-2 float 1.5 in hundredths: 150
    0xCA, 0xFE,              // version-2 word
    0xFF, 0xFF, 0xFF, 0xF9,  // version-2 signed value -7
    0x00, 0x00, 0x00, 0x01,  // version-2 counters 1 to 7
    0x00, 0x00, 0x00, 0x02,  //
    0x00, 0x00, 0x00, 0x03,  //
    0x00, 0x00, 0x00, 0x04,  //
    0x00, 0x00, 0x00, 0x05,  //
    0x00, 0x00, 0x00, 0x06,  //
    0x00, 0x00, 0x00, 0x07,  //
};

// The values of the golden messages; fields 1-22 shared by every version.
NmsNRDRemoteStatusMsg FilledStatus(uint16_t version) {
    NmsNRDRemoteStatusMsg m;
    m.SetVersion(version);
    m.SetDeviceId(0x01020304);
    m.SetTick(0xA0B0C0D0);
    m.SetSnr(12.345f);
    m.SetRxCompositePower(-5.5f);
    m.SetTxPower(-30.25f);
    m.SetTemperature(45.5f);
    m.SetRxSignalPower(-60.75f);
    m.SetSpare1(0x00012345);
    m.SetNcrLostCount(0x11);
    m.SetPlLostCount(0x22);
    m.SetLocalFoCorrection(-2);
    m.SetFastFadeCorrection(0x33);
    m.SetFllDac(-300);
    m.SetBuc48VStatus(0xBEEF);
    m.SetStatusFlags(NmsNRDRemoteStatusMsg::kFlagLink);
    m.SetCarrierOffset(-1000);
    m.SetSpare2(0x0102);
    m.SetClockDeltaCount(-2);
    m.SetCrc8Errors(0x44);
    m.SetCrc32Errors(0x55);
    m.SetDigitalAgcGain(0x66);
    m.SetTunerAgcGain(0x77);
    m.SetScpcTxBytes(0x12345678);
    m.SetNetworkId(0x0203);
    m.SetRx2Snr(7.25f);
    m.SetRx2SignalPower(-70.5f);
    m.SetRx2PlLostCount(0x88);
    m.SetRx2FastFadeCorrection(0x99);
    m.SetRx2CarrierOffset(-5);
    m.SetRx2Crc8Errors(0xAA);
    m.SetRx2Crc32Errors(0xBB);
    m.SetRx2DigitalAgcGain(0xCC);
    m.SetRx2TunerAgcGain(0xDD);
    m.SetCpuMemory(0x00500020);
    m.SetMeshFlags(0x15);
    m.SetSecondTrafficRate(1000000);
    m.SetControlTxRate(10000);
    m.SetMeshSyncLossInMesh(1);
    m.SetMeshSyncLossInStar(2);
    m.SetMeshSyncLossSinceSwitch(3);
    return m;
}

void ExpectSharedFields(const NmsNRDRemoteStatusMsg& m) {
    EXPECT_EQ(m.GetDeviceId(), 0x01020304);
    EXPECT_EQ(m.GetTick(), 0xA0B0C0D0u);
    EXPECT_FLOAT_EQ(m.GetSnr(), 12.34f);
    EXPECT_FLOAT_EQ(m.GetRxCompositePower(), -5.5f);
    EXPECT_FLOAT_EQ(m.GetTxPower(), -30.25f);
    EXPECT_FLOAT_EQ(m.GetTemperature(), 45.5f);
    EXPECT_FLOAT_EQ(m.GetRxSignalPower(), -60.75f);
    EXPECT_EQ(m.GetSpare1(), 0x2345u);  // zero-extended
    EXPECT_EQ(m.GetNcrLostCount(), 0x11u);
    EXPECT_EQ(m.GetPlLostCount(), 0x22u);
    EXPECT_EQ(m.GetLocalFoCorrection(), -2);
    EXPECT_EQ(m.GetFastFadeCorrection(), 0x33u);
    EXPECT_EQ(m.GetFllDac(), -300);
    EXPECT_EQ(m.GetCarrierOffset(), -1000);
    EXPECT_EQ(m.GetSpare2(), 0x0102);
    EXPECT_EQ(m.GetClockDeltaCount(), -2);
    EXPECT_EQ(m.GetCrc8Errors(), 0x44u);
    EXPECT_EQ(m.GetCrc32Errors(), 0x55u);
    EXPECT_EQ(m.GetDigitalAgcGain(), 0x66u);
    EXPECT_EQ(m.GetTunerAgcGain(), 0x77u);
}

TEST(NmsNRDRemoteStatusMsg, FreshMessageIsVersionZeroWithFansGood) {
    NmsNRDRemoteStatusMsg fresh;
    EXPECT_EQ(fresh.GetVersion(), 0);
    EXPECT_EQ(fresh.GetSendVersion(), NmsNRDRemoteStatusMsg::kSendVersion);
    const Bytes wire = Encoded(fresh);
    Bytes expected(72, 0x00);
    expected[3] = 0x6E;   // type 110
    expected[46] = 0x01;  // flags 0x000001C0 at offset 44
    expected[47] = 0xC0;
    EXPECT_EQ(wire, expected);
}

TEST(NmsNRDRemoteStatusMsg, VersionSixGoldenBytes) {
    NmsNRDRemoteStatusMsg sent = FilledStatus(6);
    sent.SetStatusFlags(0x5C1);
    // The version-2 block never travels at version 6.
    sent.SetVersion2Float(1.5f);
    sent.SetVersion2Counter(0, 9);
    EXPECT_EQ(Encoded(sent), B(kRemoteStatusV6));

    NmsNRDRemoteStatusMsg received(kRemoteStatusV6, sizeof kRemoteStatusV6);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetVersion(), 6);
    ExpectSharedFields(received);
    EXPECT_EQ(received.GetBuc48VStatus(), 0xBEEF);
    EXPECT_EQ(received.GetStatusFlags(), 0x5C1u);
    EXPECT_EQ(received.GetScpcTxBytes(), 0x12345678u);
    EXPECT_EQ(received.GetNetworkId(), 0x0203);
    EXPECT_FLOAT_EQ(received.GetRx2Snr(), 7.25f);
    EXPECT_FLOAT_EQ(received.GetRx2SignalPower(), -70.5f);
    EXPECT_EQ(received.GetRx2PlLostCount(), 0x88u);
    EXPECT_EQ(received.GetRx2FastFadeCorrection(), 0x99u);
    EXPECT_EQ(received.GetRx2CarrierOffset(), -5);
    EXPECT_EQ(received.GetRx2Crc8Errors(), 0xAAu);
    EXPECT_EQ(received.GetRx2Crc32Errors(), 0xBBu);
    EXPECT_EQ(received.GetRx2DigitalAgcGain(), 0xCCu);
    EXPECT_EQ(received.GetRx2TunerAgcGain(), 0xDDu);
    EXPECT_EQ(received.GetCpuMemory(), 0x00500020u);
    EXPECT_EQ(received.GetMeshFlags(), 0x15u);
    EXPECT_EQ(received.GetSecondTrafficRate(), 1000000u);
    EXPECT_EQ(received.GetControlTxRate(), 10000u);
    EXPECT_EQ(received.GetMeshSyncLossInMesh(), 1u);
    EXPECT_EQ(received.GetMeshSyncLossInStar(), 2u);
    EXPECT_EQ(received.GetMeshSyncLossSinceSwitch(), 3u);
    EXPECT_EQ(received.GetVersion2Counter(0), 0u);

    ExpectEveryCutFails<NmsNRDRemoteStatusMsg>(B(kRemoteStatusV6));
}

TEST(NmsNRDRemoteStatusMsg, VersionZeroAndOneGoldenBytes) {
    const Bytes v0 = B(kRemoteStatusV0);
    const Bytes v1 = Prefix(v0, v0.size(), 1);
    NmsNRDRemoteStatusMsg sent0 = FilledStatus(0);
    EXPECT_EQ(Encoded(sent0), v0);
    NmsNRDRemoteStatusMsg sent1 = FilledStatus(1);
    EXPECT_EQ(Encoded(sent1), v1);

    NmsNRDRemoteStatusMsg received0(v0.data(), static_cast<uint32_t>(v0.size()));
    ASSERT_TRUE(received0.IsDecoded());
    ExpectSharedFields(received0);
    // A version-0 sender senses no fans: they count as good.
    EXPECT_EQ(received0.GetStatusFlags(), 0x1C1u);
    EXPECT_EQ(received0.GetBuc48VStatus(), 0);
    EXPECT_EQ(received0.GetScpcTxBytes(), 0u);

    NmsNRDRemoteStatusMsg received1(v1.data(), static_cast<uint32_t>(v1.size()));
    ASSERT_TRUE(received1.IsDecoded());
    ExpectSharedFields(received1);
    EXPECT_EQ(received1.GetStatusFlags(), 0x1u);

    // Flags word 0 at version 0.
    Bytes noFlags = v0;
    noFlags[47] = 0x00;
    NmsNRDRemoteStatusMsg fans(noFlags.data(), static_cast<uint32_t>(noFlags.size()));
    ASSERT_TRUE(fans.IsDecoded());
    EXPECT_EQ(fans.GetStatusFlags(), NmsNRDRemoteStatusMsg::kFlagFansGood);
    EXPECT_TRUE(fans.GetFan1Good() && fans.GetFan2Good() && fans.GetFan3Good());
    EXPECT_FALSE(fans.GetLink());
}

TEST(NmsNRDRemoteStatusMsg, VersionTwoCodesItsOwnBlockAndStops) {
    NmsNRDRemoteStatusMsg sent = FilledStatus(2);
    sent.SetVersion2Float(1.5f);
    sent.SetVersion2Word(0xCAFE);
    sent.SetVersion2Signed(-7);
    for (uint32_t i = 0; i < NmsNRDRemoteStatusMsg::kVersion2CounterCount; ++i) {
        sent.SetVersion2Counter(i, i + 1);
    }
    EXPECT_EQ(Encoded(sent), B(kRemoteStatusV2));

    NmsNRDRemoteStatusMsg received(kRemoteStatusV2, sizeof kRemoteStatusV2);
    ASSERT_TRUE(received.IsDecoded());
    ExpectSharedFields(received);
    EXPECT_EQ(received.GetStatusFlags(), 0x1u);  // fans are forced at version 0 only
    EXPECT_FLOAT_EQ(received.GetVersion2Float(), 1.5f);
    EXPECT_EQ(received.GetVersion2Word(), 0xCAFE);
    EXPECT_EQ(received.GetVersion2Signed(), -7);
    for (uint32_t i = 0; i < NmsNRDRemoteStatusMsg::kVersion2CounterCount; ++i) {
        EXPECT_EQ(received.GetVersion2Counter(i), i + 1);
    }
    // Field 14 and everything from field 33 keep the constructor's values.
    EXPECT_EQ(received.GetBuc48VStatus(), 0);
    EXPECT_EQ(received.GetScpcTxBytes(), 0u);
    EXPECT_EQ(received.GetNetworkId(), 0);
    EXPECT_FLOAT_EQ(received.GetRx2Snr(), 0.0f);
    EXPECT_EQ(received.GetMeshSyncLossSinceSwitch(), 0u);

    // The version-2 float is kept even when the block fails after it.
    const Bytes cut(kRemoteStatusV2, kRemoteStatusV2 + 76);
    NmsNRDRemoteStatusMsg partial(cut.data(), static_cast<uint32_t>(cut.size()));
    EXPECT_FALSE(partial.IsDecoded());
    EXPECT_FLOAT_EQ(partial.GetVersion2Float(), 1.5f);
    EXPECT_EQ(partial.GetVersion2Word(), 0xCAFE);

    ExpectEveryCutFails<NmsNRDRemoteStatusMsg>(B(kRemoteStatusV2));
}

// Versions 3 to 5 each end where the next block of version 6 starts.
TEST(NmsNRDRemoteStatusMsg, EveryVersionEndsWhereItsLastBlockEnds) {
    const Bytes v6 = B(kRemoteStatusV6);
    struct Case {
        uint16_t version;
        size_t length;
    };
    const Case cases[] = {{0, 72},  {1, 72},  {2, 108}, {3, 80},
                          {4, 112}, {5, 116}, {6, 140}, {7, 140}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        NmsNRDRemoteStatusMsg sent = FilledStatus(c.version);
        sent.SetStatusFlags(0x5C1);
        const Bytes wire = Encoded(sent);
        EXPECT_EQ(wire.size(), c.length);
        if (c.version < 3) continue;
        const Bytes expected = Prefix(v6, c.length, c.version);
        EXPECT_EQ(wire, expected);
        NmsNRDRemoteStatusMsg received(expected.data(), static_cast<uint32_t>(expected.size()));
        ASSERT_TRUE(received.IsDecoded());
        ExpectSharedFields(received);
        EXPECT_EQ(received.GetBuc48VStatus(), 0xBEEF);
        EXPECT_EQ(received.GetNetworkId(), 0x0203);
        EXPECT_FLOAT_EQ(received.GetRx2SignalPower(), c.version > 3 ? -70.5f : 0.0f);
        EXPECT_EQ(received.GetCpuMemory(), c.version > 4 ? 0x00500020u : 0u);
        EXPECT_EQ(received.GetMeshSyncLossSinceSwitch(), c.version > 5 ? 3u : 0u);
        // One byte less than the version's layout does not decode.
        NmsNRDRemoteStatusMsg shortOne(expected.data(), static_cast<uint32_t>(c.length - 1));
        EXPECT_FALSE(shortOne.IsDecoded());
    }
}

TEST(NmsNRDRemoteStatusMsg, HundredthsTruncateAndWrap) {
    struct Case {
        float value;
        uint16_t code;
        float decoded;
    };
    const Case cases[] = {
        {12.345f, 0x04D2, 12.34f},
        {-5.5f, 0xFDDA, -5.5f},
        {0.0f, 0x0000, 0.0f},
        {327.67f, 0x7FFF, 327.67f},
        {-327.5f, 0x8012, -327.5f},
        {-0.015f, 0xFFFF, -0.01f},   // toward zero
        {-0.009f, 0x0000, 0.0f},     // toward zero, not down
        {400.0f, 0x9C40, -255.36f},  // outside the 16-bit range: wraps
        {-400.0f, 0x63C0, 255.36f},
        {655.375f, 0x0001, 0.01f},
        {1e9f, 0xE800, -61.44f},  // far outside: still the low 16 bits
        {std::numeric_limits<float>::quiet_NaN(), 0x0000, 0.0f},
        {std::numeric_limits<float>::infinity(), 0x0000, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        NmsNRDRemoteStatusMsg sent;
        sent.SetSnr(c.value);
        sent.SetRx2Snr(c.value);
        sent.SetVersion(4);
        const Bytes wire = Encoded(sent);
        ASSERT_EQ(wire.size(), 112u);
        EXPECT_EQ(wire[12] << 8 | wire[13], c.code);
        EXPECT_EQ(wire[80] << 8 | wire[81], c.code);
        NmsNRDRemoteStatusMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_FLOAT_EQ(received.GetSnr(), c.decoded);
        EXPECT_FLOAT_EQ(received.GetRx2Snr(), c.decoded);
    }
}

TEST(NmsNRDRemoteStatusMsg, StatusFlagSetters) {
    using M = NmsNRDRemoteStatusMsg;
    struct Case {
        void (M::*set)(bool);
        uint32_t mask;
    };
    const Case cases[] = {
        {&M::SetLink, 0x1},           {&M::SetFullDuplex, 0x2},
        {&M::Set100Mbit, 0x4},        {&M::SetAutoNegotiation, 0x8},
        {&M::SetTelnetSession, 0x10}, {&M::SetNmsSession, 0x20},
        {&M::SetFan1Good, 0x40},      {&M::SetFan2Good, 0x80},
        {&M::SetFan3Good, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        M m;
        m.SetStatusFlags(0);
        (m.*c.set)(true);
        EXPECT_EQ(m.GetStatusFlags(), c.mask);
        m.SetStatusFlags(0xFFFFFFFF);
        (m.*c.set)(false);
        EXPECT_EQ(m.GetStatusFlags(), ~c.mask);
    }

    M m;
    m.SetStatusFlags(0);
    m.SetPortLink(0, true);
    m.SetPortLink(7, true);
    EXPECT_EQ(m.GetStatusFlags(), 0x400u | 0x20000u);
    m.SetPortLink(8, true);  // no bit beyond port 7
    m.SetPortLink(31, true);
    EXPECT_EQ(m.GetStatusFlags(), 0x400u | 0x20000u);
    m.SetPortLink(0, false);
    EXPECT_EQ(m.GetStatusFlags(), 0x20000u);
    m.SetStatusFlag(0x3, true);
    EXPECT_TRUE(m.GetLink());
    m.SetStatusFlag(0x20001, false);
    EXPECT_EQ(m.GetStatusFlags(), 0x2u);
}

TEST(NmsNRDRemoteStatusMsg, CopiesCarryEveryField) {
    NmsNRDRemoteStatusMsg original = FilledStatus(6);
    original.SetSendVersion(5);
    NmsNRDRemoteStatusMsg copy(original);
    EXPECT_EQ(Encoded(copy), Encoded(original));
    EXPECT_EQ(copy.GetSendVersion(), 5);
    NmsNRDRemoteStatusMsg assigned;
    assigned = original;
    EXPECT_EQ(Encoded(assigned), Encoded(original));
}

const uint8_t kKeepAliveReq[] = {
    0x00, 0x00, 0x00, 0x5C,  // header: type 92
    0x00, 0x00, 0x00, 0x2A,  // first value
    0x00, 0x00, 0x00, 0x02,  // element count
    0x00, 0x00, 0x00, 0x07,  // element 1: device id
    0x00, 0x00, 0x00, 0x01,  //   status
    0xFF, 0xFF, 0xFF, 0xFF,  // element 2: device id -1
    0x00, 0x00, 0x00, 0x03,  //   status
};

NmsRemoteStatus Status(int32_t id, int32_t status) {
    NmsRemoteStatus element;
    element.SetDeviceId(id);
    element.SetStatus(status);
    return element;
}

std::vector<std::pair<int32_t, int32_t>> Elements(const NmsKeepAliveReqMsg& m) {
    std::vector<std::pair<int32_t, int32_t>> elements;
    const auto& list = m.GetStatusList();
    for (auto* node = list.First(); node != nullptr; node = list.Next(node)) {
        elements.emplace_back(node->m_value.GetDeviceId(), node->m_value.GetStatus());
    }
    return elements;
}

TEST(NmsKeepAliveReqMsg, GoldenBytesBothWays) {
    EXPECT_EQ(NmsRemoteStatus().GetStatus(), 1);
    NmsKeepAliveReqMsg sent;
    sent.SetValue(42);
    sent.AddStatus(Status(7, 1));
    sent.AddStatus(Status(-1, 3));
    EXPECT_EQ(Encoded(sent), B(kKeepAliveReq));

    NmsKeepAliveReqMsg received(kKeepAliveReq, sizeof kKeepAliveReq);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetValue(), 42);
    using E = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(Elements(received), (E{{7, 1}, {-1, 3}}));

    // Copies are deep and keep the order.
    NmsKeepAliveReqMsg copy(received);
    received.ClearStatus();
    EXPECT_EQ(Elements(copy), (E{{7, 1}, {-1, 3}}));
    NmsKeepAliveReqMsg assigned;
    assigned.AddStatus(Status(99, 9));
    assigned = copy;
    EXPECT_EQ(Encoded(assigned), B(kKeepAliveReq));

    ExpectEveryCutFails<NmsKeepAliveReqMsg>(B(kKeepAliveReq));
}

TEST(NmsKeepAliveReqMsg, ReceivedCounts) {
    using E = std::vector<std::pair<int32_t, int32_t>>;
    // Zero or negative: an empty list, and a good decode.
    for (uint8_t top : {0x00, 0xFF, 0x80}) {
        const uint8_t wire[] = {0x00, 0x00, 0x00, 0x5C, 0x00, 0x00, 0x00, 0x01, top, top, top, top};
        NmsKeepAliveReqMsg m(wire, sizeof wire);
        EXPECT_TRUE(m.IsDecoded()) << int(top);
        EXPECT_TRUE(m.GetStatusList().IsEmpty());
    }

    // Three announced, two present: the two stay.
    Bytes shortList = B(kKeepAliveReq);
    shortList[11] = 3;
    NmsKeepAliveReqMsg partial(shortList.data(), static_cast<uint32_t>(shortList.size()));
    EXPECT_FALSE(partial.IsDecoded());
    EXPECT_EQ(Elements(partial), (E{{7, 1}, {-1, 3}}));

    // A count the bytes cannot hold is refused before anything is built.
    Bytes huge = B(kKeepAliveReq);
    huge[8] = 0x7F;
    NmsKeepAliveReqMsg refused(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_FALSE(refused.IsDecoded());
    EXPECT_TRUE(refused.GetStatusList().IsEmpty());

    // Decoding into a message that holds elements replaces them.
    NmsKeepAliveReqMsg reused;
    reused.AddStatus(Status(5, 5));
    ASSERT_TRUE(reused.Decode(kKeepAliveReq, sizeof kKeepAliveReq));
    EXPECT_EQ(Elements(reused), (E{{7, 1}, {-1, 3}}));
}

// Version 2: fields 1, 3-13, 14-15, 16-36. Value 2 and fields 37-42 come
// only at version 3.
const uint8_t kKeepAliveStatsV2[] = {
    0x00, 0x02, 0x00, 0x6D,  // header: version 2, type 109
    0x00, 0x00, 0x00, 0x01,  // value 1
    0x00, 0x00, 0x00, 0x03,  // values 3-10
    0x00, 0x00, 0x00, 0x04,  //
    0x00, 0x00, 0x00, 0x05,  //
    0x00, 0x00, 0x00, 0x06,  //
    0x00, 0x00, 0x00, 0x07,  //
    0x00, 0x00, 0x00, 0x08,  //
    0x00, 0x00, 0x00, 0x09,  //
    0x00, 0x00, 0x00, 0x0A,  //
    0x3F, 0xC0, 0x00, 0x00,  // value 11: 1.5
    0x00, 0x00, 0x00, 0x0C,  // value 12
    0xFF, 0xFF, 0xFF, 0xF3,  // value 13: -13
    0xFF, 0xFF, 0xFF, 0xFE,  // value 14: i16 -2, sign-extended
    0x00, 0x00, 0x00, 0x0F,  // value 15
    0xBF, 0x00, 0x00, 0x00,  // value 16: -0.5
    0x00, 0x00, 0x00, 0x11,  // value 17
    0x00, 0x00, 0x00, 0x12,  // value 18
    0x00, 0x00, 0x00, 0x01,  // value 19: true
    0x00, 0x00, 0x00, 0x14,  // value 20
    0xFF, 0xFF, 0xFF, 0xEB,  // value 21: -21
    0x00, 0x00, 0x00, 0x16,  // values 22-34
    0x00, 0x00, 0x00, 0x17,  //
    0x00, 0x00, 0x00, 0x18,  //
    0x00, 0x00, 0x00, 0x19,  //
    0x00, 0x00, 0x00, 0x1A,  //
    0x00, 0x00, 0x00, 0x1B,  //
    0x00, 0x00, 0x00, 0x1C,  //
    0x00, 0x00, 0x00, 0x1D,  //
    0x00, 0x00, 0x00, 0x1E,  //
    0x00, 0x00, 0x00, 0x1F,  //
    0x00, 0x00, 0x00, 0x20,  //
    0x00, 0x00, 0x00, 0x21,  //
    0x00, 0x00, 0x00, 0x22,  //
    0x40, 0x00, 0x00, 0x00,  // value 35: 2.0
    0x3E, 0x80, 0x00, 0x00,  // value 36: 0.25
};

const uint8_t kKeepAliveStatsV3[] = {
    0x00, 0x03, 0x00, 0x6D,  // header: version 3
    0x00, 0x00, 0x00, 0x01,  // value 1
    0x00, 0x00, 0x00, 0x02,  // value 2, second on the wire
    0x00, 0x00, 0x00, 0x03,  // values 3-10
    0x00, 0x00, 0x00, 0x04,  //
    0x00, 0x00, 0x00, 0x05,  //
    0x00, 0x00, 0x00, 0x06,  //
    0x00, 0x00, 0x00, 0x07,  //
    0x00, 0x00, 0x00, 0x08,  //
    0x00, 0x00, 0x00, 0x09,  //
    0x00, 0x00, 0x00, 0x0A,  //
    0x3F, 0xC0, 0x00, 0x00,  // value 11
    0x00, 0x00, 0x00, 0x0C,  // value 12
    0xFF, 0xFF, 0xFF, 0xF3,  // value 13
    0xFF, 0xFF, 0xFF, 0xFE,  // value 14
    0x00, 0x00, 0x00, 0x0F,  // value 15
    0xBF, 0x00, 0x00, 0x00,  // value 16
    0x00, 0x00, 0x00, 0x11,  // value 17
    0x00, 0x00, 0x00, 0x12,  // value 18
    0x00, 0x00, 0x00, 0x01,  // value 19
    0x00, 0x00, 0x00, 0x14,  // value 20
    0xFF, 0xFF, 0xFF, 0xEB,  // value 21
    0x00, 0x00, 0x00, 0x16,  // values 22-34
    0x00, 0x00, 0x00, 0x17,  //
    0x00, 0x00, 0x00, 0x18,  //
    0x00, 0x00, 0x00, 0x19,  //
    0x00, 0x00, 0x00, 0x1A,  //
    0x00, 0x00, 0x00, 0x1B,  //
    0x00, 0x00, 0x00, 0x1C,  //
    0x00, 0x00, 0x00, 0x1D,  //
    0x00, 0x00, 0x00, 0x1E,  //
    0x00, 0x00, 0x00, 0x1F,  //
    0x00, 0x00, 0x00, 0x20,  //
    0x00, 0x00, 0x00, 0x21,  //
    0x00, 0x00, 0x00, 0x22,  //
    0x40, 0x00, 0x00, 0x00,  // value 35
    0x3E, 0x80, 0x00, 0x00,  // value 36
    0x00, 0x00, 0x00, 0x25,  // values 37-39
    0x00, 0x00, 0x00, 0x26,  //
    0x00, 0x00, 0x00, 0x27,  //
    0x00, 0x00, 0xFF, 0xFF,  // value 40: u16 in a word
    0x00, 0x00, 0x00, 0x01,  // one SCPC inroute
    0x00, 0x00, 0x01, 0x01,  //   its six values
    0x00, 0x00, 0x01, 0x02,  //
    0x00, 0x00, 0x01, 0x03,  //
    0x00, 0x00, 0x01, 0x04,  //
    0x00, 0x00, 0x01, 0x05,  //
    0x00, 0x00, 0x01, 0x06,  //
    0x00, 0x00, 0x00, 0x01,  // one TDMA inroute
    0x00, 0x00, 0x02, 0x01,  //   its six values
    0x00, 0x00, 0x02, 0x02,  //
    0x00, 0x00, 0x02, 0x03,  //
    0x00, 0x00, 0x02, 0x04,  //
    0x00, 0x00, 0x02, 0x05,  //
    0x00, 0x00, 0x02, 0x06,  //
};

template <class T>
T Inroute(uint32_t base) {
    T inroute;
    for (uint32_t i = 0; i < T::kValueCount; ++i) inroute.SetValue(i, base + i + 1);
    return inroute;
}

NmsKeepAliveStatsMsg FilledStats(uint16_t version) {
    NmsKeepAliveStatsMsg m;
    m.SetVersion(version);
    m.SetValue1(1);
    m.SetValue2(2);
    m.SetValue3(3);
    m.SetValue4(4);
    m.SetValue5(5);
    m.SetValue6(6);
    m.SetValue7(7);
    m.SetValue8(8);
    m.SetValue9(9);
    m.SetValue10(10);
    m.SetValue11(1.5f);
    m.SetValue12(12);
    m.SetValue13(-13);
    m.SetValue14(-2);
    m.SetValue15(15);
    m.SetValue16(-0.5f);
    m.SetValue17(17);
    m.SetValue18(18);
    m.SetValue19(true);
    m.SetValue20(20);
    m.SetValue21(-21);
    m.SetValue22(22);
    m.SetValue23(23);
    m.SetValue24(24);
    m.SetValue25(25);
    m.SetValue26(26);
    m.SetValue27(27);
    m.SetValue28(28);
    m.SetValue29(29);
    m.SetValue30(30);
    m.SetValue31(31);
    m.SetValue32(32);
    m.SetValue33(33);
    m.SetValue34(34);
    m.SetValue35(2.0f);
    m.SetValue36(0.25f);
    m.SetValue37(37);
    m.SetValue38(38);
    m.SetValue39(39);
    m.SetValue40(0xFFFF);
    m.AddScpcInroute(Inroute<SCPCInroute>(0x100));
    m.AddTdmaInroute(Inroute<TDMAInroute>(0x200));
    return m;
}

TEST(NmsKeepAliveStatsMsg, GoldenBytesOfEveryVersion) {
    const Bytes v2 = B(kKeepAliveStatsV2);
    struct Case {
        uint16_t version;
        Bytes wire;
    };
    const Case cases[] = {
        {0, Prefix(v2, 52, 0)},  // fields 1, 3-13
        {1, Prefix(v2, 60, 1)},  // and 14-15
        {2, v2},
        {3, B(kKeepAliveStatsV3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        NmsKeepAliveStatsMsg sent = FilledStats(c.version);
        EXPECT_EQ(Encoded(sent), c.wire);

        NmsKeepAliveStatsMsg received(c.wire.data(), static_cast<uint32_t>(c.wire.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.GetValue1(), 1);
        EXPECT_EQ(received.GetValue2(), c.version > 2 ? 2u : 0u);
        EXPECT_EQ(received.GetValue10(), 10);
        EXPECT_FLOAT_EQ(received.GetValue11(), 1.5f);
        EXPECT_EQ(received.GetValue13(), -13);
        EXPECT_EQ(received.GetValue14(), c.version > 0 ? -2 : 0);
        EXPECT_EQ(received.GetValue15(), c.version > 0 ? 15 : 0);
        EXPECT_EQ(received.GetValue19(), c.version > 1);
        EXPECT_EQ(received.GetValue21(), c.version > 1 ? -21 : 0);
        EXPECT_EQ(received.GetValue34(), c.version > 1 ? 34u : 0u);
        EXPECT_FLOAT_EQ(received.GetValue36(), c.version > 1 ? 0.25f : 0.0f);
        EXPECT_EQ(received.GetValue40(), c.version > 2 ? 0xFFFF : 0);
        EXPECT_EQ(received.GetScpcInroutes().Count(), c.version > 2 ? 1u : 0u);
        EXPECT_EQ(received.GetTdmaInroutes().Count(), c.version > 2 ? 1u : 0u);
        if (c.version > 2) {
            EXPECT_TRUE(received == sent);
            EXPECT_EQ(received.GetTdmaInroutes().First()->m_value->GetValue(5), 0x206u);
        }
    }
    ExpectEveryCutFails<NmsKeepAliveStatsMsg>(B(kKeepAliveStatsV3));
}

TEST(NmsKeepAliveStatsMsg, VersionThreeWithEmptyListsEndsWithTwoZeroCounts) {
    NmsKeepAliveStatsMsg sent = FilledStats(3);
    sent.ClearInroutes();
    const Bytes wire = Encoded(sent);
    ASSERT_EQ(wire.size(), 172u);
    const Bytes tail(wire.end() - 12, wire.end());
    EXPECT_EQ(tail, (Bytes{0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(NmsKeepAliveStatsMsg, EqualityMatchesElementsInAnyOrder) {
    NmsKeepAliveStatsMsg a = FilledStats(3);
    NmsKeepAliveStatsMsg b = FilledStats(0);  // the header is not compared
    EXPECT_TRUE(a == b);

    a.AddScpcInroute(Inroute<SCPCInroute>(0x500));
    EXPECT_FALSE(a == b);  // counts differ
    NmsKeepAliveStatsMsg reordered = FilledStats(3);
    reordered.ClearInroutes();
    reordered.AddScpcInroute(Inroute<SCPCInroute>(0x500));
    reordered.AddScpcInroute(Inroute<SCPCInroute>(0x100));
    reordered.AddTdmaInroute(Inroute<TDMAInroute>(0x200));
    EXPECT_TRUE(a == reordered);

    NmsKeepAliveStatsMsg otherElement = FilledStats(3);
    otherElement.ClearInroutes();
    otherElement.AddScpcInroute(Inroute<SCPCInroute>(0x100));
    otherElement.AddTdmaInroute(Inroute<TDMAInroute>(0x300));
    EXPECT_FALSE(otherElement == FilledStats(3));

    NmsKeepAliveStatsMsg scalar = FilledStats(3);
    scalar.SetValue40(1);
    EXPECT_FALSE(scalar == FilledStats(3));
    // Floats compare as floats: -0 equals 0, NaN equals nothing.
    NmsKeepAliveStatsMsg zero = FilledStats(3);
    NmsKeepAliveStatsMsg negativeZero = FilledStats(3);
    zero.SetValue11(0.0f);
    negativeZero.SetValue11(-0.0f);
    EXPECT_TRUE(zero == negativeZero);
    zero.SetValue11(std::nanf(""));
    EXPECT_FALSE(zero == zero);
}

TEST(NmsKeepAliveStatsMsg, CopiesAreDeep) {
    NmsKeepAliveStatsMsg original = FilledStats(3);
    NmsKeepAliveStatsMsg copy(original);
    NmsKeepAliveStatsMsg assigned;
    assigned.AddTdmaInroute(Inroute<TDMAInroute>(0x900));
    assigned = original;
    EXPECT_NE(copy.GetScpcInroutes().First()->m_value, original.GetScpcInroutes().First()->m_value);
    original.ClearInroutes();
    EXPECT_EQ(Encoded(copy), B(kKeepAliveStatsV3));
    EXPECT_EQ(Encoded(assigned), B(kKeepAliveStatsV3));
}

TEST(NmsKeepAliveStatsMsg, ReceivedLists) {
    // Offset of the SCPC count in the version-3 message.
    const size_t scpcCount = sizeof kKeepAliveStatsV3 - 4 - 24 - 4 - 24;

    // Decoding into a message that holds elements replaces them.
    NmsKeepAliveStatsMsg reused = FilledStats(3);
    reused.AddScpcInroute(Inroute<SCPCInroute>(0x700));
    ASSERT_TRUE(reused.Decode(kKeepAliveStatsV3, sizeof kKeepAliveStatsV3));
    EXPECT_EQ(reused.GetScpcInroutes().Count(), 1u);
    EXPECT_EQ(reused.GetTdmaInroutes().Count(), 1u);

    // Two SCPC inroutes announced; the one that arrived whole stays. The
    // second is read from the TDMA list's bytes and fails at the end.
    Bytes twoAnnounced(kKeepAliveStatsV3, kKeepAliveStatsV3 + scpcCount + 4 + 24 + 4);
    twoAnnounced[scpcCount + 3] = 2;
    NmsKeepAliveStatsMsg partial(twoAnnounced.data(), static_cast<uint32_t>(twoAnnounced.size()));
    EXPECT_FALSE(partial.IsDecoded());
    ASSERT_EQ(partial.GetScpcInroutes().Count(), 1u);
    EXPECT_EQ(partial.GetScpcInroutes().First()->m_value->GetValue(0), 0x101u);

    // A count the bytes cannot hold is refused before anything is built.
    Bytes huge = B(kKeepAliveStatsV3);
    huge[scpcCount] = 0xFF;
    NmsKeepAliveStatsMsg refused(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_FALSE(refused.IsDecoded());
    EXPECT_TRUE(refused.GetScpcInroutes().IsEmpty());
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    return {
        {"NmsNRDRemoteStatusMsg", B(kRemoteStatusV6)},
        {"NmsNRDRemoteStatusMsg-2", B(kRemoteStatusV0)},
        {"NmsNRDRemoteStatusMsg-3", B(kRemoteStatusV2)},
        {"NmsNRDRemoteStatusMsg-4", Prefix(B(kRemoteStatusV0), sizeof kRemoteStatusV0, 1)},
        {"NmsNRDRemoteStatusMsg-5", Prefix(B(kRemoteStatusV6), 80, 3)},
        {"NmsNRDRemoteStatusMsg-6", Prefix(B(kRemoteStatusV6), 112, 4)},
        {"NmsNRDRemoteStatusMsg-7", Prefix(B(kRemoteStatusV6), 116, 5)},
        {"NmsKeepAliveReqMsg", B(kKeepAliveReq)},
        {"NmsKeepAliveStatsMsg", B(kKeepAliveStatsV3)},
        {"NmsKeepAliveStatsMsg-2", B(kKeepAliveStatsV2)},
        {"NmsKeepAliveStatsMsg-3", Prefix(B(kKeepAliveStatsV2), 52, 0)},
        {"NmsKeepAliveStatsMsg-4", Prefix(B(kKeepAliveStatsV2), 60, 1)},
    };
}

TEST(RemoteStatusDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(RemoteStatusMessageDecoders(), Seeds());
}

TEST(RemoteStatusDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
