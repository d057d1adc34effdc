/*
 * Feeds frames to the program either through a queue emptied by Read or through a descriptor ring
 * in shared memory. The program switches to the ring by asking Ioctl for each area's offset, which
 * creates the shared file, and passing it to Mmap; when the second area is mapped the descriptors
 * are initialised. From then on InjectFrame fills the descriptor at m_fpga_index and moves on, and
 * the status word in shared memory says whose turn it is. OnClose drops the file, the mapping and
 * the queue, so the next open starts in read mode.
 */
#include "platform/sim/sim_fpga_rx.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/core/byte_order.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane::Sim {

namespace {

// Where the FPGA's bus addresses of the buffers start; the program never
// reads them.
constexpr uint32_t kBusBase = 0x80000000u;

size_t RoundToPages(size_t length) {
    // Rounds up: with 4096-byte pages 32 becomes 4096, and 4096 stays.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (length + page - 1) / page * page;
}

// An unnamed shared-memory file; a removed temporary file where memfd is
// missing (old kernels, some emulators).
int MakeSharedFile() {
    int fd = memfd_create("fpga-ring", MFD_CLOEXEC);
    if (fd >= 0) return fd;
    const char* folder = std::getenv("TMPDIR");
    std::string path =
        std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/fpga-ring-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    // mkostemp has put the real name into path. Once unlinked, the file lives on until its
    // descriptor and mappings are gone.
    if (fd >= 0) unlink(path.c_str());
    return fd;
}

}  // namespace

FpgaRxNode::FpgaRxNode(uint16_t buffer_size, uint16_t descriptors)
    : FpgaNode(kToProgram), m_buffer_size(buffer_size), m_count(descriptors) {}

FpgaRxNode::~FpgaRxNode() { DropShared(); }

uint8_t* FpgaRxNode::Descriptor(uint32_t index) const {
    return m_shared != nullptr && index < m_count ? m_shared + index * FPGA_BD_SIZE : nullptr;
}

uint8_t* FpgaRxNode::Buffer(uint32_t index) const {
    return m_shared != nullptr && index < m_count
               ? m_shared + m_buffer_offset + size_t{index} * m_buffer_size
               : nullptr;
}

bool FpgaRxNode::AllHandedBack() const {
    if (!RingMapped()) return true;
    for (uint32_t i = 0; i < m_count; ++i) {
        const uint32_t status = LoadBe32(Descriptor(i) + FPGA_BD_STATUS);
        // The two masks share bit 0, so the pair is compared as a whole: 0x09 is handed back, 0x05
        // still the program's.
        if ((status & (FPGA_BD_READY | FPGA_BD_GIVE)) != FPGA_BD_GIVE) return false;
    }
    return true;
}

bool FpgaRxNode::InjectFrame(const uint8_t* frame, size_t length) {
    if (!RingMapped()) {
        m_queue.emplace_back(frame, frame + length);
        SetReady(true);
        return true;
    }
    uint8_t* descriptor = Descriptor(m_fpga_index);
    uint32_t status = LoadBe32(descriptor + FPGA_BD_STATUS);
    // The FPGA has caught up with a descriptor the program still holds; the frame is dropped and
    // the index stays, so the next injection tries the same one.
    if ((status & FPGA_BD_READY) == FPGA_BD_READY) {
        ++m_overruns;
        return false;
    }
    // On the first lap nothing was given out yet, so there is no hand-back to judge. A bad one is
    // counted, but the descriptor is still refilled.
    if (m_filled[m_fpga_index]) {
        const uint32_t back = LoadBe32(descriptor + FPGA_BD_LENGTH) & FPGA_BD_LENGTH_MASK;
        if ((status & (FPGA_BD_READY | FPGA_BD_GIVE)) == FPGA_BD_GIVE && back == m_buffer_size) {
            ++m_good_handbacks;
        } else {
            ++m_bad_handbacks;
        }
    }
    // A longer frame is cut to the buffer and still reported as placed: 3000 bytes in a 2048-byte
    // buffer give length 2048.
    const size_t n = std::min<size_t>(length, m_buffer_size);
    std::memcpy(Buffer(m_fpga_index), frame, n);
    const uint32_t word1 = LoadBe32(descriptor + FPGA_BD_LENGTH);
    StoreBe32(descriptor + FPGA_BD_LENGTH,
              (word1 & ~FPGA_BD_LENGTH_MASK) | static_cast<uint32_t>(n));
    // GIVE is cleared before READY is set because clearing it also clears the shared bit 0; the
    // last-descriptor bit survives, 0x0b becoming 0x07. The status is written after the data and
    // length it announces.
    status = (status & ~FPGA_BD_GIVE) | FPGA_BD_READY;
    StoreBe32(descriptor + FPGA_BD_STATUS, status);
    m_filled[m_fpga_index] = true;
    m_fpga_index = (m_fpga_index + 1) % m_count;
    SetReady(true);
    return true;
}

