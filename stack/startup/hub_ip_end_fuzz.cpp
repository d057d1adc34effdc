// Payloads from a remote's link session into the hub's IP end and its echo
// responder. The input's first byte picks the VLAN layer's mode (low two
// bits) and whether the remote chops (bit 2 clear) or sends packets whole;
// then each item is two length bytes (the low 11 bits) and that many
// bytes, one delivered payload; a zero length lets the remote fall silent
// for the assembler's whole timeout.
//
// Checks: every reply the responder sends is an echo reply whose header and
// ICMP checksums hold, within its data area; after each input every buffer
// is back in the pool.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "stack/startup/hub_echo_responder.h"
#include "stack/startup/hub_ip_end.h"

namespace {

using namespace Morvane;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t outstanding = Testing::Outstanding();
    {
        Testing::FuzzReader in{data, size};
        HubIpEnd end([](MssgBuf* frame) {
            Check(frame->m_headroom + frame->m_length <= MssgBuf::kDataSize);
            MssgBuf::Release(frame, "fuzz link");
            return true;
        });
        HubEchoResponder echo(IpAddr(0x0A4E0001), [&end](MssgBuf* packet, uint16_t vlan) {
            const uint8_t* ip = packet->Data();
            const uint32_t header = (ip[0] & 0x0Fu) * 4;
            Check(header >= 20 && packet->m_length >= header + 8 && ip[header] == 0);
            Check(Ipv4VerifyHeaderChecksum(ip) && Ipv4PayloadChecksumOk(ip));
            return end.Send(packet, vlan);
        });
        end.SetSink(&echo);
        Options options;
        const uint8_t first = in.Byte();
        end.SetChopped((first & 4) == 0);
        const std::string group = "[VLAN]\nmode = " + std::to_string(first & 3) + "\n";
        options.Parse(group.c_str(), false);
        end.Reload(options.FindGroup("VLAN"));
        while (!in.Empty()) {
            const uint32_t length = in.Word() & 0x7FF;
            if (length == 0) {
                end.Tick(120000);
                continue;
            }
            const Testing::Bytes bytes = in.Take(length);
            MssgBuf* frame = MssgBuf::Allocate("fuzz", 128);
            if (frame == nullptr) break;
            if (!frame->Append(static_cast<uint32_t>(bytes.size()), bytes.data())) {
                MssgBuf::Release(frame, "fuzz");
                continue;
            }
            end.Receive(frame);
        }
        end.GetAssembler().ResetIncomplete();
    }
    Check(Testing::Outstanding() == outstanding);
    return 0;
}
