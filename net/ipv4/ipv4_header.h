// Small builders of IPv4 headers shared by the stack's packet makers.
#pragma once

#include <cstdint>

// The next IPv4 identification: one process-wide 16-bit counter that starts at
// 0 and is incremented before each use (the first call gives 1; it wraps).
// The ICMP, IGMP, VRRP, RIP and GRE builders take their identification here.
uint16_t IpNextIdentification();

// Copies the first 20 bytes of a header and sets the header length to 5 words,
// keeping the version: a header with options becomes a plain one. The two may
// overlap.
void Ipv4CopyBaseHeader(uint8_t* destination, const uint8_t* source);
