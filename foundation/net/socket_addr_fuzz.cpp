// Arbitrary bytes as an address text: whatever parses prints a text that
// parses back to the same address and the same text; whatever does not parse
// still prints without reading outside the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/string.h"
#include "foundation/net/socket_addr.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\0');
    Morvane::string text(bytes.data());

    Morvane::SocketAddr address;
    bool ok = address.Parse(text);
    Morvane::string printed = address.ToString();
    address.AddressText();
    address.ToStringWithPort(1);
    Morvane::SocketAddr::AddressOnlyText(address);
    address.IsMulticast();
    address.IsLoopback();
    Morvane::string host;
    Check(Morvane::SocketAddr::HostText(text, host) == ok);
    if (ok) Check(Morvane::SocketAddr::IsValidText(text));

    // A partly parsed address (an earlier family kept) prints as well.
    Morvane::SocketAddr reused(Morvane::string("INET6;::1;7"));
    reused.Parse(text);
    reused.ToString();

    if (!ok) return 0;
    Check(!printed.IsEmpty());
    Morvane::SocketAddr again;
    Check(again.Parse(printed));
    Check(again == address);
    Check(std::strcmp(again.ToString().c_str(), printed.c_str()) == 0);
    Morvane::SocketAddr copy(address);
    Check(copy == address);
    Check(std::strcmp(Morvane::SocketAddr::FormatSockaddr(address.GetSockaddr()).c_str(),
                      printed.c_str()) == 0);
    return 0;
}
