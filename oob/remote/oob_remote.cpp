#include "oob/remote/oob_remote.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "board/board_queries.h"
#include "board/inhibit/tx_inhibit.h"
#include "board/state/net_state.h"
#include "board/state/rx_only_mode.h"
#include "crypto/fips/fips_mode.h"
#include "crypto/rmt_lock.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/file_options.h"
#include "link/dfoe_rx_only.h"
#include "link/ll_state.h"
#include "link/ll_state_mgr.h"
#include "link/power/power_mgmt.h"
#include "link/v3_enc_session_controller.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/xdr/message.h"
#include "mgmt/remote_lock.h"
#include "mobility/mobility_location.h"
#include "oob/remote/rx_only_veto.h"

namespace Morvane {
namespace OOB {

int ReturnMode = kReturnTdma;

namespace {

constexpr const char kOptionsPath[] = "/etc/morvane/talvor/talvor.opt";
constexpr const char kOptionsBackupPath[] = "/etc/morvane/talvor/talvor.opt.bak";

// The test-data path's expected sequence number; 0 until the first one.
uint16_t g_expected_sequence = 0;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

const char* TxPowerStateName(uint32_t state) {
    switch (state) {
        case kTxSweeping:
            return "Sweeping";
        case kTxDetected:
            return "Detected";
        case kTxAcquired:
            return "Acquired";
        case kTxMesh:
            return "Mesh";
        default:
            return "Unknown";
    }
}

}  // namespace

void ResetStateProcessValues();

void Remote::ResetProcessValuesForTest() {
    g_expected_sequence = 0;
    ReturnMode = kReturnTdma;
    ResetStateProcessValues();
    Base::ResetProcessValuesForTest();
}

Remote::Remote(void* route_a, void* route_b, Demand::Scheduler* scheduler, uint32_t* tx_state,
               InNetworkTarget* in_network)
    : Base(kName),
      m_txState(tx_state),
      m_inNetworkTarget(in_network),
      m_delayTimer("DelayTimer"),
      m_siParser(MakeSiParser()),
      m_routeA(route_a),
      m_routeB(route_b),
      m_scheduler(scheduler) {
    m_quantizer.SetDefaultRange();
    BoardQueries* queries = GetBoardQueries();
    m_subFunctionalId = queries ? queries->GetSubFunctionalId() : 0;
    GetNetStateListeners();
}

Remote::~Remote() {
    m_delayTimer.Deactivate();
    m_delayTimer.m_callback.Release();
    RxOnlyModeState& state = GetRxOnlyModeState();
    // The callback holds this layer; one that another layer installed since stays.
    if (m_rxOnlyCallback != nullptr && state.m_change_callback.Get() == m_rxOnlyCallback) {
        state.m_change_callback.Release();
        state.m_registered = false;
    }
    if (m_remoteLock) ReleaseRemoteLock();
    if (m_hw) {
        m_hw->FreeMuteRequester(m_muteBits[0]);
        m_hw->FreeMuteRequester(m_muteBits[1]);
    }
    TxInhibitFree(m_inhibit);
}

bool Remote::SetHeadroom(uint32_t headroom) {
    m_headroom = headroom;
    return true;
}

void Remote::DropBuffer(MssgBuf* buffer) {
    MssgBuf::Release(buffer, kName);
    m_stats.IncInt(kRxDropped);
}

bool Remote::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const uint8_t* p = buffer->Data();
    const uint32_t length = buffer->m_length;
    // A frame shorter than the words its path reads is dropped; only the
    // layer-2 broadcast test needs no more than its third byte.
    const uint16_t address = length >= 2 ? (Be16(p) & 0x7FFF) : 0;
    const bool has_channel = length >= 4;
    const uint16_t channel = has_channel ? Be16(p + 2) : 0;

