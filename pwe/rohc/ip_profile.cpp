/*
 * Holds the arithmetic and header checks that do not depend on the template parameters of the IP
 * profile. The W-LSB pair works modulo 65536, and the decoder calls the encoder's range test on
 * its own result.
 */
#include "pwe/rohc/ip_profile.h"

#include <random>

namespace rohc::ip {

bool wlsb_fits(uint16_t reference, uint16_t value, uint32_t k, int32_t p) {
    const uint16_t low = static_cast<uint16_t>(reference - p);
    return static_cast<uint16_t>(value - low) < (1u << k);
}

bool wlsb_decode(uint16_t reference, uint32_t bits, uint32_t k, int32_t p, uint16_t& value) {
    if (k == 0 || k > 16) return false;
    const uint32_t mask = (1u << k) - 1;
    if ((bits & ~mask) != 0) return false;
    const uint16_t low = static_cast<uint16_t>(reference - p);
    // Steps up from the low end to the first value with these low bits: reference 0x0102, k 4, p
    // -1 and bits 1 give 0x0103 + 0xE = 0x0111.
    value = static_cast<uint16_t>(low + ((bits - low) & mask));
    return wlsb_fits(reference, value, k, p);
}

int32_t msn_p(uint32_t k, uint32_t ratio) {
    // For k 4, ratios 0 to 3 give p of -1, 3, 7 and 11; k must be at least 2.
    return static_cast<int32_t>((ratio & 3) * (1u << (k - 2))) - 1;
}

namespace {
uint16_t device_random() {
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<uint16_t>(generator());
}
}  // namespace

RandomMsn& random_msn_source() {
    static RandomMsn source = device_random;
    return source;
}

bool ip_length_ok(int version, const uint8_t* header, const uint8_t* end, bool strict,
                  const uint8_t*& ip_end) {
    if (end < header) return false;
    const size_t available = static_cast<size_t>(end - header);
    size_t total = 0;
    if (version == 4) {
        // Mask 0xBF leaves only the DF bit free.
        if (available < 20 || header[0] != 0x45 || (header[6] & 0xBF) != 0 || header[7] != 0) {
            return false;
        }
        total = get16(header + 2);
        // The far end computes the checksum: a wrong one could not be
        // rebuilt, and the frame would be lost on the way.
        if (total < 20 || ip_checksum(20, header) != 0) return false;
        if (strict) {
            const uint16_t checksum = get16(header + 10);
            if (checksum == 0x0000 || checksum == 0xFFFF) return false;
        }
    } else if (version == 6) {
        if (available < 40 || (header[0] >> 4) != 6) return false;
        total = static_cast<size_t>(get16(header + 4)) + 40;
    } else {
        return false;
    }
    if (strict ? total != available : total > available) return false;
    // Written only on success.
    ip_end = header + total;
    return true;
}

}  // namespace rohc::ip
