// OOB::Remote: the remote's control-channel layer, directly above the receive
// and transmit drivers and below the link layer, and the common base of the
// TDMA and SCPC return layers. PushUp sorts every outbound frame by its 6-byte
// OOB header (test data, layer-2 broadcast, hub control messages, multicast and
// DFOE RX-only traffic, link traffic) and dispatches the control messages to
// their handlers; the layer also keeps the remote's transmit state, LEDs,
// demand word and saved uptime, builds outgoing control frames, follows RX-only
// mode and shows the "oob", "remotestate" and "txstate" consoles.
//
// Every buffer it does not pass on is released under "remote-oob" exactly
// once. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "oob/remote/log_quantizer.h"
#include "oob/remote/oob_base.h"
#include "oob/remote/remote_hardware.h"

class MssgBuf;
class Options;
class RouterPriorityMsg;
class Writable;

namespace Morvane {

class DfoeRxOnly;
class LLStateMgr;
class PowerMgmt;
class RmtLock;
class V3EncryptionSessionController;

namespace Demand {
class Scheduler;
}
namespace Timer {
class Manager;
}

namespace OOB {

class SiParser;
// Held by pointer: the SI tables cannot share a file with the TLS library's
// headers, which this layer's own file includes (si_parser.h).
struct SiParserDeleter {
    void operator()(SiParser* parser) const;
};
std::unique_ptr<SiParser, SiParserDeleter> MakeSiParser();

// The values of the shared TxState word.
enum TxStateValue : uint32_t {
    kTxOff = 0,
    kTxSweeping = 1,
    kTxDetected = 2,
    kTxAcquired = 3,
    kTxMesh = 4,
};

// The return mode of the concrete layer: 0 TDMA, 2 SCPC return.
constexpr int kReturnTdma = 0;
constexpr int kReturnScpc = 2;
extern int ReturnMode;

// What the layer asks of the stack manager that owns it.
class StackManager {
  public:
    virtual ~StackManager() = default;
    // Schedules the reboot of the operating system.
    virtual void OSLevelReset(bool force) = 0;
    // The stack's power-management layer; null when there is none.
    virtual PowerMgmt* GetPowerMgmt() = 0;
    virtual void SetHubOffset(uint8_t offset) = 0;
    virtual uint8_t GetL2Mode() const = 0;
    // The running option store; null when there is none.
    virtual const Options* GetOptions() = 0;
    // The timers of the stack (the DelayTimer and the remote lock run there).
    virtual Timer::Manager* GetTimerManager() = 0;
    // Sets the system time to the hub's; true when it was accepted.
    virtual bool SetTimeFromTimestamp(int64_t received, int64_t now) = 0;
    // The time was set from the hub's.
    virtual void SetTimeSet() = 0;
    // This is a mesh remote.
    virtual bool IsMeshEnabled() const = 0;
    // Sends the SBC a hello with the state.
    virtual void SendSbcHello(uint32_t state) = 0;
};

// The SBC link: takes the raw SCT, FCT and TCT messages.
class SbcLink {
  public:
    virtual ~SbcLink() = default;
    virtual void OnSiTableMsg(const uint8_t* data, uint32_t length) = 0;
};

// The object told whether the remote is in the network.
class InNetworkTarget {
  public:
    virtual ~InNetworkTarget() = default;
    virtual void SetInNetwork(bool in_network) = 0;
};

class Remote : public Base {
  public:
    static constexpr const char* kName = "remote-oob";
    static constexpr uint32_t kDefaultHeadroom = 85;
    static constexpr uint32_t kHeaderSize = 6;
    static constexpr uint16_t kBroadcast = 0x7FFF;
    static constexpr uint16_t kMulticast = 0x7FFD;
    static constexpr uint32_t kDfoeRxOnlyChannel = 0x7FDC0000u;
    static constexpr uint32_t kL2BroadcastFlag = 0x800;
    static constexpr uint32_t kDelayMs = 2000;
    static constexpr uint32_t kUptimeFileSize = 30;

    using BoolCallback = CallbackHandle<CallbackBuffer1<bool>>;
    using UnsignedCallback = CallbackHandle<CallbackBuffer1<unsigned>>;
    using RouterPriorityCallback = CallbackHandle<CallbackBuffer1<const RouterPriorityMsg&>>;