    if (length < 2) {
        DropBuffer(buffer);
    } else if (has_channel && (channel & 0xFFFC) == 0x7FF8) {
        if (m_params.GetInt(kShowSequence) != 0 && length >= 10) {
            const uint16_t sequence = Be16(p + 8);
            if (sequence != 0) {
                if (g_expected_sequence != 0 && g_expected_sequence != sequence) {
                    ConsolePrintf("%09u-Data: Expected(0x%04X) - Received(0x%04X)\n",
                                  static_cast<unsigned>(GetTickMs()),
                                  static_cast<unsigned>(g_expected_sequence),
                                  static_cast<unsigned>(sequence));
                }
                g_expected_sequence = static_cast<uint16_t>(sequence + 1);
            }
        }
        DropBuffer(buffer);
    } else if (address == kBroadcast && length >= 3 && p[2] == 0xE0) {
        if (length >= kHeaderSize) (void)buffer->StripFront(kHeaderSize);
        buffer->m_flags |= kL2BroadcastFlag;
        m_stats.IncInt(kL2Broadcast);
        if (m_l2BroadcastSink == nullptr || !m_l2BroadcastSink->PushUp(buffer)) {
            m_stats.IncInt(kL2BcastDropped);
            DropBuffer(buffer);
        }
    } else if (!has_channel) {
        DropBuffer(buffer);
    } else if (address == kBroadcast || (channel & 0xFFFC) == 0x7FFC) {
        if (length < kHeaderSize) {
            DropBuffer(buffer);
        } else {
            DispatchControl(p + kHeaderSize, length - kHeaderSize);
            MssgBuf::Release(buffer, kName);
        }
    } else if (length < kHeaderSize) {
        DropBuffer(buffer);
    } else if (address == kMulticast) {
        if (Be32(p + 2) == kDfoeRxOnlyChannel) {
            const uint32_t state = GetTxState();
            if (m_dfoeRxOnly != nullptr && (state == kTxAcquired || state == kTxMesh)) {
                m_dfoeRxOnly->RejectInNetwork();
                MssgBuf::Release(buffer, kName);
            } else if (m_dfoeRxOnly == nullptr || !m_dfoeRxOnly->ProcessRxOnlyMessage(buffer)) {
                DropBuffer(buffer);
            }
        } else if (m_multicastSink == nullptr || !m_multicastSink->PushUp(buffer)) {
            DropBuffer(buffer);
        }
    } else {
        m_stats.IncInt(kRxOther);
        if (m_upper == nullptr || !m_upper->PushUp(buffer)) DropBuffer(buffer);
    }
    m_stats.IncInt(kRxPackets);
    return true;
}

bool Remote::IsGated() {
    if (m_crossPolState != 0) return true;
    return m_hw != nullptr && (m_hw->IsSetCW() || m_hw->IsSetPN());
}

bool Remote::IsAwake() {
    PowerMgmt* power = m_stackMgr ? m_stackMgr->GetPowerMgmt() : nullptr;
    return power == nullptr || power->IsAwake();
}

bool Remote::LinkEstablished() const {
    return m_llStateMgr != nullptr && m_llStateMgr->GetState() == LLStateEstablished::Instance();
}

void Remote::DispatchControl(const uint8_t* data, uint32_t length) {
    const int32_t type = Message::PeekType(data, length);
    const uint32_t state = GetTxState();
    auto count = [this](int stat) { m_msgStats.IncUInt(stat); };
    switch (type) {
        case IGrpTimePlanMsg_9_0::kType:
            count(kMsgTimePlan);
            if (!IsGated() && IsAwake()) ProcessTimePlanMsg(data, length);
            break;
        case LinkMaintenanceMsg::kType:
            count(kMsgLinkMaintenance);
            if (!IsGated()) ProcessLinkMaintenanceMsg(data, length);
            break;
        case 272:
            count(kMsgSct);
            if (IsGated()) break;
            if (m_sbcLink) m_sbcLink->OnSiTableMsg(data, length);
            ProcessSctMsg(data, length);
            break;
        case 273:
            count(kMsgFct);
            if (IsGated()) break;
            if (m_sbcLink) m_sbcLink->OnSiTableMsg(data, length);
            ProcessFctMsg(data, length);
            break;
        case 274:
            count(kMsgTct);
            if (IsGated()) break;
            if (m_sbcLink) m_sbcLink->OnSiTableMsg(data, length);
            ProcessTctMsg(data, length);
            break;
        case 282:
            count(kMsgTct);
            if (!IsGated() && m_sbcLink) m_sbcLink->OnSiTableMsg(data, length);
            break;
        case OOB_InfoMsg::kType:
            count(kMsgOobInfo);
            if (!IsGated()) ProcessOobInfoMsg(data, length);
            break;
        case OOB_GeoLocationMsg::kType:
            count(kMsgOobGeoInfo);
            if (!IsGated()) ProcessGeoLocationMsg(data, length);
            break;
        case StopTxMsg::kType:
            count(kMsgStopTx);
            HandleStopTxMsg(data, length);
            break;
        case ENCMsg::kType:
            count(kMsgEnc);
            HandleEncMsg(data, length);
            break;
        case TxODUMsg::kType:
            count(kMsgTxOdu);
            HandleTxOduMsg(data, length);
            break;
        case RxODUMsg::kType:
            count(kMsgRxOdu);
            HandleRxOduMsg(data, length);
            break;
        case TxPowerMsg::kType:
            count(kMsgTxPower);
            HandleTxPowerMsg(data, length);
            break;
        case ResetMsg::kType:
            count(kMsgReset);
            HandleResetMsg(data, length);
            break;
        case FlashDACMsg::kType:
            count(kMsgFlashDac);
            HandleFlashDacMsg(data, length);
            break;
        case PanicMsg::kType:
            count(kMsgPanic);
            HandlePanicMsg(data, length);
            break;
        case 1000:
            count(kMsgArpUpdate);
            if (state == kTxMesh || m_meshTxOnly) ProcessArpUpdateMsg(data, length);
            break;
        case 1001:
            count(kMsgMeshrpUpdate);
            if (state == kTxMesh || m_meshTxOnly) ProcessMeshrpUpdateMsg(data, length);
            break;
        case 1002:
            count(kMsgMeshTxmodeUpdate);
            if (m_meshReceive || m_meshTxOnly) ProcessMeshTxmodeUpdateMsg(data, length);
            break;
        case CrossPolTestMsg::kType:
            count(kMsgCrossPolTest);
            HandleCrossPolTestMsg(data, length);
            break;
        case HubOffsetMsg::kType:
            count(kMsgHubOffset);
            HandleHubOffsetMsg(data, length);
            break;
        case 254:
            count(kMsgNetKey);
            HandleNetKeyMsg(data, length);
            break;
        case PowerMgmtMsg::kType:
            count(kMsgPowerMgmt);
            HandlePowerMgmtMsg(data, length);
            break;
        case PowerOffsetSyncMsg::kType:
            count(kMsgPowerOffsetSync);
            HandlePowerOffsetSyncMsg(data, length);
            break;
        case RouterPriorityMsg::kType:
            count(kMsgRouterPriority);
            HandleRouterPriorityMsg(data, length);
            break;
        default:
            count(kMsgUnknown);
            TraceLevelPrintf(5, "[%5u] Unknown Broadcast Message: XDR-ID = %d\r\n",
                             static_cast<unsigned>(m_did), static_cast<int>(type));
            break;
    }
}

void Remote::HandleStopTxMsg(const uint8_t* data, uint32_t length) {
    StopTxMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding StopTx Message");
        return;
    }
    if (!DidMatches(static_cast<uint32_t>(message.GetDid()))) return;
    ReportEvent(0, 11, "STOP_TX cmd ---- t:%012d ", static_cast<int>(GetTickMs()));
    SetTransmitterEnabled(message.GetFlag());
    SetTxMode(kTxOff);
    LeaveNetwork();
}

