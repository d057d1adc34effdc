// Arbitrary frames along the host path: read from the tun device (a datagram
// socketpair stands in for it) through a filter trampoline up into a VLAN
// stripper, or down from the stripper through a trampoline into the tun layer
// and out to the device. The first byte picks the direction (bit 0), the
// filter flag on the packet going down (bit 1) and a column that refuses
// (bit 2); the rest is the frame.
//
// Checks that the column sees the frame behind VLAN 1's prefix byte for byte,
// that the device gets exactly what VLAN 1 sent without its prefix, and that
// after each input the pool holds what it held before.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/event_loop.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/host/filter_trampoline.h"
#include "net/host/ktun_if.h"
#include "net/lan/vlan_stripper.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::Outstanding;

// The layer above the stripper: checks what comes up, then takes or refuses it.
class Column : public Protocol {
  public:
    Column() : Protocol("column") {}
    bool PushUp(MssgBuf* buffer) override {
        Check(buffer != nullptr && buffer->m_free == 0);
        const Bytes data = DataOf(buffer);
        Check(data.size() == m_expect.size() + 4);
        Check(data[0] == 0x00 && data[1] == 0x01 && data[2] == 0x08 && data[3] == 0x00);
        Check(std::memcmp(data.data() + 4, m_expect.data(), m_expect.size()) == 0);
        ++m_seen;
        if (m_refuse) return false;
        MssgBuf::Release(buffer, "column");
        return true;
    }
    Bytes m_expect;
    int m_seen = 0;
    bool m_refuse = false;
};

struct Path {
    Path() {
        Check(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_pair) == 0);
        m_tun.SetEventLoop(&m_loop);
        m_tun.m_fd = m_pair[0];
        Check(m_loop.AddHandler(&m_tun));
        m_tun.SetLower(&m_up);
        m_up.SetUpper(&m_stripper);
        m_stripper.SetUpper(&m_column);
        m_stripper.SetLower(&m_down);
        m_down.SetUpper(&m_tun);
    }
    EventLoop m_loop;
    Morvane::KTunIf m_tun;
    TulmarFilterTrampoline m_up, m_down;
    Morvane::VLAN::Stripper m_stripper{"stripper"};
    Column m_column;
    int m_pair[2];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool silenced = (Morvane::Testing::SilenceTraces(), true);
    (void)silenced;
    static Path* path = new Path();
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    ++data;
    --size;
    const uint32_t before = Outstanding();
    uint8_t got[2048];

    if ((flags & 1) == 0) {
        // From the host: what the read takes of the datagram is what goes up.
        const size_t limit = MssgBuf::kDataSize - 1 - 128;
        const size_t taken = size < limit ? size : limit;
        path->m_column.m_expect.assign(data, data + taken);
        path->m_column.m_refuse = (flags & 4) != 0;
        path->m_column.m_seen = 0;
        Check(send(path->m_pair[1], data, size, 0) == static_cast<ssize_t>(size));
        path->m_tun.read();
        Check(path->m_column.m_seen == (taken > 0 ? 1 : 0));
        // A read that left the rest of a long datagram behind: gone with it.
        while (recv(path->m_pair[0], got, sizeof got, MSG_DONTWAIT) >= 0) {
        }
    } else {
        MssgBuf* buffer = MssgBuf::Allocate("tun-fuzz", 64);
        Check(buffer != nullptr);
        const uint32_t room = MssgBuf::kDataSize - 64;
        const uint32_t length = size < room ? static_cast<uint32_t>(size) : room;
        if (length > 0) Check(buffer->Append(length, data));
        if (flags & 2) buffer->m_flags |= TulmarFilterTrampoline::kFilterFlag;
        const bool vlan_one = length >= 4 && ((data[0] << 8 | data[1]) & 0x0FFF) == 1;
        const bool reaches = vlan_one && (flags & 2) == 0;
        Check(path->m_stripper.PushDown(buffer));
        Check(path->m_tun.TxQueue().Count() == (reaches ? 1u : 0u));
        path->m_tun.write();
        Check(path->m_tun.TxQueue().IsEmpty());
        const ssize_t n = recv(path->m_pair[1], got, sizeof got, MSG_DONTWAIT);
        if (reaches) {
            Check(n == static_cast<ssize_t>(length - 4));
            Check(std::memcmp(got, data + 4, length - 4) == 0);
        } else {
            Check(n < 0);
        }
    }
    Check(Outstanding() == before);
    return 0;
}
