#include "pwe/spwp.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/number_helpers.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/pwe/pwe_messages.h"
#include "net/ipv4/arp_packet.h"
#include "net/vlan/svn.h"
#include "net/vlan/vlan_tag.h"
#include "pwe/pseudowire.h"
#include "pwe/rohc/rohc_stream.h"

namespace Morvane {

namespace {

const ParamDef kParamDefs[SPWP::kParamCount] = {
    {"pw_reply_timeout_sec", Value(int32_t{2000})},
    {"pw_request_resend_threshold", Value(int32_t{3})},
    {"compression", Value(int32_t{1})},
    {"rohc_compressor_n", Value(int32_t{4})},
    {"rohc_compressor_t1", Value(int32_t{5000})},
    {"rohc_compressor_t2", Value(int32_t{5000})},
    {"rohc_compressor_t3", Value(int32_t{5000})},
    {"rohc_co_common_chain", Value(int32_t{10})},
    {"rohc_profiles_l2", Value(int32_t{3})},
    {"rohc_profiles_l3", Value(int32_t{2})},
    {"rohc_options_l2", Value(int32_t{1})},
    {"rohc_options_l3", Value(int32_t{1})},
    {"rohc_allow_payload_compression", Value(int32_t{0})},
    {"mtu", Value(int32_t{1540})},
};

const ParamDef kStatDefs[SPWP::kStatCount] = {
    {"num_push_down", Value(uint32_t{0})},      {"num_push_up", Value(uint32_t{0})},
    {"num_other", Value(uint32_t{0})},          {"num_push_down_failed", Value(uint32_t{0})},
    {"num_push_up_failed", Value(uint32_t{0})}, {"cant_push_down", Value(uint32_t{0})},
    {"bytes_saved", Value(int32_t{0})},         {"avg_bytes_saved", Value(0.0)},
    {"num_fake_arps", Value(uint32_t{0})},      {"num_fib_rqst", Value(uint32_t{0})},
};

constexpr uint32_t kPushDownRoom = 6;
constexpr uint32_t kFakeArpHeadroom = 128;
constexpr uint32_t kFakeArpLength = 42;
// Of the SAT0_ VLAN definitions at most this many become pseudowires.
constexpr int kMaxVlanDefinitions = 7;

bool IsTwoPart(uint32_t svn) { return svn > 0xFFFFu; }

}  // namespace

SPWP::SPWP(bool initiator, bool vlan_definitions, EventLoop* loop, uint32_t terminal_id)
    : Protocol(Morvane::string("SPWP")),
      Timer::Group("SPWP", 0),
      m_initiator(initiator),
      m_vlan_definitions(vlan_definitions),
      m_loop(loop),
      m_terminal_id(terminal_id),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
    m_table[0] = std::make_unique<PseudoWire>(0, this, &m_debug);
}

SPWP::~SPWP() {
    for (auto& slot : m_table) slot.reset();
    if (m_test_buffer != nullptr) MssgBuf::Release(m_test_buffer, "SPWP");
}

void SPWP::Debug(int level, const char* fmt, ...) {
    if (m_debug.IsEmpty()) return;
    va_list args;
    va_start(args, fmt);
    m_debug.VPrintfLevel(level, fmt, args);
    va_end(args);
}

Morvane::string SPWP::TerminalText() const { return NMDID::PackedToString(m_terminal_id); }

PseudoWire* SPWP::Pw(int pw_id) const {
    if (pw_id < 0 || pw_id >= kSpwpTableSize) return nullptr;
    return m_table[pw_id].get();
}

uint32_t SPWP::SvnToVlan(uint32_t svn) {
    const auto it = m_svn_to_vlan.find(svn);
    return it == m_svn_to_vlan.end() ? svn : it->second;
}

uint32_t SPWP::VlanToSvn(uint32_t key, bool* found) {
    const auto it = m_vlan_to_svn.find(key);
    const bool hit = it != m_vlan_to_svn.end();
    if (found != nullptr) *found = hit;
    return hit ? it->second : key;
}

bool SPWP::HasPseudowire(uint32_t svn) {
    if (m_registry.count(svn) != 0) return true;
    return IsTwoPart(svn) && m_registry.count(svn >> 16) != 0;
}