void Remote::HandleEncMsg(const uint8_t* data, uint32_t length) {
    if (IsFipsMode()) {
        TracePrintf("ENCmsg received: Ignoring in FIPS mode\n");
        return;
    }
    ENCMsg message(data, length);
    if (!message.IsDecoded()) {
        TracePrintf("ERROR XDR Decoding ENCMsg\n");
    } else if (m_stackMgr == nullptr) {
        TracePrintf("ERROR Applying ENCMsg: no stack to apply to\n");
    }
}

void Remote::HandleTxOduMsg(const uint8_t* data, uint32_t length) {
    TxODUMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding TxODUMsg");
        return;
    }
    if (!DidMatches(message.GetDid()) || m_hw == nullptr) return;
    const bool on = message.GetOn();
    if (message.GetSelector() == OduSwitchMsg::kDcPower) {
        if (m_hw->OduGetTxDc() != on) {
            ReportEvent(0, 11, "Tx IFL DC Changed to %s because TxODUMsg Received",
                        on ? "On" : "Off");
        }
        m_hw->OduSetTxDc(on);
    } else if (message.GetSelector() == OduSwitchMsg::kReference10MHz) {
        if (m_hw->OduGetTx10Mhz() != on) {
            ReportEvent(0, 11, "Tx IFL 10M Changed to %s because TxODUMsg Received",
                        on ? "On" : "Off");
        }
        m_hw->OduSetTx10Mhz(on);
    }
}

