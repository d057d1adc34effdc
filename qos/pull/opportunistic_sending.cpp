#include "qos/pull/opportunistic_sending.h"

#include <cstring>
#include <set>
#include <string>

#include "foundation/core/byte_order.h"
#include "foundation/options/group.h"

namespace Morvane::OpportunisticSending {

namespace {

const ParamDef kParamDefs[Manager::kParamCount] = {
    {"opportunistic_sending_enabled", Value(1)},
    {"active_sending_enabled", Value(1)},
    {"large_message_supported", Value(0)},
    {"max_depth_packets", Value(32)},
};

const ParamDef kStatDefs[Manager::kStatCount] = {
    {"num_active_requesters", Value(0)},       {"num_opportunistic_requesters", Value(0)},
    {"num_inactive_requesters", Value(0)},     {"tx_active_packets", Value(0)},
    {"tx_opportunistic_packets", Value(0)},    {"depth_active_packets", Value(0)},
    {"depth_opportunistic_packets", Value(0)}, {"rejected_packets", Value(0)},
    {"latest_active_demand", Value(0)},        {"burst_size", Value(0)},
};

const ParamDef kOpStatDefs[Requester::kOpStatCount] = {
    {"accepted_packets", Value(0)},
    {"rejected_packets", Value(0)},
};

const ParamDef kProxyStatDefs[NmsProxy::kProxyStatCount] = {
    {"hdlc", Value(0)},
    {"proxy_succeed", Value(0)},
    {"proxy_fail_invalid_hdlc", Value(0)},
    {"proxy_fail_insert_header", Value(0)},
};

// The pool keeps releasers' names after the manager is gone.
const char* Intern(const char* name) {
    static auto* names = new std::set<std::string>();
    return names->insert(name ? name : "").first->c_str();
}

int32_t Signed(uint32_t value) {
    return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

}  // namespace

Manager::Manager(const string& name)
    : m_name(name),
      m_params(kParamCount, m_paramValues, kParamDefs),
      m_stats(kStatCount, m_statValues, kStatDefs),
      m_activeQueue(string("ActiveQueue")),
      m_opportunisticQueue(string("OpportunisticQueue")) {
    m_params.Reset();
    m_stats.Reset();
}

Manager::~Manager() {
    for (MssgQueue* queue : {&m_activeQueue, &m_opportunisticQueue}) {
        const char* releaser = Intern(queue->GetName().c_str());
        while (MssgBuf* buffer = queue->First()) {
            queue->Remove(buffer);
            MssgBuf::Release(buffer, releaser);
        }
    }
    for (Dlist<Requester*>* list : {&m_active, &m_opportunistic, &m_inactive}) {
        while (auto* node = list->First()) {
            node->m_value->m_node = nullptr;
            node->m_value->m_manager = nullptr;
            delete node;
        }
    }
}

bool Manager::SendLargeMessage(MssgBuf* /*buffer*/) { return false; }

bool Manager::AddRequester(Requester* requester) {
    if (requester == nullptr) return false;
    if (requester->m_node && requester->m_manager == this) return true;
    // Registered with another manager: it leaves that one's lists first.
    if (requester->m_node && requester->m_manager) requester->m_manager->RemoveRequester(requester);
    requester->m_manager = this;
    requester->m_node = new Dlist<Requester*>::Node(requester);
    m_inactive.PushBack(requester->m_node);
    return true;
}

void Manager::RemoveRequester(Requester* requester) {
    if (requester == nullptr || requester->m_node == nullptr || requester->m_manager != this)
        return;
    delete requester->m_node;  // unlinks itself
    requester->m_node = nullptr;
}

void Manager::MoveTo(Requester* requester, Dlist<Requester*>& list) {
    Dlist<Requester*>::Node* node = requester->m_node;
    if (node->m_list == &list) return;
    if (node->m_list) node->m_list->Remove(node);
    list.PushBack(node);
}

bool Manager::Arm(Requester* requester, int enabled_param, Dlist<Requester*>& list) {
    if (m_params.GetInt(enabled_param) == 0) return false;
    if (requester == nullptr || requester->m_node == nullptr || requester->m_manager != this) {
        return false;
    }
    MoveTo(requester, list);
    return true;
}

bool Manager::SetActive(Requester* requester) {
    return Arm(requester, kActiveSendingEnabled, m_active);
}

bool Manager::SetOpportunistic(Requester* requester) {
    return Arm(requester, kOpportunisticSendingEnabled, m_opportunistic);
}

void Manager::SetInactive(Requester* requester) {
    if (requester == nullptr || requester->m_node == nullptr || requester->m_manager != this)
        return;
    MoveTo(requester, m_inactive);
}

MssgBuf* Manager::Pull(MssgQueue& queue, Dlist<Requester*>& list, int counter, const char* kind) {
    if (queue.IsEmpty()) Fill(queue, list);
    MssgBuf* buffer = queue.First();
    if (buffer == nullptr) return nullptr;
    queue.Remove(buffer);
    m_stats.IncInt(counter);
    m_trace.PrintfLevel(1, "%s return %d bytes [Mssg 0x%p] for %s sending\n", m_name.c_str(),
                        static_cast<int>(buffer->m_length), static_cast<void*>(buffer), kind);
    return buffer;
}

MssgBuf* Manager::PullActive() { return Pull(m_activeQueue, m_active, kTxActivePackets, "active"); }

MssgBuf* Manager::PullOpportunistic() {
    return Pull(m_opportunisticQueue, m_opportunistic, kTxOpportunisticPackets, "opportunistic");
}

void Manager::Fill(MssgQueue& queue, Dlist<Requester*>& list) {
    m_fillTarget = &queue;
    const bool large = m_params.GetInt(kLargeMessageSupported) != 0;
    for (uint32_t asks = 0; asks < kMaxFillAsks && !list.IsEmpty(); ++asks) {
        // A full queue would only throw the message away: the requester stays
        // armed at the head for the next fill.
        if (GetFreeSlots() == 0) break;
        Requester* requester = list.First()->m_value;
        MoveTo(requester, m_inactive);
        MssgBuf* buffer = requester->CreateMessage(large ? 0xFFFFFFFFu : m_burstSize);
        if (buffer == nullptr) continue;
        const int length = static_cast<int>(buffer->m_length);
        m_trace.PrintfLevel(1, "%s create %d bytes [Mssg 0x%p]\n", requester->GetName(), length,
                            static_cast<void*>(buffer));
        bool taken = false;
        if (buffer->m_length <= m_burstSize) {
            taken = CacheMessage(buffer);
        } else if (large) {
            taken = SendLargeMessage(buffer);
        }
        if (taken) {
            requester->m_opStats.IncInt(Requester::kAcceptedPackets);
            continue;
        }
        requester->m_opStats.IncInt(Requester::kRejectedPackets);
        m_stats.IncInt(kRejectedPackets);
        m_trace.PrintfLevel(1, "%s reject %d bytes [Mssg 0x%p]\n", m_name.c_str(), length,
                            static_cast<void*>(buffer));
        MssgBuf::Release(buffer, Intern(m_name.c_str()));
    }
}

bool Manager::CacheMessage(MssgBuf* buffer) {
    if (buffer == nullptr || m_fillTarget == nullptr) return false;
    const int length = static_cast<int>(buffer->m_length);
    const int32_t most = m_params.GetInt(kMaxDepthPackets);
    if (static_cast<int64_t>(m_fillTarget->Count()) < most) {
        m_fillTarget->PushBack(buffer);
        m_trace.PrintfLevel(1, "%s cache %d bytes [Mssg 0x%p]\n", m_name.c_str(), length,
                            static_cast<void*>(buffer));
        return true;
    }
    m_trace.PrintfLevel(1, "%s reject %d bytes [Mssg 0x%p] because queue is full\n", m_name.c_str(),
                        length, static_cast<void*>(buffer));
    return false;
}

uint32_t Manager::GetFreeSlots() const {
    if (m_fillTarget == nullptr) return 0;
    const int64_t free = int64_t{m_params.GetInt(kMaxDepthPackets)} - m_fillTarget->Count();
    return free > 0 ? static_cast<uint32_t>(free) : 0;
}

uint32_t Manager::GetActiveDemand() {
    uint64_t demand = m_activeQueue.Count();
    for (auto* node = m_active.First(); node;) {
        auto* next = m_active.Next(node);
        demand += node->m_value->GetDemand(m_burstSize);
        node = next;
    }
    const uint32_t sum = demand > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(demand);
    m_stats.SetInt(kLatestActiveDemand, Signed(sum));
    return sum;
}

void Manager::SetLargeMessageSupported(bool supported) {
    m_params.SetInt(kLargeMessageSupported, supported ? 1 : 0);
}

bool Manager::Reload(Group* group) {
    m_params.Reset();
    if (group) m_params.Load(group);
    return true;
}

ParamSet& Manager::GetStats() {
    m_stats.SetInt(kNumActiveRequesters, Signed(m_active.Count()));
    m_stats.SetInt(kNumOpportunisticRequesters, Signed(m_opportunistic.Count()));
    m_stats.SetInt(kNumInactiveRequesters, Signed(m_inactive.Count()));
    m_stats.SetInt(kDepthActivePackets, Signed(m_activeQueue.Count()));
    m_stats.SetInt(kDepthOpportunisticPackets, Signed(m_opportunisticQueue.Count()));
    m_stats.SetInt(kBurstSize, Signed(m_burstSize));
    return m_stats;
}

Requester* Manager::FindByName(const char* name) const {
    for (const Dlist<Requester*>* list : {&m_inactive, &m_opportunistic, &m_active}) {
        for (auto* node = list->First(); node; node = list->Next(node)) {
            if (std::strcmp(node->m_value->GetName(), name) == 0) return node->m_value;
        }
    }
    return nullptr;
}

void Manager::PrintList(Writable* out, const Dlist<Requester*>& list, const char* title) const {
    if (list.IsEmpty()) return;
    out->Printf("%s", title);
    for (auto* node = list.First(); node; node = list.Next(node)) {
        Requester* r = node->m_value;
        out->Printf("%10s\t%4u[Accepted]\t%4u[Rejected]\n", r->GetName(),
                    r->m_opStats.GetUInt(Requester::kAcceptedPackets),
                    r->m_opStats.GetUInt(Requester::kRejectedPackets));
    }
}

int Manager::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    const char* word = argc >= 1 && argv ? argv[0] : "";
    if (std::strcmp(word, "params") == 0) return m_params.HandleCommand(out, argc - 1, argv + 1);
    if (std::strcmp(word, "stats") == 0) return GetStats().HandleCommand(out, argc - 1, argv + 1);
    if (std::strcmp(word, "trace") == 0) {
        if (m_trace.FindMember(out)) {
            m_trace.RemoveMember(out);
        } else {
            m_trace.AddMember(1, out);
        }
        return 0;
    }
    if (std::strcmp(word, "requester") == 0) {
        if (argc < 2) {
            out->Printf("Usage:\trequester list|name {subcmd}");
        } else if (std::strcmp(argv[1], "list") == 0) {
            PrintList(out, m_active, "Active Requester(s)\n");
            PrintList(out, m_opportunistic, "Opportunistic Requester(s)\n");
            PrintList(out, m_inactive, "Inactive Requester(s)\n");
        } else if (Requester* requester = FindByName(argv[1])) {
            requester->Console(out, argc - 2, argv + 2);
        } else {
            out->Printf("No requester %s\n", argv[1]);
        }
        return 0;
    }
    out->Printf("Usage:\tparams|stats|trace|requester");
    return 0;
}

Requester::Requester(const string& name, Manager* manager)
    : m_name(name), m_manager(manager), m_opStats(kOpStatCount, m_opStatValues, kOpStatDefs) {
    m_opStats.Reset();
}

Requester::~Requester() {
    if (m_manager) m_manager->RemoveRequester(this);
}

int Requester::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    const char* word = argc >= 1 && argv ? argv[0] : "";
    if (std::strcmp(word, "params") == 0) {
        if (ParamSet* params = GetParams()) params->HandleCommand(out, argc - 1, argv + 1);
    } else if (std::strcmp(word, "stats") == 0) {
        if (ParamSet* stats = GetStats()) stats->HandleCommand(out, argc - 1, argv + 1);
    } else if (std::strcmp(word, "op_stats") == 0) {
        m_opStats.HandleCommand(out, argc - 1, argv + 1);
    } else {
        out->Printf("Usage:\t%s", GetCommands().c_str());
    }
    return 0;
}

