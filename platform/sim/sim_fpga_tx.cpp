/*
 * Backs four kinds of device node with in-memory queues: a test works one end through plain
 * methods, while the program works the other through write, writev, read and ioctl. The methods
 * that change what readiness depends on call Refresh afterwards, which works readiness out again
 * from the node's own state and passes it to SetReady. A refused call sets errno and returns -1,
 * as a system call does, and is refused before any frame, burst, event or status word is added or
 * taken.
 */
#include "platform/sim/sim_fpga_tx.h"

#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/core/byte_order.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane::Sim {

namespace {

uint8_t* RecordOf(unsigned long argument) { return reinterpret_cast<uint8_t*>(argument); }

// A 4-byte word request: the word the program's record holds, or EFAULT.
bool ReadWord(unsigned long argument, uint32_t* value) {
    const uint8_t* record = RecordOf(argument);
    if (record == nullptr) {
        errno = EFAULT;
        return false;
    }
    *value = LoadBe32(record);
    return true;
}

// Returns 0 or -1 with errno set, so an Ioctl can pass the result straight on as its own.
int WriteWord(unsigned long argument, uint32_t value) {
    uint8_t* record = RecordOf(argument);
    if (record == nullptr) {
        errno = EFAULT;
        return -1;
    }
    StoreBe32(record, value);
    return 0;
}

int Refuse(int error) {
    errno = error;
    return -1;
}

}  // namespace

// ---- FpgaStreamTxNode ----

FpgaStreamTxNode::FpgaStreamTxNode(size_t frame_limit)
    : FpgaNode(kFromProgram), m_limit(frame_limit) {}

// Taking a frame can make room in a full queue, hence the Refresh. m_written has its own copy, so
// the record of writes stays whole.
FrameBytes FpgaStreamTxNode::TakeFrame() {
    if (m_queue.empty()) return {};
    FrameBytes frame = std::move(m_queue.front());
    m_queue.pop_front();
    Refresh();
    return frame;
}

uint32_t FpgaStreamTxNode::QueuedBytes() const {
    uint32_t bytes = m_backlog;
    for (const FrameBytes& frame : m_queue) bytes += static_cast<uint32_t>(frame.size());
    return bytes;
}

ssize_t FpgaStreamTxNode::Write(const void* buffer, size_t length) {
    if (buffer == nullptr) return Refuse(EFAULT);
    // The limit counts frames, not bytes. A write refused here reaches neither m_queue nor
    // m_written, so Written() lists accepted frames only.
    if (m_queue.size() >= m_limit) return Refuse(EAGAIN);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    m_queue.emplace_back(bytes, bytes + length);
    m_written.emplace_back(bytes, bytes + length);
    Refresh();
    return static_cast<ssize_t>(length);
}

int FpgaStreamTxNode::Ioctl(unsigned long request, unsigned long argument) {
    if (request == FPGA_IOCTL_TX_QUEUED_FRAMES)
        return WriteWord(argument, static_cast<uint32_t>(m_queue.size()));
    if (request == FPGA_IOCTL_SCPC_QUEUE_DEPTH) return WriteWord(argument, QueuedBytes());
    // Counted and then refused below with ENOTTY, so a test can tell that the program asked.
    if (request == FPGA_IOCTL_MISMATCH_DISCARD) ++m_mismatch_requests;
    return Refuse(ENOTTY);
}

void FpgaStreamTxNode::Refresh() { SetReady(m_queue.size() < m_limit); }

// ---- FpgaTdmaTxNode ----

FpgaTdmaTxNode::FpgaTdmaTxNode(uint32_t depth) : FpgaNode(kFromProgram), m_depth(depth) {}

void FpgaTdmaTxNode::StepWindow(uint16_t sequence, uint16_t window) {
    m_sequence = sequence;
    m_window = window;
    // The count starts again at zero with each window, so a test that wants frames already waiting
    // must call SetQueuedFrames after this, not before.
    m_queued = 0;
    m_window_open = true;
    Refresh();
}