    Remote(void* route_a, void* route_b, Demand::Scheduler* scheduler, uint32_t* tx_state,
           InNetworkTarget* in_network);
    ~Remote() override;

    // The virtual operations, in slot order.
    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override = 0;
    MssgBuf* PullDown(void* context) override = 0;
    bool Reload(Options* options) override;
    bool SetHeadroom(uint32_t headroom) override;
    void ToggleDemandDisplay() override { m_demandDisplay = !m_demandDisplay; }
    void GetFrameCounters(uint32_t&, uint32_t&) override {}
    void OnRxLock() override {}
    void OnRxUnlock() override {}
    void OnTimer10ms() override {}
    void OnTimer50ms() override {}
    void OnTimer100ms() override;
    void OnTimer250ms() override {}
    void OnTimer500ms() override { StartCrossPolTest(); }
    void OnTimer1s() override;
    void OnTimer20min() override;
    virtual bool Init();
    virtual void ResetBlockSize() {}
    virtual void SetMeshRouteParam(uint32_t word) { m_meshRouteParam = word; }
    virtual void SetEncSessionController(V3EncryptionSessionController* controller) {
        m_encSession = controller;
    }
    virtual void GetTimePlanFrame() {}
    virtual void GetBtpRecord() {}
    virtual void OnTxSOF() {}
    virtual void SetMeshEnabled(bool) {}
    virtual void SetMeshTxOnly(bool) {}
    virtual uint32_t PrepareMeshStatusMessage(uint8_t*, uint32_t) { return 0; }
    virtual uint32_t PrepareTimeplanSyncMessage(uint8_t*, uint32_t) { return 0; }
    virtual uint32_t PrepareAcqResponse(uint8_t*, uint32_t) { return 0; }
    virtual void ProcessArpUpdateMsg(const uint8_t*, uint32_t) {}
    virtual void ProcessMeshTxmodeUpdateMsg(const uint8_t*, uint32_t) {}
    virtual void ProcessMeshrpUpdateMsg(const uint8_t*, uint32_t) {}
    virtual uint32_t PrepareKeepAlive(uint8_t*, uint32_t) { return 0; }
    // The message held for sending, XDR-encoded into data; its length, 0 when
    // there is none or it does not fit.
    virtual uint32_t EncodePendingMessage(uint8_t* data, uint32_t room);
    virtual uint32_t TxRmtLanStatusMsg(const uint8_t*) { return 0; }
    uint32_t TxRmtLanStatusMsgAt(const uint8_t* record) { return TxRmtLanStatusMsg(record + 8); }
    virtual void SetStateListener(const UnsignedCallback&) {}
    virtual void SetBtpListener(const UnsignedCallback&) {}
    virtual void SetTxModeCallback(const UnsignedCallback& callback) {
        m_txModeCallback = callback;
    }
    virtual void SetSbcLink(SbcLink* link) { m_sbcLink = link; }
    virtual void SetFrameScale(uint32_t) {}
    virtual void SetFrameTiming(uint32_t, uint32_t) {}
    virtual void GetFrameTiming(uint32_t& a, uint32_t& b) { a = b = 0; }
    // Three consecutive words of the stack manager's status record.
    virtual void GetTimingRecord(uint32_t* /*record*/) {}
    virtual void UpdateMeshStatusChange() {}
    virtual bool ProcessTimePlanMsg(const uint8_t* data, uint32_t length);
    virtual bool ProcessLinkMaintenanceMsg(const uint8_t*, uint32_t) { return false; }
    virtual bool ProcessOobInfoMsg(const uint8_t* data, uint32_t length);
    virtual bool ProcessGeoLocationMsg(const uint8_t* data, uint32_t length);
    virtual bool ProcessSctMsg(const uint8_t* data, uint32_t length);
    virtual bool ProcessFctMsg(const uint8_t* data, uint32_t length);
    virtual bool ProcessTctMsg(const uint8_t* data, uint32_t length);
    virtual bool SendControlMessage(MssgBuf* buffer) = 0;
    virtual uint8_t GetTdmaStatus() { return 0; }
    virtual void UpdateStatus();
    virtual bool HasSiTables() { return true; }
    virtual bool HasAllocation() { return true; }
    // The mesh transmit mode as "remotestate" shows it, "MESH" or "STAR";
    // null while there is no mesh layer to ask (the TDMA layer has one).
    virtual const char* MeshTxModeName() { return nullptr; }