bool SPWP::AddPw(const char* name, int pw_id, uint32_t svn, uint32_t vlan_key, uint8_t ce_tag) {
    if (pw_id < 0 || pw_id >= kSpwpTableSize) {
        TraceLevelPrintf(0, "%s [id=%d] [svn=%u] [local=%u]: FAILED\n", name, pw_id, svn, vlan_key);
        return false;
    }
    m_table[pw_id] = std::make_unique<PseudoWire>(pw_id, svn, ce_tag, this, &m_debug);
    RegisterSvn(svn, pw_id);
    m_svn_to_vlan.emplace(svn, vlan_key);
    m_vlan_to_svn.emplace(vlan_key, svn);
    TraceLevelPrintf(0, "%s [id=%d] [svn=%u] [local=%u]: success\n", name, pw_id, svn, vlan_key);
    return true;
}

void SPWP::RegisterSvn(uint32_t svn, int pw_id) {
    const auto it = m_registry.find(svn);
    if (it == m_registry.end()) {
        Debug(7, "SPWP: Registering %d -> %u\n", pw_id, svn);
        m_registry.emplace(svn, pw_id);
        return;
    }
    TracePrintf("PW %d registering for SVN %u, already registered to PW %d (overwriting)\n", pw_id,
                svn, it->second);
    it->second = pw_id;
}

void SPWP::UnregisterSvn(int pw_id, uint32_t svn) {
    const auto it = m_registry.find(svn);
    if (it == m_registry.end()) {
        TracePrintf("Unregistering SVN %u (PW %d), but not found\n", svn, pw_id);
        return;
    }
    if (it->second != pw_id) {
        TracePrintf("Unregistering SVN %u, but registered to %d instead of %d (skipping)\n", svn,
                    it->second, pw_id);
        return;
    }
    m_registry.erase(it);
    Debug(6, "Unregistering %d -> %u\n", pw_id, svn);
}

bool SPWP::IsSvnRegisteredTo(uint32_t svn, int pw_id) const {
    const auto it = m_registry.find(svn);
    return it != m_registry.end() && it->second == pw_id;
}

int SPWP::FindPwIdBySvn(uint32_t svn) const {
    const auto it = m_registry.find(svn);
    return it == m_registry.end() ? -1 : it->second;
}

void SPWP::ReinitPwForSvn(uint32_t svn) {
    const int pw_id = FindPwIdBySvn(svn);
    if (pw_id < 0) return;
    UnregisterSvn(pw_id, svn);
    if (PseudoWire* pw = Pw(pw_id)) pw->Reinitialize();
}

void SPWP::DeletePw(int pw_id) {
    if (pw_id <= 0 || pw_id >= kSpwpTableSize) return;
    m_table[pw_id].reset();
}

int SPWP::AllocPwIdForSvn(uint32_t svn) {
    for (int id = 1; id < kSpwpTableSize; ++id) {
        if (m_table[id] && m_table[id]->Svn() == svn) {
            UnregisterSvn(id, svn);
            DeletePw(id);
            return id;
        }
    }
    for (int id = 1; id < kSpwpTableSize; ++id)
        if (!m_table[id]) return id;
    return -1;
}

