#include "platform/sim/sim_fpga.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace Morvane::Sim {

namespace {

// Empties a non-blocking pipe from its read end.
void Drain(int fd) {
    uint8_t scratch[4096];
    while (::read(fd, scratch, sizeof(scratch)) > 0) {
    }
}

}  // namespace

// ---- FpgaNode ----

FpgaNode::FpgaNode(Flow flow) : m_flow(flow) {}

FpgaNode::~FpgaNode() { Detach(); }

bool FpgaNode::OnOpen(int, int*) { return true; }
void FpgaNode::OnClose() {}

ssize_t FpgaNode::Read(void*, size_t) {
    errno = EINVAL;
    return -1;
}

ssize_t FpgaNode::Write(const void*, size_t) {
    errno = EINVAL;
    return -1;
}

ssize_t FpgaNode::Writev(const struct iovec*, int) {
    errno = EINVAL;
    return -1;
}

int FpgaNode::Ioctl(unsigned long, unsigned long) {
    errno = EINVAL;
    return -1;
}

void* FpgaNode::Mmap(size_t, int, int, off_t) {
    errno = ENODEV;
    return MAP_FAILED;
}

void FpgaNode::Refresh() {}

void FpgaNode::OnServed() { Refresh(); }

int FpgaNode::ProgramFd() const {
    if (!IsOpen()) return -1;
    return m_flow == kToProgram ? m_fds[0] : m_fds[1];
}

void FpgaNode::SetReady(bool ready) {
    if (!IsOpen() || ready == m_ready) return;
    m_ready = ready;
    if (m_flow == kToProgram) {
        // One byte in the pipe makes the read end readable.
        if (ready) {
            const uint8_t token = 1;
            (void)!::write(m_fds[1], &token, 1);
        } else {
            Drain(m_fds[0]);
        }
        return;
    }
    // A full pipe makes the write end unwritable. A pipe of one slot is full
    // with one byte in it, and one read empties it.
    if (m_one_slot) {
        uint8_t token = 1;
        (void)!(ready ? ::read(m_fds[0], &token, 1) : ::write(m_fds[1], &token, 1));
        return;
    }
    if (ready) {
        Drain(m_fds[0]);
        return;
    }
    static const uint8_t fill[4096] = {};
    while (::write(m_fds[1], fill, sizeof(fill)) > 0) {
    }
    while (::write(m_fds[1], fill, 1) > 0) {
    }
}

bool FpgaNode::Attach(int flags, int* error) {
    if (pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = errno;
        m_fds[0] = m_fds[1] = -1;
        return false;
    }
    m_open_flags = flags;
    m_ready = false;
    // A node that takes data starts unwritable until it says otherwise.
    if (m_flow == kFromProgram) {
        // Unwritable means full: at one page (one slot), filling and emptying
        // it is a one-byte write and a read, where the default 64 KiB took some
        // 34 calls each time a transmit window opens and closes. Where the size
        // cannot be set the fill is only longer.
        const long page = sysconf(_SC_PAGESIZE);
        m_one_slot = page > 0 && fcntl(m_fds[1], F_SETPIPE_SZ, 4096) == page;
        m_ready = true;
        SetReady(false);
    }
    if (!OnOpen(flags, error)) {
        Detach();
        return false;
    }
    Refresh();
    return true;
}

void FpgaNode::Detach() {
    if (!IsOpen()) return;
    OnClose();
    ::close(m_fds[0]);
    ::close(m_fds[1]);
    m_fds[0] = m_fds[1] = -1;
    m_ready = false;
    m_one_slot = false;
}

// ---- FpgaModule ----

FpgaModule& FpgaModule::Shared() {
    static FpgaModule module;
    return module;
}

FpgaModule::~FpgaModule() { Reset(); }

FpgaNode* FpgaModule::AddNode(const std::string& path, std::unique_ptr<FpgaNode> node) {
    auto at = m_nodes.find(path);
    if (at != m_nodes.end()) {
        m_open.erase(at->second->ProgramFd());
        at->second->Detach();
    }
    FpgaNode* added = node.get();
    m_nodes[path] = std::move(node);
    return added;
}