bool FpgaRxNode::OnOpen(int, int*) {
    m_mapped_descriptors = m_mapped_buffers = false;
    return true;
}

void FpgaRxNode::OnClose() {
    DropShared();
    m_queue.clear();
}

ssize_t FpgaRxNode::Read(void* buffer, size_t length) {
    if (m_queue.empty()) {
        errno = EAGAIN;
        return -1;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t used = 0;
    while (!m_queue.empty()) {
        const std::vector<uint8_t>& frame = m_queue.front();
        const size_t record = FPGA_RX_RECORD_LENGTH_SIZE + frame.size();
        if (record > length - used) break;
        StoreBe32(out + used, static_cast<uint32_t>(frame.size()));
        // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
        if (!frame.empty()) {
            std::memcpy(out + used + FPGA_RX_RECORD_LENGTH_SIZE, frame.data(), frame.size());
        }
        used += record;
        m_queue.pop_front();
    }
    if (used == 0) {
        // A frame larger than the whole read could never be taken: dropped.
        m_queue.pop_front();
        Refresh();
        // Set after Refresh, so that no call in there can overwrite it.
        errno = EMSGSIZE;
        return -1;
    }
    Refresh();
    return static_cast<ssize_t>(used);
}

int FpgaRxNode::Ioctl(unsigned long request, unsigned long argument) {
    auto* record = reinterpret_cast<uint8_t*>(argument);
    if (request == FPGA_IOCTL_RING_INFO) {
        if (record == nullptr) {
            errno = EFAULT;
            return -1;
        }
        StoreBe16(record + FPGA_RING_INFO_BUFFER_SIZE, m_buffer_size);
        StoreBe16(record + FPGA_RING_INFO_COUNT, m_count);
        StoreBe16(record + FPGA_RING_INFO_RINGS, 1);
        StoreBe16(record + FPGA_RING_INFO_UNUSED, 0);
        return 0;
    }
    if (request == FPGA_IOCTL_MAP_RING) {
        if (record == nullptr) {
            errno = EFAULT;
            return -1;
        }
        const uint32_t area = LoadBe32(record + FPGA_MAP_AREA);
        if (LoadBe32(record + FPGA_MAP_DIRECTION) != FPGA_DIR_RECEIVE ||
            LoadBe32(record + FPGA_MAP_RING) != 0 ||
            (area != FPGA_AREA_DESCRIPTORS && area != FPGA_AREA_BUFFERS)) {
            errno = EINVAL;
            return -1;
        }
        int error = 0;
        // The first request creates the shared file and later ones find it, so both areas get
        // offsets in the same file.
        if (!MakeShared(&error)) {
            errno = error;
            return -1;
        }
        const size_t offset = area == FPGA_AREA_DESCRIPTORS ? 0 : m_buffer_offset;
        StoreBe32(record + FPGA_MAP_OFFSET, static_cast<uint32_t>(offset));
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

void* FpgaRxNode::Mmap(size_t length, int prot, int flags, off_t offset) {
    // No file exists until a map request has succeeded.
    if (m_file < 0 || length == 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    bool* mapped = nullptr;
    if (offset == 0 && length <= m_descriptor_length) {
        mapped = &m_mapped_descriptors;
    } else if (offset == static_cast<off_t>(m_buffer_offset) && length <= m_buffer_length) {
        mapped = &m_mapped_buffers;
    } else {
        errno = EINVAL;
        return MAP_FAILED;
    }
    void* at = ::mmap(nullptr, length, prot, flags, m_file, offset);
    if (at == MAP_FAILED) return at;
    const bool was = RingMapped();
    *mapped = true;
    // Runs when the second area completes the pair; mapping an area again leaves a running ring
    // untouched.
    if (!was && RingMapped()) InitialiseDescriptors();
    return at;
}

void FpgaRxNode::Refresh() {
    bool ready = !m_queue.empty();
    for (uint32_t i = 0; !ready && RingMapped() && i < m_count; ++i) {
        const uint32_t status = LoadBe32(Descriptor(i) + FPGA_BD_STATUS);
        ready = (status & FPGA_BD_READY) == FPGA_BD_READY;
    }
    SetReady(ready);
}

bool FpgaRxNode::MakeShared(int* error) {
    if (m_shared != nullptr) return true;
    if (m_count == 0 || m_buffer_size == 0) {
        *error = EINVAL;
        return false;
    }
    m_descriptor_length = RoundToPages(size_t{m_count} * FPGA_BD_SIZE);
    // Rounded because mmap needs a page-aligned offset. The default 16 descriptors of 16 bytes
    // take 256 bytes, so with 4096-byte pages the buffers start at 4096.
    m_buffer_offset = m_descriptor_length;
    m_buffer_length = size_t{m_count} * m_buffer_size;
    m_shared_length = m_buffer_offset + RoundToPages(m_buffer_length);
    m_file = MakeSharedFile();
    if (m_file < 0 || ftruncate(m_file, static_cast<off_t>(m_shared_length)) != 0) {
        *error = errno;
        // errno was saved first, since the close in DropShared may change it.
        DropShared();
        return false;
    }
    void* at = ::mmap(nullptr, m_shared_length, PROT_READ | PROT_WRITE, MAP_SHARED, m_file, 0);
    if (at == MAP_FAILED) {
        *error = errno;
        DropShared();
        return false;
    }
    m_shared = static_cast<uint8_t*>(at);
    return true;
}

// Also cleans up after a partly failed MakeShared, hence the separate checks. Mappings the program
// holds stay valid until it unmaps them.
void FpgaRxNode::DropShared() {
    if (m_shared != nullptr) ::munmap(m_shared, m_shared_length);
    if (m_file >= 0) ::close(m_file);
    m_shared = nullptr;
    m_file = -1;
    m_shared_length = 0;
    m_mapped_descriptors = m_mapped_buffers = false;
}

void FpgaRxNode::InitialiseDescriptors() {
    for (uint32_t i = 0; i < m_count; ++i) {
        uint8_t* descriptor = Descriptor(i);
        const uint32_t last = i + 1 == m_count ? FPGA_BD_LAST : 0;
        StoreBe32(descriptor + FPGA_BD_STATUS, FPGA_BD_GIVE | last);
        StoreBe32(descriptor + FPGA_BD_LENGTH, m_buffer_size);
        // With 256-byte buffers descriptor 1 gets 0x100 here and 0x80000100 in the next word.
        StoreBe32(descriptor + FPGA_BD_RX_BUFFER, i * m_buffer_size);
        StoreBe32(descriptor + FPGA_BD_TX_BUFFER, kBusBase + i * m_buffer_size);
    }
    m_filled.assign(m_count, false);
    m_fpga_index = 0;
}

}  // namespace Morvane::Sim
