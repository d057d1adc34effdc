// Frames from the receive driver into the remote OOB layer's PushUp. The
// input is a series of items, an operation byte and its operands:
//   bits 0-2: the frame's start: 0 nothing (the bytes as they stand), 1 a
//     control header to this remote, 2 a control header on the broadcast
//     address, 3 the DFOE RX-only header, 4 the layer-2 broadcast header, 5 a
//     test-data header, 6 a multicast header, 7 a link header; for 1 and 2 a
//     further byte picks a known message type (or, past the table, keeps
//     the type of the bytes that follow);
//   bit 3: TxState Acquired (else Off); bit 4: show_sequence; bit 5: a
//     cross-polarisation test runs; bit 6: the mesh flags; bit 7: the sinks
//     refuse what they are handed;
// then a length byte and that many bytes. While a frame is pushed up, the
// bytes behind it in its buffer are poisoned, so a read past its end fails
// the run. After each input every buffer is back in the pool, none released
// twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "board/inhibit/tx_inhibit.h"
#include "board/state/rx_only_mode.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/protocol.h"
#include "foundation/core/report_event.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/poisoned_tail.h"
#include "foundation/testing/test_support.h"
#include "link/dfoe_rx_only.h"
#include "mgmt/remote_lock.h"
#include "oob/remote/oob_remote.h"
#include "oob/remote/oob_remote_test_support.h"

namespace {

using namespace Morvane;
using OOB::Testing::FakeRemoteHardware;
using OOB::Testing::FakeStackManager;
using OOB::Testing::TestRemote;
using Testing::Bytes;
using Testing::Outstanding;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Takes (or refuses) what it is handed; the poison goes before the release.
class Sink : public Protocol {
  public:
    Sink() : Protocol(Morvane::string("fuzz sink")) {}
    bool PushUp(MssgBuf* buffer) override {
        if (m_refuse) return false;
        Testing::UnpoisonData(buffer);
        MssgBuf::Release(buffer, "fuzz sink");
        return true;
    }
    bool m_refuse = false;
};

constexpr uint16_t kTypes[] = {222, 281, 272,   273,  274,  282,  64,  69,  355, 310, 306, 312, 307,
                               309, 311, 65535, 1000, 1001, 1002, 358, 253, 254, 359, 183, 380};

class Quiet : public Writable {
  public:
    int Write(const char*, uint32_t length) override { return static_cast<int>(length); }
};

int NoConsole(const char*, ...) { return 0; }
void NoPost(uint32_t, uint32_t, uint32_t, const char*, va_list) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    SetEventReportSinks({&NoConsole, &NoPost});
    static Quiet quiet;
    SetConsoleOutput(&quiet);
    SetLocalNMDID(NMDID(1234, 101));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t before = Outstanding();
    Testing::PoolComplained() = false;
    OOB::Remote::ResetProcessValuesForTest();
    TxInhibitResetForTest();
    ReleaseRemoteLock();
    GetRxOnlyModeState() = RxOnlyModeState();
    {
        uint32_t state = OOB::kTxOff;
        FakeRemoteHardware hardware;
        FakeStackManager stack;
        Sink upper, l2, multicast;
        TestRemote layer(&state);
        DfoeRxOnly receiver("fuzz dfoe", NMDID(1234, 101).GetDID());
        layer.SetRemoteHardware(&hardware);
        layer.SetStackManager(&stack);
        layer.SetUpper(&upper);
        layer.SetL2BroadcastSink(&l2);
        layer.SetMulticastSink(&multicast);
        layer.SetDfoeRxOnly(&receiver);
        Check(layer.Init());
        const uint32_t did = layer.GetDid();

        size_t at = 0;
        auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
        while (at < size) {
            const uint8_t op = byte();
            Bytes frame;
            auto header = [&](uint16_t address, uint32_t channel) {
                frame = {uint8_t(address >> 8),  uint8_t(address),      uint8_t(channel >> 24),
                         uint8_t(channel >> 16), uint8_t(channel >> 8), uint8_t(channel)};
            };
            switch (op & 7) {
                case 1:
                    header(0x8005, 0x7FFC0000);
                    break;
                case 2:
                    header(0xFFFF, 0);
                    break;
                case 3:
                    header(0x7FFD, 0x7FDC0000);
                    break;
                case 4:
                    header(0xFFFF, 0xE0000000);
                    break;
                case 5:
                    header(0x8005, 0x7FF80000);
                    break;
                case 6:
                    header(0x7FFD, 0x00010000);
                    break;
                case 7:
                    header(0x8005, 0x00010000);
                    break;
                default:
                    break;
            }
            if ((op & 7) == 1 || (op & 7) == 2) {
                const uint8_t pick = byte();
                if (pick < sizeof kTypes / sizeof kTypes[0]) {
                    const uint16_t type = kTypes[pick];
                    frame.insert(frame.end(), {0, 0, uint8_t(type >> 8), uint8_t(type)});
                    // Most commands carry the DID first.
                    if (byte() & 1) {
                        for (int i = 3; i >= 0; --i) frame.push_back(uint8_t(did >> (8 * i)));
                    }
                }
            }
            state = (op & 8) ? OOB::kTxAcquired : OOB::kTxOff;
            layer.Params().SetInt(OOB::Base::kShowSequence, (op & 16) ? 1 : 0);
            layer.m_crossPolState = (op & 32) ? 3 : 0;
            layer.m_meshReceive = layer.m_meshTxOnly = (op & 64) != 0;
            upper.m_refuse = l2.m_refuse = multicast.m_refuse = (op & 128) != 0;

            const size_t wanted = byte();
            const size_t n = std::min<size_t>(wanted, size - at);
            frame.insert(frame.end(), data + at, data + at + n);
            at += n;
            if (frame.size() > MssgBuf::kDataSize - 128) frame.resize(MssgBuf::kDataSize - 128);

            MssgBuf* buffer = MssgBuf::Allocate("fuzz", 128);
            Check(buffer != nullptr);
            Check(frame.empty() || buffer->Append(uint32_t(frame.size()), frame.data()));
            const uint32_t free_before = MssgBuf::FreeCount();
            Testing::PoisonTail(buffer);
            Check(layer.PushUp(buffer));
            Testing::UnpoisonData(buffer);
            // Every path gives the buffer back, once.
            Check(MssgBuf::FreeCount() == free_before + 1);
            Check(!Testing::PoolComplained());
        }
        layer.Deactivate();
    }
    ReleaseRemoteLock();
    GetRxOnlyModeState() = RxOnlyModeState();
    Check(Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
