// Arbitrary datagrams to the UDP query responder, once with timestamps taken
// and once with them switched off. Each datagram counts as exactly one
// request or error, except a timestamp that is taken, which counts nothing;
// only a query arms the response timer, and without a stack manager no
// timestamp ever moves the clock.
#include <sys/time.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/net/datagram_socket.h"
#include "stack/services/udp_query_responder.h"

namespace {

using Morvane::TalvorUdpQueryResponder;

struct Manager : Morvane::Timer::Manager {
    Manager() : Morvane::Timer::Manager("fuzz", 0) {}
    bool OnNextChanged() override { return true; }
};

void Check(bool ok) {
    if (!ok) abort();
}

int Quiet(int, const char*, va_list) { return 0; }
int QuietPlain(const char*, va_list) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static Morvane::ManualClock* clock = [] {
        auto* manual = new Morvane::ManualClock(1700000000, 0);
        Morvane::SetClock(manual);
        SetTraceHooks(&QuietPlain, &Quiet);
        return manual;
    }();
    const int64_t before = clock->m_us;

    for (bool accept : {true, false}) {
        Manager manager;
        TalvorUdpQueryResponder responder("fuzz");
        responder.SetTimerManager(&manager);
        responder.SetAcceptTimestamps(accept);
        Morvane::TxRx_buf buffer(static_cast<int>(size > 0 ? size : 1));
        if (size > 0) memcpy(buffer.buf, data, size);
        buffer.SetDataLength(static_cast<int>(size));
        responder.OnReceive(&buffer);

        const int requests = responder.m_stats.GetInt(TalvorUdpQueryResponder::kRxRequests);
        const int errors = responder.m_stats.GetInt(TalvorUdpQueryResponder::kRxErrors);
        const bool stamp =
            size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 0x35 && accept;
        const bool query =
            size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0x03 && data[3] == 0x93;
        Check(requests + errors == (stamp ? 0 : 1));
        Check(requests == (query ? 1 : 0));
        Check(responder.m_response_timer.IsActive() == query);
        Check(responder.m_stats.GetInt(TalvorUdpQueryResponder::kTxResponses) == 0);
        responder.m_response_timer.Deactivate();
    }
    Check(clock->m_us == before);
    return 0;
}
