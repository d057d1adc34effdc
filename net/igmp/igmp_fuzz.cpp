// Arbitrary bytes through the three IGMP decoders. Each decoder reads a copy
// of exactly the input, so a read past it is caught by the sanitizer; what a
// decoder takes is encoded again into room of the input's size and must
// decode to the same object. The input's checksum is verified as it came, and
// once more after it is set.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/igmp/igmp_header.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool SameSources(const Dlist<IgmpSourceAddress>& a, const Dlist<IgmpSourceAddress>& b) {
    if (a.Count() != b.Count()) return false;
    for (auto *x = a.First(), *y = b.First(); x; x = a.Next(x), y = b.Next(y)) {
        if (!(x->m_value.m_address == y->m_value.m_address)) return false;
    }
    return true;
}

bool Same(const IgmpHeader& a, const IgmpHeader& b) {
    return a.m_type == b.m_type && a.m_maxRespTime == b.m_maxRespTime &&
           a.m_checksum == b.m_checksum && a.m_group == b.m_group;
}

bool Same(const IgmpQueryHeader& a, const IgmpQueryHeader& b) {
    return a.m_type == b.m_type && a.m_maxRespCode == b.m_maxRespCode &&
           a.m_checksum == b.m_checksum && a.m_group == b.m_group && a.m_sQrv == b.m_sQrv &&
           a.m_qqic == b.m_qqic && a.m_numSources == b.m_numSources &&
           SameSources(a.m_sources, b.m_sources);
}

bool Same(const IgmpReportHeader& a, const IgmpReportHeader& b) {
    if (!(a.m_type == b.m_type && a.m_reserved1 == b.m_reserved1 && a.m_checksum == b.m_checksum &&
          a.m_reserved2 == b.m_reserved2 && a.m_numGroupRecords == b.m_numGroupRecords &&
          a.m_groupRecords.Count() == b.m_groupRecords.Count())) {
        return false;
    }
    for (auto *x = a.m_groupRecords.First(), *y = b.m_groupRecords.First(); x;
         x = a.m_groupRecords.Next(x), y = b.m_groupRecords.Next(y)) {
        const auto& r = x->m_value;
        const auto& s = y->m_value;
        if (!(r.m_recordType == s.m_recordType && r.m_auxDataLength == s.m_auxDataLength &&
              r.m_numSources == s.m_numSources && r.m_multicastAddress == s.m_multicastAddress &&
              SameSources(r.m_sources, s.m_sources))) {
            return false;
        }
    }
    return true;
}

// Decodes the input; when that succeeds, encodes into room of the input's size
// (a decoded message never needs more), decodes that and compares.
template <typename Message>
void RoundTrip(const std::vector<uint8_t>& input) {
    Message first;
    Morvane::string error;
    const uint32_t size = static_cast<uint32_t>(input.size());
    if (!first.Decode(input.data(), size, error)) {
        Check(!error.IsEmpty());
        return;
    }
    std::vector<uint8_t> encoded(input.size());
    uint32_t length = size;
    Check(first.Encode(encoded.data(), length, error));
    Check(length <= size);
    encoded.resize(length);
    Message second;
    Check(second.Decode(encoded.data(), length, error));
    Check(Same(first, second));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const std::vector<uint8_t> input(data, data + size);
    RoundTrip<IgmpHeader>(input);
    RoundTrip<IgmpQueryHeader>(input);
    RoundTrip<IgmpReportHeader>(input);

    // The checksum as received (most inputs carry a wrong one), then set and
    // verified again.
    Morvane::string error;
    if (!IgmpVerifyChecksum(input.data(), static_cast<uint32_t>(input.size()), error)) {
        Check(!error.IsEmpty());
    }
    std::vector<uint8_t> message(input);
    if (IgmpSetChecksum(message.data(), static_cast<uint32_t>(message.size()), error)) {
        Check(IgmpVerifyChecksum(message.data(), static_cast<uint32_t>(message.size()), error));
    }
    return 0;
}
