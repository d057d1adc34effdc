#include "net/nat/nat_layer.h"

#include <cstring>
#include <new>

#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/nat_interface.h"
#include "net/config/rule_list.h"
#include "net/config/vlan_interface.h"

namespace Morvane::NAT {

namespace {

const ParamDef kParamDefs[Layer::kParamCount] = {
    {"reserved", Value(int32_t{0})},
};

const ParamDef kStatDefs[Layer::kStatCount] = {
    {"sessions", Value(uint32_t{0})},
    {"dropped", Value(uint32_t{0})},
};

const char kReleaser[] = "nat";

constexpr uint16_t kVlanIdMask = 0x0FFF;

constexpr char kTableFull[] =
    "NAT session table full (%u sessions): the oldest, VLAN %u %s:%u, replaced, %u so far\n";
// The stack form: VLAN word, EtherType, then the IPv4 header.
constexpr uint32_t kIp = 4;
constexpr uint32_t kMinIpHeader = 20;
constexpr uint32_t kTcpHeader = 20;
constexpr uint32_t kUdpHeader = 8;

constexpr uint8_t kIcmp = 1;
constexpr uint8_t kIgmp = 2;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;

constexpr uint16_t kMoreFragments = 0x2000;
constexpr uint16_t kFragmentOffset = 0x1FFF;
constexpr uint8_t kFinOrRst = 0x05;
constexpr uint16_t kDnsPort = 53;

bool g_trace = false;

uint16_t VlanOf(const MssgBuf* buffer) { return LoadBe16(buffer->Data()) & kVlanIdMask; }

// The IPv4 header and the datagram its total length gives lie within the
// bytes present; only then may ports be read and checksums rewritten.
bool HeaderFits(const MssgBuf* buffer) {
    if (buffer->m_length < kIp + kMinIpHeader) return false;
    const uint8_t* ip = buffer->Data() + kIp;
    const uint32_t header = (ip[0] & 0x0Fu) * 4;
    const uint32_t total = LoadBe16(ip + 2);
    return header >= kMinIpHeader && total >= header && kIp + total <= buffer->m_length;
}

uint32_t HeaderLength(const uint8_t* ip) { return (ip[0] & 0x0Fu) * 4; }

bool TransportFits(const uint8_t* ip, uint8_t protocol) {
    const uint32_t payload = LoadBe16(ip + 2) - HeaderLength(ip);
    return payload >= (protocol == kTcp ? kTcpHeader : kUdpHeader);
}

bool IsFragment(const uint8_t* ip) {
    const uint16_t word = LoadBe16(ip + 6);
    return (word & kMoreFragments) != 0 || (word & kFragmentOffset) != 0;
}

void StoreAddress(uint8_t* at, IpAddr address) { StoreBe32(at, address.ToU32()); }

}  // namespace

bool IsTracing() { return g_trace; }
void SetTracing(bool on) { g_trace = on; }

// What both directions read of a packet whose headers fit.
struct Layer::Packet {
    explicit Packet(MssgBuf* buffer)
        : ip(buffer->Data() + kIp),
          source{IpAddr(LoadBe32(ip + 12)), 0},
          destination{IpAddr(LoadBe32(ip + 16)), 0},
          protocol(ip[9]) {}

    // Ports and key for TCP and UDP; false when their header is cut short.
    bool ReadPorts() {
        if (protocol != kTcp && protocol != kUdp) return true;
        if (!TransportFits(ip, protocol)) return false;
        transport = ip + HeaderLength(ip);
        source.m_port = LoadBe16(transport);
        destination.m_port = LoadBe16(transport + 2);
        key = protocol;
        return true;
    }

    bool FinOrRst() const { return (transport[13] & kFinOrRst) != 0; }