bool SPWP::Reload(Options* options) {
    m_params.ResetToDefaults();
    if (options != nullptr) m_params.Load(options->FindGroup("SPWP"));
    m_svn_to_vlan.clear();
    m_vlan_to_svn.clear();
    if (m_mtu_listener)
        m_mtu_listener.invoke(static_cast<uint16_t>(m_params.GetInt(kMtu) & 0xFFFF));
    if (m_test_buffer == nullptr) {
        m_test_buffer = MssgBuf::Allocate("SPWP", 128);
        if (m_test_buffer == nullptr) {
            TraceLevelPrintf(0, "SPWP failed to allocate MssgBuf for internal use\n");
            return false;
        }
    }
    if (!m_initiator) {
        for (int id = 1; id < kSpwpTableSize; ++id) {
            if (!m_table[id]) m_table[id] = std::make_unique<PseudoWire>(id, this, &m_debug);
            m_table[id]->LoadRohc();
        }
        return true;
    }

    std::vector<uint32_t> old_list;
    for (int id = 1; id < kSpwpTableSize; ++id)
        if (m_table[id]) old_list.push_back(m_table[id]->Svn());
    std::sort(old_list.begin(), old_list.end());
    std::vector<uint32_t> new_list;

    if (m_vlan_definitions) {
        bool present = false;
        for (int id = 1; id < kSpwpTableSize; ++id)
            if (m_table[id] && m_table[id]->Svn() == 1) present = true;
        if (!present) {
            int id = -1;
            for (int i = 1; i < kSpwpTableSize && id < 0; ++i)
                if (!m_table[i]) id = i;
            if (id < 0)
                TraceLevelPrintf(0, "Can't allocate mgmt SVN!!!");
            else
                AddPw("SVN_1", id, 1, 1, 0);
        }
        new_list.push_back(1);
    }

    Dlist<::Group*> groups;
    if (options != nullptr) options->ListSubGroups("SVN", groups);
    for (auto* node = groups.First(); node; node = groups.Next(node)) {
        ::Group* group = node->m_value;
        const char* name = group->GetName();
        const uint32_t svn = SvnFromGroupName(name);
        if (svn == 0) continue;
        const int id = AllocPwIdForSvn(svn);
        if (id < 0) {
            TraceLevelPrintf(0, "No PW available; Ignoring SVN definition '%s'\n", name);
            continue;
        }
        const char* enabled = GroupGetValue(group, "enabled");
        if (enabled != nullptr && std::strcmp(enabled, "1") != 0) {
            TraceLevelPrintf(0, "%s [svn=%u] is administratively down\n", name, svn);
            DeletePw(id);
            continue;
        }
        int32_t ctt = 0;
        GroupGetInt(group, "ce_tag_transparency", &ctt, 0);
        uint8_t transparency = ctt != 0 ? 1 : 0;
        if (ctt == 1 && IsTwoPart(svn)) {
            TracePrintf(
                "WARNING: Ignoring CE Tag Transparency enabled on %s, since the SVN is a Q-in-Q "
                "SVN with SP/CE Tags\n",
                name);
            transparency = 0;
        }
        uint32_t key = svn;
        if (const char* local = GroupGetValue(group, "local_id")) key = ParseSvn("", local);
        if (AddPw(name, id, svn, key, transparency)) new_list.push_back(svn);
    }

    if (m_vlan_definitions && options != nullptr) {
        Dlist<::Group*> sat_groups;
        options->ListSubGroups("SAT0", sat_groups);
        int added = 0;
        for (auto* node = sat_groups.First(); node && added < kMaxVlanDefinitions;
             node = sat_groups.Next(node)) {
            const char* name = node->m_value->GetName();
            unsigned vlan = 0;
            if (std::sscanf(name, "SAT0_%u", &vlan) != 1) {
                TraceLevelPrintf(0, "Unrecognized VLAN definition: '%s'\n", name);
                continue;
            }
            if (vlan == 1) {
                Debug(7, "Skipping native SVN");
                continue;
            }
            if (vlan < 2 || vlan > 4094) {
                TraceLevelPrintf(0, "Bad VLAN definition: '%s'\n", name);
                continue;
            }
            const int id = AllocPwIdForSvn(vlan);
            if (id < 0) {
                TraceLevelPrintf(0, "No PW available; Ignoring VLAN definition '%s'\n", name);
                continue;
            }
            if (AddPw(name, id, vlan, vlan, 0)) {
                new_list.push_back(vlan);
                ++added;
            }
        }
    }

    std::sort(new_list.begin(), new_list.end());
    for (const uint32_t svn : old_list) {
        if (std::binary_search(new_list.begin(), new_list.end(), svn)) continue;
        for (int id = 1; id < kSpwpTableSize; ++id) {
            if (m_table[id] && m_table[id]->Svn() == svn) {
                UnregisterSvn(id, svn);
                DeletePw(id);
                break;
            }
        }
    }
    return true;
}

bool SPWP::CanPushDown(MssgBuf* buffer) {
    if (m_lower == nullptr) return false;
    if (!m_enabled || m_test_buffer == nullptr || buffer == nullptr)
        return m_lower->CanPushDown(buffer);
    if (buffer->m_length <= MssgBuf::kDataSize - m_test_buffer->m_headroom)
        m_test_buffer->m_length = buffer->m_length;
    MssgBuf::CopyMeta(m_test_buffer, buffer);
    return m_lower->CanPushDown(m_test_buffer);
}

