// OOB::ScpcRtnRemote: the remote layer of a continuous SCPC return carrier.
// It learns its carrier from the hub's SI tables and its authorisation and
// power from the link maintenance, moves the transmit state through Sweeping,
// Detected and Acquired, steps the hub's power and frequency corrections into
// the transmitter, corrects the LFO's local offset, sends keep-alives and LAN
// status, and falls back to sweeping when the demodulator, the tables or the
// hub's corrections go quiet.
//
// Every frame it sends carries the 2-byte demand word in front (always 0 on
// this return). Every buffer it does not hand on is released exactly once.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/transec_layer.h"
#include "oob/remote/oob_remote.h"

class Message;
class MssgBuf;
class Options;
class Writable;

namespace Morvane {

class ExtIntf;
class LinkMaintenanceMsg_14_0;

namespace OOB {

// A TRANSEC layer's prefix in front of an outgoing frame; false on failure.
using ScpcPrefix = TransecPrefix;

class ScpcRtnRemote : public Remote {
  public:
    static constexpr uint32_t kKeepAliveChannel = 0x7FF80000u;
    static constexpr uint32_t kClearText = 0x80;
    static constexpr uint32_t kClockHz = 108000000u;
    static constexpr int32_t kPowerUnset = -90;
    static constexpr uint32_t kCarrierRecordSize = 40;
    static constexpr const char kLfoLogPath[] = "/tmp/lfo.out";

    enum CorrectionKind { kUcp, kLfo };

    ScpcRtnRemote(void* route_a, void* route_b, Demand::Scheduler* scheduler, uint32_t* tx_state,
                  InNetworkTarget* in_network);
    ~ScpcRtnRemote() override;
    ScpcRtnRemote(const ScpcRtnRemote&) = delete;
    ScpcRtnRemote& operator=(const ScpcRtnRemote&) = delete;

    // The virtual operations, in slot order.
    bool PushDown(MssgBuf* buffer) override;
    MssgBuf* PullDown(void* context) override;
    bool Reload(Options* options) override;
    void OnRxLock() override;
    void OnRxUnlock() override;
    void OnTimer50ms() override;
    void OnTimer100ms() override;
    void OnTimer250ms() override;
    void OnTimer1s() override;
    bool Init() override;
    uint32_t PrepareKeepAlive(uint8_t* data, uint32_t room) override;
    uint32_t EncodePendingMessage(uint8_t* data, uint32_t room) override;
    uint32_t TxRmtLanStatusMsg(const uint8_t* record) override;
    bool ProcessLinkMaintenanceMsg(const uint8_t* data, uint32_t length) override;
    bool ProcessSctMsg(const uint8_t* data, uint32_t length) override;
    bool ProcessFctMsg(const uint8_t* data, uint32_t length) override;
    bool ProcessTctMsg(const uint8_t* data, uint32_t length) override;
    bool SendControlMessage(MssgBuf* buffer) override;
    void UpdateStatus() override;
    bool HasSiTables() override { return m_stats.GetInt(kSiAllocated) != 0; }
    bool HasAllocation() override { return m_stats.GetInt(kLmAllocated) != 0; }

    // The link maintenance and the tables.
    void MuteUcp();
    void UnmuteUcp();
    void OnSiTableReceived();
    bool UpdateCarrierInfo();
    void ApplyCarrierInfo(bool changed);
    void UpdateRemoteStateToDetected(bool carrier_changed);
    void EnterAcquired(bool carrier_changed);
    void ApplyUcp(int16_t po, int32_t fo);
    void ApplyPowerCorrection(int16_t po);
    bool ApplyFrequencyCorrection(double fo, CorrectionKind kind);
    void ComputeFrequencyCorrectionParams();
    void LfoCorrection();

    // "scpc" (context: the layer).
    static int ScpcCommand(void* context, Writable* session, int argc, const char* const argv[]);

    // Wiring by the stack manager.
    void SetTransec(ScpcPrefix* transec) { m_transec = transec; }
    void SetHdlcListener(const UnsignedCallback& listener) { m_hdlcListener = listener; }
    // Told the carrier's bit rate at each carrier change.
    void SetRateListener(const UnsignedCallback& listener) { m_rateListener = listener; }

    // The process-wide values (first detection, LFO references and log, UCP
    // print, 50 ms counter) back at their start; the log is closed.
    static void ResetScpcProcessValuesForTest();
    static void SetUcpPrint(bool on);
    static bool GetUcpPrint();
    static uint32_t Get50msCounter();

    // The UCP-correction switch of "scpc_ucp"; a reload sets it again from
    // the options.
    void SetUcpEnable(bool on) { m_ucpEnable = on; }
    // The modem controller's facade; null without one.
    ExtIntf* GetFacade() const { return Facade(); }

