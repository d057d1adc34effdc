// The remote's periodic status report to the network management system and
// the keep-alive catalogue classes beside it.
//
// NmsNRDRemoteStatusMsg is what the remote sends: at version 6 over the
// satellite link and at version 0 in UDP status reports. Its layout grows by
// version; the version in the header at coding time decides which fields
// travel. The keep-alive messages are catalogue classes that nothing in the
// system sends or receives; only their coding is fixed.
//
// Fields "in hundredths" are floats in memory and a 16-bit count of
// hundredths on the wire: multiplied by 100, truncated toward zero and sent as
// the low 16 bits (so values outside -327.68 .. 327.67 wrap); read back as a
// signed 16-bit count divided by 100.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

class NmsNRDRemoteStatusMsg : public Message {
  public:
    static constexpr uint16_t kType = 110;
    static constexpr uint16_t kVersion = 0;
    // The layout sent over the satellite link.
    static constexpr uint16_t kSendVersion = 6;

    // Status flag word.
    static constexpr uint32_t kFlagLink = 0x1;
    static constexpr uint32_t kFlagFullDuplex = 0x2;
    static constexpr uint32_t kFlag100Mbit = 0x4;
    static constexpr uint32_t kFlagAutoNegotiation = 0x8;
    static constexpr uint32_t kFlagTelnetSession = 0x10;
    static constexpr uint32_t kFlagNmsSession = 0x20;
    static constexpr uint32_t kFlagFan1Good = 0x40;
    static constexpr uint32_t kFlagFan2Good = 0x80;
    static constexpr uint32_t kFlagFan3Good = 0x100;
    static constexpr uint32_t kFlagFansGood = kFlagFan1Good | kFlagFan2Good | kFlagFan3Good;
    // LAN port n (0 .. kMaxFlaggedPort) has link: kFlagPortLink << n.
    static constexpr uint32_t kFlagPortLink = 0x400;
    static constexpr uint32_t kMaxFlaggedPort = 7;

    static constexpr uint32_t kVersion2CounterCount = 7;

    NmsNRDRemoteStatusMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsNRDRemoteStatusMsg, Message(kType, kVersion))
    NmsNRDRemoteStatusMsg(const NmsNRDRemoteStatusMsg&) = default;
    NmsNRDRemoteStatusMsg& operator=(const NmsNRDRemoteStatusMsg&) = default;
    ~NmsNRDRemoteStatusMsg() override = default;

    bool XdrProc(CXDR* xdr) override;

    // Not coded: the version the collector puts in the header before sending
    // over the satellite link.
    uint16_t GetSendVersion() const { return m_sendVersion; }
    void SetSendVersion(uint16_t version) { m_sendVersion = version; }

    void SetLink(bool on) { SetStatusFlag(kFlagLink, on); }
    void SetFullDuplex(bool on) { SetStatusFlag(kFlagFullDuplex, on); }
    void Set100Mbit(bool on) { SetStatusFlag(kFlag100Mbit, on); }
    void SetAutoNegotiation(bool on) { SetStatusFlag(kFlagAutoNegotiation, on); }
    void SetTelnetSession(bool on) { SetStatusFlag(kFlagTelnetSession, on); }
    void SetNmsSession(bool on) { SetStatusFlag(kFlagNmsSession, on); }
    void SetFan1Good(bool on) { SetStatusFlag(kFlagFan1Good, on); }
    void SetFan2Good(bool on) { SetStatusFlag(kFlagFan2Good, on); }
    void SetFan3Good(bool on) { SetStatusFlag(kFlagFan3Good, on); }
    // Ports above kMaxFlaggedPort have no bit and change nothing.
    void SetPortLink(uint32_t port, bool on);
    // Sets or clears every bit of mask.
    void SetStatusFlag(uint32_t mask, bool on) {
        m_statusFlags = on ? (m_statusFlags | mask) : (m_statusFlags & ~mask);
    }
    bool GetLink() const { return (m_statusFlags & kFlagLink) != 0; }
    bool GetFan1Good() const { return (m_statusFlags & kFlagFan1Good) != 0; }
    bool GetFan2Good() const { return (m_statusFlags & kFlagFan2Good) != 0; }
    bool GetFan3Good() const { return (m_statusFlags & kFlagFan3Good) != 0; }

    int32_t GetDeviceId() const { return m_deviceId; }
    void SetDeviceId(int32_t id) { m_deviceId = id; }
    uint32_t GetTick() const { return m_tick; }
    void SetTick(uint32_t tick) { m_tick = tick; }
    float GetSnr() const { return m_snr; }
    void SetSnr(float value) { m_snr = value; }
    float GetRxCompositePower() const { return m_rxCompositePower; }
    void SetRxCompositePower(float value) { m_rxCompositePower = value; }
    float GetTxPower() const { return m_txPower; }
    void SetTxPower(float value) { m_txPower = value; }
    float GetTemperature() const { return m_temperature; }
    void SetTemperature(float value) { m_temperature = value; }
    float GetRxSignalPower() const { return m_rxSignalPower; }
    void SetRxSignalPower(float value) { m_rxSignalPower = value; }
    uint32_t GetSpare1() const { return m_spare1; }
    void SetSpare1(uint32_t value) { m_spare1 = value; }
    uint32_t GetNcrLostCount() const { return m_ncrLostCount; }
    void SetNcrLostCount(uint32_t count) { m_ncrLostCount = count; }
    uint32_t GetPlLostCount() const { return m_plLostCount; }
    void SetPlLostCount(uint32_t count) { m_plLostCount = count; }
    int32_t GetLocalFoCorrection() const { return m_localFoCorrection; }
    void SetLocalFoCorrection(int32_t value) { m_localFoCorrection = value; }
    uint32_t GetFastFadeCorrection() const { return m_fastFadeCorrection; }
    void SetFastFadeCorrection(uint32_t value) { m_fastFadeCorrection = value; }
    int32_t GetFllDac() const { return m_fllDac; }
    void SetFllDac(int32_t value) { m_fllDac = value; }
    uint16_t GetBuc48VStatus() const { return m_buc48VStatus; }
    void SetBuc48VStatus(uint16_t status) { m_buc48VStatus = status; }
    uint32_t GetStatusFlags() const { return m_statusFlags; }
    void SetStatusFlags(uint32_t flags) { m_statusFlags = flags; }
    int32_t GetCarrierOffset() const { return m_carrierOffset; }
    void SetCarrierOffset(int32_t value) { m_carrierOffset = value; }
    uint16_t GetSpare2() const { return m_spare2; }
    void SetSpare2(uint16_t value) { m_spare2 = value; }
    int16_t GetClockDeltaCount() const { return m_clockDeltaCount; }
    void SetClockDeltaCount(int16_t count) { m_clockDeltaCount = count; }
    uint32_t GetCrc8Errors() const { return m_crc8Errors; }
    void SetCrc8Errors(uint32_t count) { m_crc8Errors = count; }
    uint32_t GetCrc32Errors() const { return m_crc32Errors; }
    void SetCrc32Errors(uint32_t count) { m_crc32Errors = count; }
    uint32_t GetDigitalAgcGain() const { return m_digitalAgcGain; }
    void SetDigitalAgcGain(uint32_t gain) { m_digitalAgcGain = gain; }
    uint32_t GetTunerAgcGain() const { return m_tunerAgcGain; }
    void SetTunerAgcGain(uint32_t gain) { m_tunerAgcGain = gain; }

    // The version-2 block, which this system never fills.
    float GetVersion2Float() const { return m_version2Float; }
    void SetVersion2Float(float value) { m_version2Float = value; }
    uint16_t GetVersion2Word() const { return m_version2Word; }
    void SetVersion2Word(uint16_t value) { m_version2Word = value; }
    int32_t GetVersion2Signed() const { return m_version2Signed; }
    void SetVersion2Signed(int32_t value) { m_version2Signed = value; }
    // 0 beyond the last counter; a set beyond it changes nothing.
    uint32_t GetVersion2Counter(uint32_t index) const;
    void SetVersion2Counter(uint32_t index, uint32_t value);

    uint32_t GetScpcTxBytes() const { return m_scpcTxBytes; }
    void SetScpcTxBytes(uint32_t bytes) { m_scpcTxBytes = bytes; }
    uint16_t GetNetworkId() const { return m_networkId; }
    void SetNetworkId(uint16_t id) { m_networkId = id; }

    float GetRx2Snr() const { return m_rx2Snr; }
    void SetRx2Snr(float value) { m_rx2Snr = value; }
    float GetRx2SignalPower() const { return m_rx2SignalPower; }
    void SetRx2SignalPower(float value) { m_rx2SignalPower = value; }
    uint32_t GetRx2PlLostCount() const { return m_rx2PlLostCount; }
    void SetRx2PlLostCount(uint32_t count) { m_rx2PlLostCount = count; }
    uint32_t GetRx2FastFadeCorrection() const { return m_rx2FastFadeCorrection; }
    void SetRx2FastFadeCorrection(uint32_t value) { m_rx2FastFadeCorrection = value; }
    int32_t GetRx2CarrierOffset() const { return m_rx2CarrierOffset; }
    void SetRx2CarrierOffset(int32_t value) { m_rx2CarrierOffset = value; }
    uint32_t GetRx2Crc8Errors() const { return m_rx2Crc8Errors; }
    void SetRx2Crc8Errors(uint32_t count) { m_rx2Crc8Errors = count; }
    uint32_t GetRx2Crc32Errors() const { return m_rx2Crc32Errors; }
    void SetRx2Crc32Errors(uint32_t count) { m_rx2Crc32Errors = count; }
    uint32_t GetRx2DigitalAgcGain() const { return m_rx2DigitalAgcGain; }
    void SetRx2DigitalAgcGain(uint32_t gain) { m_rx2DigitalAgcGain = gain; }
    uint32_t GetRx2TunerAgcGain() const { return m_rx2TunerAgcGain; }
    void SetRx2TunerAgcGain(uint32_t gain) { m_rx2TunerAgcGain = gain; }

    // Peak CPU load in the high 16 bits, memory usage percent in the low 16.
    uint32_t GetCpuMemory() const { return m_cpuMemory; }
    void SetCpuMemory(uint32_t word) { m_cpuMemory = word; }

    uint32_t GetMeshFlags() const { return m_meshFlags; }
    void SetMeshFlags(uint32_t flags) { m_meshFlags = flags; }
    uint32_t GetSecondTrafficRate() const { return m_secondTrafficRate; }
    void SetSecondTrafficRate(uint32_t bitsPerSecond) { m_secondTrafficRate = bitsPerSecond; }
    uint32_t GetControlTxRate() const { return m_controlTxRate; }
    void SetControlTxRate(uint32_t bitsPerSecond) { m_controlTxRate = bitsPerSecond; }
    uint32_t GetMeshSyncLossInMesh() const { return m_meshSyncLossInMesh; }
    void SetMeshSyncLossInMesh(uint32_t count) { m_meshSyncLossInMesh = count; }
    uint32_t GetMeshSyncLossInStar() const { return m_meshSyncLossInStar; }
    void SetMeshSyncLossInStar(uint32_t count) { m_meshSyncLossInStar = count; }
    uint32_t GetMeshSyncLossSinceSwitch() const { return m_meshSyncLossSinceSwitch; }
    void SetMeshSyncLossSinceSwitch(uint32_t count) { m_meshSyncLossSinceSwitch = count; }

  private:
    bool XdrVersion2Block(CXDR* xdr);

    int32_t m_deviceId = 0;
    uint32_t m_tick = 0;
    float m_snr = 0;  // hundredths, as the four after it
    float m_rxCompositePower = 0;
    float m_txPower = 0;
    float m_temperature = 0;
    float m_rxSignalPower = 0;
    uint32_t m_spare1 = 0;  // only the low 16 bits travel
    uint32_t m_ncrLostCount = 0;
    uint32_t m_plLostCount = 0;
    int32_t m_localFoCorrection = 0;
    uint32_t m_fastFadeCorrection = 0;
    int32_t m_fllDac = 0;
    uint16_t m_buc48VStatus = 0;  // version 3 and above
    uint32_t m_statusFlags = kFlagFansGood;
    int32_t m_carrierOffset = 0;
    uint16_t m_spare2 = 0;
    int16_t m_clockDeltaCount = 0;
    uint32_t m_crc8Errors = 0;
    uint32_t m_crc32Errors = 0;
    uint32_t m_digitalAgcGain = 0;
    uint32_t m_tunerAgcGain = 0;
    // Version 2 only.
    float m_version2Float = 0;  // hundredths
    uint16_t m_version2Word = 0;
    int32_t m_version2Signed = 0;
    uint32_t m_version2Counters[kVersion2CounterCount] = {};
    // Version 3 and above.
    uint32_t m_scpcTxBytes = 0;
    uint16_t m_networkId = 0;
    // Version 4 and above.
    float m_rx2Snr = 0;  // hundredths, as the one after it
    float m_rx2SignalPower = 0;
    uint32_t m_rx2PlLostCount = 0;
    uint32_t m_rx2FastFadeCorrection = 0;
    int32_t m_rx2CarrierOffset = 0;
    uint32_t m_rx2Crc8Errors = 0;
    uint32_t m_rx2Crc32Errors = 0;
    uint32_t m_rx2DigitalAgcGain = 0;
    uint32_t m_rx2TunerAgcGain = 0;
    // Version 5 and above.
    uint32_t m_cpuMemory = 0;
    // Version 6 and above.
    uint32_t m_meshFlags = 0;
    uint32_t m_secondTrafficRate = 0;
    uint32_t m_controlTxRate = 0;
    uint32_t m_meshSyncLossInMesh = 0;
    uint32_t m_meshSyncLossInStar = 0;
    uint32_t m_meshSyncLossSinceSwitch = 0;

    uint16_t m_sendVersion = kSendVersion;  // not coded
};