bool SPWP::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const uint32_t svn = buffer->m_vlan_word;
    const bool grown = buffer->Prepend(kPushDownRoom);
    const bool room = CanPushDown(buffer);
    if (grown) static_cast<void>(buffer->StripFront(kPushDownRoom));
    if (!room) {
        m_stats.IncUInt(kCantPushDown);
        return false;
    }
    auto it = m_registry.find(svn);
    if (it == m_registry.end() && IsTwoPart(svn)) it = m_registry.find(svn >> 16);
    if (it == m_registry.end()) {
        Debug(3, "SPWP::PushDown -- No PW established for SVN %u\n", svn);
        m_stats.IncUInt(kNumPushDownFailed);
        MssgBuf::Release(buffer, "PushDown");
        return true;
    }
    PseudoWire* pw = Pw(it->second);
    if (pw == nullptr) {
        TracePrintf("SPWP::PushDown - Unable to find PW object for PW ID %d (SVN: %u)\n",
                    it->second, svn);
        m_registry.erase(it);
        m_stats.IncUInt(kNumPushDownFailed);
        MssgBuf::Release(buffer, "PushDown");
        return true;
    }
    const uint32_t before = buffer->m_length;
    if (!pw->State()->ProcessOutgoingData(buffer, pw->Context())) {
        m_stats.IncUInt(kNumPushDownFailed);
        MssgBuf::Release(buffer, "PushDown");
        return true;
    }
    // A frame sent whole grows by its header, so the sum is signed.
    m_stats.IncInt(kBytesSaved,
                   static_cast<int32_t>(before) - static_cast<int32_t>(buffer->m_length));
    m_stats.IncUInt(kNumPushDown);
    MssgBuf* copy = nullptr;
    if (pw->m_reverse_outbound) {
        pw->m_reverse_outbound = 0;
        copy = MssgBuf::Clone(buffer, "SPWP");
    }
    const bool taken = m_lower != nullptr && m_lower->PushDown(buffer);
    if (copy != nullptr && !PushUp(copy)) MssgBuf::Release(copy, "SPWP");
    return taken;
}

bool SPWP::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    // An empty packet names no pseudowire.
    const int pw_id = buffer->m_length > 0 ? SpwpHeaderPwId(buffer->Data()[0]) : kSpwpTableSize;
    PseudoWire* pw = Pw(pw_id);
    if (pw == nullptr) {
        Debug(2, "SPWP::PushUp - Unknown PW ID %d in PW header\n", pw_id);
        m_stats.IncUInt(kNumPushUpFailed);
        return false;
    }
    if (!PwState::HandleMessage(buffer, pw->Context())) {
        Debug(7, "SPWP PushUp: releasing SpwpBuf -- PIM() failed or control msg consumed\n");
        m_stats.IncUInt(kNumOther);
        MssgBuf::Release(buffer, "SPWP");
        return true;
    }
    m_stats.IncUInt(kNumPushUp);
    if (pw->CeTagTransparency() && !IsTwoPart(buffer->m_vlan_word)) {
        const uint8_t* frame = buffer->Data();
        if (buffer->m_length >= kVlanTaggedHeader && frame[12] == 0x81 && frame[13] == 0x00)
            StripVlanTag(buffer);
        else
            Debug(7, "SPWP PushUp: WARNING: expect CE tag in payload %u\n", buffer->m_vlan_word);
    }
    MssgBuf* copy = nullptr;
    if (pw->m_reverse_inbound) {
        pw->m_reverse_inbound = 0;
        copy = MssgBuf::Clone(buffer, "SPWP");
    }
    const bool taken = m_upper != nullptr && m_upper->PushUp(buffer);
    if (copy != nullptr && !PushDown(copy)) MssgBuf::Release(copy, "SPWP");
    return taken;
}

void SPWP::SetLinkState(bool up) {
    for (int id = 1; id < kSpwpTableSize; ++id) {
        if (!m_table[id]) continue;
        if (up && m_enabled)
            m_table[id]->LinkUp();
        else
            m_table[id]->LinkDown();
    }
    if (up && m_enabled)
        m_table[0]->InitMgmt();
    else
        m_table[0]->TearDownMgmt();
}

bool SPWP::SendControl(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    buffer->m_flags = (buffer->m_flags | kSpwpEthernetFrameFlag) & ~kSpwpPassThroughFlag;
    if (!WriteSpwpHeader(buffer, kSpwpControl, 0, 0)) {
        MssgBuf::Release(buffer, "SPWP");
        return false;
    }
    buffer->Data()[1] = 0;
    if (m_lower != nullptr && m_lower->PushDown(buffer)) return true;
    MssgBuf::Release(buffer, "SPWP");
    return false;
}

