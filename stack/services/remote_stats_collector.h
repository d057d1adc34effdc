// RemoteStatsCollector: the remote's periodic status report to the NMS.
//
// At each period the collector samples the receivers, the transmitter, the
// board and the LAN ports into one NmsNRDRemoteStatusMsg and delivers it by
// one of two routes:
//
//   satellite  the message is queued and offered to the opportunistic-sending
//              manager, first as an opportunistic requester, after
//              opportunistic_grace_period as an active one, and after
//              active_grace_period more it goes out as a UDP status report
//   UDP        the base timer builds a message and sends it at once as a
//              UDP status report, at version 0
//
// The NMS group's opportunistic_sending (and no rmtstat_override) selects the
// satellite route. With a second receiver the message waits for the rx2 timer,
// which runs 3000 ms behind the collect timer, before it is queued.
//
// What is sampled comes through a RemoteStatsSource, so that the stack
// manager that owns the collector supplies the parts it holds (sessions, LAN
// monitor, OOB layer, mesh shim) beside the hardware facade's readings.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "qos/pull/opportunistic_sending.h"
#include "stack/services/stats_timer.h"

class Group;
class Message;
class NmsNRDRemoteStatusMsg;

namespace Morvane {

// What the collector samples. Every reading defaults to 0 (false), as a
// device that does not exist reads; second: receiver 2.
class RemoteStatsSource {
  public:
    virtual ~RemoteStatsSource() = default;

    virtual uint32_t GetDeviceId() { return 0; }
    // The device type code of the modem's own id.
    virtual int32_t GetDeviceType() { return 0; }
    // 1 Yltra, 6 Vorna, ...
    virtual uint32_t GetBoardFamily() { return 0; }
    // 1 SCPC, 2 TDMA.
    virtual uint32_t GetUpstreamMode() { return 0; }
    virtual bool IsDemod2Active() { return false; }

    virtual float GetSnr(bool) { return 0; }
    virtual float GetRxPower(bool) { return 0; }
    virtual float GetRxSignalPower() { return 0; }
    virtual float GetTemperature() { return 0; }
    virtual uint32_t GetNcrLostCount() { return 0; }
    virtual uint32_t GetPlLostCount(bool) { return 0; }
    virtual int32_t GetLocalFreqCorrection() { return 0; }
    virtual uint32_t GetFastFadeCorrection(bool) { return 0; }
    virtual int32_t GetFllDac() { return 0; }
    virtual uint16_t GetOdu48vBucStatus() { return 0; }
    virtual int32_t GetCarrierOffset(bool) { return 0; }
    virtual int16_t GetNcrAdjust() { return 0; }
    virtual void GetCrcErrors(bool, uint32_t* crc8, uint32_t* crc32) { *crc8 = *crc32 = 0; }
    virtual uint32_t GetRawAgcGain(bool) { return 0; }
    virtual uint32_t GetDemodAgcDacData(bool) { return 0; }
    virtual bool GetFanGood(int32_t) { return false; }
    // Tenths of a dB.
    virtual int16_t GetPwrLvl() { return 0; }
    // The carrier group's power level, dBm.
    virtual float GetCarrierPowerLevel() { return 0; }
    virtual uint32_t GetCpuLoad() { return 0; }

    virtual uint32_t GetScpcTxBytes() { return 0; }
    virtual uint16_t GetNetworkId() { return 0; }
    virtual uint32_t GetTelnetSessions() { return 0; }
    virtual uint32_t GetNmsSessions() { return 0; }

    // The Ethernet link monitor's ports; no monitor: no port.
    struct LanPort {
        bool m_valid = false;
        bool m_link = false;
        bool m_full_duplex = false;
        uint32_t m_speed = 0;  // Mbps
        bool m_autonegotiation = false;
    };
    virtual uint32_t GetLanPortCount() { return 0; }
    virtual LanPort GetLanPort(uint32_t) { return LanPort(); }

    // The options' is_mesh, and what the out-of-band layer and the mesh
    // socket shim give a mesh remote's report.
    virtual bool IsMesh() { return false; }
    virtual void WriteMeshWords(NmsNRDRemoteStatusMsg*) {}
    virtual uint32_t GetMeshState() { return 0; }
    virtual uint32_t GetMeshAnswer1() { return 0; }
    virtual uint32_t GetMeshAnswer2() { return 0; }
    virtual uint32_t GetMeshTxBytes() { return 0; }
    virtual uint32_t GetMeshRxBytes() { return 0; }
};

// The hardware readings from the modem control's facade, the carrier group,
// the board record, the CPU monitor and the modem's own id; the stack's own
// parts read 0 until the stack manager's subclass supplies them.
class FacadeStatsSource : public RemoteStatsSource {
  public:
    uint32_t GetDeviceId() override;
    int32_t GetDeviceType() override;
    uint32_t GetBoardFamily() override;
    uint32_t GetUpstreamMode() override;
    bool IsDemod2Active() override;
    float GetSnr(bool second) override;
    float GetRxPower(bool second) override;
    float GetRxSignalPower() override;
    float GetTemperature() override;
    uint32_t GetNcrLostCount() override;
    uint32_t GetPlLostCount(bool second) override;
    int32_t GetLocalFreqCorrection() override;
    int32_t GetFllDac() override;
    uint16_t GetOdu48vBucStatus() override;
    int32_t GetCarrierOffset(bool second) override;
    int16_t GetNcrAdjust() override;
    void GetCrcErrors(bool second, uint32_t* crc8, uint32_t* crc32) override;
    uint32_t GetRawAgcGain(bool second) override;
    uint32_t GetDemodAgcDacData(bool second) override;
    bool GetFanGood(int32_t fan) override;
    int16_t GetPwrLvl() override;
    float GetCarrierPowerLevel() override;
    uint32_t GetCpuLoad() override;
};

class RemoteStatsCollector : public StatsTimer, public OpportunisticSending::NmsProxy {
  public:
    enum ParamIndex : int {
        kOpportunisticSending = 0,
        kCollectTimeout,
        kOpportunisticGracePeriod,
        kActiveGracePeriod,
        kParamCount
    };
    enum StatIndex : int {
        kNumOpportunistic = 0,
        kNumActiveSending,
        kNumNmsReport,
        kFailMssgBuf,
        kFailEncode,
        kFailSetLength,
        kFailProxy,
        kStatCount
    };
    static constexpr const char* kName = "RemoteStatsReporter";
    static constexpr uint32_t kHeadroom = 128;
    static constexpr uint32_t kRx2DelayMs = 3000;
    // Marks a message that the TRANSEC layer lets pass in clear.
    static constexpr uint32_t kFlagTransecBypass = 0x80;
    static constexpr int32_t kMeshDevice = 156;

