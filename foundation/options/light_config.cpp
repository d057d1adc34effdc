/*
 * Builds, copies, prints and frees the records that tie processes and networks to their remotes.
 * The Add methods return a pointer to a record that its parent keeps owning, and the caller fills
 * in the remotes through it. Parents hold their records by unique_ptr, whereas the list and map
 * types of the free functions hold raw pointers that live until the matching Delete function runs.
 */
#include "foundation/options/light_config.h"

#include "foundation/core/trace.h"

namespace {

// A size_t passed through variable arguments would not match the %i in the formats, so sizes are
// narrowed first.
int32_t SizeOf(size_t n) { return static_cast<int32_t>(n); }

}  // namespace

namespace Morvane {

NetworkRemoteList* ProcCfgLight::AddNetwork(int32_t networkId) {
    // Each record has its own allocation, so pointers returned earlier stay valid when the vector
    // grows.
    m_networks.push_back(std::make_unique<NetworkRemoteList>(networkId));
    return m_networks.back().get();
}

void ProcCfgLight::PrintNet() const {
    TracePrintf("%s process type %d - id %i\n", "void Morvane::ProcCfgLight::PrintNet()",
                m_processType, m_id);
    for (const auto& network : m_networks) {
        TracePrintf("netork id %i, remote size %i\n", network->m_networkId,
                    SizeOf(network->m_remotes.size()));
    }
}

NetworkRemoteSet* ProcCfgLightUnique::AddNetwork(int32_t networkId) {
    // operator[] leaves a null slot for an unknown id, which tells a new id from a known one. A
    // repeated id returns the same record with its remotes intact.
    auto& slot = m_networks[networkId];
    if (!slot) slot = std::make_unique<NetworkRemoteSet>(networkId);
    return slot.get();
}

void ProcCfgLightUnique::PrintNet() const {
    TracePrintf("%s network id %i\n", "void Morvane::ProcCfgLightUnique::PrintNet()", m_id);
    PrintNetworkRemoteSets(m_networks);
}

NetworkCfgLightUniqueInroutes::NetworkCfgLightUniqueInroutes(
    const NetworkCfgLightUniqueInroutes& other)
    : m_id(other.m_id) {
    for (const auto& [id, set] : other.m_inroutes) {
        // A unique_ptr can't be copied, so each set is cloned and the two objects share no record.
        m_inroutes.emplace(id, std::make_unique<NetworkRemoteSet>(*set));
    }
}

NetworkCfgLightUniqueInroutes& NetworkCfgLightUniqueInroutes::operator=(
    const NetworkCfgLightUniqueInroutes& other) {
    if (this == &other) return *this;
    // The copy is complete before this object changes, so an exception while copying leaves it as
    // it was. The swap hands the old sets to the local copy, which frees them on return; pointers
    // to them end there.
    NetworkCfgLightUniqueInroutes copy(other);
    m_id = copy.m_id;
    m_inroutes.swap(copy.m_inroutes);
    return *this;
}

NetworkRemoteSet* NetworkCfgLightUniqueInroutes::AddInroute(int32_t inrouteId) {
    auto& slot = m_inroutes[inrouteId];
    if (!slot) slot = std::make_unique<NetworkRemoteSet>(inrouteId);
    return slot.get();
}

NetworkRemoteSet* NetworkCfgLightUniqueInroutes::FindInroute(int32_t inrouteId) const {
    auto it = m_inroutes.find(inrouteId);
    return it == m_inroutes.end() ? nullptr : it->second.get();
}

void NetworkCfgLightUniqueInroutes::PrintNet() const {
    TracePrintf("%s - m_id %i\n", "void Morvane::NetworkCfgLightUniqueInroutes::PrintNet()", m_id);
    PrintNetworkRemoteSets(m_inroutes);
}

}  // namespace Morvane

void DeleteProcCfgLights(ProcCfgLightList* list) {
    // Every element must come from new and appear only once in the list.
    for (Morvane::ProcCfgLight* process : *list) delete process;
    list->clear();
}

void PrintProcCfgLights(const ProcCfgLightList& list) {
    for (const Morvane::ProcCfgLight* process : list) process->PrintNet();
}

void PrintNetworkRemoteSets(const std::map<int32_t, std::unique_ptr<NetworkRemoteSet>>& sets) {
    // The number printed is the map key, in ascending order, whether it stands for a network or an
    // inroute.
    for (const auto& [id, set] : sets) {
        TracePrintf("network %i - remote size %i\n", id, SizeOf(set->m_remotes.size()));
    }
}

void DeleteNetworkCfgs(NetworkCfgMap* map) {
    for (auto& [id, network] : *map) delete network;
    map->clear();
}

void PrintNetworkCfgs(const NetworkCfgMap& map) {
    // Every pointer is dereferenced, so the map must hold no null.
    for (const auto& [id, network] : map) network->PrintNet();
}
