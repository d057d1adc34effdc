// Arbitrary bytes as text through the address, port and MAC parsers and the
// hexadecimal helpers, and as a packet through every checksum function. A
// packet lies at the start of a buffer large enough for the longest header and
// total length any bytes can claim, so a length read from the header can never
// reach past it; checks that calculations leave the packet as it was and that
// what a setter stores verifies.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "foundation/core/string.h"
#include "foundation/core/text_helpers.h"
#include "foundation/net/checksum.h"
#include "foundation/testing/test_support.h"
#include "net/ipv4/mac_text.h"

namespace {

// 60 header bytes and a total length of up to 65535 behind the header start.
constexpr size_t kPacketRoom = 60 + 65535;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void FuzzText(const char* text, size_t length) {
    uint32_t address = 0x01020304u;
    const char* cursor = text;
    bool ok = ParseIpv4Cursor(&cursor, &address);
    Check(cursor >= text && cursor <= text + length);
    Check(ok || (cursor == text && address == 0x01020304u));
    if (ok) {
        // What was read prints back as digits the parser reads to the same value.
        uint32_t again = 0;
        Check(ParseIpv4(FormatIpv4(address).c_str(), &again) && again == address);
    }
    IpAddr target;
    Check(ParseIpv4(text, target) == ok);

    uint32_t port_address = 0;
    uint16_t port = 0;
    if (ParseIpPort(Morvane::string(text), &port_address, &port)) {
        uint32_t a = 0;
        uint16_t p = 0;
        Check(ParseIpPort(IpPortToString(IpAddr(port_address), port), &a, &p));
        Check(a == port_address && p == port);
    }

    uint8_t mac[6] = {};
    if (ParseMacAddress(mac, text)) {
        char buffer[18];
        FormatMacAddress(buffer, sizeof(buffer), mac, 0);
        uint8_t again[6] = {};
        Check(ParseMacAddress(again, buffer) && memcmp(again, mac, 6) == 0);
    }

    std::vector<uint8_t> bytes((length + 1) / 2 + 1, 0xA5);
    HexToBytes(bytes.data(), text);
    Check(bytes.back() == 0xA5);
    cursor = text;
    for (size_t i = 0; i < length + 2; ++i) HexByteValue(&cursor);
    Check(cursor == text + length);

    Morvane::string trimmed = TrimWhitespace(Morvane::string(text));
    Check(trimmed.Length() <= length);
    Morvane::string expanded(text);
    ExpandNewlines(expanded);
    Check(expanded.Length() >= length);
    PrefixMatchNoCase(text, text + length / 2);
}

using Calc = uint16_t (*)(uint8_t*);
using Verify = bool (*)(uint8_t*);

struct Protocol {
    Calc calc;
    Calc set;
    Verify verify;
    size_t field;
};

bool VerifyIcmp(uint8_t* ip) { return Ipv4PayloadChecksumOk(ip); }
bool VerifyVrrpV2(uint8_t* ip) { return VrrpV2VerifyChecksum(ip); }

const Protocol kProtocols[] = {
    {TcpCalcChecksum, TcpSetChecksum, TcpVerifyChecksum, 16},
    {UdpCalcChecksum, UdpSetChecksum, UdpVerifyChecksum, 6},
    {IcmpCalcChecksum, IcmpSetChecksum, VerifyIcmp, 2},
    {VrrpV2CalcChecksum, VrrpV2SetChecksum, VerifyVrrpV2, 6},
    {VrrpV3CalcChecksum, VrrpV3SetChecksum, VrrpV3VerifyChecksum, 6},
};

void FuzzPacket(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> packet(kPacketRoom);
    static std::vector<uint8_t> before(kPacketRoom);
    size_t used = size < kPacketRoom ? size : kPacketRoom;
    memset(packet.data(), 0, packet.size());
    memcpy(packet.data(), data, used);
    uint8_t* ip = packet.data();

    OnesComplementSum(ip, static_cast<uint16_t>(used > 65535 ? 65535 : used));
    uint32_t header = (ip[0] & 0x0Fu) * 4;
    uint32_t total = static_cast<uint32_t>(ip[2]) << 8 | ip[3];

    before = packet;
    Ipv4CalcHeaderChecksum(ip);
    Ipv4VerifyHeaderChecksum(ip);
    UdpCheckLength(ip);
    Check(packet == before);
    Ipv4SetHeaderChecksum(ip);
    Check(header < 20 || Ipv4VerifyHeaderChecksum(ip));

    for (const Protocol& p : kProtocols) {
        before = packet;
        p.calc(ip);
        p.verify(ip);
        Check(packet == before);
        uint16_t stored = p.set(ip);
        bool inside = header >= 20 && total >= header && total - header >= p.field + 2;
        if (stored != 0) {
            Check(inside);
            Check((ip[header + p.field] << 8 | ip[header + p.field + 1]) == stored);
            Check(p.verify(ip));
        }
        // Nothing but the field may have changed, and a setter that gives 0
        // writes at most a zero field.
        if (inside) {
            uint8_t* field = ip + header + p.field;
            Check(
                stored != 0 || (field[0] == 0 && field[1] == 0) ||
                (field[0] == before[header + p.field] && field[1] == before[header + p.field + 1]));
            field[0] = before[header + p.field];
            field[1] = before[header + p.field + 1];
        }
        Check(packet == before);
    }

    if (used >= 4) {
        int length = static_cast<int>((used - 4) & ~size_t{3});
        if (Sum32Append(packet.data(), length, true) == Sum32Append(packet.data(), length, false))
            Check(Sum32Verify(packet.data(), length));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The VRRP length messages would cost more than the sums.
    static const bool quiet = (Morvane::Testing::SilenceTraces(), true);
    (void)quiet;
    if (size > kPacketRoom) return 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    FuzzText(text.data(), strlen(text.data()));
    FuzzPacket(data, size);
    return 0;
}
