// The TDMA burst writer of TxFPGADriver: at each transmit window it pulls
// one frame per assigned slot of the window's share of the frame and hands
// them to the node in one writev behind the burst header.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "drivers/fpga/fpga_tx_texts.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "drivers/fpga/tx_node_words.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

constexpr uint8_t kSlotEntryPullMask1 = 0x1f;  // entry byte 1 bits 0-4
constexpr uint8_t kSlotEntryPullMask2 = 0x3f;  // entry byte 2 bits 0-5
// The pull request's carrier byte, which the layers above set to 1 for the
// second carrier.
constexpr size_t kPullCarrierByte = 2;

}  // namespace

// One call handles one transmit window. It reads the node's sequence, window and queue depth, and
// at the start of a frame fetches a new plan. It then works out which slots this window covers,
// pulls a frame for each assigned one through PullForSlot and writes the burst. Slots already
// served are tracked in m_used_slots over the frame's windows.
void TxFPGADriver::RemoteWrite() {
    if (m_fd < 0 || m_nodes->Ioctl(m_fd, FPGA_IOCTL_TX_TDMA_INFO, m_tdma_info) < 0) {
        TraceLevelPrintf(0, "%s", FpgaTxTexts::kTdmaInfoError);
    }
    // The node's fields are big-endian 16-bit words at fixed offsets in the info block.
    const uint16_t sequence = LoadBe16(m_tdma_info + FPGA_TDMA_INFO_SEQUENCE);
    const uint16_t window = LoadBe16(m_tdma_info + FPGA_TDMA_INFO_WINDOW);
    const uint16_t queue = LoadBe16(m_tdma_info + FPGA_TDMA_INFO_QUEUE_DEPTH);
    if (m_trace) TraceLevelPrintf(3, FpgaTxTexts::kRemoteWrite, sequence, window, queue);

    // The same window seen twice must not pull frames twice.
    if (window == m_last_window && sequence == m_last_sequence) return;
    // Has to run before the last sequence and window are overwritten below, as it compares against
    // them.
    if (Param(kShowMissedFrame) != 0 || Param(kShowMissedWindow) != 0) {
        MissedCheck(sequence, window);
    }

    bool catch_up = false;
    const uint32_t expected = uint32_t{m_last_window} + 1;
    // A changed sequence also starts a frame, so one whose window 0 never came still gets its own
    // plan.
    if (window == 0 || sequence != m_last_sequence) {
        // Tracing covers one frame per request. It is switched off here and the parameter cleared
        // before the test further down that switches it on, so a single 1 from the console does
        // not trace every frame.
        if (m_trace) {
            m_trace = false;
            m_tx_params.SetInt(kFramePullUsage, 0);
            TraceLevelPrintf(3, FpgaTxTexts::kTraceOff, sequence, window, queue);
        }
        Count(kNumNewFrames);
        // Judges the frame that just ended, so it has to come before both counts are replaced for
        // the new one.
        if (m_used_slots < m_assigned_slots) {
            if (Param(kPrintSlotUsage) != 0) {
                TraceLevelPrintf(0, FpgaTxTexts::kUnusedSlots, static_cast<int>(m_used_slots),
                                 static_cast<int>(m_assigned_slots), static_cast<int>(m_next_slot));
                TraceLevelPrintf(0, FpgaTxTexts::kStartingNewFrame, unsigned{sequence},
                                 unsigned{window}, unsigned{m_last_sequence},
                                 unsigned{m_last_window});
            }
            Count(kIncompleteFrame);
        }
        // The sequence and the valid flag are set before the callback, which works on the plan
        // itself. The slot counts are therefore read only after it returns.
        m_plan.SetSequence(sequence);
        m_plan.SetValid(true);
        if (m_timeplan) m_timeplan.invoke(&m_plan);
        m_used_slots = 0;
        m_assigned_slots = m_plan.AssignedSlots();
        // Capped the same way as in SetPullDownLimit. An uncapped value over the maximum would
        // never equal the stored total, and the split would be redone at every frame, overwriting
        // the parameters it derives.
        const uint32_t total = std::min<uint32_t>(m_plan.TotalSlots(), OOB::timeplan_if::kMaxSlots);
        if (total != m_total_slots) {
            SetPullDownLimit(total, kFrameLengthMs);
            TraceLevelPrintf(3, FpgaTxTexts::kConfigChange, sequence, window,
                             static_cast<int>(m_assigned_slots));
        }
        if (Param(kFramePullUsage) == 1 && !m_trace) {
            m_trace = true;
            TraceLevelPrintf(3, FpgaTxTexts::kTraceOn, sequence, window, queue);
        }
        // Follows the parameter only when it changes, whether SetPullDownLimit or the console
        // changed it.
        if (Param(kPulldownLimit) != m_threshold_applied) {
            m_threshold_applied = Param(kPulldownLimit);
            m_back_pressure_threshold = static_cast<uint32_t>(m_threshold_applied);
        }
        const int32_t period = Param(kWakeUpTimeCurrent);
        // Kept only once the node took it, so a refusal is tried again.
        if (period != m_wake_up_sent && m_fd >= 0 &&
            TxNodeWords::Write(m_nodes, m_fd, FPGA_IOCTL_TX_WINDOW_PERIOD,
                               static_cast<uint32_t>(period))) {
            m_wake_up_sent = period;
        }
        m_windows_seen = Param(kNumWakeUpPerFrame);
    } else if (window != expected && Param(kOverrideMissedWindow) == 0) {
        // A gap within one frame. The range below then starts at the window that was expected,
        // unless the override parameter turns this off.
        catch_up = true;
    }

    // Stored ahead of the early returns below, so a window that ends in one of them is still
    // recognised as already handled.
    m_last_sequence = sequence;
    // Swaps the two bytes of the sequence: 0x0102 becomes 0x0201.
    const uint32_t swapped = (uint32_t{sequence} & 0xffu) << 8 | uint32_t{sequence} >> 8;
    m_sequence_word = m_sequence_word << 8 | (swapped - 1u) << 16;
    m_last_window = window;

    if (!m_plan.Valid()) {
        if (m_trace) TraceLevelPrintf(0, FpgaTxTexts::kPlanNotValid, sequence, window);
        Count(kNumInvalidSlot);
        return;
    }
    Count(kNumTxWakeup);
    // Nothing is written once every assigned slot of the frame has been served, even if windows
    // remain.
    if (m_used_slots >= m_assigned_slots) {
        if (m_trace) {
            TraceLevelPrintf(0, FpgaTxTexts::kFrameFilled, sequence, window,
                             static_cast<int>(m_used_slots), static_cast<int>(m_assigned_slots));
        }
        Count(kNumFilledSubframe);
        return;
    }

    // The window's share of the frame. Worked in 64 bits: the parameters come
    // from the console and may be anything.
    const int64_t pulldown = Param(kPulldownLimit);
    const int64_t wakeups = Param(kNumWakeUpPerFrame);
    const int64_t total = m_total_slots;
    int64_t next = 0;
    int64_t count = 0;
    if (catch_up) {
        // Covers the missed window and this one. With 17 slots a window, last window 1 and now 3,
        // it starts at 17 * 2 = 34 and looks at 34 slots, 34 to 67.
        next = pulldown * expected;
        count = 2 * pulldown;
        if (Param(kPrintSlotUsage) != 0) {
            TraceLevelPrintf(0, FpgaTxTexts::kMissedWindowRange, sequence, window,
                             static_cast<int>(pulldown), static_cast<int>(wakeups),
                             static_cast<int>(next), static_cast<int>(count),
                             static_cast<int>(total), static_cast<int>(m_used_slots),
                             static_cast<int>(m_assigned_slots));
        }
    } else if (window < wakeups - 2) {
        next = pulldown * window;
        count = pulldown;
    } else {
        // From the last but one window on, a window takes everything from its own start to the end
        // of the frame. With 100 slots, 17 a window and 6 windows, window 4 starts at 68 and looks
        // at the remaining 32.
        const int64_t start = pulldown * window;
        if (start > total) {
            // Past the end there are no slots left, but the burst header still goes to the node.
            next = total;
            count = 0;
        } else {
            next = start;
            count = total - start;
        }
        if (Param(kPrintSlotUsage) != 0) {
            TraceLevelPrintf(0, FpgaTxTexts::kLastWindowsRange, sequence, window,
                             static_cast<int>(pulldown), static_cast<int>(wakeups),
                             static_cast<int>(next), static_cast<int>(count),
                             static_cast<int>(total), static_cast<int>(m_used_slots),
                             static_cast<int>(m_assigned_slots), int{m_plan.TotalSlots()});
        }
    }
    // No window looks at more slots than a frame holds, nor before slot 0.
    if (next < 0 || next > total) next = total;
    count = std::clamp<int64_t>(count, 0, OOB::timeplan_if::kMaxSlots);

    // One element for each slot that may yield a frame, plus one for the header: 17 slots need 18.
    const uint32_t elements = static_cast<uint32_t>(count) + 1;
    if (elements != m_announced) AnnounceVector(elements);
    // A refused length leaves the vector as the node knows it.
    if (m_announced == 0) return;
    // If the node refused the new length, the earlier one still holds, and the window looks at
    // fewer slots so the frames cannot run past the vector.
    count = std::min<int64_t>(count, m_announced - 1);

    std::memset(m_header, 0, sizeof m_header);
    // Element 0 points at the header itself, so the counts stored after the loop are part of what
    // is written.
    m_vector[0].iov_base = m_header;
    m_vector[0].iov_len = sizeof m_header;

    if (queue > 2 * pulldown) Count(kNumFullQueue);
    if (queue > m_tx_stats.GetInt(kMaxQueueDepth)) m_tx_stats.SetInt(kMaxQueueDepth, queue);
    // A long queue makes the window hold back frames. With a threshold of 17 and a queue of 40,
    // above 34, the next 17 assigned slots are reported empty without a pull.
    m_skip_credit = queue > 2 * int64_t{m_back_pressure_threshold}
                        ? static_cast<int16_t>(m_back_pressure_threshold)
                        : int16_t{0};
    if (m_skip_credit != 0 && Param(kShowBackPressureInfo) != 0) {
        TraceLevelPrintf(1, FpgaTxTexts::kBackPressure, queue, m_skip_credit);
    }

    uint32_t frames = 0;
    uint32_t empty = 0;
    uint64_t bytes = 0;
    int64_t slot = next;
    // Unassigned slots use up the count too: it limits the slots looked at, not the frames pulled.
    for (int64_t looked = 0; count != 0 && slot < total && looked < count; ++looked, ++slot) {
        const uint8_t* entry = m_plan.Entry(static_cast<uint32_t>(slot));
        if (entry == nullptr) break;
        if ((entry[1] & OOB::timeplan_if::kAssignedBit) == 0) {
            if (m_trace) {
                TraceLevelPrintf(0, FpgaTxTexts::kSlotNotAssigned, window, static_cast<int>(count),
                                 static_cast<int>(slot));
            }
            continue;
        }
        if (m_trace) {
            TraceLevelPrintf(0, FpgaTxTexts::kSlotAssigned, window, static_cast<int>(count),
                             static_cast<int>(slot), static_cast<int>(m_used_slots),
                             static_cast<int>(m_assigned_slots));
        }
        // Only assigned slots use up credit. They count as empty, so they are still served as far
        // as the frame's total goes.
        if (m_skip_credit > 0) {
            --m_skip_credit;
            ++empty;
            Count(kNumBackPressure);
            if (m_trace) TraceLevelPrintf(0, FpgaTxTexts::kBackPressureNoData, queue);
            continue;
        }
        PullForSlot(entry, queue, &frames, &empty, &bytes);
    }
    // Kept for the unused-slots trace at the start of the next frame.
    m_next_slot = static_cast<uint32_t>(slot);

    // Slots without data count as used as well, otherwise an idle frame would always be reported
    // as incomplete.
    m_used_slots += frames + empty;
    StoreBe32(m_header + FPGA_BURST_EMPTY_SLOTS, empty);
    StoreBe32(m_header + FPGA_BURST_FRAMES, frames);
    StoreBe32(m_header + FPGA_BURST_SEQUENCE, m_sequence_word);

    // Written even with no frames, since the header still tells the node how many slots were
    // empty.
    const ssize_t taken =
        m_fd >= 0 ? m_nodes->Writev(m_fd, m_vector.data(), static_cast<int>(frames) + 1) : -1;
    // The sign is tested first because -1 cast to uint64_t would be larger than any number of
    // frames.
    if (taken >= 0 && static_cast<uint64_t>(taken) >= frames) {
        // A node that claims more than it was given took them all.
        Count(kTxPackets, static_cast<int32_t>(frames));
        Count(kTxBytes, static_cast<int32_t>(bytes));
    } else if (taken < 1) {
        Count(kTxError);
    } else {
        // Reached when the node took some frames but not all: 3 taken of 5 counts 2 as dropped.
        Count(kTxDropped, static_cast<int32_t>(frames - static_cast<uint32_t>(taken)));
    }
    // The frames belong to the driver until here and are released whatever the write returned. The
    // elements are cleared so no pointer to a freed buffer stays in the vector.
    for (uint32_t i = 1; i <= frames; ++i) {
        FreeRxBuffer(static_cast<uint8_t*>(m_vector[i].iov_base));
        m_vector[i].iov_base = nullptr;
        m_vector[i].iov_len = 0;
    }
}

