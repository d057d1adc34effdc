// Arbitrary bytes as the decrypted stream of one NMS link, from the challenge
// on: the frame reader, the login and the dispatch must never read outside
// a frame, never act before an accepted answer, and never queue without bound.
// The first byte chooses how the stream is cut into reads.
#include <stdlib.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"
#include "mgmt/nms_texts.h"
#include "mgmt/nms_tls_link.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

int Quiet(const char*, va_list) { return 0; }
int QuietLevel(int, const char*, va_list) { return 0; }

// "H:" and the password matches, so that a fuzzer finds the way in.
bool StubCheck(const char* password, const char* stored) {
    return stored && stored[0] == 'H' && stored[1] == ':' &&
           __builtin_strcmp(stored + 2, password) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        // The service script and the option file are reached through the
        // system root: one that does not exist makes both fail, so no input
        // runs a service or writes a file of this machine.
        setenv("MORVANE_SYSROOT", "/nonexistent-nms-link-fuzz-root", 1);
        SetTraceHooks(&Quiet, &QuietLevel);
        ParamSet& security = Morvane::GetGlobalParams(Morvane::Params::kSecurity);
        security.SetValue(Morvane::Params::kPassword, Value("H:user"));
        security.SetValue(Morvane::Params::kAdminPassword, Value("H:admin"));
        Morvane::SetNmsPasswordCheck(&StubCheck);
        return true;
    }();
    (void)ready;
    if (size == 0 || size > 65536) return 0;
    const size_t cut = data[0] % 16 + 1;
    ++data;
    --size;

    timeval now{};
    Morvane::TalvorNmsTlsStreamClient link(nullptr, 1, -1, nullptr, now);
    Check(link.BeginLogin());
    const size_t challenge = link.QueuedBytes();
    for (size_t at = 0; at < size && link.IsOpen(); at += cut) {
        const size_t n = size - at < cut ? size - at : cut;
        const auto before = link.GetPhase();
        link.Receive(data + at, uint32_t(n));
        // Nothing but the verdict is answered before the login is accepted.
        if (before == Morvane::TalvorNmsTlsStreamClient::Phase::kChallenged &&
            link.GetPhase() != Morvane::TalvorNmsTlsStreamClient::Phase::kAccepted)
            Check(!link.IsOpen() || link.QueuedBytes() <= challenge + 12);
        Check(link.QueuedBytes() <= Morvane::NmsTexts::kMaxQueued);
    }
    return 0;
}