void Remote::HandleRxOduMsg(const uint8_t* data, uint32_t length) {
    RxODUMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding RxODUMsg");
        return;
    }
    if (!DidMatches(message.GetDid()) || m_hw == nullptr) return;
    const bool on = message.GetOn();
    if (message.GetSelector() == OduSwitchMsg::kDcPower) {
        if (m_hw->OduGetRxDc() != on) {
            ReportEvent(0, 11, "Rx IFL DC Changed to %s because RxODUMsg Received",
                        on ? "On" : "Off");
        }
        m_hw->OduSetRxDc(on);
    } else if (message.GetSelector() == OduSwitchMsg::kReference10MHz) {
        if (m_hw->OduGetRx10Mhz() != on) {
            ReportEvent(0, 11, "Rx IFL 10M Changed to %s because RxODUMsg Received",
                        on ? "On" : "Off");
        }
        m_hw->OduSetRx10Mhz(on);
    }
}

void Remote::HandleTxPowerMsg(const uint8_t* data, uint32_t length) {
    TxPowerMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding TxPowerMsg");
        return;
    }
    if (!DidMatches(static_cast<uint32_t>(message.GetDid()))) return;
    const float dbm = message.GetPower() / 10.0f;
    char value[32];
    std::snprintf(value, sizeof value, "%.2f", static_cast<double>(dbm));
    if (ReturnMode == kReturnScpc) {
        if (m_hw) m_hw->SetPwrLvl(dbm);
        ReportEvent(0, 11, "Set reference carrier power to %s: success", value);
        return;
    }
    const uint32_t state = GetTxState();
    if (state == kTxAcquired || state == kTxMesh) {
        ReportEvent(0, 11, "Set reference carrier power to %s: ignored while in %s state", value,
                    TxPowerStateName(state));
        return;
    }
    const bool ok = m_hw != nullptr && m_hw->SetRefCarrierPower(dbm);
    ReportEvent(0, 11, "Set reference carrier power to %s: %s", value, ok ? "success" : "failed");
}

void Remote::HandleResetMsg(const uint8_t* data, uint32_t length) {
    ResetMsg message(data, length);
    // A message that did not decode has no DID to compare: nothing is reset.
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding ResetMsg");
        return;
    }
    if (!DidMatches(static_cast<uint32_t>(message.GetDid()))) return;
    ReportEvent(4, 11, "Resetting Modem (OTA Command)");
    if (m_stackMgr) m_stackMgr->OSLevelReset(false);
}