// One element of the keep-alive request.
class NmsRemoteStatus : public CEncodableItem {
  public:
    NmsRemoteStatus() = default;
    NmsRemoteStatus(const NmsRemoteStatus&) = default;
    NmsRemoteStatus& operator=(const NmsRemoteStatus&) = default;
    ~NmsRemoteStatus() override = default;

    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    int32_t GetDeviceId() const { return m_deviceId; }
    void SetDeviceId(int32_t id) { m_deviceId = id; }
    int32_t GetStatus() const { return m_status; }
    void SetStatus(int32_t status) { m_status = status; }

  private:
    int32_t m_deviceId = 0;
    int32_t m_status = 1;
};

class NmsKeepAliveReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 92;
    static constexpr uint16_t kVersion = 0;

    NmsKeepAliveReqMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsKeepAliveReqMsg, Message(kType, kVersion))
    // Deep: new nodes holding copies, in the source's order.
    NmsKeepAliveReqMsg(const NmsKeepAliveReqMsg& other);
    NmsKeepAliveReqMsg& operator=(const NmsKeepAliveReqMsg& other);
    ~NmsKeepAliveReqMsg() override = default;

    // A received count of zero or below is an empty list. Decoding replaces
    // the list; the elements decoded before a failure stay.
    bool XdrProc(CXDR* xdr) override;

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }
    void AddStatus(const NmsRemoteStatus& status);
    void ClearStatus();
    const Dlist<NmsRemoteStatus>& GetStatusList() const { return m_statusList; }

  private:
    void CopyList(const NmsKeepAliveReqMsg& other);

    int32_t m_value = 0;
    Dlist<NmsRemoteStatus> m_statusList;
};