FpgaNode* FpgaModule::FindNode(const std::string& path) const {
    auto at = m_nodes.find(path);
    return at == m_nodes.end() ? nullptr : at->second.get();
}

void FpgaModule::Reset() {
    for (auto& [path, node] : m_nodes) node->Detach();
    m_nodes.clear();
    m_open.clear();
    for (int& error : m_fail_error) error = 0;
    for (uint32_t& count : m_calls) count = 0;
    m_fail_request = 0;
}

void FpgaModule::FailNext(Call call, int error, unsigned long request) {
    if (call < 0 || call >= kCalls) return;
    m_fail_error[call] = error;
    if (call == kIoctl) m_fail_request = request;
}

bool FpgaModule::Due(Call call, unsigned long request) {
    ++m_calls[call];
    if (m_fail_error[call] == 0) return false;
    if (call == kIoctl && m_fail_request != 0 && m_fail_request != request) return false;
    errno = m_fail_error[call];
    m_fail_error[call] = 0;
    return true;
}

FpgaNode* FpgaModule::NodeOfFd(int fd) const {
    auto at = m_open.find(fd);
    return at == m_open.end() ? nullptr : at->second;
}

int FpgaModule::Open(const char* path, int flags) {
    if (Due(kOpen)) return -1;
    FpgaNode* node = path != nullptr ? FindNode(path) : nullptr;
    if (node == nullptr) {
        errno = ENOENT;
        return -1;
    }
    // One opener at a time, as the module has it; a blocking second opener
    // would sleep there until the first closes, which the loop's thread
    // cannot, so it is refused.
    if (node->IsOpen()) {
        errno = flags & O_NONBLOCK ? EAGAIN : EBUSY;
        return -1;
    }
    int error = 0;
    if (!node->Attach(flags, &error)) {
        errno = error;
        return -1;
    }
    m_open[node->ProgramFd()] = node;
    return node->ProgramFd();
}

int FpgaModule::Close(int fd) {
    if (Due(kClose)) return -1;
    FpgaNode* node = NodeOfFd(fd);
    if (node == nullptr) {
        errno = EBADF;
        return -1;
    }
    m_open.erase(fd);
    node->Detach();
    return 0;
}

ssize_t FpgaModule::Read(int fd, void* buffer, size_t length) {
    if (Due(kRead)) return -1;
    FpgaNode* node = NodeOfFd(fd);
    if (node == nullptr) {
        errno = EBADF;
        return -1;
    }
    return node->Read(buffer, length);
}

ssize_t FpgaModule::Write(int fd, const void* buffer, size_t length) {
    if (Due(kWrite)) return -1;
    FpgaNode* node = NodeOfFd(fd);
    if (node == nullptr) {
        errno = EBADF;
        return -1;
    }
    return node->Write(buffer, length);
}

ssize_t FpgaModule::Writev(int fd, const struct iovec* vector, int count) {
    if (Due(kWritev)) return -1;
    FpgaNode* node = NodeOfFd(fd);
    if (node == nullptr) {
        errno = EBADF;
        return -1;
    }
    return node->Writev(vector, count);
}

int FpgaModule::Ioctl(int fd, unsigned long request, unsigned long argument) {
    if (Due(kIoctl, request)) return -1;
    FpgaNode* node = NodeOfFd(fd);
    if (node == nullptr) {
        errno = EBADF;
        return -1;
    }
    return node->Ioctl(request, argument);
}

void* FpgaModule::Mmap(size_t length, int prot, int flags, int fd, off_t offset) {
    if (Due(kMmap)) return MAP_FAILED;
    FpgaNode* node = NodeOfFd(fd);
    if (node == nullptr) {
        errno = EBADF;
        return MAP_FAILED;
    }
    return node->Mmap(length, prot, flags, offset);
}

void FpgaModule::Served(int fd) {
    if (FpgaNode* node = NodeOfFd(fd)) node->OnServed();
}

int FpgaModule::Munmap(void* address, size_t length) {
    if (Due(kMunmap)) return -1;
    return ::munmap(address, length);
}

}  // namespace Morvane::Sim