    uint8_t* ip;
    Endpoint source;
    Endpoint destination;
    uint8_t protocol;
    uint8_t* transport = nullptr;
    uint16_t key = 0;
};

Layer::Layer(VLAN::Interface* vlans, Interface* nat, Rules* rules, CommandRegistrar registrar)
    : Protocol("nat"),
      Timer::Periodic("nat"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_vlans(vlans),
      m_nat(nat),
      m_rules(rules) {
    m_params.Reset();
    m_stats.Reset();
    if (registrar != nullptr)
        registrar(this, kCommandName, &NatCommand, kCommandHelp, kCommandAccess, false);
}

Layer::~Layer() { Deactivate(); }

bool Layer::Reload(const Options* /*options*/) {
    if (!m_table) {
        m_table.reset(new (std::nothrow) SessionTable);
        if (!m_table) return false;
    }
    return Start(kPeriodMs);
}

void Layer::SetSessionCount(uint32_t count) {
    m_session_count = count;
    m_stats.SetUInt(kSessions, count);
}

Session* Layer::AddSession(const Session& session) {
    if (m_session_count >= kMaxSessions) {
        if (Session* oldest = m_table->Last()) {
            ++m_replaced;
            if (!m_replaced_this_tick) {
                m_replaced_this_tick = true;
                TraceLevelPrintf(0, kTableFull, static_cast<unsigned>(kMaxSessions),
                                 static_cast<unsigned>(oldest->m_vlan_id),
                                 oldest->m_private.m_address.ToString().c_str(),
                                 static_cast<unsigned>(oldest->m_private.m_port),
                                 static_cast<unsigned>(m_replaced));
            }
            DeleteSession(oldest);
        }
    }
    Session* added = m_table->Add(session);
    if (added != nullptr) SetSessionCount(m_session_count + 1);
    return added;
}

void Layer::DeleteSession(Session* session) {
    m_table->Delete(session);
    SetSessionCount(m_session_count - 1);
}

void Layer::SendDown(MssgBuf* buffer) {
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) MssgBuf::Release(buffer, kReleaser);
}

void Layer::SendUp(MssgBuf* buffer) {
    if (m_upper == nullptr || !m_upper->PushUp(buffer)) MssgBuf::Release(buffer, kReleaser);
}

bool Layer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (g_trace)
        ConsolePrintf("NATLayer::PushDown(%u)\r\n", static_cast<unsigned>(buffer->m_length));
    if (buffer->m_length < kIp || m_nat == nullptr || m_table == nullptr) {
        SendDown(buffer);
        return true;
    }
    const uint16_t vlan = VlanOf(buffer);
    if (!m_nat->IsEnabled(vlan) || !HeaderFits(buffer)) {
        SendDown(buffer);
        return true;
    }
    const IpAddr public_address = m_vlans != nullptr ? m_vlans->GetAddress(vlan) : IpAddr();
    Packet packet(buffer);
    if (packet.source.m_address == public_address)
        return m_lower != nullptr && m_lower->PushDown(buffer);
    if (IsFragment(packet.ip)) {
        m_stats.IncUInt(kDropped);
        MssgBuf::Release(buffer, kReleaser);
        return true;
    }
    if (!packet.ReadPorts()) {
        SendDown(buffer);
        return true;
    }

    const uint32_t now = GetTickMs();
    Session* session =
        m_table->Find(vlan, &packet.source, nullptr, &packet.destination, packet.key, now);
    if (session == nullptr) {
        Session fresh;
        if (packet.source.m_port != 0 || packet.destination.m_port != 0) {
            fresh.m_public.m_port =
                AllocatePort(packet.source.m_address, packet.source.m_port,
                             packet.destination.m_address, packet.destination.m_port);
            if (fresh.m_public.m_port == 0) {
                m_stats.IncUInt(kDropped);
                SendDown(buffer);
                return true;
            }
            fresh.m_pooled = true;
        }
        fresh.m_vlan_id = vlan;
        fresh.m_private = packet.source;
        fresh.m_public.m_address = public_address;
        fresh.m_remote = packet.destination;
        fresh.m_protocol = packet.key;
        fresh.m_last_use = now;
        fresh.m_idle_timeout = m_nat->GetIdleTimeout(vlan);
        fresh.m_close_timeout = m_nat->GetCloseTimeout(vlan);
        fresh.m_timeout = fresh.m_idle_timeout;
        session = AddSession(fresh);
        if (session == nullptr) {
            // The port would otherwise stay taken with no session to free it.
            if (fresh.m_pooled) FreePort(fresh.m_public.m_port);
            SendDown(buffer);
            return true;
        }
    }

