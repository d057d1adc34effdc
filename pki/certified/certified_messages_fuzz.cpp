// Arbitrary bytes into the certified messages' decoders, in both modes; in
// FIPS mode a decoded message's signature is also checked against the key of
// the certificate it carries, with the chain check waved through, so the
// received key and signature reach the RSA code.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "crypto/fips/fips_mode.h"
#include "foundation/core/trace.h"
#include "pki/certified/certified_decoders.h"
#include "pki/certified/certified_messages.h"

namespace {

int Discard(const char* fmt, va_list args) { return vsnprintf(nullptr, 0, fmt, args); }
int DiscardLevelled(int, const char* fmt, va_list args) { return vsnprintf(nullptr, 0, fmt, args); }

bool AnySigner(const Morvane::Certificate&, uint32_t, Morvane::string*, Morvane::string*) {
    return true;
}

template <class M>
void Check(const uint8_t* data, uint32_t length) {
    M message(data, length);
    if (message.IsDecoded()) (void)message.CheckSignature();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetTraceHooks(&Discard, &DiscardLevelled);
    SetAuxHooks(&Discard, &DiscardLevelled);
    SetEventHooks(&Discard, &DiscardLevelled);
    CertifiedMessage::SetSignerCheckForTest(&AnySigner);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const MessageDecoder* row = nullptr;
    if (!DecodeCertifiedInput(data, static_cast<uint32_t>(size), &row)) return 0;
    if ((data[0] & 0x80) == 0) return 0;
    const uint8_t* message = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    SetFipsMode(true);
    if (std::strcmp(row->name, "TimestampMsg") == 0) Check<TimestampMsg>(message, length);
    if (std::strcmp(row->name, "NetKeyMsg") == 0) Check<NetKeyMsg>(message, length);
    if (std::strcmp(row->name, "CSPResetMsg") == 0) Check<Morvane::CSPResetMsg>(message, length);
    SetFipsMode(false);
    return 0;
}
