// ICMP messages from the LAN down into the intercept. The first byte picks
// the setup (bit 0: filtering of bad checksums, bit 1: the handler takes the
// message over, bit 2: a correct checksum is written first, so that the
// report path is reached); the rest is the stack packet. Each buffer either
// reaches the layer below unchanged or is released by the intercept, and a
// report is made only about what the message holds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/callback.h"
#include "foundation/net/checksum.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/icmp/icmp_intercept.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Lower : public Protocol {
  public:
    Lower() : Protocol("lower") {}
    bool PushDown(MssgBuf* buffer) override {
        Check(buffer->m_length == m_size && memcmp(buffer->Data(), m_data, m_size) == 0);
        Check((buffer->m_flags & 1u) != 0);
        MssgBuf::Release(buffer, "lower");
        return true;
    }
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

struct Handler {
    void OnMtuExceeded(ICMP_mtu_exceeded* report) {
        Check(report->m_key.m_vlan < 4096 && report->m_key.m_type == 1 && !report->m_handled);
        report->m_handled = take;
    }
    bool take = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool silenced = (Morvane::Testing::SilenceTraces(), true);
    (void)silenced;
    if (size < 1 || size - 1 > MssgBuf::kDataSize) return 0;
    const uint8_t setup = data[0];
    uint8_t packet[MssgBuf::kDataSize];
    const size_t length = size - 1;
    memcpy(packet, data + 1, length);
    if ((setup & 4) != 0 && length >= 24) {
        const uint32_t header = (packet[4] & 0x0Fu) * 4u;
        const uint32_t total = LoadBe16(packet + 6);
        if (header >= 20 && total >= header + 4 && total + 4 <= length) IcmpSetChecksum(packet + 4);
    }

    Morvane::IcmpV4Intercept intercept;
    intercept.Params().SetInt(Morvane::IcmpV4Intercept::kFilterBadChecksums, setup & 1);
    Handler handler;
    handler.take = (setup & 2) != 0;
    intercept.SetMtuExceededHandler(
        new MemberCallback1<Handler, ICMP_mtu_exceeded*>(&handler, &Handler::OnMtuExceeded));
    Lower lower;
    lower.m_data = packet;
    lower.m_size = length;
    intercept.SetLower(&lower);

    MssgBuf* buffer = MssgBuf::Allocate("fuzz", MssgBuf::kDataSize - static_cast<uint32_t>(length));
    if (buffer == nullptr) return 0;
    if (!buffer->Append(static_cast<uint32_t>(length), packet)) {
        MssgBuf::Release(buffer, "fuzz");
        return 0;
    }
    Check(intercept.PushDown(buffer));
    Check(buffer->m_free == 1);
    return 0;
}