// All checks come before the first change to the queue or the window, so after a refusal the
// program can still write in the same window. Only m_over_announced records a refused vector.
ssize_t FpgaTdmaTxNode::Writev(const struct iovec* vector, int count) {
    // A count below 1 must be turned away before the cast to unsigned below, where a negative one
    // would become huge.
    if (vector == nullptr || count < 1) return Refuse(EINVAL);
    // The module sizes its table by the announced length and takes no more.
    if (static_cast<uint32_t>(count) > m_announced) {
        ++m_over_announced;
        return Refuse(EINVAL);
    }
    if (vector[0].iov_len != FPGA_BURST_HEADER_SIZE || vector[0].iov_base == nullptr)
        return Refuse(EINVAL);
    // A null base with zero length is let through and becomes an empty frame.
    for (int i = 1; i < count; ++i) {
        if (vector[i].iov_base == nullptr && vector[i].iov_len != 0) return Refuse(EFAULT);
    }
    Burst burst;
    // A spare burst still holds its old contents, so the header, the number of frames, each frame
    // and m_taken must all be set again below.
    if (!m_spare.empty()) {
        burst = std::move(m_spare.back());
        m_spare.pop_back();
    }
    const auto* header = static_cast<const uint8_t*>(vector[0].iov_base);
    burst.m_header.assign(header, header + FPGA_BURST_HEADER_SIZE);
    const uint32_t frames = static_cast<uint32_t>(count - 1);
    // Drops the frames left over when the spare burst was longer, or adds empty ones when it was
    // shorter.
    burst.m_frames.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto* frame = static_cast<const uint8_t*>(vector[i + 1].iov_base);
        burst.m_frames[i].assign(frame, frame + vector[i + 1].iov_len);
    }
    // SetQueuedFrames may put m_queued above m_depth, where a plain unsigned subtraction would
    // wrap. With depth 3, one frame queued and three written, room is 2, so two are taken and
    // m_queued becomes 3.
    const uint32_t room = m_queued < m_depth ? m_depth - m_queued : 0;
    burst.m_taken = frames < room ? frames : room;
    m_queued += burst.m_taken;
    m_bursts.push_back(std::move(burst));
    // The window closes even when no frame was taken, and the burst is kept with all its frames.
    m_window_open = false;
    Refresh();
    // The local burst has been moved from, so the count is read from the stored one.
    return static_cast<ssize_t>(m_bursts.back().m_taken);
}

void FpgaTdmaTxNode::ClearBursts() {
    for (Burst& burst : m_bursts) m_spare.push_back(std::move(burst));
    m_bursts.clear();
}

int FpgaTdmaTxNode::Ioctl(unsigned long request, unsigned long argument) {
    uint32_t value = 0;
    if (request == FPGA_IOCTL_TX_TDMA_INFO) {
        uint8_t* record = RecordOf(argument);
        if (record == nullptr) return Refuse(EFAULT);
        // Clears the whole record first, so whatever the three stores below don't cover reads as
        // zero.
        std::memset(record, 0, FPGA_TDMA_INFO_SIZE);
        StoreBe16(record + FPGA_TDMA_INFO_SEQUENCE, m_sequence);
        StoreBe16(record + FPGA_TDMA_INFO_WINDOW, m_window);
        // The field has 16 bits: a count of 65536 would be cut to 0, so larger counts are reported
        // as 0xffff.
        StoreBe16(record + FPGA_TDMA_INFO_QUEUE_DEPTH,
                  static_cast<uint16_t>(m_queued > 0xffff ? 0xffff : m_queued));
        return 0;
    }
    if (request == FPGA_IOCTL_TX_QUEUED_FRAMES) return WriteWord(argument, m_queued);
    if (request == FPGA_IOCTL_TX_IOV_LENGTH) {
        if (!ReadWord(argument, &value)) return -1;
        // Recorded before the range check, so refused values are listed too, while m_announced
        // keeps the last accepted length.
        m_announcements.push_back(value);
        if (value < 1 || value > kMaxElements) return Refuse(EINVAL);
        m_announced = value;
        return 0;
    }
    if (request == FPGA_IOCTL_TX_WINDOW_PERIOD) {
        if (!ReadWord(argument, &value)) return -1;
        ++m_period_requests;
        m_period = value;
        return 0;
    }
    if (request == FPGA_IOCTL_MISMATCH_DISCARD) {
        if (!ReadWord(argument, &value)) return -1;
        if (value > 1) return Refuse(EINVAL);
        m_mismatch.push_back(value);
        return 0;
    }
    return Refuse(ENOTTY);
}

