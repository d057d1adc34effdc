// Arbitrary bytes as the decrypted stream of one NMS link, from the challenge
// on: the frame reader, the login and the dispatch must never read outside
// a frame, never act before an accepted answer, and never queue without bound.
// The first byte chooses how the stream is cut into reads. The link belongs
// to a server with a stack that accepts every request and a download service,
// so that the handlers behind the login run too.
#include <stdlib.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/time_keeper.h"
#include "foundation/options/param_set.h"
#include "messages/xdr/message.h"
#include "mgmt/nms_report.h"
#include "mgmt/nms_stack_config.h"
#include "mgmt/nms_texts.h"
#include "mgmt/nms_tls_link.h"
#include "mgmt/package_download.h"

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

class AcceptingStack : public Morvane::NmsStackConfig {
  public:
    void OSLevelReset(bool) override {}
    bool ConfigLevelReset() override { return true; }
    void ServiceLevelReset() override {}
    int32_t SetMeshDebug(int32_t, uint16_t, uint32_t, bool, uint32_t* result) override {
        *result = 0;
        return 1;
    }
    ParamSet* TapLayerStats() override { return nullptr; }
    void ResetTapLayerStats() override {}
    Options* AppliedOptions() override { return nullptr; }
    const Morvane::TreeOptions* VersionTree() override { return nullptr; }
    bool OnRoleChange(int32_t, int32_t) override { return true; }
    std::unique_ptr<Message> HandleCaMessage(Morvane::CCDPMsg&) override { return nullptr; }
    bool SetLocation(double, double) override { return true; }
    void TxOn() override {}
    void TxOff() override {}
    void RxOn() override {}
    void RxOff() override {}
    void Odu_SetTxDc(bool) override {}
    void Odu_SetRxDc(bool) override {}
    void Odu_SetTx10mhz(bool) override {}
    void Odu_SetRx10Mhz(bool) override {}
    void SetTxFreq(uint32_t) override {}
    void SetPwrLvl(float, bool) override {}
    void SetSymbolRate(uint32_t) override {}
    void SetOffline() override {}
    void SetPointing(bool) override {}
    void SetCW() override {}
    void UnsetCW() override {}
    bool IsSetCW() override { return false; }
    void SetBER() override {}
    void UnsetBER() override {}
};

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

    // Never opened and never run: subscriptions stay in a list no event
    // reaches, and no timer fires.
    static EventLoop loop;
    static Morvane::NmsReport events(&loop);
    static AcceptingStack stack;
    static Morvane::TimeKeeper keeper;
    static Morvane::PackageDownloadService download(&keeper);
    static Morvane::TalvorNmsTlsStreamServer server(0, &stack, nullptr, "127.0.0.1", &loop);
    static bool wired = [] {
        server.SetEventReport(&events);
        server.SetDownloadService(&download);
        return true;
    }();
    (void)wired;
    download.Reset();
    events.ClearClients();

    timeval now{};
    Morvane::TalvorNmsTlsStreamClient link(&server, 1, -1, nullptr, now);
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
