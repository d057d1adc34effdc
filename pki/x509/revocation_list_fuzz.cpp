// Arbitrary text as a PEM revocation list: what loads formats to a text that
// loads again, and its questions fail or answer without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/core/trace.h"
#include "pki/x509/revocation_list.h"

namespace {

int Quiet(const char*, va_list) { return 0; }
int QuietLevel(int, const char*, va_list) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetTraceHooks(Quiet, QuietLevel);
    const std::string text(reinterpret_cast<const char*>(data), size);
    Morvane::RevocationList list;
    if (!list.Load(text.c_str())) {
        if (list.GetCrl() != nullptr) abort();
        return 0;
    }
    Morvane::string out;
    list.GetIssuerCommonName(out);
    list.GetLastUpdateText(out);
    list.CheckValidity(out, 1700000000, 300);
    list.CheckValidity(out, 0, 0);
    Morvane::string pem;
    if (!list.Format(pem)) return 0;
    Morvane::RevocationList again;
    if (!again.Load(pem) || !(again == list)) abort();
    return 0;
}
