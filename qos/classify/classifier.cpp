#include "qos/classify/classifier.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/dlist.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "qos/classify/mssg_processor.h"

namespace Morvane {

namespace {

const char* const kUsage = "Usage: rules|dtree|dtrace {* | mssg proc's names}|reset|pool";
const char* const kServiceLevelKeys =
    "service_level_id\ncarrier_id\nvirtual_remote_id\ntos_mark\naccelerate\nstar_only\n"
    "trigger_wakeup\nfast_path_address\n";
constexpr int kMaxRuleGroups = 63;

const ParamDef* StatDefs() {
    static const ParamDef defs[] = {{"filtered_dpackets", Value(int32_t{0})}};
    return defs;
}

ServiceLevel** NewTable(std::map<int32_t, ServiceLevelTable>& carriers, int32_t carrier) {
    auto [at, added] = carriers.try_emplace(carrier);
    if (added) at->second.fill(nullptr);
    return at->second.data();
}

}  // namespace

bool ServiceLevel::Reload(Group* group) {
    m_hits = 0;
    if (group == nullptr) {
        TraceLevelPrintf(2, "ServiceLevel::Reload(), options group is null!\n");
        return false;
    }
    int32_t id = 0;
    if (!GroupGetInt(group, "service_level_id", &id, 0)) {
        TraceLevelPrintf(2, "ServiceLevel::Reload(), service_level_id missing!\n");
        return false;
    }
    if (static_cast<uint32_t>(id) > 31) {
        TraceLevelPrintf(2, "ServiceLevel::Reload(), invalid service_level_id = %d\n", id);
        return false;
    }
    m_service_level_id = id;
    int32_t vr = 0;
    GroupGetInt(group, "virtual_remote_id", &vr, 0);
    if (vr < 0) {
        TraceLevelPrintf(2, "ServiceLevel::Reload(), invalid virtual_remote_id \"%d\"\n", vr);
        return false;
    }
    m_virtual_remote_id = static_cast<uint16_t>(vr);
    m_name = GroupGetText(group, "name", "Default");
    int32_t value = 0;
    GroupGetInt(group, "accelerate", &value, 1);
    m_accelerate = value > 0;
    int32_t carrier = 0;
    GroupGetInt(group, "carrier_id", &carrier, 0);
    if (carrier < 0) {
        TraceLevelPrintf(2, "ServiceLevel::Reload(), invalid carrier_id\"%d\"\n", carrier);
        return false;
    }
    m_carrier_id = carrier;
    m_star_only = GroupGetInt(group, "star_only", &value, 0) ? value > 0 : carrier == 0;
    m_tos_mark_present = GroupGetInt(group, "tos_mark", &value, 0);
    m_tos_mark = m_tos_mark_present ? static_cast<uint8_t>(value) : 0;
    GroupGetInt(group, "trigger_wakeup", &value, 0);
    m_trigger_wakeup = value > 0;
    const char* fast = GroupGetText(group, "fast_path_address", "0");
    uint32_t address = 0;
    if (strcmp(fast, "0") != 0 && (strncmp(fast, "0x", 2) == 0 || strncmp(fast, "0X", 2) == 0)) {
        address = static_cast<uint32_t>(strtoul(fast + 2, nullptr, 16));
    }
    m_fast_path_address = static_cast<uint16_t>(address);
    if (m_fast_path_address != 0 &&
        (m_fast_path_address < 0xFFE0 || m_fast_path_address > 0xFFEF)) {
        TraceLevelPrintf(5,
                         "SERviceLevel reload: m_name=%s, m_service_id=%0x,fast_path_address=%0x "
                         "out of range(0xFFE0,0xFFEF) return false\n",
                         m_name.c_str(), m_service_level_id, m_fast_path_address);
        return false;
    }
    TraceLevelPrintf(5, "SERviceLevel reload: m_name=%s, m_service_id=%d,fast_path_address=%0x\n",
                     m_name.c_str(), m_service_level_id, m_fast_path_address);
    return true;
}

void ServiceLevel::Apply(MssgBuf* packet) const {
    packet->m_mux_key = m_virtual_remote_id;
    packet->m_service_level = static_cast<uint32_t>(m_service_level_id);
    packet->m_flags =
        m_star_only ? packet->m_flags | kFlagStarOnly : packet->m_flags & ~kFlagStarOnly;
    if (m_accelerate) {
        packet->m_flags |= kFlagAccelerate;
        packet->m_sat_mac_id = 0;
    } else {
        packet->m_flags &= ~kFlagAccelerate;
    }
    uint32_t available = 0;
    const uint8_t* header = m_tos_mark_present ? GetIpHeader(packet, &available) : nullptr;
    if (header != nullptr) {
        uint8_t* ip = packet->Data() + (header - packet->Data());
        const uint32_t version = ip[0] >> 4;
        const uint32_t header_length = 4u * (ip[0] & 0x0F);
        // The checksum runs over the header the packet claims: mark only a
        // header that is whole and inside the data.
        if (version == 4 && header_length >= 20 && header_length <= available) {
            ip[1] = m_tos_mark;
            Ipv4SetHeaderChecksum(ip);
        } else if (version == 6 && available >= 2) {
            ip[0] = static_cast<uint8_t>((ip[0] & 0xF0) | (m_tos_mark >> 4));
            ip[1] = static_cast<uint8_t>((m_tos_mark << 4) | (ip[1] & 0x0F));
        }
    }
    packet->m_flags =
        m_trigger_wakeup ? packet->m_flags | kFlagWakeUp : packet->m_flags & ~kFlagWakeUp;
    packet->m_next_hop = IpAddr(m_fast_path_address);
    packet->m_context = &packet->m_next_hop;
}

void ServiceLevel::ApplyDefault(MssgBuf* packet) {
    packet->m_flags &= ~(kFlagStarOnly | kFlagAccelerate | kFlagWakeUp);
    packet->m_mux_key = 0;
    packet->m_service_level = 0;
    packet->m_next_hop = IpAddr(0u);
    packet->m_context = &packet->m_next_hop;
}

string ServiceLevel::ToString() const {
    string text = string::Format("\tService Level: %s\n", m_name.c_str());
    text.AppendFormat("\t\toverall number of hits: %d\n", m_hits);
    text.AppendFormat("\t\tservice level id: %d\n", m_service_level_id);
    text.AppendFormat("\t\tcarrier id: %4d  vr_id: %4d\n", m_carrier_id, m_virtual_remote_id);
    text.AppendFormat("\t\tstar only: %4s  Accelerate: %4s\r\n", m_star_only ? "YES" : "NO",
                      m_accelerate ? "YES" : "NO");
    if (m_tos_mark_present) text.AppendFormat("\t\ttos mark: 0x%x\n", m_tos_mark);
    return text;
}

DTClassifier::DTClassifier(bool l2_mode) : m_l2_mode(l2_mode) {}

DTClassifier::~DTClassifier() { ClearAll(); }

void DTClassifier::ClearAll() {
    for (auto& [carrier, table] : m_carriers) {
        for (ServiceLevel* level : table) delete level;
    }
    m_carriers.clear();
    m_star = nullptr;
    m_tree.Reset();
}

bool DTClassifier::Reload(Options* options) {
    if (options == nullptr) {
        TraceLevelPrintf(2, "DTClassifier::Reload(), options is null!\n");
        return false;
    }
    ClearAll();
    PredicateRegistry::Reset();
    m_next_rule_id = 1;
    m_default_allow = true;
    if (Group* qos = options->FindGroup("QOS")) {
        qos->m_used = 1;
        GroupGetBool(qos, "default_allow", &m_default_allow, true);
    }
    if (!ReloadRules(options, "FILTER_RULE", true)) return false;
    if (!ReloadRules(options, "RULE", false)) return false;
    if (!ReloadServiceLevels(options)) return false;
    m_tree.SetDefaultAllow(m_default_allow);
    m_tree.BuildRoot();
    return true;
}

bool DTClassifier::ReloadRules(Options* options, const char* prefix, bool is_filter) {
    for (int i = 1; i <= kMaxRuleGroups; ++i) {
        const string name = string::Format("%s_%d", prefix, i);
        Group* group = options->FindGroup(name.c_str());
        if (group == nullptr) return true;
        Rule* rule = new Rule(m_l2_mode, is_filter, m_next_rule_id++, kUndefined);
        if (!rule->Reload(group)) {
            delete rule;
            TraceLevelPrintf(0, "DTClassifier::ReloadRules(%s) failed!\n", name.c_str());
            return false;
        }
        if (!rule->IsValid()) {
            delete rule;
            TraceLevelPrintf(0, "DTClassifier::ReloadRules(%s) rule is invalid (L2_mode=%i)!\n",
                             name.c_str(), m_l2_mode ? 1 : 0);
            continue;
        }
        // NOT_EQUAL over the whole value space: the condition holds for no
        // packet, and a rule kept with it would hold for every packet.
        if (rule->MatchesNothing()) {
            delete rule;
            TraceLevelPrintf(0, "DTClassifier::ReloadRules(%s) rule matches no packet!\n",
                             name.c_str());
            continue;
        }
        m_tree.MarkShadowed(rule, PredicateRegistry::InOrderSeen());
        if (!m_tree.AddRule(rule, PredicateRegistry::InOrderSeen())) {
            TraceLevelPrintf(0, "Rule [%s] is not reachable\n", name.c_str());
            delete rule;
        }
    }
    return true;
}

bool DTClassifier::ReloadServiceLevels(Options* options) {
    Dlist<Group*> groups;
    options->ListSubGroups("SERVICE_LEVEL", groups, true, false);
    for (auto* node = groups.First(); node; node = groups.Next(node)) {
        Group* group = node->m_value;
        ServiceLevel* level = new ServiceLevel();
        if (!level->Reload(group)) {
            delete level;
            TraceLevelPrintf(0, "DTClassifier::Reload [%s] ServiceLevel failed!\n",
                             group->GetName());
            return false;
        }
        ServiceLevel** table = NewTable(m_carriers, level->m_carrier_id);
        if (level->m_carrier_id == 0) m_star = table;
        if (table[level->m_service_level_id] != nullptr) {
            TraceLevelPrintf(2,
                             "DTClassifier::Reload [%s], duplicate service level for carrier_id = "
                             "%d, sl_id = %d\n",
                             group->GetName(), level->m_carrier_id, level->m_service_level_id);
            delete level;
            return false;
        }
        table[level->m_service_level_id] = level;
    }
    m_star = NewTable(m_carriers, 0);
    if (m_star[0] == nullptr) m_star[0] = new ServiceLevel();
    return true;
}

ServiceLevel* DTClassifier::Classify(const MssgBuf* packet) {
    RuleSetTree* node = &m_tree;
    while (node->HasChildren()) {
        node = RuleSetTree::GetChild(node, packet);
        if (node == nullptr) return m_default_allow ? DefaultLevel() : nullptr;
    }
    bool denied = false;
    const Rule* rule = node->FindRule(packet, m_default_allow, &denied);
    if (denied) return nullptr;
    if (rule != nullptr) {
        ServiceLevel* level = m_star[rule->GetServiceLevel()];
        if (level != nullptr) return level;
    }
    return DefaultLevel();
}

void DTClassifier::ResetHits() {
    for (auto& [carrier, table] : m_carriers) {
        for (ServiceLevel* level : table) {
            if (level) level->m_hits = 0;
        }
    }
    m_tree.ClearHits();
}

string DTClassifier::ToString(const LocalHits* local) const {
    auto levels = [&](string& text, int32_t carrier, const ServiceLevelTable& table) {
        const std::array<uint32_t, kServiceLevelCount>* counts = nullptr;
        if (local) {
            auto at = local->find(carrier);
            if (at != local->end()) counts = &at->second;
        }
        for (int slot = 0; slot < kServiceLevelCount; ++slot) {
            if (table[slot] == nullptr) continue;
            text.Append(table[slot]->ToString());
            if (local)
                text.AppendFormat("\t\tlocal number of hits: %d\n", counts ? (*counts)[slot] : 0);
        }
    };
    string text = "Star Service Levels:\r\n";
    auto star = m_carriers.find(0);
    if (star != m_carriers.end()) levels(text, 0, star->second);
    for (const auto& [carrier, table] : m_carriers) {
        if (carrier == 0) continue;
        bool any = false;
        for (const ServiceLevel* level : table) any = any || level != nullptr;
        if (!any) continue;
        text.Append("\nMesh Service Levels:\r\n");
        text.AppendFormat("Carrier id %d Service levels:\r\n", carrier);
        levels(text, carrier, table);
    }
    return text;
}

void DTClassifier::Print(Writable* out, const LocalHits* local) const {
    out->Printf("%s", ToString(local).c_str());
    m_tree.PrintRules(*out);
}

namespace {

ClassifierPool* g_pools[2] = {nullptr, nullptr};

}  // namespace

ClassifierPool* ClassifierPool::Get(bool l2_mode) {
    ClassifierPool*& pool = g_pools[l2_mode ? 1 : 0];
    if (pool == nullptr) pool = new ClassifierPool(l2_mode);
    return pool;
}

void ClassifierPool::ClearForTest(bool l2_mode) {
    ClassifierPool* pool = Get(l2_mode);
    for (Entry& entry : pool->m_entries) delete entry.ptr->m_classifier;
    pool->m_entries.clear();
}

string ClassifierPool::BuildKey(Options* options) const {
    string key = string::Reserve(2001);
    bool allow = true;
    if (Group* qos = options->FindGroup("QOS")) {
        qos->m_used = 1;
        GroupGetBool(qos, "default_allow", &allow, true);
    }
    key.AppendFormat(allow ? "[%s]\n%s = 1\n" : "[%s]\n%s = 0\n", "QOS", "default_allow");
    auto append = [&](const char* prefix, const char* filter) {
        Dlist<Group*> groups;
        options->ListSubGroups(prefix, groups, true, false);
        for (auto* node = groups.First(); node; node = groups.Next(node)) {
            node->m_value->ToText(key, filter, "\n");
        }
    };
    append("FILTER_RULE", "");
    append("RULE", "");
    append("SERVICE_LEVEL", kServiceLevelKeys);
    return key;
}

DTClassifierPtr* ClassifierPool::Find(const string& key) {
    for (Entry& entry : m_entries) {
        if (strcmp(entry.key.c_str(), key.c_str()) == 0) return entry.ptr.get();
    }
    return nullptr;
}

void ClassifierPool::Release(ClassifierHolder* holder) {
    if (!holder->m_key.IsEmpty()) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (strcmp(it->key.c_str(), holder->m_key.c_str()) != 0) continue;
            if (--it->ptr->m_count <= 0) {
                delete it->ptr->m_classifier;
                m_entries.erase(it);
            }
            break;
        }
    }
    holder->m_key = string();
    holder->m_classifier = nullptr;
    holder->m_count = 0;
}

