// Arbitrary datagrams through the mesh receive path: the UDP shim's receive
// handler, the deaggregator and the mesh IP layer in both modes, into sinks
// that refuse every third packet. Whatever the bytes, a datagram above 1628
// bytes is never copied, every packet offered is counted once by the mesh
// layer, and every buffer is back in the pool at the end.
#include <cstddef>
#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/net/datagram_socket.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/mesh/deaggronator.h"
#include "net/mesh/mesh_ip_layer.h"
#include "net/mesh/udp_sock_shim.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Sink : public Protocol {
  public:
    Sink() : Protocol("sink") {}
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    bool Take(MssgBuf* buffer) {
        Check(buffer != nullptr && buffer->m_length <= Morvane::UdpSockShim::kMaxDatagram);
        if (++m_offered % 3 == 0) return false;
        MssgBuf::Release(buffer, "sink");
        return true;
    }
    int m_offered = 0;
};

void RunMode(const uint8_t* data, size_t size, uint32_t mode) {
    Morvane::UdpSockShim shim(0);
    Morvane::Deaggronator deaggronator;
    Morvane::MeshIPLayer mesh(mode);
    Sink sink;
    shim.SetUpper(&deaggronator);
    deaggronator.SetUpper(&mesh);
    mesh.SetUpper(&sink);
    mesh.SetLower(&sink);

    Morvane::TxRx_buf received(static_cast<int>(size));
    received.Fill(data, static_cast<int>(size));
    const uint32_t outstanding = Morvane::Testing::Outstanding();
    shim.OnRxDatafromSbc(&received);
    Check(Morvane::Testing::Outstanding() == outstanding);

    ParamSet& shim_stats = shim.Stats();
    if (size > Morvane::UdpSockShim::kMaxDatagram) {
        Check(shim_stats.GetInt(Morvane::UdpSockShim::kNumRxFail) == 1 && sink.m_offered == 0);
        return;
    }
    // The deaggregator takes every buffer.
    Check(shim_stats.GetInt(Morvane::UdpSockShim::kNumRx) == 1 &&
          shim_stats.GetInt(Morvane::UdpSockShim::kNumRxByte) == static_cast<int32_t>(size));
    ParamSet& stats = mesh.Stats();
    const int32_t taken =
        stats.GetInt(mode == 1 ? Morvane::MeshIPLayer::kNumTx : Morvane::MeshIPLayer::kNumRx);
    const int32_t refused = stats.GetInt(mode == 1 ? Morvane::MeshIPLayer::kNumTxFail
                                                   : Morvane::MeshIPLayer::kNumRxFail);
    Check(taken + refused == sink.m_offered && refused == sink.m_offered / 3);
    // At least one header word per packet.
    Check(static_cast<size_t>(sink.m_offered) * 4 <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = [] {
        Morvane::Testing::SilenceTraces();
        return true;
    }();
    static_cast<void>(silenced);
    if (size == 0 || size > 4096) return 0;
    RunMode(data, size, 0);
    RunMode(data, size, 1);
    return 0;
}