    // The hardware; also the base's FLL/DAC source. Null: no facade.
    void SetRemoteHardware(RemoteHardware* hardware) {
        m_hw = hardware;
        SetHardware(hardware);
    }

    // Wiring by the stack manager.
    void SetStackManager(StackManager* manager) { m_stackMgr = manager; }
    void SetL2BroadcastSink(Protocol* sink) { m_l2BroadcastSink = sink; }
    void SetMulticastSink(Protocol* sink) { m_multicastSink = sink; }
    void SetDfoeRxOnly(DfoeRxOnly* receiver) { m_dfoeRxOnly = receiver; }
    void SetRouterPriorityListener(const RouterPriorityCallback& listener) {
        m_routerPriorityListener = listener;
    }
    void SetLLStateMgr(LLStateMgr* manager) { m_llStateMgr = manager; }
    void SetInNetworkTarget(InNetworkTarget* target) { m_inNetworkTarget = target; }
    void SetL2Mode(uint8_t mode) { m_l2_mode = mode; }
    void SetHdlcAddress(const uint16_t* address) { m_hdlcAddress = address; }
    // SetTxMode's in-network signal, and EnterNetwork's and LeaveNetwork's.
    void SetInNetworkCallback(const BoolCallback& callback) { m_inNetworkCallback = callback; }
    void SetNetworkEntryCallback(const BoolCallback& callback) {
        m_networkEntryCallback = callback;
    }
    // Told each change of the transmitter's enable (SetTransmitterEnabled).
    void SetTxEnableCallback(const BoolCallback& callback) { m_txEnableCallback = callback; }
    // Another object's copy of the transmit state.
    void SetTxStateWord(uint32_t* word) { m_txStateWord = word; }
    void SetTransecUp(bool up) { m_transecUp = up; }
    // The inbound frame length in ms, as the stack manager learnt it; 0 until
    // it is told.
    void SetFrameLengthMs(uint32_t ms) { m_frameLengthMs = ms; }
    uint32_t GetFrameLengthMs() const { return m_frameLengthMs; }
    // The options the hub pushed: the OOB parameters the push names take
    // its values; the others, and the transmit state, stay as they are.
    void Refresh(Options* pushed);

    // Used by the concrete layers.
    void SetTxMode(uint32_t state);
    void BuildDemandWord();
    void UpdateFsd();
    void SetInitialTxPower();
    void OnModeChangeDetected(const char* name);
    // encoder(data, room) answers the message length, 0 on failure.
    using Encoder = uint32_t (*)(void* context, uint8_t* data, uint32_t room);
    MssgBuf* BuildControlFrame(Encoder encoder, void* context, uint32_t channel);
    void SetTransmitterEnabled(bool on);
    void EnterNetwork();
    void LeaveNetwork();
    bool CheckNetKey(const char* text);

    void GetTxCtrlFlag(uint8_t& flag) { flag = m_hw ? m_hw->GetTxCtrlFlag() : 0; }
    void ShowDemandWord();
    void ReportHello(bool link_up);
    uint32_t GetUptimeSeconds() const;
    void StartLedTest();
    void ReadUptime();
    void WriteUptime();

    // The consoles "oob", "remotestate" and "txstate" (context: the layer).
    static int RemoteConsole(void* context, Writable* session, int argc, const char* const argv[]);
    static int ShowRemoteState(void* context, Writable* session, int argc,
                               const char* const argv[]);
    static int ShowTxState(void* context, Writable* session, int argc, const char* const argv[]);

    // The hub's SI tables as this remote keeps them.
    SiParser& GetSiParser() { return *m_siParser; }

