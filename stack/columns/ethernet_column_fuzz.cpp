// Frames from a packet driver up the Ethernet column, built as the stack
// builds it, with the "eth0" device shim below and a sink above MUX-IP. The
// first byte picks MAC mode 0 (bit 0) and the mesh layer (bit 1); the rest is
// a run of frames, each a 2-byte big-endian length and as many bytes (cut
// short by the input's end).
//
// Checks that every buffer is released exactly once: after each input, with
// the driver's frames given back and the column gone, the pool holds what it
// held before.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/ip_addr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/lan/device_shim.h"
#include "stack/columns/ethernet_column.h"

namespace {

using Morvane::Testing::Outstanding;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Sink : public Protocol {
  public:
    Sink() : Protocol("sink") {}
    bool PushUp(MssgBuf* buffer) override {
        Check(buffer != nullptr && buffer->m_free == 0);
        MssgBuf::Release(buffer, "sink");
        return true;
    }
};

class Driver : public Morvane::Devices::Driver {
  public:
    void EnableTx() override {}
    void Drain() {
        uint32_t length = 0;
        while (uint8_t* data = PullTxFrame(nullptr, &length)) FreeRxBuffer(data);
    }
};

uint32_t Clock() { return 0; }

const uint8_t kPortMac[6] = {0x00, 0x0A, 0x35, 0x01, 0x02, 0x03};

const char* OptionsText(uint8_t pick) {
    static const char* const kTexts[4] = {
        "[ARP]\nquery = 1\nreply = 1\n[VLAN]\nmode = 1\n",
        "[ARP]\nquery = 1\nreply = 1\n[VLAN]\nmode = 0\nvid = 20\n",
        "[ARP]\nquery = 1\nreply = 1\n[VLAN]\nmode = 1\n[OPTIONS_FILE]\nis_mesh = 1\n",
        "[ARP]\nquery = 1\nreply = 1\n[VLAN]\nmode = 0\nvid = 20\n[OPTIONS_FILE]\nis_mesh = 1\n",
    };
    return kTexts[pick & 3];
}

void Run(const uint8_t* data, size_t size) {
    Morvane::Config::VLANInterface vlans;
    vlans.SetAddress(1, IpAddr(0xC0A84D01u));
    vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
    vlans.SetAddress(20, IpAddr(0x0A140001u));
    vlans.SetNetmask(20, IpAddr(0xFFFF0000u));
    Morvane::Testing::TestTimerManager timers;
    Options options;
    Check(options.Parse(OptionsText(data[0]), false));

    Morvane::Column::Ethernet column(&vlans, "eth0");
    column.SetManager(&timers);
    column.m_mac.SetClock(&Clock);
    Check(column.Reload(&options, kPortMac));
    Morvane::DeviceShim shim("eth0", 64, 512);
    Driver driver;
    Sink sink;
    column.Bottom()->SetLower(&shim);
    shim.SetUpper(column.Bottom());
    driver.SetInterface(&shim);
    shim.SetDriver(&driver);
    column.Top()->SetUpper(&sink);

    size_t at = 1;
    while (at + 2 <= size) {
        size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        uint8_t* frame = driver.AllocRxBuffer(static_cast<uint32_t>(length), 4, 0);
        if (frame == nullptr) break;
        if (length) std::memcpy(frame, data + at, length);
        static_cast<void>(driver.ReceiveFrame(frame, static_cast<uint32_t>(length)));
        at += length;
        driver.Drain();
    }
    // A few ticks of ARP ageing: requests go out, pending packets drop.
    for (uint32_t tick = 1; tick <= 6; ++tick) {
        column.m_arp.OnTimeout(tick * 1000);
        driver.Drain();
    }
    shim.SetDriver(nullptr);
    driver.SetInterface(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint32_t before = Outstanding();
    Run(data, size);
    Check(Outstanding() == before);
    return 0;
}
