// Arbitrary bytes as an IPv6 packet through the chain walks and checksums, and
// as an options header through the option walks and adds. Each copy is exactly
// as long as the input, so a read past the bytes present is caught; checks
// that every pointer stays inside them, that calculations leave the packet as
// it was and that what a setter stores verifies.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/ipv6/ipv6_ext_headers.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Inside(const uint8_t* p, const std::vector<uint8_t>& bytes) {
    return p == nullptr || (p >= bytes.data() && p < bytes.data() + bytes.size());
}

struct Protocol {
    uint16_t (*calc)(const uint8_t*, uint32_t);
    bool (*set)(uint8_t*, uint32_t);
    bool (*verify)(const uint8_t*, uint32_t);
};

const Protocol kProtocols[] = {
    {Ipv6TcpCalcChecksum, Ipv6TcpSetChecksum, Ipv6TcpVerifyChecksum},
    {Ipv6UdpCalcChecksum, Ipv6UdpSetChecksum, Ipv6UdpVerifyChecksum},
    {Ipv6IcmpCalcChecksum, Ipv6IcmpSetChecksum, Ipv6IcmpVerifyChecksum},
};

void FuzzPacket(const uint8_t* data, uint32_t size) {
    std::vector<uint8_t> packet(data, data + size);
    const uint8_t* ip = packet.data();

    uint8_t type = 0;
    uint16_t length = 0;
    const uint8_t* upper = Ipv6FindUpperLayer(ip, size, &type, &length);
    Check(Inside(upper, packet));
    Check(upper == nullptr ? length == 0 : upper + length <= ip + size && length > 0);

    // Step by step to the same place.
    const uint8_t* header = nullptr;
    uint8_t step_type = 0;
    for (int steps = 0;; ++steps) {
        Check(steps <= 65536 / 8);
        const uint8_t* next = Ipv6NextHeader(ip, size, &step_type, header);
        Check(Inside(next, packet));
        if (next == nullptr) break;
        header = next;
    }
    if (upper != nullptr) Check(header == upper && step_type == type);

    for (const uint8_t* ext = Ipv6NextExtHeader(ip, size, nullptr); ext != nullptr;
         ext = Ipv6NextExtHeader(ip, size, ext)) {
        Check(Inside(ext, packet));
    }
    for (uint8_t wanted : {uint8_t{0}, uint8_t{43}, uint8_t{44}, uint8_t{51}, uint8_t{60}})
        Check(Inside(Ipv6FindExtHeader(ip, size, wanted), packet));
    Ipv6IsFragment(ip, size);

    uint32_t fragmentable = 0;
    uint32_t unfragmentable = 0;
    const uint8_t* part = Ipv6FragmentablePart(ip, size, &fragmentable);
    Check(Inside(part, packet));
    Check(part == nullptr || part + fragmentable <= ip + size);
    if (Ipv6UnfragmentablePart(ip, size, &unfragmentable) != nullptr)
        Check(unfragmentable + fragmentable <= size);

    std::vector<uint8_t> before = packet;
    for (const Protocol& p : kProtocols) {
        uint16_t value = p.calc(ip, size);
        p.verify(ip, size);
        Check(packet == before);
        bool stored = p.set(packet.data(), size);
        Check(stored == (value != 0));
        if (stored) Check(p.verify(ip, size));
        packet = before;
    }
}

void FuzzOptions(const uint8_t* data, uint32_t size) {
    std::vector<uint8_t> header(data, data + size);
    const uint8_t* h = header.data();
    int count = 0;
    for (const uint8_t* option = Ipv6NextOption(h, size, nullptr); option != nullptr;
         option = Ipv6NextOption(h, size, option)) {
        Check(Inside(option, header));
        Check(++count <= 2048);
    }
    if (size >= 3) Check(Inside(Ipv6FindOption(h, size, data[2]), header));
    bool padding = Ipv6OptionsAllPadding(h, size);

    if (size < 4) return;
    uint8_t option_length = data[size - 1];
    uint8_t x = data[size - 2] & 0x0F;
    uint8_t y = data[size - 3] & 0x0F;
    std::vector<uint8_t> room(header);
    room.resize(size + 64, 0xEE);
    uint32_t available = static_cast<uint32_t>(room.size());
    // A header longer than the input walks in the larger room, so the add is
    // judged against the room's answer; a header that fits answers the same
    // in both.
    const bool room_padding = Ipv6OptionsAllPadding(room.data(), available);
    if ((uint32_t{h[1]} + 1) * 8 <= size) Check(room_padding == padding);
    uint8_t* added = Ipv6AddOption(room.data(), available, option_length, x, y);
    if (added != nullptr) {
        uint32_t end = (uint32_t{room[1]} + 1) * 8;
        Check(end <= available && end <= kIpv6MaxOptionsHeader);
        Check(added + option_length <= room.data() + end);
        Check(x == 0 || static_cast<uint32_t>(added - room.data()) % x == y % x);
        Check(Ipv6OptionsAllPadding(room.data(), available) == room_padding);
        Check(Ipv6OptionSetData(added, available - static_cast<uint32_t>(added - room.data()), data,
                                option_length) == 0);
    }
    const uint8_t* source = Ipv6NextOption(h, size, nullptr);
    if (source != nullptr && source[0] != 0) {
        uint32_t left = size - static_cast<uint32_t>(source - h);
        uint8_t* copy = Ipv6AddOptionCopy(room.data(), available, source, left, x, y);
        if (copy != nullptr) Check(memcmp(copy, source, uint32_t{source[1]} + 2) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 40 + 65535 + 64) return 0;
    uint32_t length = static_cast<uint32_t>(size);
    FuzzPacket(data, length);
    FuzzOptions(data, length);
    std::vector<uint8_t> message(8 + length % 1300);
    uint32_t copied = Icmpv6CopyInvokingPacket(message.data(),
                                               static_cast<uint32_t>(message.size()), data, length);
    Check(copied <= 1232 && copied <= length && 8 + copied <= message.size());
    return 0;
}