    // Read by tests and the status displays.
    bool IsUcpEnabled() const { return m_ucpEnable; }
    double GetMaxPowerLimitDb() const { return m_maxPowerLimitDb; }
    double GetMinPowerLimitDb() const { return m_minPowerLimitDb; }
    uint32_t GetLfoCorrectionPeriod() const { return m_lfoCorrectionPeriod; }
    uint16_t GetFreqStepTicks() const { return m_freqStepTicks; }
    uint16_t GetPowerStepTicks() const { return m_powerStepTicks; }
    int GetFreqSign() const { return m_freqSign; }
    uint32_t GetKeepAlivePeriod() const { return m_keepAlivePeriod; }
    uint32_t GetKeepAliveSeq() const { return m_keepAliveSeq; }
    bool IsKeepAliveDue() const { return m_keepAliveDue; }
    float GetTxPowerDb() const { return m_txPowerDb; }
    float GetMaxTxPowerDb() const { return m_maxTxPowerDb; }
    int32_t GetLastPowerValue() const { return m_lastPowerValue; }
    uint32_t GetAssignedInroute() const { return m_assignedInrouteId; }
    uint32_t GetSiVersion() const { return m_siVersion; }
    uint32_t GetUcpMissSeconds() const { return m_ucpMissSeconds; }
    bool IsCorrectionPending() const { return m_correctionPending; }
    double GetCumulativeCorrection() const { return m_cumulativeCorrection; }
    bool IsWaitingOnLfo() const { return m_waitOnLfo; }
    bool IsLmDump() const { return m_lmDump; }
    bool IsUcpMuted() const { return m_ucpMuted; }
    uint32_t GetUcpBit() const { return m_ucpBit; }
    uint16_t GetHdlc() const { return m_hdlc; }
    uint32_t GetBitRate() const { return m_bitRate; }
    // Segments held for a message whose last segment has not come.
    bool IsAssembling() const { return m_assembly != nullptr; }

  private:
    static uint32_t EncodeKeepAlive(void* self, uint8_t* data, uint32_t room);
    static uint32_t EncodePending(void* self, uint8_t* data, uint32_t room);

    ExtIntf* Facade() const;
    bool LinkUp() const;
    bool PrependDemandWord(MssgBuf* buffer);
    // Takes a segment; the whole message once its last segment has come,
    // null while it is still incomplete or when the segment did not decode.
    std::unique_ptr<LinkMaintenanceMsg_14_0> Assemble(const uint8_t* data, uint32_t length,
                                                      bool* failed);
    bool ApplyLinkMaintenance(const LinkMaintenanceMsg_14_0& msg);
    void Reconfigure();
    void ToSweeping();
    void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int32_t Param(int i) const { return m_params.GetInt(i); }
    double ParamDouble(int i) const;
    void SetParamDouble(int i, double value);
    void Count(int i, int32_t by = 1) {
        if (!m_stats.IncInt(i, by)) m_stats.IncUInt(i, static_cast<uint32_t>(by));
    }

    bool m_ucpEnable = true;
    double m_maxPowerLimitDb = 7.0;
    double m_minPowerLimitDb = -35.0;
    uint32_t m_lfoCorrectionPeriod = 6;
    uint32_t m_clockHz = kClockHz;
    double m_hzPerStep = kClockHz / 268435456.0;
    uint16_t m_freqStepTicks = 0;
    uint16_t m_powerStepTicks = 0;
    double m_freqStepSizeDf = -1.0;
    double m_freqLfoLimit = -1.0;
    double m_freqLfoUpperThresh = -1.0;
    bool m_txSpecInv = false;
    int m_freqSign = 1;
    uint32_t m_keepAlivePeriod = 1;
    uint32_t m_keepAliveTicks = 0;
    bool m_trafficSent = false;
    bool m_keepAliveDue = false;
    uint32_t m_keepAliveSeq = 0;
    float m_txPowerDb = -90.0f;
    float m_maxTxPowerDb = 0;
    int32_t& m_lastPowerValue = m_lastPower;
    uint32_t m_assignedInrouteId = 0;
    uint32_t m_siVersion = 0;
    uint32_t m_ucpMissSeconds = 0;
    bool m_ucpSeen = false;
    bool m_correctionPending = false;
    double m_cumulativeCorrection = 0;
    bool m_resetLfoRef = false;
    bool m_waitOnLfo = false;
    bool m_carrierChangedPending = false;
    bool m_lmDump = false;
    uint32_t m_demodUnlockTicks = 0;
    bool m_ucpMuted = false;
    bool m_timeSyncDone = false;

    uint32_t m_ucpBit = 0;
    uint16_t m_hdlc = 0;
    bool m_tablesArrived = false;
    uint32_t m_bitRate = 0;
    bool m_pushed = false;
    const Message* m_pendingMsg = nullptr;
    ScpcPrefix* m_transec = nullptr;
    UnsignedCallback m_hdlcListener;
    UnsignedCallback m_rateListener;
    std::unique_ptr<LinkMaintenanceMsg_14_0> m_assembly;
};

}  // namespace OOB
}  // namespace Morvane