bool DTClassifierPtr::GetClassifier(ClassifierPool* pool, ClassifierHolder* holder,
                                    Options* options) {
    const string key = pool->BuildKey(options);
    if (!holder->m_key.IsEmpty() && strcmp(key.c_str(), holder->m_key.c_str()) == 0) {
        ChannelLevelPrintf(&pool->m_trace, 5, "Reuse classifiers\n");
        return true;
    }
    ChannelLevelPrintf(&pool->m_trace, 5, "Option changed\n");
    pool->Release(holder);
    if (DTClassifierPtr* entry = pool->Find(key)) {
        ++entry->m_count;
        ChannelLevelPrintf(&pool->m_trace, 5, "reuse classifier 0X%p(%d)\n",
                           static_cast<void*>(entry->m_classifier), entry->m_count);
        holder->m_key = key;
        holder->m_classifier = entry->m_classifier;
        holder->m_count = entry->m_count;
        return true;
    }
    auto* classifier = new DTClassifier(pool->IsL2Mode());
    if (!classifier->Reload(options)) {
        TracePrintf("DTClassifierPtr::GetClassifier: failed to Reload\n");
        delete classifier;
        return false;
    }
    pool->m_entries.push_back({key, std::make_unique<DTClassifierPtr>(classifier, 1)});
    ChannelLevelPrintf(&pool->m_trace, 5, "Insert new classifier 0X%p(%d)\n",
                       static_cast<void*>(classifier), 1);
    holder->m_key = key;
    holder->m_classifier = classifier;
    holder->m_count = 1;
    return true;
}

