// The simulated fpga module: what the fpga nodes answer under a simulated
// root, where no module is loaded.
//
// The module holds a table of nodes by the path the program opens
// ("/dev/fpga-rx1"). Opening a node gives the program a real descriptor, one
// end of a pipe the module keeps the other end of, so the event loop's select
// sees the node readable (a node that hands data to the program) or writable
// (a node that takes data from it) exactly when the node says so. Every other
// call (read, write, writev, ioctl, mmap, munmap) is answered by the node
// object, as the module would answer it: -1 with errno set on failure. A
// test can make the next call of a kind fail once with a chosen errno.
//
// Node kinds live in files of their own (the receive nodes in
// sim_fpga_rx.h); each is a subclass of FpgaNode that a test or the board's
// set-up adds to the table. Everything runs on the event-loop thread.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Morvane::Sim {

class FpgaModule;

class FpgaNode {
  public:
    // Which way data flows: the program holds the pipe's read end (its select
    // sees it readable) or its write end (seen writable).
    enum Flow { kToProgram, kFromProgram };

    explicit FpgaNode(Flow flow);
    FpgaNode(const FpgaNode&) = delete;
    FpgaNode& operator=(const FpgaNode&) = delete;
    virtual ~FpgaNode();

    // Called when the program opens or closes the node; false (with *error)
    // refuses the open.
    virtual bool OnOpen(int flags, int* error);
    virtual void OnClose();
    // As the module answers them; the defaults refuse with EINVAL.
    virtual ssize_t Read(void* buffer, size_t length);
    virtual ssize_t Write(const void* buffer, size_t length);
    virtual ssize_t Writev(const struct iovec* vector, int count);
    // argument: the request's pointer or value, as the program passed it.
    virtual int Ioctl(unsigned long request, unsigned long argument);
    virtual void* Mmap(size_t length, int prot, int flags, off_t offset);
    // Recomputes the readiness from the node's state.
    virtual void Refresh();
    // The program has served a readiness select reported. On the board select
    // asks the module's poll afresh each time, and a poll may spend what it
    // reports; a pipe cannot ask, so the program tells the node here. The
    // default recomputes the readiness.
    virtual void OnServed();

    bool IsOpen() const { return m_fds[0] >= 0; }
    int OpenFlags() const { return m_open_flags; }
    // The program's descriptor, -1 while closed.
    int ProgramFd() const;
    // Readable (kToProgram) or writable (kFromProgram) for the program's
    // select; nothing while closed.
    void SetReady(bool ready);
    bool Ready() const { return m_ready; }

  private:
    friend class FpgaModule;
    bool Attach(int flags, int* error);
    void Detach();

    Flow m_flow;
    int m_fds[2] = {-1, -1};  // the pipe: [0] read end, [1] write end
    int m_open_flags = 0;
    bool m_ready = false;
    bool m_one_slot = false;  // a node taking data: its pipe holds one page, full at one byte
};

class FpgaModule {
  public:
    enum Call { kOpen, kClose, kRead, kWrite, kWritev, kIoctl, kMmap, kMunmap, kCalls };

    // The module the process's simulated nodes share.
    static FpgaModule& Shared();

    FpgaModule() = default;
    FpgaModule(const FpgaModule&) = delete;
    FpgaModule& operator=(const FpgaModule&) = delete;
    ~FpgaModule();

    // Puts a node at a path (replacing one there, which is closed first) and
    // returns it; the module owns it.
    FpgaNode* AddNode(const std::string& path, std::unique_ptr<FpgaNode> node);
    FpgaNode* FindNode(const std::string& path) const;
    template <class Node>
    Node* Find(const std::string& path) const {
        return dynamic_cast<Node*>(FindNode(path));
    }
    // Closes and removes every node and clears every planned failure.
    void Reset();

    // The next call of the kind fails with errno error (for kIoctl, only a
    // call of that request when request is not 0).
    void FailNext(Call call, int error, unsigned long request = 0);
    // Calls of each kind answered, failures included.
    uint32_t Calls(Call call) const { return m_calls[call]; }

    // The calls of the node seam, as libc answers them. Open refuses a path
    // without a node (ENOENT) and a node that is open already (EAGAIN when
    // non-blocking, else EBUSY).
    int Open(const char* path, int flags);
    int Close(int fd);
    ssize_t Read(int fd, void* buffer, size_t length);
    ssize_t Write(int fd, const void* buffer, size_t length);
    ssize_t Writev(int fd, const struct iovec* vector, int count);
    int Ioctl(int fd, unsigned long request, unsigned long argument);
    void* Mmap(size_t length, int prot, int flags, int fd, off_t offset);
    int Munmap(void* address, size_t length);
    // The program's loop has served what select reported of the node behind
    // fd: the node's OnServed. Nothing for a descriptor of no node.
    void Served(int fd);

    // The open node behind a program descriptor, or null.
    FpgaNode* NodeOfFd(int fd) const;

  private:
    bool Due(Call call, unsigned long request = 0);

    std::map<std::string, std::unique_ptr<FpgaNode>> m_nodes;
    std::map<int, FpgaNode*> m_open;
    int m_fail_error[kCalls] = {};
    unsigned long m_fail_request = 0;
    uint32_t m_calls[kCalls] = {};
};

}  // namespace Morvane::Sim
