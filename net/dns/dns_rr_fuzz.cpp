// Arbitrary messages into ExtractRR. The first byte chooses the mode: bit 0 a
// question (else a resource record), bit 1 the address and PTR text asked
// for, bit 2 the TTL asked for; the second byte is the record's offset in the
// message (modulo its length); the rest is the message, copied into a buffer
// of exactly its size so that a read past its end is caught.
//
// Checks that a record taken lies inside the message and that its texts keep
// to their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/testing/test_support.h"
#include "net/dns/dns_rr.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// A channel with a member, so every trace line is formatted.
struct Channel {
    Channel() { channel.AddMember(9, &sink); }
    Morvane::Testing::RecordingWritable sink;
    MemberSet channel;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    const size_t length = size - 2;
    const size_t offset = data[1] % length;
    uint8_t* message = static_cast<uint8_t*>(malloc(length));
    if (!message) return 0;
    memcpy(message, data + 2, length);

    static Channel* trace = new Channel;
    trace->sink.m_text.clear();
    const bool question = mode & 1;
    const bool wantsData = mode & 2;
    uint32_t ttl = 0;
    uint32_t address = 0;
    char ptr[Morvane::kDnsPtrTextSize + 1];
    ptr[Morvane::kDnsPtrTextSize] = 0x5A;  // a guard byte the text must never reach
    Morvane::string name;
    uint16_t rrClass = 0;
    uint16_t rrType = 0;
    const int remaining = static_cast<int>(length - offset);
    const int used =
        Morvane::ExtractRR(&trace->channel, message + offset, remaining, message, name, &rrClass,
                           &rrType, (mode & 4) ? &ttl : nullptr, wantsData ? &address : nullptr,
                           question, wantsData ? ptr : nullptr);
    if (used >= 0) {
        Check(used >= 5 && used <= remaining);
        Check(name.Length() >= 1 && name.Length() <= Morvane::kDnsTextMax);
        Check(name.c_str()[name.Length() - 1] == '.');
        Check(rrClass == Morvane::kDnsClassIn && rrType != Morvane::kDnsTypeAxfr);
        if (wantsData) Check(strlen(ptr) <= Morvane::kDnsTextMax);
    } else {
        Check(used == -1);
    }
    Check(ptr[Morvane::kDnsPtrTextSize] == 0x5A);
    free(message);
    return 0;
}
