#include "drivers/fpga/rx_fpga_driver.h"

#include <fcntl.h>
#include <strings.h>

#include <cerrno>

#include "board/proc_entry.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {

namespace {

const ParamDef kRxParams[RxFPGADriver::kRxParamCount] = {
    {"read_limit", Value(int32_t{10})},
    {"use_mmap", Value(int32_t{1})},
};

const ParamDef kRxStats[RxFPGADriver::kRxStatCount] = {
    {"rx_bytes", Value(uint32_t{0})},
    {"rx_packets", Value(int32_t{0})},
    {"rx_dropped", Value(int32_t{0})},
    {"Debug_Read_Cnt", Value(int32_t{0})},
};

// A counter field of the module, 0 when it cannot be read.
uint32_t Counter(const char* path) {
    uint32_t value = 0;
    if (!ProcEntry(path).GetAbsolute(value)) value = 0;
    return value;
}

}  // namespace

RxFPGADriver::RxFPGADriver(FpgaNodeSeam* nodes)
    : FPGADriver(nodes),
      m_rx_params(kRxParamCount, m_rx_param_values, kRxParams),
      m_rx_stats(kRxStatCount, m_rx_stat_values, kRxStats),
      m_ring(nodes) {
    m_rx_params.ResetToDefaults();
    m_rx_stats.ResetToDefaults();
}

RxFPGADriver::RxFPGADriver(const char* fixed_path, FpgaNodeSeam* nodes)
    : FPGADriver(fixed_path, nodes),
      m_rx_params(kRxParamCount, m_rx_param_values, kRxParams),
      m_rx_stats(kRxStatCount, m_rx_stat_values, kRxStats),
      m_ring(nodes) {
    m_rx_params.ResetToDefaults();
    m_rx_stats.ResetToDefaults();
}

RxFPGADriver::~RxFPGADriver() {
    UnmapRing();
    m_ring.Reset();
}

bool RxFPGADriver::Reload(Group* group) {
    m_rx_params.ResetToDefaults();
    if (group != nullptr) m_rx_params.Load(group);
    return FPGADriver::Reload(group);
}

bool RxFPGADriver::Open() {
    ResetHandlerName();
    const int fd = OpenNode(O_RDWR);
    if (fd < 0) return false;
    m_ring_mapped = false;
    const char* name = ParamText(kDeviceName);
    if (strcasecmp(name, "sof") != 0 && m_rx_params.GetInt(kUseMmap) != 0) {
        uint8_t bytes[FPGA_RING_INFO_SIZE] = {};
        bool mapped = false;
        if (m_nodes->Ioctl(fd, FPGA_IOCTL_RING_INFO, bytes) < 0) {
            TraceLevelPrintf(0, RxFpgaTexts::kRingInfoFailed, name);
        } else {
            const RingInfo info = RingInfo::FromBytes(bytes);
            mapped = m_ring.MapRing(fd, 0, FPGA_DIR_RECEIVE, FPGA_AREA_DESCRIPTORS, info) &&
                     m_ring.MapRing(fd, 0, FPGA_DIR_RECEIVE, FPGA_AREA_BUFFERS, info);
        }
        if (!mapped) {
            CloseNode();
            return false;
        }
        m_ring_mapped = true;
    }
    m_name.Append("  ");
    m_name.Append(name);
    return FPGADriver::Open();
}

void RxFPGADriver::CloseNode() {
    UnmapRing();
    FPGADriver::CloseNode();
}

void RxFPGADriver::UnmapRing() {
    if (m_ring.BuffersMapped() && !m_ring.UnmapBuffers()) {
        TraceLevelPrintf(0, RxFpgaTexts::kUnmapBuffersFailed);
    }
    if (m_ring.DescriptorsMapped() && !m_ring.UnmapDescriptors()) {
        TraceLevelPrintf(0, RxFpgaTexts::kUnmapBdsFailed);
    }
    m_ring_mapped = false;
}

bool RxFPGADriver::SetRxOffset(uint32_t alignment, uint32_t reserve) {
    if (alignment == 0 || reserve >= MssgBuf::kDataSize) return false;
    m_align = alignment;
    m_reserve = reserve;
    return true;
}