void Remote::HandlePanicMsg(const uint8_t* data, uint32_t length) {
    PanicMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding PanicMsg");
        return;
    }
    if (message.GetDid() != PanicMsg::kEveryRemote && !DidMatches(message.GetDid())) return;
    ReportEvent(4, 11, "Resetting Modem (OTA Command) (firmware support failed)");
    if (m_stackMgr) m_stackMgr->OSLevelReset(false);
}

void Remote::HandleFlashDacMsg(const uint8_t* data, uint32_t length) {
    FlashDACMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding FlashDACMsg");
        return;
    }
    const uint32_t did = static_cast<uint32_t>(message.GetId());
    if (!DidMatches(did)) {
        ReportEvent(4, 11, "Ignore FlashDACMsg, id = %u", static_cast<unsigned>(did));
        return;
    }
    FlashFllDac(0);
}

void Remote::HandleHubOffsetMsg(const uint8_t* data, uint32_t length) {
    if (!m_meshReceive) return;
    HubOffsetMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "Error decoding HubOffset message");
        return;
    }
    if (m_stackMgr) m_stackMgr->SetHubOffset(message.GetFlag() ? 1 : 0);
}

void Remote::HandlePowerMgmtMsg(const uint8_t* data, uint32_t length) {
    PowerMgmtMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding PowerMgmtMsg");
        return;
    }
    if (!DidMatches(message.GetDid())) return;
    PowerMgmt* power = m_stackMgr ? m_stackMgr->GetPowerMgmt() : nullptr;
    if (power == nullptr) {
        ReportEvent(4, 11, "Error in processing PowerMgmtMsg request");
        return;
    }
    switch (message.GetRequestType()) {
        case PowerMgmtMsg::kSleep: {
            const char* text = "PowerMgmtMsg received with request type SLEEP";
            const uint32_t state = GetTxState();
            if (state != kTxAcquired && state != kTxMesh && !LinkEstablished()) {
                ReportEvent(4, 11, "%s - Remote is not acquired, discarding PowerMgmtMsg", text);
            } else if (!power->IsAwake()) {
                ReportEvent(4, 11, "%s - Remote is already in sleep mode", text);
            } else {
                ReportEvent(4, 11, "%s", text);
                power->RequestSleep();
            }
            break;
        }
        case PowerMgmtMsg::kWakeup: {
            const char* text = "PowerMgmtMsg received with request type WAKEUP";
            if (!power->IsAwake()) {
                power->Wakeup();
                ReportEvent(4, 11, "%s", text);
            } else {
                ReportEvent(4, 11, "%s - Remote is already in wakeup mode", text);
            }
            break;
        }
        case PowerMgmtMsg::kEnable:
            power->SetEnable(true);
            ReportEvent(4, 11, "PowerMgmtMsg received with request type ENABLE");
            break;
        case PowerMgmtMsg::kDisable:
            power->SetEnable(false);
            ReportEvent(4, 11, "PowerMgmtMsg received with request type DISABLE");
            break;
        default:
            ReportEvent(4, 11, "Error: Mode is not specified");
            break;
    }
}

void Remote::HandlePowerOffsetSyncMsg(const uint8_t* data, uint32_t length) {
    PowerOffsetSyncMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding PowerOffsetSyncMsg");
        return;
    }
    if (message.GetInrouteGroup() != static_cast<int32_t>(m_assignedInroute) ||
        !DidMatches(message.GetDid()) || ReturnMode != kReturnTdma || m_hw == nullptr) {
        return;
    }
    m_hw->SetPowerOffsetSync(message);
}

void Remote::HandleRouterPriorityMsg(const uint8_t* data, uint32_t length) {
    RouterPriorityMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding RouterPriorityMsg");
        return;
    }
    if (DidMatches(message.m_remoteDid) && m_routerPriorityListener) {
        m_routerPriorityListener.invoke(message);
    }
}

