#include "foundation/net/checksum.h"

#include "foundation/core/trace.h"

namespace {

constexpr uint32_t kTcpChecksumOffset = 16;
constexpr uint32_t kUdpChecksumOffset = 6;
constexpr uint32_t kUdpHeaderLength = 8;
constexpr uint32_t kIcmpChecksumOffset = 2;
constexpr uint32_t kVrrpChecksumOffset = 6;
constexpr uint16_t kVrrpV2Length = 20;
constexpr uint16_t kVrrpV3Length = 12;

uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void Store16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void Store32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

uint16_t AddFolded(uint16_t a, uint16_t b) {
    uint32_t sum = static_cast<uint32_t>(a) + b;
    return static_cast<uint16_t>((sum & 0xFFFF) + (sum >> 16));
}

uint16_t Complement(uint16_t sum) {
    uint16_t value = static_cast<uint16_t>(~sum);
    return value == 0 ? 0xFFFF : value;
}

uint32_t HeaderLength(const uint8_t* ip) { return (ip[0] & 0x0Fu) * 4; }

// OnesComplementSum of an IPv4 header (a whole number of 32-bit words, at
// most 60 bytes): every router hop sums one, so it takes a word at a time.
// The 32-bit words' sum folds to the 16-bit words' sum, and a sum of nonzero
// words never folds to 0, as in OnesComplementSum.
uint16_t HeaderSum(const uint8_t* ip, uint32_t length) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i + 4 <= length; i += 4) sum += Load32(ip + i);
    sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
    sum = (sum & 0xFFFFu) + (sum >> 16);
    sum = (sum & 0xFFFFu) + (sum >> 16);
    sum = (sum & 0xFFFFu) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

// The upper-layer message behind the header, or false when the header cannot
// describe one: shorter than the 20 fixed bytes (it would overlap the
// pseudo-header) or a total length below the header length (the difference
// would wrap to a length far past the packet).
bool Message(const uint8_t* ip, uint32_t* offset, uint16_t* length) {
    uint32_t header = HeaderLength(ip);
    uint32_t total = Load16(ip + 2);
    if (header < 20 || total < header) return false;
    *offset = header;
    *length = static_cast<uint16_t>(total - header);
    return true;
}

// Header bytes 8-19 as the pseudo-header for a message of the given length,
// and back.
class PseudoHeader {
  public:
    PseudoHeader(uint8_t* ip, uint16_t length)
        : m_ip(ip), m_ttl(ip[8]), m_checksum{ip[10], ip[11]} {
        m_ip[8] = 0;
        Store16(m_ip + 10, length);
    }
    PseudoHeader(const PseudoHeader&) = delete;
    PseudoHeader& operator=(const PseudoHeader&) = delete;
    ~PseudoHeader() {
        m_ip[8] = m_ttl;
        m_ip[10] = m_checksum[0];
        m_ip[11] = m_checksum[1];
    }

    uint16_t Sum() const { return OnesComplementSum(m_ip + 8, 12); }

  private:
    uint8_t* m_ip;
    uint8_t m_ttl;
    uint8_t m_checksum[2];
};

// The checksum field keeps its value for the caller whatever is written into
// it while summing.
class SavedField {
  public:
    explicit SavedField(uint8_t* field) : m_field(field), m_bytes{field[0], field[1]} {}
    SavedField(const SavedField&) = delete;
    SavedField& operator=(const SavedField&) = delete;
    ~SavedField() {
        m_field[0] = m_bytes[0];
        m_field[1] = m_bytes[1];
    }
    uint16_t Value() const { return static_cast<uint16_t>(m_bytes[0] << 8 | m_bytes[1]); }

  private:
    uint8_t* m_field;
    uint8_t m_bytes[2];
};

// The pseudo-header's sum stands in the checksum field while the message is
// summed, so it is added exactly once.
uint16_t PseudoCalc(uint8_t* ip, uint8_t* message, uint32_t field_offset, uint16_t length) {
    uint8_t* field = message + field_offset;
    SavedField saved(field);
    PseudoHeader pseudo(ip, length);
    Store16(field, pseudo.Sum());
    return Complement(OnesComplementSum(message, length));
}