void ClassifierPool::PrintEntry(Writable* session, size_t n) const {
    session->Printf("Classifier %d: Address at 0X%p,  Reference Count = %d\n", static_cast<int>(n),
                    static_cast<void*>(m_entries[n].ptr->m_classifier), m_entries[n].ptr->m_count);
}

int ClassifierPool::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (argc != 1) {
        session->Printf("list | num");
        return 0;
    }
    const int n = strcmp(argv[0], "list") == 0 ? -1 : atoi(argv[0]);
    if (n < 0) {
        for (size_t i = 0; i < m_entries.size(); ++i) PrintEntry(session, i);
        return 0;
    }
    if (static_cast<size_t>(n) >= m_entries.size()) {
        session->Printf("Classifier %d does not exists\n", n);
        return 0;
    }
    PrintEntry(session, static_cast<size_t>(n));
    session->Printf("Classifier is built from: \n%s\n", m_entries[n].key.c_str());
    return 0;
}

Classifier::Classifier(bool l2_mode)
    : Protocol("Classifier"), m_stats(1, m_stat_values, StatDefs()), m_l2_mode(l2_mode) {
    m_stats.Reset();
}

Classifier::~Classifier() = default;

void Classifier::ResetCounters() {
    m_stats.SetInt(kFilteredPackets, 0);
    m_local_hits.clear();
    m_default_hits = 0;
}