bool SPWP::RequestFIB() {
    Debug(7, "SPWP::RequestFIB starting\n");
    L2Request request;
    if (MssgBuf* buffer = EncodeSpwpControl(request, "RequestFIB")) SendControl(buffer);
    m_stats.IncUInt(kNumFibRqst);
    return true;
}

bool SPWP::PushUpFakeArp(MssgBuf* buffer) {
    Debug(4, "SPWP::PushUpFakeArp here packet is %d bytes!\n",
          buffer ? static_cast<int>(buffer->m_length) : 0);
    m_stats.IncUInt(kNumFakeArps);
    return m_upper != nullptr && m_upper->PushUp(buffer);
}

void SPWP::OnFibRequest() {
    if (m_initiator && m_fib_listener) m_fib_listener.invoke(true);
}

void SPWP::PushUpMacTable(const L2Response& table) {
    Debug(3, "Message decode: type:%d version:%d #entries:%d ret_code:%d\n", table.GetType(),
          table.GetVersion(), static_cast<int>(table.GetEntryCount()), table.GetReturnCode());
    for (uint32_t i = 0; i < table.GetEntryCount(); ++i) {
        const L2Response::Entry* entry = table.GetEntry(i);
        if (entry == nullptr) {
            TracePrintf("Retreiving decoded data failed (PRocessL2ResponseMsg)");
            return;
        }
        const uint8_t* mac = entry->m_mac;
        Debug(4, "Must add SVN: %d Mac:%02X:%02X:%02X:%02X:%02X:%02X\n", entry->m_svnValue, mac[0],
              mac[1], mac[2], mac[3], mac[4], mac[5]);
        MssgBuf* buffer = MssgBuf::Allocate("FakeArpCreator", kFakeArpHeadroom);
        if (buffer == nullptr) continue;
        buffer->m_vlan_word = static_cast<uint32_t>(entry->m_svnValue);
        static_cast<void>(buffer->Append(kFakeArpLength));
        uint8_t* frame = buffer->Data();
        std::memset(frame, 0, kFakeArpLength);
        std::memset(frame, 0xFF, 6);
        std::memcpy(frame + 6, mac, 6);
        frame[12] = 0x08;
        frame[13] = 0x06;
        uint8_t* body = frame + 14;
        body[1] = 1;  // Ethernet
        body[2] = 0x08;
        body[4] = 6;
        body[5] = 4;
        body[7] = 1;  // request
        const uint8_t zero[6] = {};
        ArpPacket arp(body);
        arp.SetSenderHwAddr(mac);
        arp.SetSenderProtoAddr(zero);
        arp.SetTargetHwAddr(zero);
        arp.SetTargetProtoAddr(zero);
        buffer->m_flags |= kSpwpEthernetFrameFlag | kSpwpPassThroughFlag;
        // The bridge above learns stations only from frames of the satellite side.
        buffer->m_ingress_kind = 1;
        if (!PushUpFakeArp(buffer)) {
            TracePrintf("PushUpFakeArp failed\n");
            MssgBuf::Release(buffer, "Fake Arp");
        }
    }
}

void SPWP::ListPseudowires(Writable* session) {
    session->Printf("Available PseudoWires\n");
    for (int id = 0; id < kSpwpTableSize; ++id) {
        PseudoWire* pw = m_table[id].get();
        if (pw == nullptr) continue;
        const Morvane::string text = pw->State()->Describe(pw->Context());
        if (pw->Svn() == kSpwpManagementSvn) {
            if (id == 0)
                session->Printf("[%d]: MGMT, %s %s\n", id, pw->State()->Name(), text.c_str());
            continue;
        }
        if (pw->CeTagTransparency())
            session->Printf("[%d]: SVN=%u, %s %s CTT=%u\n", id, pw->Svn(), pw->State()->Name(),
                            text.c_str(), pw->CeTagTransparency());
        else
            session->Printf("[%d]: SVN=%u, %s %s\n", id, pw->Svn(), pw->State()->Name(),
                            text.c_str());
    }
}