// Six unsigned values, coded in member order.
class SCPCInroute {
  public:
    static constexpr uint32_t kValueCount = 6;

    SCPCInroute() = default;
    SCPCInroute(const SCPCInroute&) = default;
    SCPCInroute& operator=(const SCPCInroute&) = default;
    virtual ~SCPCInroute() = default;

    [[nodiscard]] bool XdrProc(CXDR* xdr);
    bool operator==(const SCPCInroute& other) const;

    // 0 beyond the last value; a set beyond it changes nothing.
    uint32_t GetValue(uint32_t index) const { return index < kValueCount ? m_values[index] : 0; }
    void SetValue(uint32_t index, uint32_t value) {
        if (index < kValueCount) m_values[index] = value;
    }

  private:
    uint32_t m_values[kValueCount] = {};
};

// Six unsigned values, coded in member order.
class TDMAInroute {
  public:
    static constexpr uint32_t kValueCount = 6;

    TDMAInroute() = default;
    TDMAInroute(const TDMAInroute&) = default;
    TDMAInroute& operator=(const TDMAInroute&) = default;
    virtual ~TDMAInroute() = default;

    [[nodiscard]] bool XdrProc(CXDR* xdr);
    bool operator==(const TDMAInroute& other) const;

    // 0 beyond the last value; a set beyond it changes nothing.
    uint32_t GetValue(uint32_t index) const { return index < kValueCount ? m_values[index] : 0; }
    void SetValue(uint32_t index, uint32_t value) {
        if (index < kValueCount) m_values[index] = value;
    }

  private:
    uint32_t m_values[kValueCount] = {};
};