// Asks the layers above for one frame and ends in one of two ways: the frame joins the vector, or
// the slot is counted as empty. A queued frame stays owned by the driver until RemoteWrite frees
// it after the write.
void TxFPGADriver::PullForSlot(const uint8_t* entry, uint16_t queue, uint32_t* frames,
                               uint32_t* empty, uint64_t* bytes) {
    uint8_t request[kPullRequestSize] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    // Copies the slot's fields from the plan entry without their neighbouring bits; an entry byte
    // 2 of 0xc5 gives 0x05.
    request[4] = entry[2] & kSlotEntryPullMask2;
    request[6] = entry[1] & kSlotEntryPullMask1;
    Count(kNumPulld);
    uint32_t length = 0;
    uint8_t* frame = PullTxFrame(request, &length);
    if (frame == nullptr) {
        if (m_trace) TraceLevelPrintf(0, FpgaTxTexts::kNoData, queue);
        ++*empty;
        return;
    }
    if (m_trace) TraceLevelPrintf(0, FpgaTxTexts::kDataPulled, queue);
    // A frame without room for its carrier word cannot be queued on a ring.
    if (length < FPGA_CARRIER_WORD_SIZE) {
        FreeRxBuffer(frame);
        ++*empty;
        return;
    }
    // Read from the request after the pull, because the layers above write their choice of carrier
    // into it. The word overwrites the first bytes of the frame.
    StoreBe32(frame, request[kPullCarrierByte] == 1 ? 1u : 0u);
    // Element 0 is the header, so frame number n goes to element n + 1. The caller keeps its slot
    // count below the vector's size, which keeps this index in range.
    m_vector[1 + *frames].iov_base = frame;
    m_vector[1 + *frames].iov_len = length;
    ++*frames;
    *bytes += length;
}

