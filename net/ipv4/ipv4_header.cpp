#include "net/ipv4/ipv4_header.h"

#include <cstring>

namespace {

uint16_t s_identification = 0;

}  // namespace

uint16_t IpNextIdentification() { return ++s_identification; }

void Ipv4CopyBaseHeader(uint8_t* destination, const uint8_t* source) {
    if (!destination || !source) return;
    memmove(destination, source, 20);
    destination[0] = static_cast<uint8_t>((destination[0] & 0xF0) | 5);
}