    uint8_t* ip = packet.ip;
    switch (packet.protocol) {
        case kIcmp:
        case kIgmp:
            StoreAddress(ip + 12, session->m_public.m_address);
            Ipv4SetHeaderChecksum(ip);
            session->MarkClosing();
            break;
        case kTcp:
            StoreAddress(ip + 12, session->m_public.m_address);
            StoreBe16(packet.transport, session->m_public.m_port);
            Ipv4SetHeaderChecksum(ip);
            TcpSetChecksum(ip);
            if (packet.FinOrRst()) session->MarkClosing();
            break;
        case kUdp:
            StoreAddress(ip + 12, session->m_public.m_address);
            StoreBe16(packet.transport, session->m_public.m_port);
            Ipv4SetHeaderChecksum(ip);
            UdpSetChecksum(ip);
            if (packet.destination.m_port == kDnsPort) session->MarkClosing();
            break;
        default:
            session->MarkClosing();
            break;
    }
    SendDown(buffer);
    return true;
}

bool Layer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (g_trace) ConsolePrintf("NATLayer::PushUp(%u)\r\n", static_cast<unsigned>(buffer->m_length));
    if (buffer->m_length < kIp || m_nat == nullptr || m_table == nullptr) {
        SendUp(buffer);
        return true;
    }
    const uint16_t vlan = VlanOf(buffer);
    if (!m_nat->IsEnabled(vlan) || !HeaderFits(buffer)) {
        SendUp(buffer);
        return true;
    }
    const IpAddr public_address = m_vlans != nullptr ? m_vlans->GetAddress(vlan) : IpAddr();
    Packet packet(buffer);
    if (!(packet.destination.m_address == public_address))
        return m_upper != nullptr && m_upper->PushUp(buffer);
    if (IsFragment(packet.ip)) {
        m_stats.IncUInt(kDropped);
        MssgBuf::Release(buffer, kReleaser);
        return true;
    }
    if (!packet.ReadPorts()) {
        SendUp(buffer);
        return true;
    }

    const uint32_t now = GetTickMs();
    Session* session =
        m_table->Find(vlan, nullptr, &packet.destination, &packet.source, packet.key, now);
    if (session == nullptr) {
        const Rule* match = nullptr;
        const uint16_t count = m_rules != nullptr ? m_rules->Count() : 0;
        for (uint32_t i = 0; i < count && match == nullptr; ++i) {
            const Rule* rule = m_rules->Get(i);
            if (rule != nullptr && rule->GetVlanId() == vlan &&
                rule->GetFirstPort() <= packet.destination.m_port &&
                packet.destination.m_port <= rule->GetLastPort() &&
                (rule->GetProtocol() == 0 || rule->GetProtocol() == packet.key))
                match = rule;
        }
        if (match == nullptr) {
            SendUp(buffer);
            return true;
        }
        Session fresh;
        fresh.m_vlan_id = vlan;
        fresh.m_private = {match->GetAddress(), packet.destination.m_port};
        fresh.m_public = {public_address, packet.destination.m_port};
        fresh.m_remote = packet.source;
        fresh.m_protocol = packet.key;
        fresh.m_last_use = now;
        fresh.m_idle_timeout = m_nat->GetIdleTimeout(vlan);
        fresh.m_close_timeout = m_nat->GetCloseTimeout(vlan);
        fresh.m_timeout = fresh.m_idle_timeout;
        session = AddSession(fresh);
        if (session == nullptr) {
            SendUp(buffer);
            return true;
        }
    }

    uint8_t* ip = packet.ip;
    switch (packet.protocol) {
        case kIcmp:
            StoreAddress(ip + 16, session->m_private.m_address);
            Ipv4SetHeaderChecksum(ip);
            DeleteSession(session);
            break;
        case kTcp:
            StoreAddress(ip + 16, session->m_private.m_address);
            StoreBe16(packet.transport + 2, session->m_private.m_port);
            Ipv4SetHeaderChecksum(ip);
            TcpSetChecksum(ip);
            if (packet.FinOrRst()) session->MarkClosing();
            break;
        case kUdp:
            StoreAddress(ip + 16, session->m_private.m_address);
            StoreBe16(packet.transport + 2, session->m_private.m_port);
            Ipv4SetHeaderChecksum(ip);
            UdpSetChecksum(ip);
            if (packet.source.m_port == kDnsPort) session->MarkClosing();
            break;
        default:
            DeleteSession(session);
            break;
    }
    SendUp(buffer);
    return true;
}

