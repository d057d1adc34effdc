#include "drivers/fpga/fpga_node_seam.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/core/sys_path.h"
#include "platform/sim/sim_fpga.h"

namespace Morvane {

int LibcFpgaNodes::Open(const char* path, int flags) {
    return ::open(SysPath(path).c_str(), flags | O_CLOEXEC);
}

int LibcFpgaNodes::Close(int fd) { return ::close(fd); }

ssize_t LibcFpgaNodes::Read(int fd, void* buffer, size_t length) {
    return ::read(fd, buffer, length);
}

ssize_t LibcFpgaNodes::Write(int fd, const void* buffer, size_t length) {
    return ::write(fd, buffer, length);
}

ssize_t LibcFpgaNodes::Writev(int fd, const struct iovec* vector, int count) {
    return ::writev(fd, vector, count);
}

int LibcFpgaNodes::Ioctl(int fd, unsigned long request, void* record) {
    return ::ioctl(fd, request, record);
}

int LibcFpgaNodes::IoctlValue(int fd, unsigned long request, unsigned long value) {
    return ::ioctl(fd, request, value);
}

void* LibcFpgaNodes::Mmap(size_t length, int prot, int flags, int fd, off_t offset) {
    return ::mmap(nullptr, length, prot, flags, fd, offset);
}

int LibcFpgaNodes::Munmap(void* address, size_t length) { return ::munmap(address, length); }

SimFpgaNodes::SimFpgaNodes(Sim::FpgaModule* module) : m_module(module) {}

int SimFpgaNodes::Open(const char* path, int flags) { return m_module->Open(path, flags); }

int SimFpgaNodes::Close(int fd) { return m_module->Close(fd); }

ssize_t SimFpgaNodes::Read(int fd, void* buffer, size_t length) {
    return m_module->Read(fd, buffer, length);
}

ssize_t SimFpgaNodes::Write(int fd, const void* buffer, size_t length) {
    return m_module->Write(fd, buffer, length);
}

ssize_t SimFpgaNodes::Writev(int fd, const struct iovec* vector, int count) {
    return m_module->Writev(fd, vector, count);
}

int SimFpgaNodes::Ioctl(int fd, unsigned long request, void* record) {
    return m_module->Ioctl(fd, request, reinterpret_cast<unsigned long>(record));
}

int SimFpgaNodes::IoctlValue(int fd, unsigned long request, unsigned long value) {
    return m_module->Ioctl(fd, request, value);
}

void* SimFpgaNodes::Mmap(size_t length, int prot, int flags, int fd, off_t offset) {
    return m_module->Mmap(length, prot, flags, fd, offset);
}

int SimFpgaNodes::Munmap(void* address, size_t length) { return m_module->Munmap(address, length); }

void SimFpgaNodes::Served(int fd) { m_module->Served(fd); }

namespace {

FpgaNodeSeam* g_chosen = nullptr;

}  // namespace

FpgaNodeSeam* DefaultFpgaNodes() {
    if (g_chosen == nullptr) {
        static LibcFpgaNodes libc;
        static SimFpgaNodes simulated(&Sim::FpgaModule::Shared());
        const char* root = std::getenv(kSysRootVariable);
        g_chosen =
            root != nullptr && root[0] != '\0' ? static_cast<FpgaNodeSeam*>(&simulated) : &libc;
    }
    return g_chosen;
}

void SetDefaultFpgaNodes(FpgaNodeSeam* seam) { g_chosen = seam; }

}  // namespace Morvane
