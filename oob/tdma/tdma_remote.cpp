// OOB::TdmaRemote's class itself: construction, options, the burst path, the
// timers and the OOB information, geo-location and LAN status messages.
#include "oob/tdma/tdma_remote.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/board_queries.h"
#include "board/si_table_parser.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/report_event.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/mesh/mesh_messages.h"
#include "mobility/mobility_location.h"
#include "net/lan/device_shim.h"
#include "oob/mesh/mesh_arp.h"
#include "qos/pull/pull_engine.h"

namespace Morvane {
namespace OOB {

// Carries the TDMA remote's frames to the transmit side and decides what goes on the air in each
// transmit state. A frame leaves by one of two routes, pulled from below through PullDown or
// pushed from above through PushDown; both put the demand word in front, pad to the burst length
// and add the transec prefix, in that order. The timers rebuild the demand word, check the
// hardware and watch for a change of return mode, while the start of frame sends waiting
// responses. Hub messages feed the position used to update the FSD, but only outside the network.
// The hardware, node and manager setters and the mesh flags belong before Reload and Init, which
// read them.
void ForgetSctVersion();

namespace {

constexpr const char kHpqNode[] = "/dev/tx-hpq";
constexpr const char kSyncWordOffset[] = "/proc/fpga/pci/btp/sync-msg-word-offset";
constexpr const char kPullDownName[] = "virtual MssgBuf* Morvane::OOB::TdmaRemote::PullDown(void*)";

}  // namespace

// Process-wide rather than per layer, so the mode change is traced once even though the check that
// finds it runs again each second.
bool g_tdma_mode_change_traced = false;

// The messages allocated here are owned by the layer and reused for its lifetime; the destructor
// deletes them. The rmtarp command is registered here only if the mesh table was made before the
// layer.
TdmaRemote::TdmaRemote(Config::VLANInterface* vlan, Router::Core* core,
                       Demand::Scheduler* scheduler, uint32_t* tx_state,
                       InNetworkTarget* in_network)
    : Remote(vlan, core, scheduler, tx_state, in_network), m_vlan(vlan), m_core(core) {
    ReturnMode = kReturnTdma;
    m_rsp_out = new TxParamsRspMsg();
    for (AcqResponse& response : m_responses) response.m_msg = new TxParamsRspMsg();
    m_sync_msg = new TimeplanSeqSyncMsg();
    m_mesh_status = new MeshStatusMsg();
    ClearBtpRecords();
    UseOwnSiParser();
    SetHdlcAddress(&m_hdlc);
    SetTxModeCallback(UnsignedCallback(
        new MemberCallback1<TdmaRemote, unsigned>(this, &TdmaRemote::OnStateForward)));
    if (RmtMeshArp::Instance()) RmtMeshArp::RegisterCommand(this);
}

// The state callback is cleared because it is bound to this object and must not be called while
// the base class is being torn down. A mute bit of 0 means none was allocated, so there is nothing
// to free.
TdmaRemote::~TdmaRemote() {
    if (m_hpq_fd >= 0 && m_nodes) m_nodes->Close(m_hpq_fd);
    if (m_hw && m_mute_bit != 0) m_hw->FreeMuteRequester(m_mute_bit);
    SetTxModeCallback(UnsignedCallback());
    delete m_rsp_out;
    for (AcqResponse& response : m_responses) delete response.m_msg;
    delete m_sync_msg;
    delete m_mesh_status;
}

void TdmaRemote::OnStateForward(unsigned state) {
    // The transmit shim drops what was queued for the air while the remote
    // is below Acquired; it learns the state here.
    if (m_lower_shim) m_lower_shim->SetTxMode(state);
    m_state_listener.invoke(state);
}
void TdmaRemote::OnBtpForward(unsigned value) { m_btp_listener.invoke(value); }

// A shim attached late is given the current state at once, since the forwarding callback has
// already run for earlier changes. Null detaches it.
void TdmaRemote::SetLowerShim(DeviceShim* shim) {
    m_lower_shim = shim;
    SetLower(shim);
    if (shim) shim->SetTxMode(GetTxState());
}

// The records and the served flag are cleared together, so the flag cannot outlive the records it
// speaks of.
void TdmaRemote::ClearBtpRecords() {
    std::memset(m_btp, 0, sizeof m_btp);
    m_served_any = false;
}

bool TdmaRemote::SetHeadroom(uint32_t headroom) {
    const bool ok = Remote::SetHeadroom(headroom);
    m_headroom_copy = headroom;
    return ok;
}

void TdmaRemote::OnRxLock() { m_stats.SetInt(kRxLockStatus, 1); }

void TdmaRemote::OnRxUnlock() {
    if (m_tdma) m_tdma->ResetBurstController();
    m_stats.SetInt(kRxLockStatus, 0);
}

// Options are read after the base class has accepted them. A false return can come from the base,
// the sync-word file or the mesh table; null options leave the defaults in force for what is read
// here.
bool TdmaRemote::Reload(Options* options) {
    ResetBlockSize();
    if (!Remote::Reload(options)) return false;

    ForgetSctVersion();
    ClearBtpRecords();

    Group* modem = options ? options->FindGroup("MODEM_PARAMETERS") : nullptr;
    double power = -60.0;
    GroupGetDouble(modem, "tx_power_in_dbm", power, -60.0);
    // Kept in tenths of a dBm and truncated toward zero: -60.0 becomes -600, and -12.34 becomes
    // -123.
    m_tx_power = static_cast<int16_t>(static_cast<int32_t>(power * 10.0));
    m_tx_power_copy = m_tx_power;
    m_txPower = m_tx_power;

    Group* file = options ? options->FindGroup("OPTIONS_FILE") : nullptr;
    const char* mode = GroupGetValue(file, "product_mode");
    m_dvbs2 = mode != nullptr && std::strcmp(mode, "dvbs2") == 0;

    GroupGetUInt(options ? options->FindGroup("LOCAL_FREQ_CTRL") : nullptr,
                 "tx_freq_lfo_correction_timeout", m_lfo_timeout, 6);

    GroupGetBool(options ? options->FindGroup("TRANSEC") : nullptr, "enc_flag", m_encrypt, false);
    const Morvane::string offset_path = SysPath(kSyncWordOffset);
    // Opened without O_CREAT: the file must already exist, or the whole reload fails.
    const int fd = ::open(offset_path.c_str(), O_RDWR);
    if (fd < 0) {
        TraceLevelPrintf(0, "Unable to open file TdmaRemote::Reload\n");
        return false;
    }
    // Written as one raw byte, not as decimal text, and chosen by the encryption flag read just
    // above.
    const uint8_t word = m_encrypt ? 11 : 9;
    if (::write(fd, &word, 1) != 1) {
        TraceLevelPrintf(0, "Unable to write file TdmaRemote::Reload\n");
        ::close(fd);
        return false;
    }
    ::close(fd);

    uint32_t timeout = 30;
    GroupGetUInt(options ? options->FindGroup("OOB_PARAMS") : nullptr, "mesh_update_timeout_sec",
                 timeout, 30);
    // Held within 30 to 180 seconds: 10 becomes 30, 45 stays 45, 600 becomes 180.
    if (timeout < 30) timeout = 30;
    if (timeout > 180) timeout = 180;
    m_mesh_update_timeout = timeout;
    RmtMeshArp* table = RmtMeshArp::Instance();
    // The table is optional here, as it may be made later by a hub update. The mesh flags are read
    // at this moment, so changing them afterwards needs another reload to start or stop the table.
    if (table && !table->Reload(timeout, m_meshReceive || m_meshTxOnly)) return false;

    if (m_tdma) m_tdma->SetSiParser(m_si);

    GroupGetBool(modem, "skew_debug", m_skew_debug, false);
    GroupGetUInt(modem, "num_10ms_timeouts_demand_calc", m_demand_ticks, 1);
    return true;
}

// Can be run again: the new node is opened before the old one is closed, so a failed open leaves
// the earlier descriptor in use, and the mute requester is allocated only once.
bool TdmaRemote::Init() {
    if (m_nodes == nullptr) m_nodes = DefaultFpgaNodes();
    const int fd = m_nodes->Open(kHpqNode, O_WRONLY);
    if (fd < 0) {
        // Copied first, because the trace call may itself change errno.
        const int error = errno;
        TraceLevelPrintf(0, "Fatal Error - Could not open device \"dev/tx-hpq \": %d %s\n", error,
                         std::strerror(error));
        return false;
    }
    if (m_hpq_fd >= 0) m_nodes->Close(m_hpq_fd);
    m_hpq_fd = fd;
    if (m_tdma) {
        m_tdma->SetBurstNotifyCallback2(TdmaHardware::Notification(
            new MemberCallback1<TdmaRemote, unsigned>(this, &TdmaRemote::OnBtpForward)));
    }
    if (!Remote::Init()) return false;
    if (m_hw && m_mute_bit == 0) m_mute_bit = m_hw->AllocMuteRequester();
    return true;
}

// The word goes in front, high byte first: 0x1234 is stored as 0x12, 0x34. False means there was
// no headroom for 2 bytes, and the buffer still belongs to the caller.
bool TdmaRemote::PrependDemandWord(MssgBuf* buffer) {
    if (!buffer->Prepend(2)) return false;
    buffer->Data()[0] = static_cast<uint8_t>(m_demandWord >> 8);
    buffer->Data()[1] = static_cast<uint8_t>(m_demandWord);
    return true;
}

// Only ever lengthens. A frame already as long as the burst, or one whose padding would run past
// the end of the buffer, is left as it is.
void TdmaRemote::FitBurstLength(MssgBuf* buffer) {
    if (m_burst_len <= buffer->m_length) return;
    if (buffer->m_headroom + m_burst_len > MssgBuf::kDataSize) return;
    // The padding goes on the air: no bytes of an earlier frame in it.
    std::memset(buffer->Data() + buffer->m_length, 0, m_burst_len - buffer->m_length);
    buffer->m_length = m_burst_len;
}

uint32_t TdmaRemote::LowerQueueCount() {
    return m_lower_shim ? m_lower_shim->GetTxQueueLength() : 0;
}

// These static functions give BuildControlFrame a plain function pointer; the layer travels as the
// untyped first argument. A result of 0 means nothing was encoded.
uint32_t TdmaRemote::EncodeAcq(void* self, uint8_t* data, uint32_t room) {
    return static_cast<TdmaRemote*>(self)->PrepareAcqResponse(data, room);
}
uint32_t TdmaRemote::EncodeKeepAlive(void* self, uint8_t* data, uint32_t room) {
    return static_cast<TdmaRemote*>(self)->PrepareKeepAlive(data, room);
}
uint32_t TdmaRemote::EncodeSync(void* self, uint8_t* data, uint32_t room) {
    return static_cast<TdmaRemote*>(self)->PrepareTimeplanSyncMessage(data, room);
}
uint32_t TdmaRemote::EncodePending(void* self, uint8_t* data, uint32_t room) {
    return static_cast<TdmaRemote*>(self)->EncodePendingMessage(data, room);
}

uint32_t TdmaRemote::PrepareKeepAlive(uint8_t* data, uint32_t room) {
    if (room < 5) return 0;
    std::memset(data, 0, 4);
    return 4;
}

// The length carries the room in and the encoded size out. The message is only borrowed, and is
// set just while TxRmtLanStatusMsg builds its frame.
uint32_t TdmaRemote::EncodePendingMessage(uint8_t* data, uint32_t room) {
    if (m_pending_msg == nullptr) return 0;
    uint32_t length = room;
    if (!const_cast<Message*>(m_pending_msg)->Encode(data, &length)) return 0;
    return length;
}

// Returns one finished frame, which then belongs to the caller, or null when there is nothing to
// send. The pushed flag is cleared first, so that at the end it tells of frames pushed down during
// this very pull.
MssgBuf* TdmaRemote::PullDown(void* context) {
    m_pushed = false;
    TraceLevelPrintf(4, "%s::%d \n", kPullDownName, 393);
    MssgBuf* frame = nullptr;
    switch (GetTxState()) {
        case kTxSweeping:
            // The first pull while sweeping steps the burst delay and moves the state to Detected,
            // then falls through so the acquisition response goes out in this same pull.
            IncBurstDelay();
            SetTxMode(kTxDetected);
            [[fallthrough]];
        case kTxDetected:
            // With a superburst no response is built here; the pull yields null and at most traces
            // the offsets.
            if (m_superburst) {
                if (GetPrintAcq()) TraceOffsets("ACQ*", m_offsets[m_cur_offsets].m_seq);
                break;
            }
            frame = BuildControlFrame(&TdmaRemote::EncodeAcq, this, kAcqChannel);
            if (frame == nullptr) break;
            // Acquisition responses are marked clear text whether or not encryption is on, unlike
            // the keep-alives below.
            frame->m_flags |= kClearText;
            if (tp_global_debug_level > 7)
                TraceLevelPrintf(0, "Remote::PullDown(), sent clear-text packet\n");
            break;
        case kTxAcquired:
        case kTxMesh:
            Count(kPulldown);
            ++s_pullDownCount;
            frame = GetUpper() ? GetUpper()->PullDown(context) : nullptr;
            // Traffic from above has priority; a keep-alive is considered only when the upper
            // layer has nothing, the parameter allows it and at least 4 slots are held.
            if (frame) break;
            Count(kPulldownFail);
            ++s_pullDownFailCount;
            if (Param(kTxUseKeepAlives) != 0 && m_slots >= 4) {
                frame = BuildControlFrame(&TdmaRemote::EncodeKeepAlive, this, kKeepAliveChannel);
                if (frame && !m_encrypt) frame->m_flags |= kClearText;
            }
            break;
        default:
            break;
    }
    if (frame) {
        // The order matters: padding counts the demand word as part of the burst, and the transec
        // prefix is added outside that length. A frame that fails either step is released here and
        // the pull returns null.
        if (!PrependDemandWord(frame)) {
            MssgBuf::Release(frame, kName);
            frame = nullptr;
        } else {
            FitBurstLength(frame);
            if (m_transec && !m_transec->InsertPrefix(frame)) {
                TraceLevelPrintf(0, "TransecLayer:InsertPrefix failed\n");
                MssgBuf::Release(frame, kName);
                frame = nullptr;
            } else {
                Count(kTxPackets);
                Count(kTxBytes, static_cast<int32_t>(frame->m_length));
            }
        }
    }
    Count(kTxAttempts);
    // A pull that returns nothing still counts as activity if the layers above pushed a frame
    // meanwhile. BuildDemandWord's timer clears the mark.
    if (frame || m_pushed) m_tx_activity = true;
    return frame;
}

// Refuses outside the network or without slots. On false the buffer still belongs to the caller;
// on true it is gone.
bool TdmaRemote::PushDown(MssgBuf* buffer) {
    const uint32_t state = GetTxState();
    if ((state != kTxAcquired && state != kTxMesh) || m_slots == 0) return false;
    // Length and header are read now, because sending prepends to the buffer and may release it.
    const uint32_t length = buffer->m_length;
    bool mesh = false;
    if (length >= kHeaderSize) {
        const uint8_t* p = buffer->Data();
        const uint16_t address = Btp::Load16(p);
        const uint16_t channel = Btp::Load16(p + 2);
        // A mesh frame has bit 15 of the address clear and a channel outside 0x7FF8 to 0x7FFB.
        // Address 0x0105 on channel 0x0001 counts, while 0x8042 on that channel, or 0x0105 on
        // 0x7FF9, does not. Mesh byte counts leave out the header.
        mesh = (address & 0x8000) == 0 && (channel < 0x7FF8 || channel > 0x7FFB);
    }
    const bool taken = SendControlMessage(buffer);
    if (taken) {
        Count(kTxPackets);
        Count(kTxBytes, static_cast<int32_t>(length));
        m_pushed = true;
        if (mesh) {
            Count(kOxameshTxBytes, static_cast<int32_t>(length - kHeaderSize));
            Count(kOxameshTxPackets);
            ++m_mesh_frames;
            m_mesh_bytes += length - kHeaderSize;
        }
    }
    Count(kTxAttempts);
    return taken;
}

// False is returned only when the demand word does not fit, with the buffer still the caller's.
// True means the buffer has been consumed, including when the prefix failed or the lower layer
// refused it, so callers must not touch it again.
bool TdmaRemote::SendControlMessage(MssgBuf* buffer) {
    if (!PrependDemandWord(buffer)) return false;
    FitBurstLength(buffer);
    if (m_transec && !m_transec->InsertPrefix(buffer)) {
        TraceLevelPrintf(0, "TransecLayer:InsertPrefix failed\n");
        MssgBuf::Release(buffer, kName);
        return true;
    }
    Protocol* lower = GetLower();
    if (lower == nullptr || !lower->PushDown(buffer)) MssgBuf::Release(buffer, "OOB");
    return true;
}

void TdmaRemote::OnTimer10ms() {
    SignalDown(0, 0);
    // The count restarts at 1, not 0, so the period equals the option. With 3, the calls after a
    // rebuild go 1 to 2, 2 to 3, then rebuild: once in 30 ms. With the default 1, each later call
    // rebuilds.
    if (m_demand_tick != m_demand_ticks) {
        ++m_demand_tick;
        return;
    }
    m_tx_activity = false;
    BuildDemandWord();
    m_demand_tick = 1;
}

void TdmaRemote::OnTimer250ms() {
    if (m_tdma == nullptr) return;
    m_tdma->CheckAcqStatus();
    m_tdma->CheckTSFifoStatus();
}

void TdmaRemote::OnTimer1s() {
    // Read before the base class's tick, which may itself change the state; the FSD update goes by
    // the state as it stood on entry.
    const uint32_t state = GetTxState();
    const bool in_network = state == kTxAcquired || state == kTxMesh;
    if (m_mobileRemoteType == 4 && !in_network && !BeamSwitchInProgress()) UpdateFsd();
    Remote::OnTimer1s();
    // Line-mode and SI counts present with no BTP count is taken as the hub having moved this
    // remote to SCPC return. The transmitter is switched off and muted before the state is changed
    // and the network left.
    if (m_stats.GetInt(kLmAllocated) != 0 && m_stats.GetInt(kSiAllocated) != 0 &&
        m_stats.GetInt(kBtpAllocated) == 0) {
        if (m_hw && m_mute_bit != 0) {
            m_hw->TxOff();
            m_hw->Mute(m_mute_bit);
        }
        SetTxMode(kTxOff);
        LeaveNetwork();
        m_mode_change = true;
        if (!g_tdma_mode_change_traced) {
            g_tdma_mode_change_traced = true;
            TraceLevelPrintf(0, "Mode Change Detected: Switching From %s To %s\n",
                             ReturnMode == kReturnScpc ? "SCPC Return" : "TDMA", "SCPC Return");
        }
    }
}

void TdmaRemote::OnTxSOF() {
    if (tp_global_debug_level > 7) {
        TraceLevelPrintf(0, "Remote::OnTxSOF [%d]  [%d]\n",
                         static_cast<int>(m_frames[m_cur_frame].m_valid),
                         static_cast<int>(GetTickMs()));
    }
    if (m_tdma) {
        const uint32_t mismatched = m_tdma->GetMismatchedBTPCnt();
        const uint32_t btp = m_tdma->GetMsBTPCnt();
        // True for the frame in which the count moved: 7 then 8 sets it, 8 then 8 clears it at the
        // next start of frame. Without dvbs2 it stays false.
        m_modcod_changed = m_dvbs2 && mismatched != m_last_mismatched;
        m_last_mismatched = mismatched;
        m_last_ms_btp = btp;
    }
    // The link-encryption session was told of the loss by LeaveNetwork.
    SendResponseAtSof();
}

// True only when a new position was taken. False therefore also covers a valid message that needs
// no action, such as one for another group or one received while in the network.
bool TdmaRemote::ProcessOobInfoMsg(const uint8_t* data, uint32_t length) {
    if (!Remote::ProcessOobInfoMsg(data, length)) return false;
    OOB_InfoMsg msg(data, length);
    if (!msg.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding OOB Message");
        return false;
    }
    if (static_cast<uint32_t>(msg.GetInrouteGroup()) != m_superframe_id) return false;
    // Tested after the group, so another group's message cannot take this remote down, but before
    // the state, so it also ends a remote that is already in the network.
    if (msg.GetReferenceInrouteId() == 0) {
        TraceLevelPrintf(3, "Reference inroute id is zero in OOB_InfoMsg\n");
        if (m_tdma) m_tdma->ClearInrouteInfo();
        LeaveNetwork();
        return false;
    }
    const uint32_t state = GetTxState();
    if (state == kTxAcquired || state == kTxMesh) return false;
    msg.GetLocation().GetFirst(m_position);
    msg.GetLocation().GetFirst(m_position_fixed);
    if (!BeamSwitchInProgress()) UpdateFsd();
    return true;
}

bool TdmaRemote::ProcessGeoLocationMsg(const uint8_t* data, uint32_t length) {
    if (!Remote::ProcessGeoLocationMsg(data, length)) return false;
    OOB_GeoLocationMsg msg(data, length);
    if (!msg.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding OOB Message");
        return false;
    }
    // The current position and the mobility location follow the message in any state; the fixed
    // position and the FSD change only outside the network.
    msg.GetLocation().GetFirst(m_position);
    GetMobilityLocation().SetLocation(m_position, m_skew_debug);
    const uint32_t state = GetTxState();
    if (state == kTxAcquired || state == kTxMesh) return false;
    msg.GetLocation().GetFirst(m_position_fixed);
    if (!BeamSwitchInProgress()) UpdateFsd();
    return true;
}

uint32_t TdmaRemote::TxRmtLanStatusMsg(const uint8_t* record) {
    RmtLanStatus status;
    // Copied rather than cast, so the record need not be aligned. It must hold at least the size
    // of the status structure, in that structure's own layout.
    if (record) std::memcpy(&status, record, sizeof status);
    if (record == nullptr || status.m_remoteDid != m_did) {
        TraceLevelPrintf(0, "TxRmtLanStatusMsg: Did did not match\n");
        return 0;
    }
    RmtLanStatusMsg msg(status);
    // Points at a local message, so it is cleared as soon as the frame is built and before the
    // message goes out of scope.
    m_pending_msg = &msg;
    MssgBuf* frame = BuildControlFrame(&TdmaRemote::EncodePending, this, kStatusChannel);
    m_pending_msg = nullptr;
    if (frame == nullptr) {
        TraceLevelPrintf(0, "TxRmtLanStatusMsg: Failed to prepare msg\n");
        return 0;
    }
    frame->m_flags |= kClearText;
    // A false return leaves the frame with this function, which has to release it; after a true
    // one it is already gone.
    if (SendControlMessage(frame)) return 1;
    MssgBuf::Release(frame, kName);
    return 0;
}

}  // namespace OOB
}  // namespace Morvane
