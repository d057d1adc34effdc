// OOB::TdmaRemote's acquisition and uplink control: the acquisition answer,
// the corrections and their rings, the acquisition response, the time-plan
// sync burst, the fake acquisition and the loss of the network.
#include <unistd.h>

#include <cstring>

#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "oob/tdma/tdma_remote.h"
#include "qos/pull/pull_engine.h"

namespace Morvane {
namespace OOB {

void ResetTimePlanProcessValues();
void ResetSbcSilenceLimit();
void ResetFirstTimePlan();
void ForgetSctVersion();
extern bool g_tdma_mode_change_traced;

namespace {

// Shared by every TDMA layer of the process.
uint32_t g_burst_delay = 1;
int32_t g_last_acq_seq = -1;
int32_t g_last_ucp_seq = -1;
int32_t g_last_to = 0;
bool g_print_acq = false;
bool g_print_hold = false;
bool g_fake_trace = false;
uint32_t g_next_offsets = 0;
uint32_t g_next_response = 0;

}  // namespace

void TdmaRemote::SetPrintAcq(bool on) { g_print_acq = on; }
bool TdmaRemote::GetPrintAcq() { return g_print_acq; }
void TdmaRemote::SetPrintHoldAcqBurst(bool on) { g_print_hold = on; }
bool TdmaRemote::GetPrintHoldAcqBurst() { return g_print_hold; }
void TdmaRemote::SetFakeAcqTrace(bool on) { g_fake_trace = on; }
bool TdmaRemote::GetFakeAcqTrace() { return g_fake_trace; }
uint32_t TdmaRemote::GetBurstDelay() { return g_burst_delay; }
void TdmaRemote::IncBurstDelay() { ++g_burst_delay; }

void TdmaRemote::ResetTdmaProcessValuesForTest() {
    ResetSbcSilenceLimit();
    ResetTimePlanProcessValues();
    ResetFirstTimePlan();
    g_tdma_mode_change_traced = false;
    g_burst_delay = 1;
    g_last_acq_seq = -1;
    g_last_ucp_seq = -1;
    g_last_to = 0;
    g_next_offsets = 0;
    g_next_response = 0;
}

uint32_t TdmaRemote::EncodeMeshStatus(void* self, uint8_t* data, uint32_t room) {
    return static_cast<TdmaRemote*>(self)->PrepareMeshStatusMessage(data, room);
}

void TdmaRemote::SetAcqSlot(IGrpTimePlanMsg_9_0& msg, uint16_t value) {
    (void)msg.SetSlot(msg.GetEndSlot(), value, value);
}

void TdmaRemote::LeaveNet() {
    LeaveNetwork();
    m_in_network_flag = false;
    m_acc_seen = false;
}

void TdmaRemote::ProcessAcqInfo(IGrpTimePlanMsg_9_0& msg) {
    m_new_ucp = false;
    const uint16_t seq = msg.GetSequenceNumber();
    const IGrpTimePlanMsg_9_0::HdlcMapBlock& map = msg.GetHdlcMap();
    if (tp_global_debug_level > 7) {
        TraceLevelPrintf(0, "Seq_num = %d if_acq: %d m_NumOfUcp: %d flags 0x%x hdlc 0x%x\n",
                         static_cast<int>(seq), msg.HasFlag(IGrpTimePlanMsg_9_0::kAcq) ? 1 : 0,
                         static_cast<int>(msg.GetNumUcp()), static_cast<unsigned>(msg.GetFlags()),
                         static_cast<unsigned>(map.m_acqId));
    }
    const uint32_t num_ucp = msg.GetNumUcp();
    if (num_ucp == 0) {
        if (tp_global_debug_level > 7)
            TraceLevelPrintf(0, "Time plan msg with Seq_num = %d ignored as num_of_ucp <= 0\n",
                             static_cast<int>(seq));
        return;
    }
    const IGrpTimePlanMsg_9_0::UcpEntry& first = msg.GetUcpEntry(0);
    uint32_t index = 0;
    if (msg.HasFlag(IGrpTimePlanMsg_9_0::kAcq) && !msg.HasFlag(IGrpTimePlanMsg_9_0::kFake)) {
        if (!msg.HasFlag(IGrpTimePlanMsg_9_0::kDidBased)) {
            SetAcqSlot(msg, 0xFFFF);
            if (m_hdlc != 0 && m_hdlc == map.m_hdlc) {
                m_hdlc = 0;
                m_acq_match = &m_hdlc;
                m_hdlc_listener.invoke(0);
            }
            if (m_vrid_any != 0 && m_vrid_any == map.m_vridAny &&
                m_superframe_id == msg.GetSuperframeId()) {
                m_vrid_any = 0;
                m_vrid_min = 0;
                m_vrid_max = 0;
            }
        } else if (map.m_acqId == m_did) {
            AcquisitionAnswer(msg);
        }
        index = 1;
    }

    if (msg.HasFlag(IGrpTimePlanMsg_9_0::kSync) && first.m_inrouteId == m_hdlc) {
        SetAcqSlot(msg, *m_acq_match);
        SendSyncBurst();
    }

    if (msg.HasFlag(IGrpTimePlanMsg_9_0::kFake)) {
        const uint32_t state = GetTxState();
        if (state != kTxAcquired && state != kTxMesh) return;
        if (first.m_inrouteId == m_hdlc) {
            SetAcqSlot(msg, *m_acq_match);
            FakeAcq(msg);
        }
        ++index;
    }

    for (uint32_t i = index; i < num_ucp; ++i) {
        const IGrpTimePlanMsg_9_0::UcpEntry& record = msg.GetUcpEntry(i);
        if (record.m_inrouteId != m_hdlc) continue;
        m_last_fo = record.m_fo;
        m_new_ucp = false;
        if (static_cast<int32_t>(seq) != g_last_ucp_seq) {
            g_last_ucp_seq = seq;
            m_new_ucp = true;
            ApplyOffsets(record.m_to, record.m_fo, record.m_po, record.m_nc, seq);
        }
        bool joined = false;
        if (GetTxState() == kTxDetected) {
            SetTxMode(kTxAcquired);
            EnterNetwork();
            m_in_network_flag = true;
            m_acc_filter = true;
            joined = true;
        }
        m_ucp_seen = true;
        if (m_meshReceive && !joined) {
            if (MssgBuf* frame =
                    BuildControlFrame(&TdmaRemote::EncodeMeshStatus, this, kStatusChannel)) {
                frame->m_flags |= kClearText;
                if (!SendControlMessage(frame)) MssgBuf::Release(frame, kName);
            }
        }
        const uint32_t state = GetTxState();
        if ((state == kTxAcquired || state == kTxMesh) && m_new_ucp) {
            if (joined) {
                TraceOffsets("ACQ!", seq);
            } else if (g_print_acq) {
                TraceOffsets("UCP!", seq);
            }
        }
        m_ucp_count = joined ? 0 : m_ucp_count + 1;
        break;
    }
    if (m_superburst && m_tdma) m_tdma->UpdateBandCode(msg.GetFrameId());
}

void TdmaRemote::AcquisitionAnswer(IGrpTimePlanMsg_9_0& msg) {
    const IGrpTimePlanMsg_9_0::HdlcMapBlock& map = msg.GetHdlcMap();
    const IGrpTimePlanMsg_9_0::UcpEntry& record = msg.GetUcpEntry(0);
    const uint16_t seq = msg.GetSequenceNumber();
    const uint16_t fid = msg.GetFrameId();

    m_superburst = msg.HasFlag(IGrpTimePlanMsg_9_0::kSuperburst);
    if (m_tdma) m_tdma->AdjFSD(0);
    if (msg.GetSuperframeId() != m_superframe_id) {
        m_superframe_id = msg.GetSuperframeId();
        m_assignedInroute = m_superframe_id;
        if (m_si_control) {
            m_si_control->Reset();
            m_si_control->SetGroup(m_superframe_id);
        }
        if (m_tdma) m_tdma->ClearConfigId();
    }
    const bool changed = map.m_vridMin != m_vrid_min || map.m_vridMax != m_vrid_max ||
                         map.m_vridAny != m_vrid_any || map.m_hdlc != m_hdlc;
    m_vrid_min = map.m_vridMin;
    m_vrid_max = map.m_vridMax;
    m_vrid_any = map.m_vridAny;
    if (m_tdma)
        m_tdma->SetSBFreqOffset(static_cast<int16_t>(fid), static_cast<uint8_t>(record.m_nc & 0x1F),
                                (record.m_nc & 0x20) != 0);
    m_extra_acq = (record.m_nc & 0x20) != 0;
    m_extra_acq_value = m_extra_acq ? record.m_nc : 0;
    if (m_pull_engine) m_pull_engine->SetFreeVR(static_cast<uint16_t>(m_vrid_any - m_vrid_min));
    m_last_fo = record.m_fo;

    m_hdlc = map.m_hdlc;
    m_assignedHdlc = m_hdlc;
    if (changed) {
        ConsolePrintf("HDLC Address Updated to %u, VR-ID: [%u-%u] [%u]\r\n",
                      static_cast<unsigned>(m_hdlc), static_cast<unsigned>(m_vrid_min),
                      static_cast<unsigned>(m_vrid_max), static_cast<unsigned>(m_vrid_any));
        m_acq_match = &m_hdlc;
        m_hdlc_listener.invoke(m_hdlc);
        if (m_tdma) m_tdma->SetHdlcAddrReg(m_hdlc);
    }

    SetAcqSlot(msg, *m_acq_match);
    SetTransmitterEnabled(true);
    const uint32_t state = GetTxState();
    if (state == kTxOff) {
        SetTxMode(kTxDetected);
    } else if (state == kTxAcquired || state == kTxMesh) {
        TraceLevelPrintf(3, "Network Leave %d\n", static_cast<int>(state));
        LeaveNet();
        SetTxMode(kTxDetected);
    }

    const bool ncr = m_tdma && m_tdma->GetNCRLockStatus();
    if (!m_tx_power_on && ncr && !(m_hw && m_hw->IsTxInhibited())) {
        TxPowerOn();
        TraceLevelPrintf(5, "TdmaRemote::ProcessAcqInfo tx power is on here %d\n", 1);
    } else if (!ncr) {
        TxPowerOff();
        TraceLevelPrintf(5, "TdmaRemote::ProcessAcqInfo tx power is off here \n");
    }

    uint32_t qc = LowerQueueCount();
    while (qc < m_slots && m_slots < 2) {
        MssgBuf* frame = BuildControlFrame(&TdmaRemote::EncodeKeepAlive, this, kKeepAliveChannel);
        if (tp_global_debug_level > 7)
            TraceLevelPrintf(0, "Remote::ProcessAcqInfo(), sent clear-text packet, point 1000\n");
        if (frame == nullptr) break;
        frame->m_flags |= kClearText;
        if (tp_global_debug_level > 7)
            TraceLevelPrintf(0, "Calling SendSTD to send a keep alive packet at line %d\n", 1000);
        if (!SendControlMessage(frame)) {
            MssgBuf::Release(frame, kName);
            break;
        }
        const uint32_t again = LowerQueueCount();
        // A lower layer that does not count what it took would loop for ever.
        if (again == qc) break;
        qc = again;
    }

    if (static_cast<int32_t>(seq) != g_last_acq_seq) {
        g_last_acq_seq = seq;
        m_new_ucp = true;
        ApplyOffsets(record.m_to, record.m_fo, record.m_po, m_extra_acq_value, seq);
    }
    if (m_new_ucp && g_print_acq) TraceOffsets("ACQ#", seq);

    if (tp_global_debug_level > 7)
        TraceLevelPrintf(0, "queue_count %d and m_slots %d\n", static_cast<int>(qc),
                         static_cast<int>(m_slots));
    const bool muted = m_hw && m_hw->IsMuted();
    if (tp_global_debug_level > 7) TraceLevelPrintf(0, "IsMuted %d\n", muted ? 1 : 0);
    if (qc == m_slots && qc < 2 && !muted && g_burst_delay != 0) {
        if (tp_global_debug_level > 7)
            TraceLevelPrintf(0, "Remote::ProcessAcqInfo(), sent clear-text packet, point 2000\n");
        MssgBuf* frame = BuildControlFrame(&TdmaRemote::EncodeKeepAlive, this, kKeepAliveChannel);
        if (g_print_hold)
            ConsolePrintf("hold acq burst: m_burst_delay = %d\n", static_cast<int>(g_burst_delay));
        --g_burst_delay;
        if (frame) {
            frame->m_flags |= kClearText;
            if (!SendControlMessage(frame)) MssgBuf::Release(frame, kName);
        }
    } else if (g_print_hold) {
        ConsolePrintf("hold acq burst: QC = %d, S = %d\n", static_cast<int>(qc),
                      static_cast<int>(m_slots));
    }

    ManageAcquisitionResMsg(seq, fid);
}

void TdmaRemote::ApplyOffsets(int32_t to, int32_t fo, int16_t po, uint16_t nc, uint32_t seq) {
    const uint32_t state = GetTxState();
    const bool in_network = state == kTxAcquired || state == kTxMesh;
    if (in_network && m_tdma && m_tdma->GetTxCLIEna()) return;
    uint32_t position = kRing;
    for (uint32_t i = 0; i < kRing; ++i) {
        if (m_offsets[i].m_seq == seq) {
            position = i;
            break;
        }
    }
    if (position == kRing) {
        position = g_next_offsets;
        g_next_offsets = (g_next_offsets + 1) % kRing;
        m_offsets[position].m_seq = seq;
    }
    m_cur_offsets = position;
    TxParamsSlot& slot = m_offsets[position];
    slot.m_fo = fo;
    m_commit_fo = fo;
    slot.m_po = po;
    slot.m_to = static_cast<int16_t>(to);

    if (to != g_last_to) {
        g_last_to = to;
        if (!in_network) {
            ++g_burst_delay;
            if (g_print_hold)
                ConsolePrintf("m_burst_delay increased to %d: timing offset changed\n",
                              static_cast<int>(g_burst_delay));
        }
    }
    if (m_tdma && m_tdma->IsSpecInv()) fo = -fo;
    if (!PowerUplinkControl()) po = 0;
    if (!FrequencyUplinkControl()) fo = 0;
    if (m_tdma)
        m_tdma->ApplyUcpCorrection(static_cast<float>(po), fo, static_cast<uint32_t>(to), nc);
}

void TdmaRemote::TraceOffsets(const char* label, uint32_t seq) {
    const TxParamsSlot& slot = m_offsets[m_cur_offsets];
    const uint32_t now = GetTickMs();
    ConsolePrintf("%s: BTP_SEQ( 0x%x), TO(%+4d), FO(%+6d), PO(%+5.1f) <%06u.%03u>\n", label,
                  static_cast<unsigned>(seq), static_cast<int>(slot.m_to),
                  static_cast<int>(slot.m_fo), slot.m_po / 10.0, static_cast<unsigned>(now / 1000),
                  static_cast<unsigned>(now % 1000));
}

void TdmaRemote::FakeAcq(const IGrpTimePlanMsg_9_0& msg) {
    const IGrpTimePlanMsg_9_0::UcpEntry& record = msg.GetUcpEntry(0);
    if (g_fake_trace) {
        ConsolePrintf("Fake Acq[0x%x]: TO(%+4d), FO(%+6ld), PO(%+5.1f)\n",
                      static_cast<unsigned>(msg.GetSequenceNumber()), static_cast<int>(record.m_to),
                      static_cast<long>(record.m_fo), record.m_po / 10.0);
    }
    int32_t fo = record.m_fo;
    if (m_tdma && m_tdma->IsSpecInv()) fo = -fo;
    if (m_tdma)
        m_tdma->UpdateInrouteCarrier(fo, record.m_po, static_cast<uint32_t>(record.m_to),
                                     msg.GetFrameId());
}

void TdmaRemote::ApplyLfoCorrection(int32_t fo, uint32_t) {
    if (m_tdma) m_tdma->SetLfoCorrection(fo);
}

void TdmaRemote::ManageAcquisitionResMsg(uint32_t seq, uint16_t frame_id) {
    uint32_t entry = kRing;
    for (uint32_t i = 0; i < kRing; ++i) {
        if (m_responses[i].m_seq == seq) {
            entry = i;
            break;
        }
    }
    if (entry == kRing) {
        entry = g_next_response;
        g_next_response = (g_next_response + 1) % kRing;
    }
    uint32_t slot = kRing;
    for (uint32_t i = 0; i < kRing; ++i) {
        if (m_offsets[i].m_seq == seq) {
            slot = i;
            break;
        }
    }
    if (slot == kRing) return;
    m_cur_offsets = slot;
    const TxParamsSlot& offsets = m_offsets[slot];
    AcqResponse& response = m_responses[entry];
    response.m_msg->SetPosition(m_position);
    response.m_msg->SetValue3(offsets.m_po);
    response.m_msg->SetValue2(offsets.m_fo);
    response.m_msg->SetValue1(offsets.m_to);
    response.m_msg->SetValue4(static_cast<uint16_t>(seq));
    response.m_seq = seq;
    response.m_pending = true;
    m_rsp_wanted = true;
    response.m_msg->SetValue5(m_tdma ? m_tdma->GetCarrierInfo(frame_id) : 0);
    m_acq_rsp_seq = seq;
    if (tp_global_debug_level > 7)
        TraceLevelPrintf(0, "ManageAcquisitionResMsg seq num %d\n", static_cast<int>(seq));
}

void TdmaRemote::SendResponseAtSof() {
    for (AcqResponse& response : m_responses) {
        if (response.m_seq != m_sent_seq || !response.m_pending) continue;
        float position[3];
        response.m_msg->GetPosition(position);
        *m_rsp_out = TxParamsRspMsg(response.m_msg->GetValue1(), response.m_msg->GetValue2(),
                                    response.m_msg->GetValue3(), position,
                                    response.m_msg->GetValue4(), response.m_msg->GetValue5());
        response.m_pending = false;
        m_rsp_out_pending = true;
        return;
    }
}

uint32_t TdmaRemote::PrepareAcqResponse(uint8_t* data, uint32_t room) {
    AcqResponse* found = nullptr;
    for (AcqResponse& response : m_responses) {
        if (response.m_seq == m_acq_rsp_seq) {
            found = &response;
            break;
        }
    }
    if (found == nullptr) return 0;
    float position[3];
    found->m_msg->GetPosition(position);
    *m_rsp_out = TxParamsRspMsg(found->m_msg->GetValue1(), found->m_msg->GetValue2(),
                                found->m_msg->GetValue3(), position, found->m_msg->GetValue4(),
                                found->m_msg->GetValue5());
    found->m_pending = false;
    if (g_print_acq) TraceOffsets("ACQ*", m_acq_rsp_seq);
    uint32_t length = room;
    if (!m_rsp_out->Encode(data, &length)) {
        ReportEvent(0, 11, "ERROR Acquisition Response Message Encode Failed");
        return 0;
    }
    m_rsp_out_pending = false;
    return length;
}

uint32_t TdmaRemote::PrepareTimeplanSyncMessage(uint8_t* data, uint32_t room) {
    m_sync_msg->SetFirst(m_did);
    m_sync_msg->SetSecond(m_last_seq & 0xFF);
    uint32_t length = room;
    if (!m_sync_msg->Encode(data, &length)) return 0;
    return length;
}

void TdmaRemote::SendSyncBurst() {
    MssgBuf* frame = BuildControlFrame(&TdmaRemote::EncodeSync, this, kSyncChannel);
    if (frame == nullptr) return;
    if (!m_encrypt) frame->m_flags |= kClearText;
    if (!PrependDemandWord(frame)) {
        TraceLevelPrintf(0, "%s::%d  failed to insert demand header \n", "SendSyncBurst", 0);
        MssgBuf::Release(frame, kName);
        return;
    }
    FitBurstLength(frame);
    if (m_transec && !m_transec->InsertPrefix(frame)) {
        TraceLevelPrintf(0, "TransecLayer:InsertPrefix failed\n");
        MssgBuf::Release(frame, kName);
        return;
    }
    const uint32_t length = frame->m_length;
    bool written = false;
    if (frame->Prepend(kSyncPrefix)) {
        uint8_t* p = frame->Data();
        const uint32_t word = length + 6;
        p[0] = static_cast<uint8_t>(word >> 24);
        p[1] = static_cast<uint8_t>(word >> 16);
        p[2] = static_cast<uint8_t>(word >> 8);
        p[3] = static_cast<uint8_t>(word);
        std::memset(p + 4, 0, 6);
        written =
            m_hpq_fd >= 0 && m_nodes &&
            m_nodes->Write(m_hpq_fd, p, frame->m_length) == static_cast<ssize_t>(frame->m_length);
    }
    if (!written) {
        TraceLevelPrintf(0, "Error: Failed to write Timeplan sync Msg  %s \n", "SendSyncBurst");
        MssgBuf::Release(frame, kName);
        return;
    }
    MssgBuf::Release(frame, kName);
    m_sync_sent = true;
}

void TdmaRemote::TxPowerOn() {
    m_tx_power_on = true;
    SetInitialTxPower();
}

void TdmaRemote::TxPowerOff() {
    m_tx_power_on = false;
    if (m_tdma) m_tdma->ClearInrouteInfo();
}

void TdmaRemote::CheckLossOfNetwork() {
    const int32_t reload = Param(kUcpOutOfNetworkCount);
    if (m_out_of_network < 0 && !m_out_of_network_started) {
        m_out_of_network = reload;
        m_out_of_network_started = true;
    }
    const uint32_t state = GetTxState();
    if (state == kTxAcquired || state == kTxMesh) {
        if (m_tp_seen) {
            m_out_of_network = reload;
        } else if (--m_out_of_network <= 0) {
            SetTxMode(kTxOff);
            LeaveNet();
            m_out_of_network = 10;
        }
    }
    if (GetTxState() == kTxAcquired || GetTxState() == kTxMesh) {
        if (m_ucp_seen) {
            m_no_ucp_seconds = 0;
        } else if (++m_no_ucp_seconds > 119) {
            SetTxMode(kTxOff);
            LeaveNet();
            m_no_ucp_seconds = 0;
        }
    }
    m_tp_seen = false;
    m_ucp_seen = false;
}

void TdmaRemote::UpdateStatus() {
    UpdateMeshSeconds();
    CheckLossOfNetwork();
    Remote::UpdateStatus();
}

}  // namespace OOB
}  // namespace Morvane