bool Classifier::PushDown(MssgBuf* packet) {
    if (m_holder.m_classifier != nullptr) {
        ServiceLevel* level = m_holder.m_classifier->Classify(packet);
        if (level == nullptr) {
            if (!m_trace.IsEmpty()) m_trace.PrintfLevel(5, "packet denied\n");
            m_stats.IncInt(kFilteredPackets);
            MssgBuf::Release(packet, "Classifier");
            return true;
        }
        ++level->m_hits;
        auto [at, added] = m_local_hits.try_emplace(0);
        if (added) at->second.fill(0);
        ++at->second[level->m_service_level_id];
        if (!m_trace.IsEmpty()) {
            m_trace.PrintfLevel(5, "Matched service level \n %s\n", level->ToString().c_str());
        }
        level->Apply(packet);
    } else {
        ServiceLevel::ApplyDefault(packet);
        ++m_default_hits;
    }
    return m_lower != nullptr && m_lower->PushDown(packet);
}

bool Classifier::Reload(Options* options) {
    ResetCounters();
    ClassifierPool* pool = ClassifierPool::Get(m_l2_mode);
    if (!DTClassifierPtr::GetClassifier(pool, &m_holder, options)) return false;
    if (!m_trace.IsEmpty()) {
        m_trace.PrintfLevel(5, "Get classifier 0X%p(%d)\n",
                            static_cast<void*>(m_holder.m_classifier), m_holder.m_count);
    }
    return true;
}

