#include "drivers/fpga/fpga_event_drivers.h"

#include <fcntl.h>

#include "drivers/fpga/fpga_tx_texts.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {

// ---- FpgaByteEventDriver ----

FpgaByteEventDriver::FpgaByteEventDriver(const char* mode, const char* name, FpgaNodeSeam* nodes)
    : FPGADriver(nodes), m_mode(mode), m_node(name) {}

// The callback goes before the node closes.
FpgaByteEventDriver::~FpgaByteEventDriver() { m_callback = nullptr; }

bool FpgaByteEventDriver::Open() {
    ResetHandlerName();
    if (OpenNode(O_RDONLY) < 0) return false;
    return FPGADriver::Open();
}

const char* FpgaByteEventDriver::NodeName() {
    SetNodePath("%s/%s-%s", ParamText(kDevicePath), m_mode, m_node);
    return m_node_path;
}

void FpgaByteEventDriver::OnReadable() {
    uint8_t event = 0;
    if (m_fd < 0 || m_nodes->Read(m_fd, &event, FPGA_EVENT_SIZE) != FPGA_EVENT_SIZE) {
        // Both drivers share the start-of-frame text.
        TraceLevelPrintf(0, "%s", FpgaTxTexts::kEventReadError);
        return;
    }
    if (m_callback) m_callback.invoke();
}

TxBTPReqDriver::TxBTPReqDriver(FpgaNodeSeam* nodes)
    : FpgaByteEventDriver("tdma", "btp_req", nodes) {}

TxSOFDriver::TxSOFDriver(FpgaNodeSeam* nodes) : FpgaByteEventDriver("tdma", "tx_sof", nodes) {}

// ---- RxMCDIntDriver ----

RxMCDIntDriver::RxMCDIntDriver(FpgaNodeSeam* nodes) : FPGADriver(nodes) {}

RxMCDIntDriver::~RxMCDIntDriver() { m_callback = nullptr; }

bool RxMCDIntDriver::Open() {
    ResetHandlerName();
    if (OpenNode(O_RDONLY) < 0) return false;
    return FPGADriver::Open();
}

const char* RxMCDIntDriver::NodeName() {
    SetNodePath("%s/%s-%s", ParamText(kDevicePath), "mcd", "int");
    return m_node_path;
}

void RxMCDIntDriver::MaskSources(bool enable) {
    const int mask = m_nodes->IoctlValue(m_fd, FPGA_IOCTL_GET_INT_MASK, 0);
    // A failed read is no mask: writing one built from -1 would unmask all.
    if (mask < 0) return;
    const uint32_t found = static_cast<uint32_t>(mask);
    const uint32_t changed = enable ? found | kSources : found & ~kSources;
    m_nodes->IoctlValue(m_fd, FPGA_IOCTL_SET_INT_MASK, changed);
    m_nodes->IoctlValue(m_fd, FPGA_IOCTL_GET_INT_MASK, 0);
}

void RxMCDIntDriver::OnReadable() {
    if (m_fd < 0) return;
    MaskSources(false);
    uint8_t word[FPGA_INT_STATUS_SIZE] = {};
    if (m_nodes->Read(m_fd, word, sizeof word) != static_cast<ssize_t>(sizeof word)) {
        // The sources stay masked.
        TraceLevelPrintf(0, "%s", FpgaTxTexts::kIntReadError);
        return;
    }
    const uint32_t status = LoadBe32(word);
    if (status & kFecOverflow) TraceLevelPrintf(0, "%s", FpgaTxTexts::kFecOverflow);
    if (status & kMissedEop) TraceLevelPrintf(0, "%s", FpgaTxTexts::kMissedEop);
    if (status & kBufferOverrun) TraceLevelPrintf(0, "%s", FpgaTxTexts::kBufferOverrun);
    if (m_callback) m_callback.invoke();
    MaskSources(true);
}

}  // namespace Morvane