    // How a report leaves by UDP; SendNrdReport unless a test says otherwise.
    using ReportSender = bool (*)(Message& message);

    // The collector registers with the manager (which may be null) and binds
    // the base timer's callback to CollectStats with the stack manager as its
    // owner. Neither the manager nor the source is owned.
    RemoteStatsCollector(void* stack_manager, OpportunisticSending::Manager* manager,
                         RemoteStatsSource* source);
    ~RemoteStatsCollector() override;
    RemoteStatsCollector(const RemoteStatsCollector&) = delete;
    RemoteStatsCollector& operator=(const RemoteStatsCollector&) = delete;

    // Empties the queue, loads the params from the NMS group (null: none) and
    // runs the base reload, whose result it returns; then starts the
    // satellite route's timers or leaves the base timer on the UDP route.
    bool Reload(const Group* group) override;

    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override { return &m_stats; }
    // The oldest queued message, coded at its send version behind the NMS
    // proxy header, when it fits max_length; null otherwise, the message
    // staying queued.
    MssgBuf* GetMessage(uint32_t max_length);
    MssgBuf* CreateMessage(uint32_t max_length) override { return GetMessage(max_length); }
    uint32_t GetDemand(uint32_t) override { return 1; }

    // The UDP route: one report, built, filled and sent at once.
    void CollectStats(void* stack_manager, uint32_t tick);
    void OnCollectStats(unsigned int now, void* user);
    void OnCollectRx2Stats(unsigned int now, void* user);
    void OnOpportunisticGraceTimeout(unsigned int now, void* user);
    void OnActiveGraceTimeout(unsigned int now, void* user);

    // The remote stack's "rmtstat" toggle.
    void SetPrintStatus(bool on) { m_print_status = on; }
    bool GetPrintStatus() const { return m_print_status; }
    void SetReportSender(ReportSender sender) { m_send = sender; }

    const std::deque<NmsNRDRemoteStatusMsg*>& Queue() const { return m_queue; }
    const NmsNRDRemoteStatusMsg* CurrentMessage() const { return m_pCurrentMsg; }
    Timer::CallbackPeriodicTimer& CollectTimer() { return m_collect; }
    Timer::CallbackPeriodicTimer& Rx2Timer() { return m_rx2; }
    Timer::CallbackTimer& OpportunisticGraceTimer() { return m_opportunistic_grace; }
    Timer::CallbackTimer& ActiveGraceTimer() { return m_active_grace; }

    // A real in hundredths as the 16-bit field can carry it: values beyond
    // the field's range become its nearest end, NaN becomes 0.
    static float Saturate(float value);
    // Bits per second from two readings of a byte counter that may wrap.
    static uint32_t Rate(uint32_t previous, uint32_t current, uint32_t seconds);

  private:
    // Everything but the receiver-2 fields, at tick now.
    void Fill(NmsNRDRemoteStatusMsg* message, uint32_t now);
    void FillStatusFlags(NmsNRDRemoteStatusMsg* message);
    void FillMesh(NmsNRDRemoteStatusMsg* message);
    void FillRx2(NmsNRDRemoteStatusMsg* message);
    void Enqueue(NmsNRDRemoteStatusMsg* message);
    void StartOpportunistic();
    void ClearQueue();
    uint32_t GracePeriod(int index) const;

    void* m_stack_manager;
    RemoteStatsSource* m_source;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    Timer::CallbackPeriodicTimer m_collect;
    Timer::CallbackPeriodicTimer m_rx2;
    Timer::CallbackTimer m_opportunistic_grace;
    Timer::CallbackTimer m_active_grace;
    bool m_demod2;
    uint8_t m_rx1_collected = 0;
    bool m_print_status = false;
    NmsNRDRemoteStatusMsg* m_pCurrentMsg = nullptr;
    std::deque<NmsNRDRemoteStatusMsg*> m_queue;
    ReportSender m_send;
    // The mesh rates' interval, fixed at the first computation.
    uint32_t m_rate_seconds = 0;
    uint32_t m_previous_tx_bytes = 0;
    uint32_t m_previous_rx_bytes = 0;
};

}  // namespace Morvane