// Tells the node how many elements a burst may have and resizes the vector to match. Both change
// only after the node accepts, so m_announced is always a length the node knows.
bool TxFPGADriver::AnnounceVector(uint32_t length) {
    if (m_fd < 0 || !TxNodeWords::Write(m_nodes, m_fd, FPGA_IOCTL_TX_IOV_LENGTH, length)) {
        TraceLevelPrintf(0, FpgaTxTexts::kVectorRefused, length, strerror(errno));
        return false;
    }
    m_vector.assign(length, iovec{nullptr, 0});
    m_announced = static_cast<uint16_t>(length);
    return true;
}

// Only traces, and changes no state. The next sequence is taken modulo FPGA_TDMA_SEQUENCE_MODULO,
// so the step from the highest number back to 0 is not reported as a gap.
void TxFPGADriver::MissedCheck(uint16_t sequence, uint16_t window) {
    const uint32_t modulo = FPGA_TDMA_SEQUENCE_MODULO;
    if (Param(kShowMissedFrame) != 0 && sequence != m_last_sequence &&
        sequence != (uint32_t{m_last_sequence} + 1) % modulo) {
        TraceLevelPrintf(3, FpgaTxTexts::kMissedFrame, unsigned{m_last_sequence},
                         (uint32_t{sequence} + 1) % modulo, unsigned{sequence});
    }
    const int64_t wakeups = Param(kNumWakeUpPerFrame);
    // After the last windows of a frame the next one expected is 0. With 6 wake-ups that holds
    // after window 6 or 7, while after window 3 it is 4.
    const uint32_t expected = (m_last_window == wakeups || m_last_window == wakeups + 1)
                                  ? 0
                                  : uint32_t{m_last_window} + 1;
    if (Param(kShowMissedWindow) != 0 && window != expected) {
        TraceLevelPrintf(3, FpgaTxTexts::kMissedWindow, unsigned{m_last_window}, expected,
                         unsigned{window});
    }
}