// Readiness follows the window alone, not the queue: a node filled to its depth still polls
// writable in an open window, and its writev returns 0.
void FpgaTdmaTxNode::Refresh() { SetReady(m_window_open); }

void FpgaTdmaTxNode::OnServed() {
    m_window_open = false;
    Refresh();
}

// ---- FpgaEventNode ----

FpgaEventNode::FpgaEventNode() : FpgaNode(kToProgram) {}

void FpgaEventNode::Signal(uint8_t value) {
    m_events.push_back(value);
    Refresh();
}

ssize_t FpgaEventNode::Read(void* buffer, size_t length) {
    if (buffer == nullptr) return Refuse(EFAULT);
    // Tested before the empty check, so the 0-byte read happens with or without an event waiting,
    // and a waiting event stays for the next read.
    if (m_read_nothing) {
        m_read_nothing = false;
        return 0;
    }
    if (m_events.empty()) return Refuse(EAGAIN);
    if (length < FPGA_EVENT_SIZE) return Refuse(EINVAL);
    *static_cast<uint8_t*>(buffer) = m_events.front();
    m_events.pop_front();
    Refresh();
    return FPGA_EVENT_SIZE;
}

void FpgaEventNode::Refresh() { SetReady(!m_events.empty()); }

// ---- FpgaIntNode ----

FpgaIntNode::FpgaIntNode(uint32_t mask) : FpgaNode(kToProgram), m_mask(mask) {}

void FpgaIntNode::Raise(uint32_t status) {
    m_status.push_back(status);
    Refresh();
}

ssize_t FpgaIntNode::Read(void* buffer, size_t length) {
    if (buffer == nullptr) return Refuse(EFAULT);
    if (m_status.empty()) return Refuse(EAGAIN);
    // Checked before the pop, so too small a buffer loses no status word.
    if (length < FPGA_INT_STATUS_SIZE) return Refuse(EINVAL);
    uint8_t word[FPGA_INT_STATUS_SIZE];
    StoreBe32(word, m_status.front());
    m_status.pop_front();
    size_t given = FPGA_INT_STATUS_SIZE;
    // The word has already left the queue, so the bytes a short read leaves out are gone. Zero
    // means no short read is set, and a value above the word size gives the whole word.
    if (m_short != 0) {
        given = m_short < given ? m_short : given;
        m_short = 0;
    }
    std::memcpy(buffer, word, given);
    Refresh();
    return static_cast<ssize_t>(given);
}

int FpgaIntNode::Ioctl(unsigned long request, unsigned long argument) {
    if (request == FPGA_IOCTL_GET_INT_MASK) {
        m_calls.push_back({false, m_mask});
        return static_cast<int>(m_mask);
    }
    if (request == FPGA_IOCTL_SET_INT_MASK) {
        // The argument is the mask itself, not the address of a record.
        m_mask = static_cast<uint32_t>(argument);
        m_calls.push_back({true, m_mask});
        return 0;
    }
    return Refuse(EINVAL);
}

void FpgaIntNode::Refresh() { SetReady(!m_status.empty()); }

}  // namespace Morvane::Sim
