// OOB::TdmaRemote's time plans: the frame and BTP rings, the time-plan
// handler that turns a plan into this remote's bursts, and the driver's
// reads of the rings.
#include <cmath>
#include <cstring>

#include "board/board_queries.h"
#include "board/si_table_parser.h"
#include "dbenums/db_enum.h"
#include "drivers/fpga/timeplan_if.h"
#include "foundation/core/console_output.h"
#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/records/si_tables.h"
#include "mobility/mobility_location.h"
#include "oob/tdma/tdma_remote.h"

namespace Morvane {
namespace OOB {

namespace {

// Shared by every TDMA layer of the process, as the transmit side expects.
int32_t g_sct_version = -1;
// These values outlive a single message: a frame's plan can come in several messages, and each one
// goes on from what the message before it left here.
bool g_new_frame = false;
// Set once the frame's commit has gone out, so a repeated Last message commits nothing more; a new
// sequence number clears it.
bool g_last_done = false;
// The advance of the last inroute walked, in clock ticks. It is kept between the messages of a
// frame, because the Last message may name an inroute that is not walked and still needs it for
// the commit. It goes back to 0 after the commit.
int64_t g_tx_advance = 0;
// The inroute of the message before. While it stays the same, the window count goes on; another
// inroute starts the windows again from 0.
uint32_t g_last_frame_id = 0;
// Slots in each of the first three windows, a quarter of the slot limit less one: 20 slots give
// (20 - 1) >> 2 = 4.
uint32_t g_window_size = 0;
uint32_t g_last_index = 0;
// Cleared apart from the other values, so that resetting the plan state does not by itself report
// a first time plan again.
bool g_first_tp = false;

// The largest distance between two sequence numbers that is taken as it stands; anything beyond it
// counts as a wrap of the 16-bit number.
constexpr uint32_t kSeqNear = 1000;
// The network clock reference runs at 27 MHz.
constexpr uint64_t kNcrPerMs = 27000;

}  // namespace

int32_t TdmaRemote::GetSctVersion() { return g_sct_version; }

// Puts the plan state back to its start. With the version at -1 the next accepted plan refreshes
// the slot limit, but is not taken as a switch between two configurations.
void ResetTimePlanProcessValues() {
    g_sct_version = -1;
    g_new_frame = false;
    g_last_done = false;
    g_tx_advance = 0;
    g_last_frame_id = 0;
    g_window_size = 0;
    g_last_index = 0;
}

void ResetFirstTimePlan() { g_first_tp = false; }

// Makes the next plan go through the version step again, slot limit included, while the counts of
// the frame in progress stay.
void ForgetSctVersion() { g_sct_version = -1; }

// Finds or claims the ring position of a frame, its sequence number modulo 16: 102 goes to 6, and
// both 5 and 21 go to 5. A position that already holds this very sequence is left as it is, so a
// later message adds to it; any other content is cleared whole. The transmit state is noted when
// the position is claimed, not when the bursts are sent.
uint32_t TdmaRemote::GetFrameIndex(uint32_t seq) {
    const uint32_t p = seq & 15;
    Frame& frame = m_frames[p];
    if (frame.m_seq == seq && frame.m_valid) return p;
    frame.Clear();
    frame.m_seq = seq;
    frame.m_sub_frame[0].m_slot_start = 0;
    for (uint32_t w = 1; w < Frame::kUsedWindows; ++w)
        frame.m_sub_frame[w].m_slot_start = frame.m_sub_frame[w - 1].m_slot_start + g_window_size;
    frame.m_valid = 1;
    frame.m_tx_state = GetTxState();
    return p;
}

// The same claim for the driver's record. The position is kept only if the sequence matches and
// the plan is still applied; once the driver has been served, the applied byte is 0 and the next
// message for that position starts from an empty record.
uint32_t TdmaRemote::GetBtpIndex(uint32_t seq) {
    const uint32_t p = seq & 15;
    uint8_t* record = m_btp[p];
    if (Btp::Load16(record + Btp::kSeqOffset) == (seq & 0xFFFF) && record[Btp::kAppliedOffset])
        return p;
    // Four bytes, so that the sequence number after the two-byte count goes with it.
    std::memset(record + Btp::kCountOffset, 0, 4);
    record[Btp::kAppliedOffset] = 0;
    // Every word: a frame of more than 1024 entries would otherwise keep the
    // bursts of the plan 16 frames before.
    std::memset(record + Btp::kWordsOffset, 0, 4 * Btp::kWords);
    return p;
}

// Copies the frame out and notes its state and sequence as the ones sent. The position comes from
// the low four bits of the third word, and the sequence held there is not compared with that word.
void TdmaRemote::GetTimePlanFrame(Frame& destination, const CurrentSubFrame& current) {
    const uint32_t p = current.m_words[2] & 15;
    destination = m_frames[p];
    m_sent_state = m_frames[p].m_tx_state;
    m_sent_seq = m_frames[p].m_seq;
    m_acq_rsp_seq = m_sent_seq;
}

// The buffer is both input and output: its sequence field chooses the ring position and is then
// overwritten by the copy, so it has to be read first.
void TdmaRemote::GetBtpRecord(uint8_t* buffer) {
    if (buffer == nullptr) return;
    // The driver writes its frame sequence here, not a ring index.
    const uint32_t p = Btp::Load16(buffer + Btp::kSeqOffset) & 15;
    std::memcpy(buffer, m_btp[p], Btp::kRecordSize);
    if (m_btp[p][Btp::kAppliedOffset] == 0) buffer[Btp::kAppliedOffset] = 0;
}

// Serves one record to the driver. The applied byte decides whether the driver finds a valid plan:
// a stale plan loses it before the copy, a served one right after, so no plan is handed out twice
// as valid.
void TdmaRemote::OnTimePlanRequest(timeplan_if* plan) {
    if (plan == nullptr) return;
    static_assert(timeplan_if::kSize >= Btp::kRecordSize, "the driver's record holds a BTP record");
    const uint32_t p = plan->Sequence() & 15;
    // A plan serves the one frame it was sent for: the driver asks once a
    // frame, and the position's next frame, 16 later, has a plan of its own
    // or none. Left applied, it would burst on that frame all the same, and
    // on every sixteenth after it, once the plans stop coming (an outbound
    // lost), into slots the hub gives to others.
    // Within the window of the plan served last, a later frame's plan is one
    // of the next 15 sequence numbers; one that is not (a plan that came
    // after its frame was asked for) lies 16 frames behind. Without a recent
    // one, a plan applied 15 frames ago or longer had its frame go by.
    uint8_t* record = m_btp[p];
    if (record[Btp::kAppliedOffset] != 0) {
        const uint32_t now = GetTickMs();
        // The unsigned difference stays right when the millisecond tick wraps. This age test
        // counts only while no other plan was served recently; otherwise the sequence test below
        // replaces its result.
        bool fresh = now - m_btp_applied_ms[p] <= m_btp_serve_ms[p];
        if (m_served_any && now - m_served_ms <= m_btp_serve_ms[p]) {
            // The cast to 16 bits carries the difference over the wrap: 5 after 65530 gives 11 and
            // is fresh, while 111 after 112 gives -1 and is stale, however young the plan is.
            const int16_t ahead =
                static_cast<int16_t>(Btp::Load16(record + Btp::kSeqOffset) - m_served_seq);
            fresh = ahead >= 1 && ahead < static_cast<int16_t>(kRing);
        }
        if (fresh) {
            m_served_any = true;
            m_served_ms = now;
            m_served_seq = Btp::Load16(record + Btp::kSeqOffset);
        } else {
            record[Btp::kAppliedOffset] = 0;
        }
    }
    // The copy must come before the applied byte is cleared; the other way round the driver would
    // find no valid plan at all.
    GetBtpRecord(plan->m_bytes);
    record[Btp::kAppliedOffset] = 0;
    m_sent_state = m_frames[p].m_tx_state;
    m_sent_seq = m_frames[p].m_seq;
    m_acq_rsp_seq = m_sent_seq;
}

// Fills one four-byte entry of the current record, so m_cur_btp and m_block_size must be set
// first. A block of 170 bytes, inroute 3 and VR index 2 give 00 AA 83 02: eleven bits of block
// size, 0x80 with five bits of the inroute, then six bits of the index. The count goes up before
// the range check, so callers test the entry themselves.
void TdmaRemote::WriteBurstWord(uint32_t entry, uint16_t frame_id, uint8_t low6) {
    uint8_t* record = m_btp[m_cur_btp];
    Btp::Store16(record + Btp::kCountOffset, Btp::Load16(record + Btp::kCountOffset) + 1u);
    if (entry >= Btp::kWords) return;
    uint8_t* word = record + Btp::kWordsOffset + 4 * entry;
    const uint32_t block = m_block_size & 0x7FF;
    word[0] = static_cast<uint8_t>(block >> 8);
    word[1] = static_cast<uint8_t>(block);
    word[2] = static_cast<uint8_t>(0x80 | (frame_id & 0x1F));
    word[3] = static_cast<uint8_t>(low6 & 0x3F);
}

// Takes one plan message through a row of gates, works out when its frame starts, places this
// remote's bursts slot by slot and, on the Last message, commits the frame. False means that the
// message was dropped on the way. True does not mean that a burst was placed: an inroute that is
// unknown or too short also ends in true.
bool TdmaRemote::ProcessTimePlanMsg(const uint8_t* data, uint32_t length) {
    if (!m_isNetKeyValid) return false;
    // Done before decoding, so even a message that turns out unreadable counts as the first plan.
    if (!g_first_tp) {
        g_first_tp = true;
        if (m_tdma) m_tdma->SetTimeSyncLFO();
        ReportEvent(0, 11, "t:%d Remote Received First Timeplan", static_cast<int>(GetTickMs()));
    }
    if (m_tdma && m_tdma->GetTxCLIMobileMuteEna()) return false;
    IGrpTimePlanMsg_9_0 msg(data, length);
    if (!msg.IsDecoded()) {
        ReportEvent(0, 11, "ERROR Decoding Timeplan Message");
        return false;
    }
    const bool acc = msg.HasFlag(IGrpTimePlanMsg_9_0::kAcc);
    // Once a plan without the kAcc flag has been seen in the network, plans that carry the flag
    // are dropped. Before that both kinds pass.
    if (m_acc_filter) {
        if (m_acc_seen && acc) return false;
        if (m_in_network_flag && !m_acc_seen && !acc) m_acc_seen = true;
    }
    if (m_tdma) m_tdma->SetCmnCtrlFrcTxBndSel(0.0);
    if (m_tdma == nullptr || !m_tdma->GetNCRLockStatus()) return false;

    // Stands before the superframe and table checks, so the acquisition part of a plan is handled
    // even if its slots are then dropped.
    ProcessAcqInfo(msg);

    const uint16_t seq = msg.GetSequenceNumber();
    const uint16_t fid = msg.GetFrameId();
    // A sniff id of 0 matches every inroute; the count goes down only for plans that were printed.
    if (m_sniffCount > 0 && (m_sniffId == 0 || m_sniffId == fid)) {
        msg.Print(&m_timePlanSniff);
        --m_sniffCount;
    }
    if (m_hw && m_hw->IsCarrierTxMuted()) return false;

    BoardQueries* queries = GetBoardQueries();
    const bool lfo_product = m_dvbs2 || (queries && queries->GetBoardFamily() == 4);
    if (!m_tdma->GetTxCLIEna() && m_tdma->IsLFOEnabled() && m_tdma->GetLFOAlgo() == 1 &&
        lfo_product && m_lfoSeconds >= m_lfo_timeout && !m_new_ucp) {
        ApplyLfoCorrection(m_last_fo, seq);
        m_lfoSeconds = 0;
    }

    if (msg.GetSuperframeId() != m_superframe_id) return false;

    SCT* sct = m_si ? m_si->GetSct(msg.GetSctVersion()) : nullptr;
    FCT* fct = m_si ? m_si->GetFct(msg.GetFctVersion()) : nullptr;
    TCT* tct = m_si ? m_si->GetTct(msg.GetTctVersion()) : nullptr;
    // The plan names its own version of each table. Without the SCT there is no frame start,
    // without the FCT no slot count and without the TCT no slot length, so one missing table drops
    // the plan.
    if (sct == nullptr || fct == nullptr || tct == nullptr) {
        Count(kBtpDroppedNoSi);
        return false;
    }
    // The frames of the FCT name timeslots that are looked up in the TCT, and the SCT gives their
    // timing, so tables of different groups must not be combined.
    if (sct->m_inrouteGroupId != fct->m_inrouteGroupId ||
        sct->m_inrouteGroupId != tct->m_inrouteGroupId) {
        TraceLevelPrintf(1, "inroute group id mismatch - not processing BTP \n");
        return false;
    }

    bool switched = false;
    // The limit is read on both sides of the update, so the listener hears of it only when the
    // number of slots really changed.
    if (g_sct_version != msg.GetSctVersion()) {
        if (m_si_control) {
            const uint32_t before = m_si_control->GetMaxSlots();
            m_si_control->UpdateSlotLimit();
            const uint32_t after = m_si_control->GetMaxSlots();
            if (after != before) m_max_slots_listener.invoke(after);
        }
        // Must be read before the new version is stored. From -1, the first set after a reset, it
        // stays false, and the burst offset below is then left alone.
        switched = g_sct_version > 0;
        g_sct_version = msg.GetSctVersion();
        TraceLevelPrintf(3, "Switching config[v=%d][s=0x%x]  %llu\n",
                         static_cast<int>(g_sct_version), static_cast<unsigned>(seq),
                         static_cast<unsigned long long>(sct->GetNcrBase()));
    }

    const uint32_t state = GetTxState();
    if (m_txState == nullptr || state == kTxOff) return false;
    if (m_vrid_any == 0) {
        TraceLevelPrintf(3, "Received Timeplan Message with seq num: %d and VRID not set\n",
                         static_cast<int>(seq));
        return false;
    }
    if (m_stats.GetInt(kOobAllocated) != 1) return false;

    // L is the slot limit and G the length of one frame entry in clock ticks. Entries are counted
    // in units of G, whatever the slot length of the plan's own inroute.
    const uint32_t L = m_si_control ? m_si_control->GetMaxSlots() : 0;
    const uint32_t G = m_si_control ? m_si_control->GetMaxSlotsDuration() : 0;
    // Without a traffic timeslot type there is no frame entry length to place
    // bursts by.
    if (G == 0) {
        Count(kBtpDroppedNoSi);
        return false;
    }

    m_tp_seen = true;
    const uint64_t D = sct->m_inrouteDuration;
    const uint16_t S0 = sct->m_sequenceNumber;
    // The first message of a frame clears what is counted over the frame; further messages with
    // the same sequence number add to it.
    if (seq != m_last_seq) {
        g_new_frame = true;
        g_last_done = false;
        m_fake_done = false;
        m_acq_pending = false;
        m_slots = 0;
        m_last_seq = seq;
    }

    // 16-bit sequence numbers wrap; the products need 64 bits for any real frame.
    int64_t T0 = static_cast<int64_t>(sct->GetNcrBase());
    // Counts whole frames from the SCT's own sequence number. With S0 = 100, plan 102 starts 2
    // frames after the base. With S0 = 5, plan 65530 is 65525 ahead, too far, and is taken as 5 -
    // 65530 + 65536 = 11 frames before it.
    if (seq >= S0) {
        const uint64_t diff = static_cast<uint64_t>(seq - S0);
        if (diff <= kSeqNear) {
            T0 += static_cast<int64_t>(diff * D);
        } else {
            T0 -= static_cast<int64_t>((static_cast<uint64_t>(S0) - seq + 65536) * D);
        }
    } else {
        // The mirrored case: S0 = 65530 and plan 5 lie 65525 apart, so the plan is 5 - 65530 +
        // 65536 = 11 frames after the base.
        const uint64_t diff = static_cast<uint64_t>(S0 - seq);
        if (diff <= kSeqNear) {
            T0 -= static_cast<int64_t>(diff * D);
        } else {
            T0 += static_cast<int64_t>((static_cast<uint64_t>(seq) - S0 + 65536) * D);
        }
    }

    const FCT::Frame* inroute = fct->FindInroute(fid);
    m_cur_frame = GetFrameIndex(seq);
    m_cur_btp = GetBtpIndex(seq);
    uint8_t* record = m_btp[m_cur_btp];
    Btp::Store16(record + Btp::kLengthOffset, L);
    Frame& frame = m_frames[m_cur_frame];
    const uint16_t flags = msg.GetFlags();
    // Starts from the advance an earlier message of this frame left, in case this message's
    // inroute is not walked.
    int64_t A = g_tx_advance;

    if (inroute != nullptr) {
        const uint32_t TC = inroute->m_tc;
        uint64_t Dslot = 0;
        // With fewer than four slots no bursts are placed and the record is not marked applied;
        // fixed values stand in for the window size and the last index.
        bool walk = TC >= 4;
        if (!walk) {
            g_window_size = 1;
            g_last_index = 4;
        } else {
            g_last_index = L - 1;
            g_window_size = (L - 1) >> 2;
            // Sequence and applied byte go together: GetBtpIndex knows the record again by both
            // when the next message of the frame comes.
            Btp::Store16(record + Btp::kSeqOffset, seq);
            record[Btp::kAppliedOffset] = 1;
            Btp::Store16(record + Btp::kVridAnyOffset, m_vrid_any);
            m_btp_applied_ms[m_cur_btp] = GetTickMs();
            // The time 15 frames take, for the age test in OnTimePlanRequest. A frame of 1215000
            // ticks lasts 45 ms, which gives 675 ms.
            m_btp_serve_ms[m_cur_btp] = static_cast<uint32_t>(D * (kRing - 1) / kNcrPerMs);
        }
        if (m_si_control) m_si_control->SetLastSlotIndex(static_cast<uint16_t>(g_last_index));
        const uint32_t W = g_window_size;

        if (walk) {
            int64_t fsd = m_hw ? static_cast<int64_t>(m_hw->GetFSD()) : 0;
            for (const FCT::TimeslotGroup& group : inroute->m_groups) {
                const TCT::TimeslotEntry* entry = tct->FindTimeslot(group.m_timeslotId);
                if (entry == nullptr) continue;
                m_symbol_rate = entry->m_symbolRate;
                const uint32_t block = static_cast<uint32_t>(GetFecPayloadBytes(
                    static_cast<EFecBlockSize>(static_cast<int32_t>(entry->m_blockSize))));
                if (block != m_block_size) {
                    TraceLevelPrintf(0, "Block size change from %d to %d\n",
                                     static_cast<int>(m_block_size), static_cast<int>(block));
                    m_block_size = block;
                    m_block_size_listener.invoke(block);
                }
                const uint32_t mode = entry->m_upstreamModeType;
                if ((mode == 1 || mode == 3) && switched &&
                    m_tdma->GetAcqBurstOffset() != entry->m_burstOffset) {
                    m_tdma->SetAcqBurstOffset(entry->m_burstOffset);
                    // The frame-start delay is reckoned from the acquisition
                    // burst offset: the new configuration's bursts need it again.
                    if (!BeamSwitchInProgress()) {
                        UpdateFsd();
                        if (m_hw) fsd = static_cast<int64_t>(m_hw->GetFSD());
                    }
                }
                // Only the type of mode 0 gives the slot length that places the bursts.
                if (mode == 0) Dslot = entry->m_timeslotDuration;
                // A symbol rate of 0 has no symbol time; such an entry never
                // survives the tables' pruning.
                if (entry->m_symbolRate != 0) {
                    // The advance is the frame-start delay less five and a half symbols, rounded
                    // up, and 2 ticks. At 1350000 symbols a second a symbol lasts 20 ticks, so 110
                    // + 2 = 112 ticks are taken off.
                    const uint32_t ticks = 27000000u / entry->m_symbolRate;
                    A = fsd - (static_cast<int64_t>(std::ceil(ticks * 5.5)) + 2);
                }
            }
            g_tx_advance = A;

            const uint16_t start = msg.GetStartSlot();
            const uint16_t end = msg.GetEndSlot();
            uint32_t bound;
            uint32_t window;
            uint32_t count;
            // A message that reaches the inroute's end leaves its last slot out of the traffic
            // walk, for the acquisition block below, and counts its windows from 0 again.
            // Otherwise the walk covers the whole range and, for the same inroute, goes on in the
            // window where the last message stopped.
            if (end + 1u == TC) {
                bound = TC - 1;
                window = 0;
                count = 0;
                g_last_frame_id = fid;
                for (uint32_t w = 0; w < Frame::kUsedWindows; ++w) frame.m_sub_frame[w].m_star = 0;
            } else if (fid == g_last_frame_id) {
                bound = end + 1u;
                window = frame.m_window;
                count = window < Frame::kWindows ? frame.m_sub_frame[window].m_star : 0;
            } else {
                bound = end + 1u;
                window = 0;
                count = 0;
                g_last_frame_id = fid;
                for (uint32_t w = 0; w < Frame::kUsedWindows; ++w) frame.m_sub_frame[w].m_star = 0;
            }
            if (bound > Frame::kEntries) {
                TraceLevelPrintf(1, "Toomany slots in the inroute\n");
                return false;
            }
            if (!m_tdma->IsInroutePowerValid(fid)) Count(kInvalidPowerCarrier);

            const uint16_t vrid_min = m_vrid_min;
            uint32_t n = start;
            // Walks the slots through four windows. With L = 20 the first three hold 4 slots each
            // and the last 19 - 12 = 7. The windows matter for the counts only; a burst's entry
            // and time come from its slot number n.
            while (window < Frame::kUsedWindows && n < bound) {
                // Read again for each window: traffic bursts need a remote in the network and a
                // frame-start delay other than 0.
                const uint32_t now = GetTxState();
                if ((now != kTxAcquired && now != kTxMesh) || (m_hw && m_hw->GetFSD() == 0) ||
                    m_hw == nullptr)
                    break;
                uint32_t position = frame.m_sub_frame[window].m_star & 0xFFFF;
                const uint32_t limit = window == 3 ? (L - 1) - 3 * W : W;
                while (position < limit && n < bound) {
                    const uint16_t v = msg.GetSlot(static_cast<uint16_t>(n));
                    if (IsMine(v)) {
                        // Turns a slot number into a frame entry. Where a slot is five entries
                        // long, slot 400 lands on entry 2000 and slot 450 on 2250, past the
                        // record.
                        const uint32_t e = static_cast<uint32_t>(
                            std::ceil(static_cast<double>(n) * static_cast<double>(Dslot) / G));
                        // The BTP record and the burst-event table hold 2048
                        // entries: a burst beyond them cannot be sent.
                        if (e < Btp::kWords) {
                            ++count;
                            const uint64_t T =
                                static_cast<uint64_t>(T0 + static_cast<int64_t>(Dslot * n) + A);
                            Frame::Entry& slot = frame.m_slot[e];
                            slot.m_in_use = 1;
                            slot.m_vrid = static_cast<uint16_t>(v - vrid_min);
                            slot.m_reserved = 0;
                            slot.m_frame_id = fid;
                            slot.m_traffic = 1;
                            m_tdma->AddBurst(e, true, T, static_cast<int16_t>(fid), flags);
                            WriteBurstWord(e, fid, static_cast<uint8_t>(v - vrid_min));
                            ++m_slots;
                        }
                    }
                    ++position;
                    ++n;
                }
                // Kept so that the next message of this frame can go on from here. The count is
                // not cleared between windows, so each window's total includes the ones before it.
                frame.m_window = static_cast<uint8_t>(window);
                frame.m_sub_frame[window].m_all += count;
                frame.m_sub_frame[window].m_star += count;
                TraceLevelPrintf(5, "\n m_sub_frame[window].m_all = %u\n",
                                 static_cast<unsigned>(frame.m_sub_frame[window].m_all));
                ++window;
            }

            // The acquisition-type bursts, all in the frame's last timeslot.
            const uint16_t value = msg.GetSlot(static_cast<uint16_t>(bound));
            const uint32_t now = GetTxState();
            const bool in_network = now == kTxAcquired || now == kTxMesh;
            // The slot must carry the value this remote is waiting for; 0 means that it waits for
            // none.
            const bool match =
                *m_acq_match != 0 && *m_acq_match == value && m_hw && m_hw->GetFSD() != 0;
            const uint32_t e = static_cast<uint32_t>(
                std::ceil(static_cast<double>(bound) * static_cast<double>(Dslot) / G));
            const uint64_t T = static_cast<uint64_t>(T0 + static_cast<int64_t>(Dslot * bound) + A);
            if (e < Btp::kWords && match) {
                if (!in_network && msg.HasFlag(IGrpTimePlanMsg_9_0::kAcq)) {
                    Frame::Entry& slot = frame.m_slot[e];
                    slot.m_in_use = 1;
                    slot.m_frame_id = fid;
                    slot.m_vrid = 0;
                    slot.m_traffic = 0;
                    slot.m_reserved = 0;
                    m_tdma->AddBurst(e, false, T, static_cast<int16_t>(fid), flags);
                    WriteBurstWord(e, fid, static_cast<uint8_t>(value));
                    ++m_slots;
                    if (!msg.HasFlag(IGrpTimePlanMsg_9_0::kSuperburst)) m_acq_pending = true;
                    frame.m_sub_frame[3].m_all += count + 1;
                    frame.m_sub_frame[3].m_star += count + 1;
                    TraceLevelPrintf(5, "\n m_sub_frame[window].m_all = %u\n",
                                     static_cast<unsigned>(frame.m_sub_frame[3].m_all));
                }
                // For a remote already in the network: the burst goes to the hardware alone,
                // without a record entry or a place in m_slots.
                if (msg.HasFlag(IGrpTimePlanMsg_9_0::kFake) && in_network) {
                    m_tdma->AddBurst(e, false, T, static_cast<int16_t>(fid), flags);
                    m_fake_done = true;
                }
                // Serves once: the request is cleared as soon as its burst is added.
                if (m_extra_acq && !in_network) {
                    m_tdma->AddBurst(e, false, T, static_cast<int16_t>(fid), flags);
                    m_extra_acq = false;
                    m_extra_acq_value = 0;
                }
            }
            if (!m_tdma->IsInroutePowerValid(fid)) Count(kInvalidPowerCarrier);
        }

        // m_slots covers all messages of the frame so far, so a later message without bursts does
        // not take the mark away.
        m_stats.SetInt(kBtpAllocated, m_slots != 0 ? 1 : 0);
        if (Param(kShowTimeplan) != 0) ShowTimePlan(msg);
        if (Param(kShowFrames) != 0) frame.Dump(GetConsoleOutput());
        if (Param(kShowSubFrameInfo) != 0) {
            TraceLevelPrintf(3, "Inroute id = %d Number of slots = %d \n", static_cast<int>(fid),
                             static_cast<int>(m_slots));
            frame.Dump(GetConsoleOutput());
        }
    }

    if (msg.HasFlag(IGrpTimePlanMsg_9_0::kLast) && !g_last_done) {
        const uint32_t step = L / 12;
        const int64_t t0 = T0;
        // Eleven marks spread over the frame: L = 20 gives a step of 1 and entries 1 to 11, L =
        // 1500 a step of 125 and entries 125 to 1375.
        for (uint32_t k = 1; k <= 11; ++k) {
            m_tdma->MarkDebugSlot(
                k * step,
                static_cast<uint64_t>(t0 + static_cast<int64_t>(uint64_t{G} * k * step) + A));
        }
        g_last_done = true;
        // The commit time is the frame start plus one frame length, with the same advance as the
        // bursts. The sync flag and the advance are cleared only after they were used here.
        m_tdma->ProcessFrame(static_cast<uint8_t>(g_sct_version), m_last_seq,
                             static_cast<uint64_t>(t0 + static_cast<int64_t>(D) + A), 4, L,
                             m_modcod_changed, m_fake_done, m_sync_sent, m_acq_pending,
                             static_cast<uint32_t>(m_commit_fo));
        m_sync_sent = false;
        g_tx_advance = 0;
    }
    return true;
}

// Prints one line for a plan, its slots as a bit map in hex. The jitter is the change between two
// successive intervals of Last plans, so 45 ms followed by 47 ms prints +2; other plans print 0.
void TdmaRemote::ShowTimePlan(const IGrpTimePlanMsg_9_0& msg) {
    int32_t jitter = 0;
    if (msg.HasFlag(IGrpTimePlanMsg_9_0::kLast)) {
        const uint32_t now = GetTickMs();
        const int32_t interval = m_last_seen ? static_cast<int32_t>(now - m_last_tick) : 0;
        jitter = m_last_seen ? interval - m_last_interval : 0;
        m_last_tick = now;
        m_last_interval = interval;
        m_last_seen = true;
    }
    const int32_t only = Param(kShowTimeplanVrid);
    const uint32_t start = msg.GetStartSlot();
    const uint32_t end = msg.GetEndSlot();
    // One digit for every four slots, one for a remainder and one byte for the terminator; the
    // second condition of the loop below keeps to that size.
    char hex[IGrpTimePlanMsg_9_0::kMaxSlots / 4 + 2];
    uint32_t digits = 0;
    uint32_t marked = 0;
    uint32_t nibble = 0;
    uint32_t bits = 0;
    for (uint32_t n = start; n <= end && n < start + IGrpTimePlanMsg_9_0::kMaxSlots; ++n) {
        const uint16_t v = msg.GetSlot(static_cast<uint16_t>(n));
        // With -1 the remote's own slots are marked, with any other value the slots of exactly
        // that VR.
        const bool mark = static_cast<uint32_t>(only) == 0xFFFFFFFFu
                              ? IsMine(v)
                              : static_cast<int32_t>(v) == only;
        if (mark) ++marked;
        nibble = nibble << 1 | (mark ? 1 : 0);
        if (++bits == 4) {
            hex[digits++] = "0123456789ABCDEF"[nibble];
            nibble = 0;
            bits = 0;
        }
    }
    // A remainder is filled up with zeros on the right, so the first slot stays the highest bit:
    // two slots left over, marked and unmarked, print 8.
    if (bits != 0) hex[digits++] = "0123456789ABCDEF"[(nibble << (4 - bits)) & 0xF];
    hex[digits] = '\0';
    ConsolePrintf("Timeplan(%+4d): [%4u] [%4u] [%4x] <%s>[%c][%c]\r\n", static_cast<int>(jitter),
                  static_cast<unsigned>(msg.GetFrameId()), static_cast<unsigned>(marked),
                  static_cast<unsigned>(msg.GetSequenceNumber()), hex,
                  msg.HasFlag(IGrpTimePlanMsg_9_0::kLast) ? 'L' : ' ',
                  msg.HasFlag(IGrpTimePlanMsg_9_0::kFake) ? 'F' : ' ');
}

}  // namespace OOB
}  // namespace Morvane