void Layer::OnTimeout(uint32_t now) {
    if (g_trace) ConsolePrintf("NATLayer::OnTimeout(%u)\r\n", static_cast<unsigned>(now));
    m_replaced_this_tick = false;
    if (!m_table) return;
    Session* session = m_table->First();
    while (session != nullptr) {
        Session* next = m_table->Next(session);
        if (session->Remaining(now) == 0) DeleteSession(session);
        session = next;
    }
}

namespace {

const char* KeyText(uint16_t key) {
    if (key == kTcp) return "T";
    if (key == kUdp) return "U";
    return "*";
}

const char* RuleProtocolText(uint16_t protocol) {
    if (protocol == kUdp) return "UDP";
    if (protocol == kTcp) return "TCP";
    return "N/A";
}

void PrintTable(Layer* layer, Writable* out) {
    out->Printf("%-4s|%-15s %5s|%-15s %5s|%-15s %5s|%s\r\n", "VLAN", "SRC: Address", "Port",
                "NAT: Address", "Port", "DST: Address", "Port", "Details");
    SessionTable* table = layer->Table();
    if (table == nullptr) return;
    const uint32_t now = GetTickMs();
    for (Session* s = table->First(); s != nullptr; s = table->Next(s)) {
        const uint32_t seconds = s->Remaining(now) / 1000;
        out->Printf(
            "%4u|%-15s %5u|%-15s %5u|%-15s %5u|%s %03u:%02u\r\n",
            static_cast<unsigned>(s->m_vlan_id), s->m_private.m_address.ToString().c_str(),
            static_cast<unsigned>(s->m_private.m_port), s->m_public.m_address.ToString().c_str(),
            static_cast<unsigned>(s->m_public.m_port), s->m_remote.m_address.ToString().c_str(),
            static_cast<unsigned>(s->m_remote.m_port), KeyText(s->m_protocol),
            static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60));
    }
}

void PrintRules(Layer* layer, Writable* out) {
    out->Printf("%-4s %-15s %5s %5s [%-3s]\r\n", "VLAN", "Destination", "First", "Last", "PRT");
    Rules* rules = layer->GetRules();
    if (rules == nullptr) return;
    const uint16_t count = rules->Count();
    for (uint32_t i = 0; i < count; ++i) {
        const Rule* rule = rules->Get(i);
        if (rule == nullptr) continue;
        out->Printf(
            "%4u %-15s %5u %5u [%-3s]\r\n", static_cast<unsigned>(rule->GetVlanId()),
            rule->GetAddress().ToString().c_str(), static_cast<unsigned>(rule->GetFirstPort()),
            static_cast<unsigned>(rule->GetLastPort()), RuleProtocolText(rule->GetProtocol()));
    }
}

// Highest word first, four to a line, each line led by 0x8000 plus the index
// of the last word on it; a set bit shows a port in use.
void PrintPorts(Writable* out) {
    for (int word = static_cast<int>(kPoolWords) - 1; word >= 0; --word) {
        if (word % 4 == 3) out->Printf("\r\n%04X: ", static_cast<unsigned>(0x8000 + word - 3));
        out->Printf(" %08X", static_cast<unsigned>(~PortPoolWord(static_cast<uint32_t>(word))));
    }
    out->Printf("\r\n");
}

}  // namespace

int NatCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<Layer*>(context);
    if (session == nullptr) return 0;
    const char* word = argc > 1 && argv != nullptr && argv[1] != nullptr ? argv[1] : "help";
    if (layer == nullptr) word = "help";

    if (std::strcmp(word, "help") == 0) {
        session->Printf("Usage: nat {stats|params|table|rules}\r\n");
    } else if (std::strcmp(word, "trace") == 0) {
        g_trace = !g_trace;
        session->Printf("NAT: Tracing = %s\r\n", g_trace ? "ON" : "OFF");
    } else if (std::strcmp(word, "stats") == 0) {
        return layer->Stats().HandleCommand(session, argc - 2, argv + 2);
    } else if (std::strcmp(word, "params") == 0) {
        return layer->Params().HandleCommand(session, argc - 2, argv + 2);
    } else if (std::strcmp(word, "table") == 0) {
        PrintTable(layer, session);
    } else if (std::strcmp(word, "rules") == 0) {
        PrintRules(layer, session);
    } else if (std::strcmp(word, "ports") == 0) {
        PrintPorts(session);
    }
    return 0;
}

}  // namespace Morvane::NAT