bool PseudoVerify(uint8_t* ip, uint8_t* message, uint32_t field_offset, uint16_t length) {
    uint8_t* field = message + field_offset;
    SavedField saved(field);
    PseudoHeader pseudo(ip, length);
    Store16(field, AddFolded(pseudo.Sum(), saved.Value()));
    return OnesComplementSum(message, length) == 0xFFFF;
}

uint16_t PlainCalc(uint8_t* message, uint32_t field_offset, uint16_t length) {
    uint8_t* field = message + field_offset;
    SavedField saved(field);
    Store16(field, 0);
    return Complement(OnesComplementSum(message, length));
}

// Sets the field only when it lies inside the message.
uint16_t Store(uint8_t* ip, uint32_t field_offset, uint16_t value) {
    uint32_t offset;
    uint16_t length;
    if (!Message(ip, &offset, &length) || length < field_offset + 2) return 0;
    Store16(ip + offset + field_offset, value);
    return value;
}

}  // namespace

uint16_t OnesComplementSum(const void* data, uint16_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p) return 0;
    uint32_t words = length / 2u;
    // At most 32767 words of 0xFFFF: the accumulator cannot overflow. Eight
    // words per pass; written as a plain word loop the compiler also turns it
    // into vector code where the CPU has some.
    uint32_t sum = 0;
#pragma GCC unroll 8
    for (uint32_t i = 0; i < words; ++i) sum += Load16(p + 2 * i);
    if (length & 1u) sum += static_cast<uint32_t>(p[length - 1]) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
    if (sum & 0x10000) sum = (sum + 1) & 0xFFFF;
    return static_cast<uint16_t>(sum);
}

uint16_t Ipv4SetHeaderChecksum(uint8_t* ip) {
    Store16(ip + 10, 0);
    uint16_t sum = HeaderSum(ip, HeaderLength(ip));
    Store16(ip + 10, static_cast<uint16_t>(~sum));
    return sum;
}

uint16_t Ipv4CalcHeaderChecksum(const uint8_t* ip) {
    // The sum around the field is the sum with the field taken as zero, and
    // leaves the header untouched.
    uint32_t header = HeaderLength(ip);
    uint16_t sum;
    if (header <= 10) {
        sum = HeaderSum(ip, header);
    } else {
        // Less the field's own word: ones'-complement subtraction is adding
        // its complement.
        sum = AddFolded(HeaderSum(ip, header), static_cast<uint16_t>(~Load16(ip + 10)));
    }
    return Complement(sum);
}

bool Ipv4VerifyHeaderChecksum(const uint8_t* ip) {
    uint32_t header = HeaderLength(ip);
    // Fewer than 20 bytes is no IPv4 header, whatever its sum.
    if (header < 20) return false;
    return HeaderSum(ip, header) == 0xFFFF;
}

uint16_t TcpCalcChecksum(uint8_t* ip) {
    uint32_t offset;
    uint16_t length;
    if (!Message(ip, &offset, &length) || length < kTcpChecksumOffset + 2) return 0;
    return PseudoCalc(ip, ip + offset, kTcpChecksumOffset, length);
}

uint16_t TcpSetChecksum(uint8_t* ip) { return Store(ip, kTcpChecksumOffset, TcpCalcChecksum(ip)); }

bool TcpVerifyChecksum(uint8_t* ip) {
    uint32_t offset;
    uint16_t length;
    if (!Message(ip, &offset, &length) || length < kTcpChecksumOffset + 2) return false;
    return PseudoVerify(ip, ip + offset, kTcpChecksumOffset, length);
}

uint16_t UdpCalcChecksum(uint8_t* ip) {
    uint32_t offset;
    uint16_t length;
    if (!Message(ip, &offset, &length) || length < kUdpHeaderLength) return 0;
    uint8_t* udp = ip + offset;
    if (Load16(udp + 4) != length) return 0;
    return PseudoCalc(ip, udp, kUdpChecksumOffset, length);
}

uint16_t UdpSetChecksum(uint8_t* ip) { return Store(ip, kUdpChecksumOffset, UdpCalcChecksum(ip)); }