int SPWP::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (context == nullptr || session == nullptr) return 0;
    // The command word itself comes first.
    return static_cast<SPWP*>(context)->HandleCommand(session, argc - 1, argv + 1);
}

int32_t SPWP::GetRohcOption(l2_rohc::RohcOption option) const {
    static_assert(kRohcAllowPayloadCompression - kRohcCompressorN + 1 == l2_rohc::kRohcOptionCount);
    return m_params.GetInt(kRohcCompressorN + static_cast<int>(option));
}

int SPWP::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    static const char kUsage[] =
        "Usage: pw <list|#> | svn <list|#> | svn_map | stats | params | debug <on|off|level> | "
        "on | off | rohc_stream\n";
    if (argc < 1) {
        session->Printf("%s", kUsage);
        return 0;
    }
    const char* word = argv[0];
    if (std::strcmp(word, "stats") == 0) {
        const uint32_t pushed = m_stats.GetUInt(kNumPushDown);
        const double avg =
            pushed == 0 ? 0.0 : static_cast<double>(m_stats.GetInt(kBytesSaved)) / pushed;
        m_stats.SetValue(kAvgBytesSaved, Value(avg));
        m_stats.HandleCommand(session, argc - 1, argv + 1);
        return 0;
    }
    if (std::strcmp(word, "params") == 0) {
        m_params.HandleCommand(session, argc - 1, argv + 1);
        return 0;
    }
    if (std::strcmp(word, "pw") == 0 || std::strcmp(word, "svn") == 0) {
        const bool by_id = word[0] == 'p';
        if (argc < 2 || std::strcmp(argv[1], "list") == 0) {
            ListPseudowires(session);
            return 0;
        }
        if (!IsDecimalWord(argv[1])) {
            session->Printf("%s", kUsage);
            return 0;
        }
        const unsigned long n = std::strtoul(argv[1], nullptr, 10);
        if (by_id) {
            if (n >= static_cast<unsigned long>(kSpwpTableSize)) {
                session->Printf("Invalid PW %d\n", static_cast<int>(std::min(n, 0x7FFFFFFFul)));
                return 0;
            }
            PseudoWire* pw = Pw(static_cast<int>(n));
            if (pw == nullptr) {
                session->Printf("PW %d not found\n", static_cast<int>(n));
                return 0;
            }
            return pw->HandleCommand(session, argc - 2, argv + 2);
        }
        for (int id = 0; id < kSpwpTableSize; ++id) {
            if (m_table[id] && m_table[id]->Svn() == static_cast<uint32_t>(n))
                return m_table[id]->HandleCommand(session, argc - 2, argv + 2);
        }
        session->Printf("SVN %u not found\n", static_cast<uint32_t>(n));
        return 0;
    }
    if (std::strcmp(word, "rohc_stream") == 0) {
        rohc::global_stream().command(*session, argc - 1, argv + 1);
        return 0;
    }
    if (std::strcmp(word, "svn_map") == 0) {
        session->Printf("[SVN] -> [PW_ID]\n");
        for (const auto& [svn, id] : m_registry) session->Printf("[ %u ] -> [ %d ]\n", svn, id);
        if (m_initiator && !m_svn_to_vlan.empty()) {
            session->Printf("\n[Local SVN] -> [SVN]\n");
            for (const auto& [svn, key] : m_svn_to_vlan)
                session->Printf("[ %u ] -> [ %u ]\n", key, svn);
        }
        return 0;
    }
    if (std::strcmp(word, "debug") == 0 && argc >= 2) {
        if (std::strcmp(argv[1], "off") == 0) {
            session->Printf("Quenching SPWP debug output\n");
            m_debug.RemoveMember(session);
            return 0;
        }
        int level = 3;
        if (std::strcmp(argv[1], "on") != 0) {
            if (!IsDecimalWord(argv[1])) {
                session->Printf("%s", kUsage);
                return 0;
            }
            level = std::atoi(argv[1]);
        }
        session->Printf("Enabling SPWP debug output (DebugLevel:%d)\n", level);
        m_debug.AddMember(level, session);
        return 0;
    }
    if (std::strcmp(word, "on") == 0 || std::strcmp(word, "off") == 0) {
        m_enabled = word[1] == 'n';
        SetLinkState(m_enabled);
        return 0;
    }
    session->Printf("%s", kUsage);
    return 0;
}

}  // namespace Morvane
