#include "drivers/fpga/bd_ring.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {

RingInfo RingInfo::FromBytes(const uint8_t bytes[8]) {
    RingInfo info;
    info.m_buffer_size = LoadBe16(bytes + FPGA_RING_INFO_BUFFER_SIZE);
    info.m_count = LoadBe16(bytes + FPGA_RING_INFO_COUNT);
    info.m_rings = LoadBe16(bytes + FPGA_RING_INFO_RINGS);
    info.m_unused = LoadBe16(bytes + FPGA_RING_INFO_UNUSED);
    return info;
}

BDRing::BDRing(FpgaNodeSeam* nodes) : m_nodes(nodes) {}

bool BDRing::MapRing(int fd, uint16_t ring, uint16_t direction, uint32_t area,
                     const RingInfo& info) {
    m_ring = ring;
    m_direction = direction;
    m_buffer_size = info.m_buffer_size;
    m_count = info.m_count;
    m_fd = fd;
    if (area != FPGA_AREA_DESCRIPTORS && area != FPGA_AREA_BUFFERS) return false;
    if (area == FPGA_AREA_DESCRIPTORS && ring != 0) {
        TraceLevelPrintf(0, BDRingTexts::kWrongRing);
        return false;
    }
    uint8_t request[FPGA_MAP_SIZE] = {};
    StoreBe32(request + FPGA_MAP_AREA, area);
    StoreBe32(request + FPGA_MAP_DIRECTION, direction);
    StoreBe32(request + FPGA_MAP_RING, area == FPGA_AREA_DESCRIPTORS ? 0 : ring);
    if (m_nodes->Ioctl(fd, FPGA_IOCTL_MAP_RING, request) < 0) {
        TraceLevelPrintf(0, BDRingTexts::kMapFailed);
        return false;
    }
    const uint32_t length = area == FPGA_AREA_DESCRIPTORS
                                ? uint32_t{info.m_rings} * m_count * FPGA_BD_SIZE
                                : m_buffer_size * m_count;
    void* at = m_nodes->Mmap(length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                             static_cast<off_t>(LoadBe32(request + FPGA_MAP_OFFSET)));
    if (at == MAP_FAILED) {
        TraceLevelPrintf(0, BDRingTexts::kMmapError, strerror(errno));
        return false;
    }
    if (at == nullptr) {
        TraceLevelPrintf(0, BDRingTexts::kMapFailed);
        return false;
    }
    if (area == FPGA_AREA_DESCRIPTORS) {
        m_descriptors = static_cast<uint8_t*>(at);
        m_descriptor_length = length;
        m_read_index = 0;
    } else {
        m_buffers = static_cast<uint8_t*>(at);
        m_buffer_length = length;
    }
    return true;
}

uint8_t* BDRing::Descriptor(uint32_t index) const { return m_descriptors + index * FPGA_BD_SIZE; }

bool BDRing::Ready() const {
    if (m_descriptors == nullptr || m_read_index >= m_count) return false;
    const uint32_t status = LoadBe32(Descriptor(m_read_index) + FPGA_BD_STATUS);
    return (status & FPGA_BD_READY) == FPGA_BD_READY;
}

void BDRing::HandBack(uint8_t* descriptor) {
    const uint32_t word1 = LoadBe32(descriptor + FPGA_BD_LENGTH);
    StoreBe32(descriptor + FPGA_BD_LENGTH,
              (word1 & ~FPGA_BD_LENGTH_MASK) | (m_buffer_size & FPGA_BD_LENGTH_MASK));
    // The length is in place before the FPGA may see the descriptor as its own.
    std::atomic_thread_fence(std::memory_order_release);
    const uint32_t status = LoadBe32(descriptor + FPGA_BD_STATUS);
    StoreBe32(descriptor + FPGA_BD_STATUS, (status & ~FPGA_BD_READY) | FPGA_BD_GIVE);
}

uint32_t BDRing::RingRead(uint8_t* destination, uint32_t maximum) {
    if (!Ready()) return 0;
    // Nothing of the frame is read before its descriptor was seen ready.
    std::atomic_thread_fence(std::memory_order_acquire);
    uint8_t* descriptor = Descriptor(m_read_index);
    const uint32_t offset = LoadBe32(descriptor + FPGA_BD_RX_BUFFER);
    const bool inside = m_buffers != nullptr && offset <= m_buffer_length &&
                        m_buffer_length - offset >= m_buffer_size;
    uint32_t written = 0;
    if (inside) {
        uint32_t n = LoadBe32(descriptor + FPGA_BD_LENGTH) & FPGA_BD_LENGTH_MASK;
        if (n > maximum) n = maximum;
        if (n > m_buffer_size) n = m_buffer_size;
        StoreBe32(destination, n);
        if (n > 0) std::memcpy(destination + 4, m_buffers + offset, n);
        written = n + 4;
    }
    HandBack(descriptor);
    m_read_index = m_read_index + 1 >= m_count ? 0 : m_read_index + 1;
    return written;
}

bool BDRing::UnmapBuffers() {
    if (m_buffers == nullptr) return true;
    const bool ok = m_nodes->Munmap(m_buffers, m_buffer_length) == 0;
    m_buffers = nullptr;
    m_buffer_length = 0;
    return ok;
}

bool BDRing::UnmapDescriptors() {
    if (m_descriptors == nullptr) return true;
    const bool ok = m_nodes->Munmap(m_descriptors, m_descriptor_length) == 0;
    m_descriptors = nullptr;
    m_descriptor_length = 0;
    return ok;
}

void BDRing::Reset() {
    m_descriptors = nullptr;
    m_buffers = nullptr;
    m_descriptor_length = m_buffer_length = m_buffer_size = 0;
    m_count = m_read_index = 0;
    m_direction = m_ring = 0;
    m_fd = -1;
}

}  // namespace Morvane