bool Remote::ProcessTimePlanMsg(const uint8_t* data, uint32_t length) {
    if (!m_isNetKeyValid) return false;
    IGrpTimePlanMsg_9_0 message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding Timeplan Message");
        return false;
    }
    return !(ReturnMode == kReturnScpc && m_stats.GetInt(kLmAllocated) != 0);
}

bool Remote::ProcessOobInfoMsg(const uint8_t*, uint32_t) {
    if (ReturnMode != kReturnTdma) return false;
    m_stats.SetInt(kOobAllocated, 1);
    return true;
}

bool Remote::ProcessGeoLocationMsg(const uint8_t*, uint32_t) {
    if (ReturnMode != kReturnTdma) return false;
    m_stats.SetInt(kOobAllocated, 1);
    return true;
}

// ProcessSctMsg, ProcessFctMsg and ProcessTctMsg hand the tables to the
// embedded SiParser and sit beside it, in si_parser.cpp.

uint32_t Remote::EncodePendingMessage(uint8_t*, uint32_t) { return 0; }

bool Remote::Init() {
    if (m_hw) {
        // A second Init keeps the bits it has.
        if (m_muteBits[0] == 0) m_muteBits[0] = m_hw->AllocMuteRequester();
        if (m_muteBits[1] == 0) m_muteBits[1] = m_hw->AllocMuteRequester();
        if (m_hw->Facade()) InstallKestromReleaseVeto(m_hw->Facade());
    }
    if (m_inhibit == 0) m_inhibit = TxInhibitAlloc("oob");

    RxOnlyModeState& state = GetRxOnlyModeState();
    m_rxOnlyCallback = new MemberCallback1<Remote, bool>(this, &Remote::OnRxOnlyModeChanged);
    state.m_change_callback = m_rxOnlyCallback;
    state.m_registered = true;
    m_delayTimer.m_callback =
        new MemberCallback2<Remote, unsigned, void*>(this, &Remote::OnDelayTimer);
    // The layer's own timers, or the stack's while the layer has none yet.
    Timer::Manager* timers = GetManager();
    if (timers == nullptr && m_stackMgr) timers = m_stackMgr->GetTimerManager();
    m_delayTimer.SetManager(timers);
    OnRxOnlyModeChanged(state.m_rx_only);

    m_did = GetLocalNMDID().GetDID();

    m_remoteLock = GetRemoteLock(m_did);
    if (m_remoteLock == nullptr) {
        TracePrintf("Remote lock init failed: cannot allocate.\n");
        return false;
    }
    m_remoteLock->SetTimerManager(timers);
    if (!m_remoteLock->Init(m_did)) {
        TracePrintf("Remote lock init failed: %s\n", m_remoteLock->GetError());
        return false;
    }

    m_isNetKeyValid = true;
    ReadUptime();
    if (m_stackMgr) m_l2_mode = m_stackMgr->GetL2Mode();
    TraceLevelPrintf(0, "*** %s:%s:%d m_l2_mode = %d \n\n", "remote", "Init", 377,
                     static_cast<int>(m_l2_mode));
    return true;
}

void Remote::OnRxOnlyModeChanged(bool on) {
    m_rxOnly = on;
    if (on) {
        ReportEvent(4, 0, "Remote goes into RxOnly Mode");
        m_delayTimer.Start(kDelayMs);
        return;
    }
    // A DelayTimer still pending would mute a remote that left RX-only.
    m_delayTimer.Deactivate();
    UnmuteTx(m_muteBits[1]);
    TxInhibitSet(false, m_inhibit);
    ReportEvent(4, 0, "Remote exits from  RxOnly Mode");
}

void Remote::OnDelayTimer(unsigned, void*) {
    if (!m_rxOnly) return;
    TxInhibitSet(true, m_inhibit);
    MuteTx(m_muteBits[1]);
}