int Classifier::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (argc < 1) {
        session->Printf("%s", kUsage);
        return 0;
    }
    const char* word = argv[0];
    DTClassifier* classifier = m_holder.m_classifier;
    if (strcmp(word, "rules") == 0) {
        session->Printf("Filtered packets: %d\r\n\n", m_stats.GetInt(kFilteredPackets));
        if (classifier == nullptr) {
            session->Printf(
                "Classifier has not been built yet. Default service level is used and hit by %u "
                "times\n",
                m_default_hits);
        } else {
            classifier->Print(session, &m_local_hits);
        }
    } else if (strcmp(word, "dtree") == 0) {
        if (classifier == nullptr) {
            session->Printf("classification tree has not been created yet\n");
        } else {
            session->Printf("classifier at @0X%p with reference count: %d\n",
                            static_cast<void*>(classifier), m_holder.m_count);
            classifier->GetTree().Dump(*session);
        }
    } else if (strcmp(word, "dtrace") == 0) {
        string names = argc > 1 ? string(argv[1]) : string("*");
        for (int i = 2; i < argc; ++i) {
            names.Append(" ");
            names.Append(argv[i]);
        }
        bool on;
        if (m_trace.FindMember(session) != nullptr) {
            m_trace.RemoveMember(session);
            session->Printf("classifier trace off\n");
            on = false;
        } else {
            m_trace.AddMember(5, session);
            session->Printf("classifier trace on\n");
            on = true;
        }
        if (classifier == nullptr) {
            session->Printf("classification tree has not been created yet\n");
        } else {
            classifier->GetTree().SetDebug(session, names.c_str(), on);
        }
    } else if (strcmp(word, "reset") == 0) {
        if (classifier != nullptr) classifier->ResetHits();
        ResetCounters();
    } else if (strcmp(word, "pool") == 0) {
        ClassifierPool::Get(m_l2_mode)->HandleCommand(session, argc - 1, argv + 1);
    } else {
        session->Printf("%s", kUsage);
    }
    return 0;
}

int ClassifierCommand(void* classifier, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (classifier == nullptr) {
        session->Printf("Invalid Classifier\r\n");
        return 0;
    }
    return static_cast<Classifier*>(classifier)->HandleCommand(session, argc - 1, argv + 1);
}

}  // namespace Morvane
