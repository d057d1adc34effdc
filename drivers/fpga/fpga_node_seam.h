// The one way the fpga drivers reach the module's nodes: libc on the board,
// or under a simulated root the simulated module of platform/sim. Each call
// answers as libc does (-1, or MAP_FAILED, with errno set).
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace Morvane::Sim {
class FpgaModule;
}

namespace Morvane {

class FpgaNodeSeam {
  public:
    virtual ~FpgaNodeSeam() = default;
    // path is the board's path ("/dev/fpga-rx1").
    virtual int Open(const char* path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual ssize_t Read(int fd, void* buffer, size_t length) = 0;
    virtual ssize_t Write(int fd, const void* buffer, size_t length) = 0;
    virtual ssize_t Writev(int fd, const struct iovec* vector, int count) = 0;
    // A request whose argument points at its record.
    virtual int Ioctl(int fd, unsigned long request, void* record) = 0;
    // A request that takes its argument by value (or none).
    virtual int IoctlValue(int fd, unsigned long request, unsigned long value) = 0;
    virtual void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) = 0;
    virtual int Munmap(void* address, size_t length) = 0;
    // The loop's callback has served what select reported of the node (taken
    // a mapped ring's frames, which no call tells the node, or looked at a
    // transmit window). On the board the module's poll inside the next select
    // finds what is left, so only a stand-in whose descriptor select cannot
    // ask has anything to do here.
    virtual void Served(int /*fd*/) {}
};

// The system calls; the path goes through SysPath.
class LibcFpgaNodes : public FpgaNodeSeam {
  public:
    int Open(const char* path, int flags) override;
    int Close(int fd) override;
    ssize_t Read(int fd, void* buffer, size_t length) override;
    ssize_t Write(int fd, const void* buffer, size_t length) override;
    ssize_t Writev(int fd, const struct iovec* vector, int count) override;
    int Ioctl(int fd, unsigned long request, void* record) override;
    int IoctlValue(int fd, unsigned long request, unsigned long value) override;
    void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;
};

// The simulated module's nodes.
class SimFpgaNodes : public FpgaNodeSeam {
  public:
    explicit SimFpgaNodes(Sim::FpgaModule* module);
    int Open(const char* path, int flags) override;
    int Close(int fd) override;
    ssize_t Read(int fd, void* buffer, size_t length) override;
    ssize_t Write(int fd, const void* buffer, size_t length) override;
    ssize_t Writev(int fd, const struct iovec* vector, int count) override;
    int Ioctl(int fd, unsigned long request, void* record) override;
    int IoctlValue(int fd, unsigned long request, unsigned long value) override;
    void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;
    void Served(int fd) override;

  private:
    Sim::FpgaModule* m_module;
};

// The seam every fpga driver takes at construction: chosen at the first call,
// the shared simulated module when the root is simulated, else libc.
FpgaNodeSeam* DefaultFpgaNodes();
// Replaces the choice (null: chosen afresh at the next call); for tests.
void SetDefaultFpgaNodes(FpgaNodeSeam* seam);

}  // namespace Morvane