    uint32_t GetTxState() const { return m_txState ? *m_txState : kTxOff; }
    bool IsRxOnly() const { return m_rxOnly; }
    bool IsTxEnabled() const { return m_txEnabled; }
    uint32_t GetDid() const { return m_did; }
    uint16_t GetDemandWord() const { return m_demandWord; }
    bool IsInNetwork() const { return m_inNetwork; }
    bool IsNetworkLost() const { return m_networkLost; }
    int32_t GetInrouteMapAge() const { return m_inrouteMapAge; }
    bool IsMobile() const { return m_isMobile; }
    int16_t GetInitTxPowerOffset() const { return m_initTxPowerOffset; }
    bool IsEncEnabled() const { return m_encEnabled; }
    // The lock made at Init; null before it or when it could not be had.
    RmtLock* GetRmtLock() const { return m_remoteLock; }
    // Whether the mesh debug statistics follow a peer (set by the stack's
    // mesh debug request and its console).
    void SetMeshDebugOn(bool on) { m_meshDebugOn = on; }
    bool IsMeshDebugOn() const { return m_meshDebugOn; }
    uint32_t GetLfoSeconds() const { return m_lfoSeconds; }
    uint32_t GetUptimeBase() const { return m_uptimeBase; }
    uint32_t GetMuteBit(int i) const { return m_muteBits[i]; }
    uint32_t GetInhibitBit() const { return m_inhibit; }
    Timer::CallbackTimer& GetDelayTimer() { return m_delayTimer; }
    MemberSet& TimePlanSniff() { return m_timePlanSniff; }
    uint32_t GetSniffId() const { return m_sniffId; }
    uint32_t GetSniffCount() const { return m_sniffCount; }
    bool IsFsdMuted() const { return m_fsdMuted; }

    // The process-wide values (sequence expectation, once-only flags, LED
    // test state, demand metric, UCP flags) back at their start.
    static void ResetProcessValuesForTest();
    // The last transmit state set, for other modules.
    static uint32_t GetLastTxState();
    static bool PowerUplinkControl();
    static bool FrequencyUplinkControl();
    // The once-a-second demand metric line of BuildDemandWord.
    static void SetDemandMetricPrint(bool on);
    // Kept by the concrete layers' PullDown: every pull, and the pulls that
    // found nothing.
    static uint32_t s_pullDownCount;
    static uint32_t s_pullDownFailCount;

    // Status fields the concrete layers fill.
    uint16_t m_assignedInroute = 0;  // inroute group (TDMA) or inroute (SCPC return)
    uint16_t m_assignedHdlc = 0;
    uint16_t m_assignedUid[3] = {};
    bool m_fsdMuted = false;
    bool m_modeMismatch = false;
    bool m_transecUp = false;
    bool m_meshReceive = false;
    bool m_meshTxOnly = false;
    // The current VRID whose demand goes into the demand word.
    uint16_t m_vrid = 0;
    // The carrier the SCPC return layer compares (inroute, frequency, rate, slots).
    uint8_t m_carrierInfo[40] = {};
    // The cross-polarisation test: 0 none, 1 CW running, 2 modulated carrier
    // running, 3 CW to start, 4 modulated carrier to start.
    uint8_t m_crossPolState = 0;
    uint32_t m_crossPolSecondsLeft = 0;
    bool m_crossPolArmed = false;  // the start waits one half-second tick
    float m_crossPolFreqMHz = 0;
    float m_crossPolPower = 0;  // tenths of a dB as received
    uint32_t m_crossPolSymbolRate = 0;
    // The last network key received; emptied at each 20-minute check.
    Morvane::string m_net_key;
    bool m_isNetKeyValid = false;
    // The time is to be passed on to the SBC.
    bool m_sbcTimeUpdate = false;
    // The SCPC return layer's last power value; -90 when unset.
    int32_t m_lastPower = -90;
    // Kept for the mobile TDMA layer.
    uint32_t m_mobileRemoteType = 0;
    int16_t m_txPower = 0;  // tenths of a dB

  protected:
    void OnRxOnlyModeChanged(bool on);
    void OnDelayTimer(unsigned now, void* user);
    void MuteTx(uint32_t bit);
    void UnmuteTx(uint32_t bit);
    // Whether gated messages are held back now.
    bool IsGated();
    bool IsAwake();
    bool LinkEstablished() const;
    void DispatchControl(const uint8_t* data, uint32_t length);