// Splits a frame's slots over its wake-ups and stores the result as parameters, which RemoteWrite
// reads at each window.
void TxFPGADriver::SetPullDownLimit(uint32_t total_slots, uint32_t frame_length) {
    TraceLevelPrintf(3, FpgaTxTexts::kPullDownSplit, total_slots, frame_length, m_remote_state);
    const uint32_t slots = std::min(total_slots, OOB::timeplan_if::kMaxSlots);
    m_frame_length = frame_length;
    m_total_slots = slots;
    const int32_t initial = Param(kWakeUpTimeInitial);
    // Keeps zero or a negative period out of the division below. The frame length and slot total
    // are already stored by then; the split stays as it was.
    if (initial < 1) {
        TraceLevelPrintf(0, FpgaTxTexts::kPullDownKept, initial);
        return;
    }
    m_tx_params.SetInt(kWakeUpTimeCurrent, initial);
    // With a frame length of 45, a period of 8 and 100 slots, this gives 45 / 8 + 1 = 6 windows.
    const uint32_t windows = frame_length / static_cast<uint32_t>(initial) + 1;
    if (slots > frame_length) m_tx_params.SetInt(kNumWakeUpPerFrame, static_cast<int32_t>(windows));
    // The added 1 makes up for the division rounding down: 100 / 6 + 1 = 17, and 6 windows of 17
    // cover 102 slots, where 16 would reach only 96.
    m_tx_params.SetInt(kPulldownLimit, static_cast<int32_t>(slots / windows + 1));
    TraceLevelPrintf(3, FpgaTxTexts::kPullDownResult, Param(kPulldownLimit),
                     Param(kWakeUpTimeCurrent), Param(kNumWakeUpPerFrame));
}

void TxFPGADriver::SetRemoteState(uint32_t state) { m_remote_state = state; }

}  // namespace Morvane