void Remote::SetTransmitterEnabled(bool on) {
    if (on == m_txEnabled) return;
    if (m_rxOnly) {
        MuteTx(m_muteBits[1]);
        TraceLevelPrintf(4, "Transmitter Disabled\n");
        return;
    }
    m_txEnabled = on;
    if (on) {
        UnmuteTx(m_muteBits[1]);
    } else {
        MuteTx(m_muteBits[1]);
    }
    if (m_txEnableCallback) m_txEnableCallback.invoke(on);
}

void Remote::MuteTx(uint32_t bit) {
    if (m_hw == nullptr) return;
    m_hw->TxOff();
    m_hw->Mute(bit);
}

void Remote::UnmuteTx(uint32_t bit) {
    if (m_hw == nullptr) return;
    m_hw->Unmute(bit);
    if (!m_hw->IsMuted()) m_hw->TxOn();
}

void Remote::EnterNetwork() {
    if (m_networkEntryCallback) m_networkEntryCallback.invoke(true);
    m_inNetwork = true;
    m_inNetworkAlt = true;
    m_leaveGuard = false;
    m_networkLost = false;

    const Morvane::string main = SysPath(kOptionsPath);
    if (std::FILE* file = std::fopen(main.c_str(), "r")) {
        std::fclose(file);
    } else {
        return;
    }
    const Options* current = m_stackMgr ? m_stackMgr->GetOptions() : nullptr;
    if (current == nullptr) return;
    const Morvane::string backup = SysPath(kOptionsBackupPath);
    FileOptions saved;
    if (std::FILE* file = std::fopen(backup.c_str(), "r")) {
        std::fclose(file);
        if (saved.Load(backup.c_str(), false) && saved == *current) return;
    }
    FileOptions copy;
    copy.Assign(*current);
    // Save replaces the file whole (temporary file and rename, mode 0600).
    copy.Save(backup.c_str());
}

void Remote::LeaveNetwork() {
    if (m_leaveGuard) return;
    m_leaveGuard = true;
    if (m_inNetworkTarget) m_inNetworkTarget->SetInNetwork(false);
    if (m_encSession) m_encSession->on_acq_lost();
    if (m_networkEntryCallback) m_networkEntryCallback.invoke(false);
    m_networkLost = true;
    m_inNetwork = false;
    m_inNetworkAlt = false;
    GetMobilityLocation().OnNetworkLost();
}

MssgBuf* Remote::BuildControlFrame(Encoder encoder, void* context, uint32_t channel) {
    MssgBuf* buffer = MssgBuf::Allocate(kName, MssgBuf::kNormalHeadroom);
    if (buffer == nullptr) return nullptr;
    const uint32_t offset = ((buffer->m_headroom + 3) & ~3u) + 8;
    if (offset >= MssgBuf::kDataSize || encoder == nullptr) {
        MssgBuf::Release(buffer, kName);
        return nullptr;
    }
    buffer->m_headroom = offset;
    buffer->m_length = 0;
    const uint32_t room = MssgBuf::kDataSize - offset;
    const uint32_t length = encoder(context, buffer->Data(), room);
    if (length == 0 || length > room || offset < kHeaderSize) {
        MssgBuf::Release(buffer, kName);
        return nullptr;
    }
    buffer->m_length = length;
    if (!buffer->Prepend(kHeaderSize)) {
        MssgBuf::Release(buffer, kName);
        return nullptr;
    }
    uint8_t* p = buffer->Data();
    const uint16_t address = static_cast<uint16_t>(0x8000 | (m_hdlcAddress ? *m_hdlcAddress : 0));
    p[0] = static_cast<uint8_t>(address >> 8);
    p[1] = static_cast<uint8_t>(address);
    p[2] = static_cast<uint8_t>(channel >> 24);
    p[3] = static_cast<uint8_t>(channel >> 16);
    p[4] = static_cast<uint8_t>(channel >> 8);
    p[5] = static_cast<uint8_t>(channel);
    return buffer;
}

}  // namespace OOB
}  // namespace Morvane