    void HandleStopTxMsg(const uint8_t* data, uint32_t length);
    void HandleEncMsg(const uint8_t* data, uint32_t length);
    void HandleTxOduMsg(const uint8_t* data, uint32_t length);
    void HandleRxOduMsg(const uint8_t* data, uint32_t length);
    void HandleTxPowerMsg(const uint8_t* data, uint32_t length);
    void HandleResetMsg(const uint8_t* data, uint32_t length);
    void HandleFlashDacMsg(const uint8_t* data, uint32_t length);
    void HandlePanicMsg(const uint8_t* data, uint32_t length);
    void HandleHubOffsetMsg(const uint8_t* data, uint32_t length);
    void HandlePowerMgmtMsg(const uint8_t* data, uint32_t length);
    void HandlePowerOffsetSyncMsg(const uint8_t* data, uint32_t length);
    void HandleRouterPriorityMsg(const uint8_t* data, uint32_t length);
    // The network key and the cross-polarisation test (oob_remote_netkey.cpp).
    virtual void HandleCrossPolTestMsg(const uint8_t* data, uint32_t length);
    virtual void HandleNetKeyMsg(const uint8_t* data, uint32_t length);
    virtual void StartCrossPolTest();
    virtual void SuperviseCrossPolTest();
    virtual void RecheckNetKey();
    void OnCrossPolTestEnd();
    // Stops a running test signal: CW for states 1 and 3, else BER.
    void StopCrossPolSignal(uint8_t state);

    void UpdateOduTxDisable();
    void UpdateTemperatureLed();
    void DropBuffer(MssgBuf* buffer);
    bool DidMatches(uint32_t did) const { return did == m_did; }

    uint32_t* m_txState;
    uint32_t m_did = 0;
    const uint16_t* m_hdlcAddress = nullptr;
    uint32_t m_headroom = kDefaultHeadroom;
    StackManager* m_stackMgr = nullptr;
    Protocol* m_l2BroadcastSink = nullptr;
    Protocol* m_multicastSink = nullptr;
    DfoeRxOnly* m_dfoeRxOnly = nullptr;
    SbcLink* m_sbcLink = nullptr;
    RouterPriorityCallback m_routerPriorityListener;
    InNetworkTarget* m_inNetworkTarget;
    V3EncryptionSessionController* m_encSession = nullptr;
    LLStateMgr* m_llStateMgr = nullptr;
    UnsignedCallback m_txModeCallback;
    BoolCallback m_inNetworkCallback;
    BoolCallback m_networkEntryCallback;
    BoolCallback m_txEnableCallback;
    uint32_t* m_txStateWord = nullptr;
    uint8_t m_l2_mode = 0;
    uint32_t m_frameLengthMs = 0;
    bool m_txEnabled = false;
    bool m_rxOnly = false;
    uint32_t m_muteBits[2] = {};
    uint32_t m_inhibit = 0;
    Timer::CallbackTimer m_delayTimer;
    LogQuantizer m_quantizer;
    RmtLock* m_remoteLock = nullptr;
    bool m_meshDebugOn = false;
    RemoteHardware* m_hw = nullptr;
    std::unique_ptr<SiParser, SiParserDeleter> m_siParser;

    void* m_routeA;
    void* m_routeB;
    Demand::Scheduler* m_scheduler;
    uint32_t m_meshRouteParam = 0;
    int m_subFunctionalId = 0;

    // Network entry.
    bool m_inNetwork = false;
    bool m_inNetworkAlt = false;
    bool m_leaveGuard = false;
    bool m_networkLost = false;

    // State and displays.
    int32_t m_inrouteMapAge = -1;
    bool m_isMobile = false;
    int16_t m_initTxPowerOffset = 0;
    bool m_encEnabled = false;
    uint16_t m_demandWord = 0;
    bool m_demandDisplay = false;
    bool m_lfoEnabled = false;
    uint32_t m_lfoSeconds = 0;
    uint32_t m_meshSeconds = 0;
    uint32_t m_uptimeBase = 0;
    bool m_lastOduTxDisable = false;
    // The RX-only change callback this layer installed (owned by the state).
    CallbackBuffer1<bool>* m_rxOnlyCallback = nullptr;
    // "oob timeplan sniff": the id and count the TDMA layer prints, and the
    // channel of the sessions that asked (a closed session leaves it).
    uint32_t m_sniffId = 0;
    uint32_t m_sniffCount = 10;
    MemberSet m_timePlanSniff;
};

}  // namespace OOB
}  // namespace Morvane
