// RxFPGADriver: brings received frames from an fpga receive node up to its
// FPGA shim.
//
// Frames come from the node's descriptor ring mapped into the program (the
// default) or from plain reads ("use_mmap" 0, or a node named "sof"). Either
// way each buffer handed up holds records of a big-endian length word and the
// frame: one record per buffer from the ring, as many as the node gave from a
// read. "read_limit" bounds the buffers one readable event takes.
#pragma once

#include <cstdint>

#include "drivers/fpga/bd_ring.h"
#include "drivers/fpga/fpga_driver.h"
#include "net/framework/devices.h"

namespace Morvane {

class RxFPGADriver : public FPGADriver, public Devices::RxControl {
  public:
    enum ParamIndex : int { kReadLimit = 0, kUseMmap, kRxParamCount };
    enum StatIndex : int { kRxBytes = 0, kRxPackets, kRxDropped, kDebugReadCnt, kRxStatCount };

    static constexpr uint32_t kBufferAlign = 16;
    static constexpr uint32_t kBufferReserve = 12;

    explicit RxFPGADriver(FpgaNodeSeam* nodes = DefaultFpgaNodes());
    explicit RxFPGADriver(const char* fixed_path, FpgaNodeSeam* nodes = DefaultFpgaNodes());
    ~RxFPGADriver() override;

    bool Reload(Group* group) override;
    // Both receivers' hardware counters from their /proc/fpga fields.
    void PrintStatistics(Writable* out) override;
    ParamSet* GetParams() override { return &m_rx_params; }
    ParamSet* GetStats() override { return &m_rx_stats; }
    bool Open() override;
    // One batch of at most "read_limit" buffers.
    void OnReadable() override;
    // The ring's mappings go with the node.
    void CloseNode() override;

    // Where each receive buffer's data starts: reserve bytes past a multiple
    // of alignment (the defaults put the frame behind the length word on a
    // 16-byte boundary). False, nothing changed, for alignment 0 or a reserve
    // that leaves no room in a buffer.
    bool SetRxOffset(uint32_t alignment, uint32_t reserve);
    uint32_t GetRxAlignment() const { return m_align; }
    uint32_t GetRxReserve() const { return m_reserve; }

    bool RingMapped() const { return m_ring_mapped; }
    const BDRing& Ring() const { return m_ring; }

  private:
    void UnmapRing();

    Value m_rx_param_values[kRxParamCount];
    ParamSet m_rx_params;
    Value m_rx_stat_values[kRxStatCount];
    ParamSet m_rx_stats;
    uint32_t m_align = kBufferAlign;
    uint32_t m_reserve = kBufferReserve;
    BDRing m_ring;
    bool m_ring_mapped = false;
};

namespace RxFpgaTexts {
inline constexpr const char kRingInfoFailed[] = "Error acquiring ring info %s \n";
inline constexpr const char kUnmapBuffersFailed[] = " \n Failed to unmap the buffers \n ";
inline constexpr const char kUnmapBdsFailed[] = " \n Failed to unmap the bds \n ";
}  // namespace RxFpgaTexts

}  // namespace Morvane