NmsProxy::NmsProxy(const string& name, Manager* manager)
    : Requester(name, manager), m_proxyStats(kProxyStatCount, m_proxyStatValues, kProxyStatDefs) {
    m_proxyStats.Reset();
}

string NmsProxy::GetCommands() const {
    return string::Concat(Requester::GetCommands().c_str(), "|proxy_stats");
}

int NmsProxy::Console(Writable* out, int argc, const char* const argv[]) {
    if (out != nullptr && argc >= 1 && argv && std::strcmp(argv[0], "proxy_stats") == 0) {
        m_proxyStats.SetInt(kHdlc, m_hdlc);
        m_proxyStats.HandleCommand(out, argc - 1, argv + 1);
        if (m_transecUp) out->Printf("Transec Up\n");
        return 0;
    }
    return Requester::Console(out, argc, argv);
}

bool NmsProxy::AddNmsHeader(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (m_hdlc == 0) {
        m_proxyStats.IncInt(kProxyFailInvalidHdlc);
        return false;
    }
    if (buffer->m_headroom < kHeaderSize || !buffer->Prepend(kHeaderSize)) {
        m_proxyStats.IncInt(kProxyFailInsertHeader);
        return false;
    }
    uint8_t* header = buffer->Data();
    StoreBe16(header, static_cast<uint16_t>(0x8000u | m_hdlc));
    StoreBe32(header + 2, kWholeMessageMarker);
    m_proxyStats.IncInt(kProxySucceed);
    return true;
}

}  // namespace Morvane::OpportunisticSending
