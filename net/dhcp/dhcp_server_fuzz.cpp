// Frames from the LAN and from servers into a DHCP server in server or relay
// mode: the length, cookie and type checks, the option walks of every message
// type, the DISCOVER queue's copies served at the scan's second look, and
// both relay directions.
//
// Byte 0: bit 0 relay mode; bit 1 hosts answer ARP for every other address.
// Then records, each: a control byte, a 2-byte big-endian length and as many
// message bytes (short at the input's end). Control bits: 0-1 the frame kind
// (0 from a client port 68, 1 from the relay target 10.1.1.1:67, 2 from
// another host's port 67, 3 the bytes are the whole frame, headers included),
// bit 2 an IPv4 header with options, bit 3 the one-shot's time passes after
// the frame, bits 4-7 the client's MAC (its last byte) written into chaddr.
//
// Checks that every buffer is returned to the pool or handed up, and that
// every frame handed up holds a whole message, a reply one of this VLAN.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/dhcp/dhcp_frame_support.h"
#include "net/dhcp/dhcp_server.h"
#include "net/dhcp/dhcp_test_support.h"

namespace {

using namespace Morvane;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const char kServer[] =
    "[DHCP]\ndhcp_mode = 1\ndhcp_lease_range = 192.168.1.10-192.168.1.17\n"
    "dhcp_dns_server_ip = 1.1.1.1\ndhcp_dns_server2_ip = 1.1.1.2\ndhcp_gateway_ip = 1.1.1.3\n"
    "dhcp_opt_code_1 = 42\ndhcp_opt_type_1 = ipv4_address\ndhcp_opt_data_1 = 10.0.0.1\n"
    "dhcp_tftp_server_name = tftp\n";
const char kRelay[] = "[DHCP]\ndhcp_mode = 2\ndhcp_relayto = 10.1.1.1,10.1.1.2\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static ManualClock clock;
    SetClock(&clock);
    Testing::TestTimerManager timers;
    DhcpTesting::StubArp arp;
    Config::VLANInterface vlans;
    vlans.SetAddress(1, IpAddr(0xC0A80101u));
    vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
    if (data[0] & 2) {
        for (uint32_t last = 10; last <= 17; last += 2)
            arp.Answer(IpAddr(0xC0A80100u | last), DhcpTesting::MacOf(static_cast<uint8_t>(last)));
    }
    Testing::RecordingProtocol upper("upper");
    Testing::RecordingProtocol lower("lower");
    const uint32_t outstanding = Testing::Outstanding();
    {
        DHCPServer server(1, &arp, &vlans);
        server.SetManager(&timers);
        server.SetUpper(&upper);
        server.SetLower(&lower);
        Options options;
        Check(options.Parse((data[0] & 1) ? kRelay : kServer, false));
        Check(server.Initialize(options.FindGroup("DHCP")));

        size_t at = 1;
        while (at + 3 <= size) {
            const uint8_t control = data[at];
            const size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
            at += 3;
            const size_t take = length < size - at ? length : size - at;
            std::vector<uint8_t> bytes(data + at, data + at + take);
            at += take;

            std::vector<uint8_t> frame;
            if ((control & 3) == 3) {
                frame = bytes;
            } else {
                if (bytes.size() >= kDhcpChaddr + 6) bytes[kDhcpChaddr + 5] = control >> 4;
                DhcpTesting::FrameSpec spec;
                spec.m_ihl_words = (control & 4) ? 7 : 5;
                if ((control & 3) != 0) {
                    spec.m_source = IpAddr((control & 3) == 1 ? 0x0A010101u : 0x0A010109u);
                    spec.m_destination = IpAddr(0xC0A80101u);
                    spec.m_source_port = kDhcpServerPort;
                }
                frame = DhcpTesting::UdpFrame(bytes, spec);
            }
            if (frame.size() > MssgBuf::kDataSize - 64) continue;
            MssgBuf* buffer = Testing::BufferOf(frame);
            if (buffer == nullptr) continue;
            if (!server.PushDown(buffer)) MssgBuf::Release(buffer, "fuzz");
            if (control & 8) {
                clock.AdvanceMs(DHCPServer::kScanMs);
                timers.RunExpired();
            }
        }
        for (const MssgBuf* sent : upper.m_taken) {
            Check(sent->m_length >= kDhcpReplyHeaders + kDhcpOptions);
            if ((data[0] & 1) == 0) Check((sent->Data()[0] << 8 | sent->Data()[1]) == 1);
        }
        upper.Clear();
        lower.Clear();
    }
    Check(Testing::Outstanding() == outstanding);
    SetClock(nullptr);
    return 0;
}