class NmsKeepAliveStatsMsg : public Message {
  public:
    static constexpr uint16_t kType = 109;
    static constexpr uint16_t kVersion = 0;

    NmsKeepAliveStatsMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsKeepAliveStatsMsg, Message(kType, kVersion))
    // Deep: new elements and nodes, in the source's order.
    NmsKeepAliveStatsMsg(const NmsKeepAliveStatsMsg& other);
    NmsKeepAliveStatsMsg& operator=(const NmsKeepAliveStatsMsg& other);
    ~NmsKeepAliveStatsMsg() override;

    // Decoding replaces both lists; the elements decoded before a failure stay.
    bool XdrProc(CXDR* xdr) override;

    // Every scalar equal (floats compared as floats), the list counts equal,
    // and every element of other's lists matched by one in this message's
    // list of the same kind. The header is not compared.
    bool operator==(const NmsKeepAliveStatsMsg& other) const;

    // The message keeps its own copy.
    void AddScpcInroute(const SCPCInroute& inroute);
    void AddTdmaInroute(const TDMAInroute& inroute);
    const Dlist<SCPCInroute*>& GetScpcInroutes() const { return m_scpcInroutes; }
    const Dlist<TDMAInroute*>& GetTdmaInroutes() const { return m_tdmaInroutes; }
    void ClearInroutes();

    int32_t GetValue1() const { return m_values.m_value1; }
    void SetValue1(int32_t value) { m_values.m_value1 = value; }
    uint32_t GetValue2() const { return m_values.m_value2; }
    void SetValue2(uint32_t value) { m_values.m_value2 = value; }
    int32_t GetValue3() const { return m_values.m_value3; }
    void SetValue3(int32_t value) { m_values.m_value3 = value; }
    int32_t GetValue4() const { return m_values.m_value4; }
    void SetValue4(int32_t value) { m_values.m_value4 = value; }
    int32_t GetValue5() const { return m_values.m_value5; }
    void SetValue5(int32_t value) { m_values.m_value5 = value; }
    int32_t GetValue6() const { return m_values.m_value6; }
    void SetValue6(int32_t value) { m_values.m_value6 = value; }
    int32_t GetValue7() const { return m_values.m_value7; }
    void SetValue7(int32_t value) { m_values.m_value7 = value; }
    int32_t GetValue8() const { return m_values.m_value8; }
    void SetValue8(int32_t value) { m_values.m_value8 = value; }
    int32_t GetValue9() const { return m_values.m_value9; }
    void SetValue9(int32_t value) { m_values.m_value9 = value; }
    int32_t GetValue10() const { return m_values.m_value10; }
    void SetValue10(int32_t value) { m_values.m_value10 = value; }
    float GetValue11() const { return m_values.m_value11; }
    void SetValue11(float value) { m_values.m_value11 = value; }
    int32_t GetValue12() const { return m_values.m_value12; }
    void SetValue12(int32_t value) { m_values.m_value12 = value; }
    int32_t GetValue13() const { return m_values.m_value13; }
    void SetValue13(int32_t value) { m_values.m_value13 = value; }
    int16_t GetValue14() const { return m_values.m_value14; }
    void SetValue14(int16_t value) { m_values.m_value14 = value; }
    int32_t GetValue15() const { return m_values.m_value15; }
    void SetValue15(int32_t value) { m_values.m_value15 = value; }
    float GetValue16() const { return m_values.m_value16; }
    void SetValue16(float value) { m_values.m_value16 = value; }
    int32_t GetValue17() const { return m_values.m_value17; }
    void SetValue17(int32_t value) { m_values.m_value17 = value; }
    int32_t GetValue18() const { return m_values.m_value18; }
    void SetValue18(int32_t value) { m_values.m_value18 = value; }
    bool GetValue19() const { return m_values.m_value19; }
    void SetValue19(bool value) { m_values.m_value19 = value; }
    uint32_t GetValue20() const { return m_values.m_value20; }
    void SetValue20(uint32_t value) { m_values.m_value20 = value; }
    int32_t GetValue21() const { return m_values.m_value21; }
    void SetValue21(int32_t value) { m_values.m_value21 = value; }
    uint32_t GetValue22() const { return m_values.m_value22; }
    void SetValue22(uint32_t value) { m_values.m_value22 = value; }
    uint32_t GetValue23() const { return m_values.m_value23; }
    void SetValue23(uint32_t value) { m_values.m_value23 = value; }
    uint32_t GetValue24() const { return m_values.m_value24; }
    void SetValue24(uint32_t value) { m_values.m_value24 = value; }
    uint32_t GetValue25() const { return m_values.m_value25; }
    void SetValue25(uint32_t value) { m_values.m_value25 = value; }
    uint32_t GetValue26() const { return m_values.m_value26; }
    void SetValue26(uint32_t value) { m_values.m_value26 = value; }
    uint32_t GetValue27() const { return m_values.m_value27; }
    void SetValue27(uint32_t value) { m_values.m_value27 = value; }
    uint32_t GetValue28() const { return m_values.m_value28; }
    void SetValue28(uint32_t value) { m_values.m_value28 = value; }
    uint32_t GetValue29() const { return m_values.m_value29; }
    void SetValue29(uint32_t value) { m_values.m_value29 = value; }
    uint32_t GetValue30() const { return m_values.m_value30; }
    void SetValue30(uint32_t value) { m_values.m_value30 = value; }
    uint32_t GetValue31() const { return m_values.m_value31; }
    void SetValue31(uint32_t value) { m_values.m_value31 = value; }
    uint32_t GetValue32() const { return m_values.m_value32; }
    void SetValue32(uint32_t value) { m_values.m_value32 = value; }
    uint32_t GetValue33() const { return m_values.m_value33; }
    void SetValue33(uint32_t value) { m_values.m_value33 = value; }
    uint32_t GetValue34() const { return m_values.m_value34; }
    void SetValue34(uint32_t value) { m_values.m_value34 = value; }
    float GetValue35() const { return m_values.m_value35; }
    void SetValue35(float value) { m_values.m_value35 = value; }
    float GetValue36() const { return m_values.m_value36; }
    void SetValue36(float value) { m_values.m_value36 = value; }
    uint32_t GetValue37() const { return m_values.m_value37; }
    void SetValue37(uint32_t value) { m_values.m_value37 = value; }
    uint32_t GetValue38() const { return m_values.m_value38; }
    void SetValue38(uint32_t value) { m_values.m_value38 = value; }
    uint32_t GetValue39() const { return m_values.m_value39; }
    void SetValue39(uint32_t value) { m_values.m_value39 = value; }
    uint16_t GetValue40() const { return m_values.m_value40; }
    void SetValue40(uint16_t value) { m_values.m_value40 = value; }

  private:
    void CopyLists(const NmsKeepAliveStatsMsg& other);

    // The scalars, in coding order; defaulted comparison compares the
    // floats as floats.
    struct Values {
        int32_t m_value1 = 0;
        uint32_t m_value2 = 0;
        int32_t m_value3 = 0;
        int32_t m_value4 = 0;
        int32_t m_value5 = 0;
        int32_t m_value6 = 0;
        int32_t m_value7 = 0;
        int32_t m_value8 = 0;
        int32_t m_value9 = 0;
        int32_t m_value10 = 0;
        float m_value11 = 0;
        int32_t m_value12 = 0;
        int32_t m_value13 = 0;
        int16_t m_value14 = 0;
        int32_t m_value15 = 0;
        float m_value16 = 0;
        int32_t m_value17 = 0;
        int32_t m_value18 = 0;
        bool m_value19 = false;
        uint32_t m_value20 = 0;
        int32_t m_value21 = 0;
        uint32_t m_value22 = 0;
        uint32_t m_value23 = 0;
        uint32_t m_value24 = 0;
        uint32_t m_value25 = 0;
        uint32_t m_value26 = 0;
        uint32_t m_value27 = 0;
        uint32_t m_value28 = 0;
        uint32_t m_value29 = 0;
        uint32_t m_value30 = 0;
        uint32_t m_value31 = 0;
        uint32_t m_value32 = 0;
        uint32_t m_value33 = 0;
        uint32_t m_value34 = 0;
        float m_value35 = 0;
        float m_value36 = 0;
        uint32_t m_value37 = 0;
        uint32_t m_value38 = 0;
        uint32_t m_value39 = 0;
        uint16_t m_value40 = 0;

        bool operator==(const Values&) const = default;
    };

    Values m_values;
    // Owned elements, deleted before their nodes.
    Dlist<SCPCInroute*> m_scpcInroutes;
    Dlist<TDMAInroute*> m_tdmaInroutes;
};
