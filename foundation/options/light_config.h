// Light configuration records: which networks a process serves, which
// inroutes each network has and which remotes sit on each, as built from a
// received network view. Each class owns its records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/core/string.h"

struct NetworkRemoteList {
    explicit NetworkRemoteList(int32_t networkId) : m_networkId(networkId) {}
    void AddRemote(int32_t remote) { m_remotes.push_back(remote); }

    int32_t m_networkId;
    std::vector<int32_t> m_remotes;  // insertion order, duplicates kept
};

struct NetworkRemoteSet {
    explicit NetworkRemoteSet(int32_t id) : m_id(id) {}
    NetworkRemoteSet(const NetworkRemoteSet&) = default;

    void AddRemote(int32_t remote) { m_remotes.insert(remote); }
    uint32_t RemoveRemote(int32_t remote) { return static_cast<uint32_t>(m_remotes.erase(remote)); }
    bool Contains(int32_t remote) const { return m_remotes.count(remote) != 0; }

    int32_t m_id;  // a network id or an inroute id
    std::set<int32_t> m_remotes;
};

namespace Morvane {

class ProcCfgLight {
  public:
    ProcCfgLight(int32_t id, const string& name, int32_t processType)
        : m_name(name), m_id(id), m_processType(processType) {}

    // A second call with the same id appends a second record.
    NetworkRemoteList* AddNetwork(int32_t networkId);
    void PrintNet() const;

    const string& GetName() const { return m_name; }
    int32_t GetId() const { return m_id; }
    int32_t GetProcessType() const { return m_processType; }
    const std::vector<std::unique_ptr<NetworkRemoteList>>& GetNetworks() const {
        return m_networks;
    }

  private:
    string m_name;
    int32_t m_id;
    int32_t m_processType;
    std::vector<std::unique_ptr<NetworkRemoteList>> m_networks;
};

class ProcCfgLightUnique {
  public:
    ProcCfgLightUnique(int32_t id, const string& name) : m_name(name), m_id(id) {}

    // The record of that id, created empty when there is none.
    NetworkRemoteSet* AddNetwork(int32_t networkId);
    void PrintNet() const;

    const string& GetName() const { return m_name; }
    int32_t GetId() const { return m_id; }
    const std::map<int32_t, std::unique_ptr<NetworkRemoteSet>>& GetNetworks() const {
        return m_networks;
    }

  private:
    string m_name;
    int32_t m_id;
    std::map<int32_t, std::unique_ptr<NetworkRemoteSet>> m_networks;
};

class NetworkCfgLightUniqueInroutes {
  public:
    explicit NetworkCfgLightUniqueInroutes(int32_t networkId) : m_id(networkId) {}
    NetworkCfgLightUniqueInroutes(const NetworkCfgLightUniqueInroutes& other);
    NetworkCfgLightUniqueInroutes& operator=(const NetworkCfgLightUniqueInroutes& other);

    // The record of that inroute, created empty when there is none.
    NetworkRemoteSet* AddInroute(int32_t inrouteId);
    NetworkRemoteSet* FindInroute(int32_t inrouteId) const;
    void PrintNet() const;

    int32_t GetId() const { return m_id; }
    const std::map<int32_t, std::unique_ptr<NetworkRemoteSet>>& GetInroutes() const {
        return m_inroutes;
    }

  private:
    int32_t m_id;
    std::map<int32_t, std::unique_ptr<NetworkRemoteSet>> m_inroutes;
};

}  // namespace Morvane

using ProcCfgLightList = std::vector<Morvane::ProcCfgLight*>;
using NetworkCfgMap = std::map<int32_t, Morvane::NetworkCfgLightUniqueInroutes*>;

void DeleteProcCfgLights(ProcCfgLightList* list);
void PrintProcCfgLights(const ProcCfgLightList& list);
void PrintNetworkRemoteSets(const std::map<int32_t, std::unique_ptr<NetworkRemoteSet>>& sets);
void DeleteNetworkCfgs(NetworkCfgMap* map);
void PrintNetworkCfgs(const NetworkCfgMap& map);
