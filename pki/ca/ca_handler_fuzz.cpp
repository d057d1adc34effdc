// Arbitrary CCDP messages into the certificate-authority handler, on a
// simulated root with the key of test slot 2. The first byte is the kind,
// the second the flags, the third the length of the authority's name that
// follows; the rest is the body. A solicitation's child ends at once; it is
// reaped before the next input, and the stores are kept small.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/testing/test_support.h"
#include "messages/session/session_messages.h"
#include "pki/ca/ca_handler.h"
#include "pki/testing/ca_test_support.h"

namespace {

using namespace Morvane;

CaHandler* g_handler = nullptr;

int QuickChild(CaHandler&) { return 1; }

void Reap() {
    KeyGenStatusCollector& collector = g_handler->Collector();
    for (int i = 0; i < 1000 && collector.Fd() >= 0; ++i) {
        pollfd p{collector.Fd(), POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        collector.OnRead();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    // The stores are saved at most inputs: on a memory file system that
    // costs microseconds, on a disk milliseconds.
    static std::string root =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/mrv_ca_fuzz_XXXXXX";
    if (mkdtemp(root.data()) == nullptr) abort();
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    setenv("MORVANE_SYSROOT", root.c_str(), 1);
    const std::string dir = root + kCaCertDirectory;
    std::filesystem::create_directories(dir);
    Testing::Put(dir + "/" + kLocalKeyFile,
                 Testing::StoreFileOf(
                     {Testing::PemOfKey(Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2))}));
    g_handler = new CaHandler(kCaCertDirectory);
    g_handler->SetDeviceId("12345");
    if (!g_handler->Init(2, nullptr)) abort();
    CaHandler::SetRegenerationForTest(&QuickChild);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 65536) return 0;
    const size_t name_length = data[2] % 16;
    if (3 + name_length > size) return 0;
    CCDPMsg message;
    message.SetCode(data[0]);
    message.SetFlags(data[1]);
    message.SetSequence(static_cast<uint32_t>(size));
    message.SetName(
        0, string(reinterpret_cast<const char*>(data + 3), static_cast<uint32_t>(name_length)));
    const size_t body = 3 + name_length;
    message.SetPayload(
        string(reinterpret_cast<const char*>(data + body), static_cast<uint32_t>(size - body)));
    std::unique_ptr<Message> reply = g_handler->HandleMessage(message);
    if (reply) {
        uint8_t out[65536 + 1024];
        uint32_t length = sizeof(out);
        (void)reply->Encode(out, &length);
    }
    Reap();
    if (g_handler->TrustedStore().Objects().Count() > 4) g_handler->ClearTrusted();
    if (g_handler->UntrustedStore().Objects().Count() > 4) g_handler->ClearUntrusted();
    return 0;
}
