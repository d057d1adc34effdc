/*
 * Backs the page area with one in-memory file, mapped once for the node and again for each Mmap by
 * the program, so both sides see the same bytes. The program writes a page and marks it handed
 * over in its header; Consume copies the words out and sets the free bit, which returns the page.
 * If the constructor cannot set the area up, m_area stays null and Mmap, Page, Header and Consume
 * report failure or nothing.
 */
#include "platform/sim/sim_fpga_rcs_mac.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/core/byte_order.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane::Sim {

FpgaRcsMacNode::FpgaRcsMacNode() : FpgaNode(kFromProgram) {
    m_memory = memfd_create("rcs-mac", MFD_CLOEXEC);
    if (m_memory < 0 || ftruncate(m_memory, RCS_MAC_AREA_SIZE) != 0) return;
    void* area =
        ::mmap(nullptr, RCS_MAC_AREA_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, m_memory, 0);
    if (area == MAP_FAILED) return;
    m_area = static_cast<uint8_t*>(area);
    // As the module leaves them: the first two pages marked free.
    StoreBe32(m_area, RCS_MAC_PAGE_FREE);
    StoreBe32(m_area + RCS_MAC_PAGE_STEP, RCS_MAC_PAGE_FREE);
}

FpgaRcsMacNode::~FpgaRcsMacNode() {
    if (m_area) ::munmap(m_area, RCS_MAC_AREA_SIZE);
    // Checked apart from the area, since the file can exist when sizing or mapping it failed.
    if (m_memory >= 0) ::close(m_memory);
}

int FpgaRcsMacNode::Ioctl(unsigned long request, unsigned long argument) {
    if (request == RCS_MAC_IOCTL_CONTROL) {
        ++m_control_writes;
        return 0;
    }
    if (request != RCS_MAC_IOCTL_INFO) {
        errno = ENOTTY;
        return -1;
    }
    auto* record = reinterpret_cast<uint8_t*>(argument);
    if (!record) {
        errno = EFAULT;
        return -1;
    }
    StoreBe32(record + RCS_MAC_INFO_ADDRESS, kBusAddress);
    StoreBe32(record + RCS_MAC_INFO_ADDRESS2, kBusAddress);
    StoreBe32(record + RCS_MAC_INFO_AREA_SIZE, RCS_MAC_AREA_SIZE);
    StoreBe32(record + RCS_MAC_INFO_RESERVED1, 0);
    StoreBe32(record + RCS_MAC_INFO_RESERVED2, 0);
    return 0;
}

void* FpgaRcsMacNode::Mmap(size_t length, int prot, int flags, off_t offset) {
    // The offset is the bus address from the info record, used as a key; the file itself is mapped
    // from 0.
    if (!m_area || offset != static_cast<off_t>(kBusAddress) || length == 0 ||
        length > RCS_MAC_AREA_SIZE) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return ::mmap(nullptr, length, prot, flags, m_memory, 0);
}

uint8_t* FpgaRcsMacNode::Page(size_t page) const {
    return m_area && page < RCS_MAC_PAGES ? m_area + page * RCS_MAC_PAGE_STEP : nullptr;
}

bool FpgaRcsMacNode::Consume() {
    bool any = false;
    for (size_t i = 0; i < RCS_MAC_PAGES && m_area; ++i) {
        uint8_t* page = Page(i);
        const uint32_t header = LoadBe32(page);
        // Handed over: the program's mark without the free bit; a page never
        // written (all zeros) is not.
        if ((header & RCS_MAC_PAGE_FREE) || !(header & RCS_MAC_PAGE_HANDED)) continue;
        // The header counts itself with the event words that follow.
        const uint32_t words = header & 0xFFFF;
        // The most words that fit behind the header, which bounds the copy to this page; with a
        // step of 0x4008 bytes it is 4097.
        const uint32_t limit = (RCS_MAC_PAGE_STEP - 4) / 4;
        // Starts afresh for each page, so after a pass over several the last in index order
        // remains.
        m_last_page.assign(1, header);
        for (uint32_t w = 1; w < words && w <= limit; ++w)
            m_last_page.push_back(LoadBe32(page + 4 * w));
        // Released after the copy, because the program may refill a free page.
        StoreBe32(page, header | RCS_MAC_PAGE_FREE);
        ++m_consumed;
        any = true;
    }
    return any;
}

uint32_t FpgaRcsMacNode::Header(size_t page) const {
    const uint8_t* at = Page(page);
    return at ? LoadBe32(at) : 0;
}

}  // namespace Morvane::Sim