void RxFPGADriver::OnReadable() {
    const int32_t limit = m_rx_params.GetInt(kReadLimit);
    if (limit <= 0) {
        m_rx_stats.SetInt(kDebugReadCnt, 0);
        return;
    }
    const int32_t mtu_param = m_params.GetInt(kMtu);
    const uint32_t mtu = mtu_param > 0 ? static_cast<uint32_t>(mtu_param) : 0;
    int32_t attempts = 0;
    int32_t handed = 0;
    for (;;) {
        if (m_ring_mapped && !m_ring.Ready()) return;
        // The ring's record carries its length word in front of up to mtu bytes.
        const uint32_t size = m_ring_mapped ? mtu + FPGA_RX_RECORD_LENGTH_SIZE : mtu;
        uint8_t* data = AllocRxBuffer(size, m_align, m_reserve);
        if (data == nullptr) return;
        errno = 0;
        const ssize_t n = m_ring_mapped ? static_cast<ssize_t>(m_ring.RingRead(data, mtu))
                                        : m_nodes->Read(m_fd, data, mtu);
        ++attempts;
        if (n <= 0) {
            // A ring descriptor that gave nothing named a buffer outside the area.
            if (m_ring_mapped || errno != EAGAIN) m_rx_stats.IncInt(kRxDropped);
            FreeRxBuffer(data);
            break;
        }
        m_rx_stats.IncInt(kRxPackets);
        m_rx_stats.IncUInt(kRxBytes, static_cast<uint32_t>(n));
        ++handed;
        ReceiveFrame(data, static_cast<uint32_t>(n));
        if (attempts >= limit) break;
    }
    m_rx_stats.SetInt(kDebugReadCnt, handed);
}

void RxFPGADriver::PrintStatistics(Writable* out) {
    out->Printf("RX STATS\n");
    out->Printf("\t\t\t\t%16s\t\t\t%16s\n", "RX1", "RX2");
    out->Printf("\t\t\t\t-----------------------------\t\t-----------------------------\n");
    out->Printf("\t\t\t%12s%12s%12s\t%12s%12s%12s\n", "Stats", "BTP", "McastFP", "Stats", "BTP",
                "McastFP");
    out->Printf(
        "BD Count\t\t%12u%12u%12u\t%12u%12u%12u\n", Counter("/proc/fpga/pci/rx1/received-cnt"),
        Counter("/proc/fpga/pci/btp-rx1/received-cnt"),
        Counter("/proc/fpga/pci/rx1/mcast-received-cnt"),
        Counter("/proc/fpga/pci/rx2/received-cnt"), Counter("/proc/fpga/pci/btp-rx2/received-cnt"),
        Counter("/proc/fpga/pci/rx2/mcast-received-cnt"));
    out->Printf(
        "BD Overrun Count\t%12u%12u%12u\t%12u%12u%12u\n", Counter("/proc/fpga/pci/rx1/overrun-cnt"),
        Counter("/proc/fpga/pci/btp-rx1/overrun-cnt"),
        Counter("/proc/fpga/pci/rx1/mcast-overrun-cnt"), Counter("/proc/fpga/pci/rx2/overrun-cnt"),
        Counter("/proc/fpga/pci/btp-rx2/overrun-cnt"),
        Counter("/proc/fpga/pci/rx2/mcast-overrun-cnt"));
    out->Printf("Pkt Err Count\t\t%12u\t\t%28u\n", Counter("/proc/fpga/pci/rx1/dma-pkt-err-cnt"),
                Counter("/proc/fpga/pci/rx2/dma-pkt-err-cnt"));
    // Each receiver's own FIFO write errors.
    out->Printf("FIFO Write Err\t\t%12u\t\t%28u\n",
                Counter("/proc/fpga/pci/rx1/fifo-write-err-cnt"),
                Counter("/proc/fpga/pci/rx2/fifo-write-err-cnt"));
    out->Printf("FIFO Read Err\t\t%12u\t\t%28u\n", Counter("/proc/fpga/pci/rx1/fifo-read-err-cnt"),
                Counter("/proc/fpga/pci/rx2/fifo-read-err-cnt"));
}

}  // namespace Morvane
