/*
 * Each buffer offered here goes to one neighbour, picked by the mode fixed at construction, and
 * the neighbour's answer goes back to the caller unchanged. That answer also picks the counter, so
 * a missing neighbour counts like a refusal. The console works on the same counters.
 */
#include "net/mesh/mesh_ip_layer.h"

#include <cstring>

#include "foundation/core/trace.h"
#include "net/mesh/mesh_udp_texts.h"

namespace Morvane {

namespace {

const ParamDef kStatDefs[MeshIPLayer::kStatCount] = {
    {"num_tx", Value(0)},
    {"num_tx_fail", Value(0)},
    {"num_rx", Value(0)},
    {"num_rx_fail", Value(0)},
};

}  // namespace

MeshIPLayer::MeshIPLayer(uint32_t mode)
    : Protocol("MeshIPLayer"), m_mode(mode), m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_stats.Reset();
}

MeshIPLayer::~MeshIPLayer() = default;

bool MeshIPLayer::PushUp(MssgBuf* buffer) {
    // Leaves before the counters: a null buffer is no refused packet.
    if (buffer == nullptr) return false;
    if (m_mode == kModeTurnDown) {
        const bool taken = m_lower != nullptr && m_lower->PushDown(buffer);
        m_stats.IncInt(taken ? kNumTx : kNumTxFail);
        return taken;
    }
    const bool taken = m_upper != nullptr && m_upper->PushUp(buffer);
    m_stats.IncInt(taken ? kNumRx : kNumRxFail);
    return taken;
}

int MeshIPLayer::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (argc > 1 && argv != nullptr && strcmp(argv[1], "stats") == 0) {
        // Drops the command word and "stats": "meship stats show num_rx" hands on "show num_rx", a
        // bare "meship stats" no words.
        m_stats.HandleCommand(session, argc - 2, argv + 2);
    } else {
        session->Printf("%s", MeshUdpTexts::kMeshUsage);
    }
    return 0;
}

int MeshIPLayer::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<MeshIPLayer*>(context);
    if (layer == nullptr) return 0;
    return layer->HandleCommand(session, argc, argv);
}

}  // namespace Morvane
