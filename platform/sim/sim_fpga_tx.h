// The simulated transmit and event nodes of the fpga module.
//
// FpgaStreamTxNode stands for /dev/scpc-tx and the stream node: each write is
// one frame into a bounded queue (EAGAIN when full), q/1 and q/22 report the
// frames and bytes queued, q/12 is refused as the SCPC node refuses it. The
// node is writable while its queue has room; the test plays the FPGA by
// taking frames off the queue.
//
// FpgaTdmaTxNode stands for the TDMA transmit node: q/3 reports the current
// frame, window and queue depth, q/5 takes the vector length later writev
// calls may use, q/19 the window period, q/12 the mismatch-discard field. The
// test steps the windows; the node is writable once per window, until the
// window's writev or the program's loop has served it. A writev of more elements than announced is
// refused; the frames it carries queue up to the node's depth and it returns how many were taken.
// Each burst is kept byte for byte for the test to read.
//
// FpgaEventNode stands for the burst-time-plan request and start-of-frame
// nodes: readable while an event waits, a one-byte read takes one.
//
// FpgaIntNode stands for the receive-error interrupt node: q/17 answers the
// mask as its result, q/18 takes a new one by value (every mask call is
// recorded), and a 4-byte read gives the next raised status word.
//
// Every multi-byte word of the records is big-endian (uapi/fpga/fpga_if.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/sim/sim_fpga.h"

namespace Morvane::Sim {

using FrameBytes = std::vector<uint8_t>;

class FpgaStreamTxNode : public FpgaNode {
  public:
    explicit FpgaStreamTxNode(size_t frame_limit = 64);

    // The FPGA sends the oldest frame; empty when none waits.
    FrameBytes TakeFrame();
    size_t QueuedFrames() const { return m_queue.size(); }
    uint32_t QueuedBytes() const;
    // Bytes the FPGA still holds besides the queued frames; q/22 adds them.
    void SetBacklogBytes(uint32_t bytes) { m_backlog = bytes; }
    // Every frame written, in order, whether or not the FPGA took it since.
    const std::vector<FrameBytes>& Written() const { return m_written; }
    uint32_t MismatchRequests() const { return m_mismatch_requests; }

    ssize_t Write(const void* buffer, size_t length) override;
    int Ioctl(unsigned long request, unsigned long argument) override;
    // Writable while the queue has room.
    void Refresh() override;

  private:
    size_t m_limit;
    uint32_t m_backlog = 0;
    uint32_t m_mismatch_requests = 0;
    std::deque<FrameBytes> m_queue;
    std::vector<FrameBytes> m_written;
};

class FpgaTdmaTxNode : public FpgaNode {
  public:
    struct Burst {
        FrameBytes m_header;               // the first element, as written
        std::vector<FrameBytes> m_frames;  // the elements after it
        uint32_t m_taken = 0;              // frames the node queued
    };

    // depth: frames the node queues before it refuses more.
    explicit FpgaTdmaTxNode(uint32_t depth = 64);

    // A new transmit window: reported by q/3, the frames the node held sent
    // in the window gone by, and the node writable again.
    void StepWindow(uint16_t sequence, uint16_t window);
    // Frames waiting in the node, as q/3 reports them.
    void SetQueuedFrames(uint32_t frames) { m_queued = frames; }
    uint32_t QueuedFrames() const { return m_queued; }
    uint16_t Sequence() const { return m_sequence; }
    uint16_t Window() const { return m_window; }

    const std::vector<Burst>& Bursts() const { return m_bursts; }
    void ClearBursts();
    // The vector length of the last accepted q/5, and every q/5 value asked.
    uint32_t AnnouncedLength() const { return m_announced; }
    const std::vector<uint32_t>& Announcements() const { return m_announcements; }
    // The window period of the last q/19 (0 before any).
    uint32_t WindowPeriod() const { return m_period; }
    uint32_t PeriodRequests() const { return m_period_requests; }
    // Every value q/12 was given.
    const std::vector<uint32_t>& MismatchValues() const { return m_mismatch; }
    // Vectors refused for holding more elements than announced.
    uint32_t OverAnnounced() const { return m_over_announced; }

    ssize_t Writev(const struct iovec* vector, int count) override;
    int Ioctl(unsigned long request, unsigned long argument) override;
    void Refresh() override;
    // The module's poll reports a window once: served, whether or not a
    // burst was written in it, the node waits for the next window.
    void OnServed() override;

    // The most elements a q/5 may announce.
    static constexpr uint32_t kMaxElements = 4096;

  private:
    uint32_t m_depth;
    uint32_t m_queued = 0;
    uint16_t m_sequence = 0;
    uint16_t m_window = 0;
    bool m_window_open = false;  // writable until this window is served or written
    uint32_t m_announced = 0;
    std::vector<uint32_t> m_announcements;
    uint32_t m_period = 0;
    uint32_t m_period_requests = 0;
    std::vector<uint32_t> m_mismatch;
    std::vector<Burst> m_bursts;
    // Cleared bursts, whose vectors the next writes fill again without
    // allocating, as the module's DMA memory takes each burst in place.
    std::vector<Burst> m_spare;
    uint32_t m_over_announced = 0;
};

class FpgaEventNode : public FpgaNode {
  public:
    FpgaEventNode();

    // One more event for the program to read.
    void Signal(uint8_t value = 1);
    size_t Pending() const { return m_events.size(); }
    // The next read returns 0 bytes and takes nothing.
    void ReadNothingOnce() { m_read_nothing = true; }

    ssize_t Read(void* buffer, size_t length) override;
    void Refresh() override;

  private:
    std::deque<uint8_t> m_events;
    bool m_read_nothing = false;
};

class FpgaIntNode : public FpgaNode {
  public:
    struct MaskCall {
        bool m_set;        // q/18, else q/17
        uint32_t m_value;  // the mask set, or the mask answered
        bool operator==(const MaskCall&) const = default;
    };

    explicit FpgaIntNode(uint32_t mask = 0);

    // One more status word for the program to read.
    void Raise(uint32_t status);
    // The next read gives only the first `bytes` bytes of its status word.
    void ShortReadOnce(size_t bytes) { m_short = bytes; }
    uint32_t Mask() const { return m_mask; }
    void SetMask(uint32_t mask) { m_mask = mask; }
    const std::vector<MaskCall>& MaskCalls() const { return m_calls; }
    size_t Pending() const { return m_status.size(); }

    ssize_t Read(void* buffer, size_t length) override;
    int Ioctl(unsigned long request, unsigned long argument) override;
    void Refresh() override;

  private:
    uint32_t m_mask;
    std::deque<uint32_t> m_status;
    size_t m_short = 0;
    std::vector<MaskCall> m_calls;
};

}  // namespace Morvane::Sim
