#include "oob/mesh/mesh_arp.h"

#include "foundation/core/trace.h"
#include "mgmt/console_command.h"

namespace Morvane {

namespace {

RmtMeshArp* g_instance = nullptr;

constexpr uint32_t kCommandAccess = 0xEFFFFFFEu;

}  // namespace

RmtMeshArp::RmtMeshArp(Owner* owner) : Periodic("mesh-arp"), m_owner(owner) {}

RmtMeshArp::~RmtMeshArp() {
    if (g_instance == this) g_instance = nullptr;
    m_index.clear();
    while (Node* node = m_entries.First()) delete node;
}

RmtMeshArp* RmtMeshArp::Instance() { return g_instance; }
void RmtMeshArp::SetInstance(RmtMeshArp* table) { g_instance = table; }

bool RmtMeshArp::Reload(uint32_t interval, bool mesh_on) {
    Clear();
    if (interval != 0) m_age_interval = interval;
    if (m_running || IsActive()) Deactivate();
    // The first tick one whole period after the start, so that aging counts
    // from the reload.
    if (mesh_on) StartAfter(0, m_age_interval * 1000);
    return true;
}

void RmtMeshArp::Drop(Node* node) {
    const uint16_t hdlc = node->m_value.m_hdlc;
    m_index.erase(Key(node->m_value.m_vlan, node->m_value.m_address));
    delete node;
    if (m_owner) m_owner->OnMeshHdlcDropped(hdlc);
}

void RmtMeshArp::OnTimeout(uint32_t) {
    Node* node = m_entries.First();
    while (node) {
        Node* following = m_entries.Next(node);
        if (node->m_value.m_ttl > 0)
            --node->m_value.m_ttl;
        else
            Drop(node);
        node = following;
    }
}

void RmtMeshArp::Clear() {
    while (Node* node = m_entries.First()) Drop(node);
}

void RmtMeshArp::Update(uint16_t hdlc, uint16_t vlan, IpAddr address) {
    auto found = m_index.find(Key(vlan, address));
    if (found != m_index.end()) {
        found->second.m_node->m_value.m_ttl = kTtl;
        found->second.m_node->m_value.m_hdlc = hdlc;
        found->second.m_hdlc = hdlc;
        return;
    }
    auto* node = new Node(RmtMeshArpEntry{hdlc, vlan, address, kTtl});
    m_entries.PushBack(node);
    m_index.emplace(Key(vlan, address), Slot{node, hdlc});
    if (m_owner) m_owner->OnMeshHdlcLearnt(hdlc);
}

void RmtMeshArp::Remove(uint16_t hdlc, uint16_t vlan, IpAddr address) {
    auto found = m_index.find(Key(vlan, address));
    if (found == m_index.end() || found->second.m_hdlc != hdlc) return;
    Drop(found->second.m_node);
}

const RmtMeshArp::RmtMeshArpEntry* RmtMeshArp::Find(uint16_t vlan, IpAddr address) const {
    auto found = m_index.find(Key(vlan, address));
    return found == m_index.end() ? nullptr : &found->second.m_node->m_value;
}

void RmtMeshArp::Resolve(RmtMeshArpEntry& record) const {
    if (const RmtMeshArpEntry* entry = Find(record.m_vlan, record.m_address))
        record.m_hdlc = entry->m_hdlc;
}

void RmtMeshArp::Show(Writable* out) const {
    if (out == nullptr) return;
    for (const Node* node = m_entries.First(); node; node = m_entries.Next(node)) {
        const RmtMeshArpEntry& entry = node->m_value;
        out->Printf("\t%5u\t%5u\t%15s\t%3d\n", static_cast<unsigned>(entry.m_hdlc),
                    static_cast<unsigned>(entry.m_vlan), entry.m_address.ToString().c_str(),
                    static_cast<int>(entry.m_ttl));
    }
    out->Printf("\nMesh Tx Mode : %s\n", m_mode == kModeMesh ? "MESH" : "STAR");
}

int RmtMeshArp::ConsoleCommand(void*, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (out == nullptr) return 0;
    if (argc > 1) {
        out->Printf("Usage: %s\n", argv && argv[0] ? argv[0] : kCommand);
        return 0;
    }
    if (RmtMeshArp* table = Instance()) {
        out->Printf("\t%5s\t%5s\t%15s\t%3s\n\n", "HDLC", "VLAN", "IP Address", "TTL");
        table->Show(out);
    }
    return 0;
}

bool RmtMeshArp::RegisterCommand(void* context) {
    return ConsoleRegisterCommand(kCommandAccess, &RmtMeshArp::ConsoleCommand, context, kCommand,
                                  kCommandHelp, false);
}

std::function<uint16_t(uint16_t, uint32_t)> MeshArpLookup() {
    return [](uint16_t vlan, uint32_t address) -> uint16_t {
        const RmtMeshArp* table = RmtMeshArp::Instance();
        return table ? table->LookupHdlc(vlan, IpAddr(address)) : 0;
    };
}

std::function<bool(uint16_t, uint32_t, uint16_t*)> MeshArpResolver() {
    return [](uint16_t vlan, uint32_t address, uint16_t* hdlc) {
        const RmtMeshArp* table = RmtMeshArp::Instance();
        const RmtMeshArp::RmtMeshArpEntry* entry =
            table ? table->Find(vlan, IpAddr(address)) : nullptr;
        if (entry && hdlc) *hdlc = entry->m_hdlc;
        return entry != nullptr;
    };
}

std::function<uint8_t()> MeshArpModeReader() {
    return [] {
        const RmtMeshArp* table = RmtMeshArp::Instance();
        return table ? table->GetMode() : RmtMeshArp::kModeMesh;
    };
}

}  // namespace Morvane