bool UdpVerifyChecksum(uint8_t* ip) {
    uint32_t offset;
    uint16_t length;
    if (!Message(ip, &offset, &length) || length < kUdpHeaderLength) return false;
    uint8_t* udp = ip + offset;
    uint16_t udp_length = Load16(udp + 4);
    if (udp_length < kUdpHeaderLength || udp_length > length) return false;
    if (Load16(udp + kUdpChecksumOffset) == 0) return true;
    return PseudoVerify(ip, udp, kUdpChecksumOffset, udp_length);
}

int UdpCheckLength(const uint8_t* ip) {
    uint32_t offset;
    uint16_t length;
    if (!Message(ip, &offset, &length) || length < kUdpHeaderLength) return 0;
    uint16_t udp_length = Load16(ip + offset + 4);
    if (udp_length == length) return 1;
    if (udp_length >= kUdpHeaderLength && udp_length < length) return 2;
    return 0;
}

uint16_t IcmpCalcChecksum(uint8_t* ip) {
    uint32_t offset;
    uint16_t length;
    if (!Message(ip, &offset, &length) || length < kIcmpChecksumOffset + 2) return 0;
    return PlainCalc(ip + offset, kIcmpChecksumOffset, length);
}

uint16_t IcmpSetChecksum(uint8_t* ip) {
    return Store(ip, kIcmpChecksumOffset, IcmpCalcChecksum(ip));
}

bool Ipv4PayloadChecksumOk(const uint8_t* ip) {
    uint32_t offset;
    uint16_t length;
    if (!Message(ip, &offset, &length)) return false;
    return OnesComplementSum(ip + offset, length) == 0xFFFF;
}

uint16_t VrrpV2CalcChecksum(uint8_t* ip) {
    uint32_t header = HeaderLength(ip);
    if (header < 20) return 0;
    uint16_t length = static_cast<uint16_t>(Load16(ip + 2) - header);
    if (length != kVrrpV2Length) {
        TraceLevelPrintf(
            0, "VRRP : Invalid length in calc V2 checksum routine vrrp_len=%u tt_len=%u\n",
            static_cast<unsigned>(kVrrpV2Length), static_cast<unsigned>(length));
        return 0;
    }
    return PlainCalc(ip + header, kVrrpChecksumOffset, length);
}

uint16_t VrrpV2SetChecksum(uint8_t* ip) {
    return Store(ip, kVrrpChecksumOffset, VrrpV2CalcChecksum(ip));
}

bool VrrpV2VerifyChecksum(const uint8_t* ip) { return Ipv4PayloadChecksumOk(ip); }

uint16_t VrrpV3CalcChecksum(uint8_t* ip) {
    uint32_t header = HeaderLength(ip);
    if (header < 20) return 0;
    uint16_t length = static_cast<uint16_t>(Load16(ip + 2) - header);
    if (length != kVrrpV3Length) {
        TraceLevelPrintf(0,
                         "VRRP : Invalid length in calc V3checksum routine vrrp_len=%u tt_len=%u\n",
                         static_cast<unsigned>(kVrrpV3Length), static_cast<unsigned>(length));
        return 0;
    }
    return PseudoCalc(ip, ip + header, kVrrpChecksumOffset, length);
}

uint16_t VrrpV3SetChecksum(uint8_t* ip) {
    return Store(ip, kVrrpChecksumOffset, VrrpV3CalcChecksum(ip));
}

bool VrrpV3VerifyChecksum(uint8_t* ip) {
    uint32_t header = HeaderLength(ip);
    if (header < 20) return false;
    uint16_t length = static_cast<uint16_t>(Load16(ip + 2) - header);
    if (length != kVrrpV3Length) {
        TraceLevelPrintf(0, "VRRP : Invalid length in verify checksum routine\n");
        return false;
    }
    return PseudoVerify(ip, ip + header, kVrrpChecksumOffset, length);
}

uint32_t Sum32Append(uint8_t* buffer, int length, bool append) {
    if (!buffer || length < 0) return 0;
    uint32_t sum = 0;
    for (int i = 0; length - i >= 4; i += 4) sum += Load32(buffer + i);
    if (append) Store32(buffer + length, sum);
    return sum;
}

bool Sum32Verify(const uint8_t* buffer, int length) {
    if (!buffer || length < 0) return false;
    uint32_t sum = 0;
    for (int i = 0; length - i >= 4; i += 4) sum += Load32(buffer + i);
    return sum == Load32(buffer + length);
}
