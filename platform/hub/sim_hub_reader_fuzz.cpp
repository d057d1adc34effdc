// What a remote writes into the hub's reader: bursts on the TDMA transmit
// node, frames on the high-priority queue and on the SCPC transmit node, of
// any length and content. None may make the hub read outside a frame, and
// every frame is heard once, sorted by its channel word or as short.
//
// Input: byte 0 the mode (bit 0: SCPC) and whether the link peer answers
// (bit 1); then operations: a byte whose low two bits choose the way (0 a
// burst, 1 the queue, 2 the SCPC node, 3 the clock moved on by the next
// byte's milliseconds) and, for a frame, a length byte and that many bytes.
#include <fcntl.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "platform/hub/sim_hub.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"
#include "uapi/fpga/fpga_if.h"

using namespace Morvane;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (Testing::SilenceTraces(), true);
    (void)silenced;
    if (size < 1) return 0;
    static ManualClock clock;
    SetClock(&clock);

    Testing::TestTimerManager timers;
    Sim::FpgaModule module;
    module.AddNode(Sim::kHubOutboundNode, std::make_unique<Sim::FpgaRxNode>());
    const int rx = module.Open(Sim::kHubOutboundNode, O_RDONLY | O_NONBLOCK);
    Sim::HubSettings settings;
    settings.m_did = 7;
    settings.m_mode = (data[0] & 1) ? Sim::HubSettings::kScpc : Sim::HubSettings::kTdma;
    settings.m_accept_after = 1;
    Sim::Hub hub(&timers, settings, nullptr, &module);
    std::string error;
    Check(hub.Start(&error));
    size_t peer_frames = 0;
    const bool answer = (data[0] & 2) != 0;
    hub.SetLinkPeer([&](const uint8_t* frame, size_t length) {
        Check(length >= Sim::Hub::kBodyOffset - Sim::Hub::kHeaderOffset);
        ++peer_frames;
        if (answer) hub.SendLinkFrame(LoadBe32(frame + 2), frame + 6, length - 6);
    });

    const int tx = module.Open(Sim::kHubTdmaTxNode, O_WRONLY | O_NONBLOCK);
    const int hpq = module.Open(Sim::kHubHpqNode, O_WRONLY | O_NONBLOCK);
    const int scpc = module.Open(Sim::kHubScpcTxNode, O_WRONLY | O_NONBLOCK);
    Check(rx >= 0 && tx >= 0 && hpq >= 0 && scpc >= 0);
    uint8_t two[4];
    StoreBe32(two, 2);
    Check(module.Ioctl(tx, FPGA_IOCTL_TX_IOV_LENGTH, reinterpret_cast<unsigned long>(two)) == 0);

    size_t fed = 0;
    size_t at = 1;
    while (at < size) {
        const uint8_t op = data[at++];
        if ((op & 3) == 3) {
            const uint32_t ms = at < size ? data[at++] : 1;
            for (uint32_t i = 0; i < ms; ++i) {
                clock.AdvanceMs(1);
                timers.RunExpired();
            }
            continue;
        }
        if (at >= size) break;
        const size_t wanted = data[at++];
        const size_t length = std::min<size_t>(wanted, size - at);
        // Its own copy, so reading past the frame is reading past an allocation.
        std::vector<uint8_t> frame(data + at, data + at + length);
        at += length;
        if ((op & 3) == 0) {
            uint8_t header[FPGA_BURST_HEADER_SIZE] = {};
            iovec vector[2] = {{header, sizeof header}, {frame.data(), frame.size()}};
            if (module.Writev(tx, vector, 2) == 1) ++fed;
        } else {
            const int fd = (op & 3) == 1 ? hpq : scpc;
            if (module.Write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(length)) ++fed;
        }
        if ((op & 0x80) != 0) {
            // The same bytes straight into the reader, at their exact length.
            const size_t before = hub.HeardFrames().size();
            hub.HearFrame(Sim::Hub::kBurst, frame.data(), frame.size());
            ++fed;
            const Sim::Hub::Heard& heard = hub.HeardFrames().back();
            Check(hub.HeardFrames().size() == before + 1 ||
                  hub.HeardFrames().size() == Sim::Hub::kHeardLimit);
            Check(heard.m_kind == Sim::Hub::kShort
                      ? length < Sim::Hub::kBodyOffset
                      : heard.m_body.size() == length - Sim::Hub::kBodyOffset);
        }
    }
    // Two windows and a whole period: everything written is read.
    for (uint32_t i = 0; i < settings.m_period_ms + 2 * Sim::Hub::kDefaultWindowMs; ++i) {
        clock.AdvanceMs(1);
        timers.RunExpired();
    }
    if (settings.m_mode == Sim::HubSettings::kTdma)
        Check(module.Find<Sim::FpgaStreamTxNode>(Sim::kHubHpqNode)->QueuedFrames() == 0);
    else
        Check(module.Find<Sim::FpgaStreamTxNode>(Sim::kHubScpcTxNode)->QueuedFrames() == 0);
    Check(hub.HeardFrames().size() <= Sim::Hub::kHeardLimit);
    for (const Sim::Hub::Heard& heard : hub.HeardFrames()) {
        Check(heard.m_kind != Sim::Hub::kShort || heard.m_body.size() < Sim::Hub::kBodyOffset);
    }
    Check(peer_frames <= fed);
    hub.Stop();
    SetClock(nullptr);
    return 0;
}
