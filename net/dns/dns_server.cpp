/*
 * Relays DNS between the hosts of one VLAN and the configured upstream servers, and remembers what
 * it relays. PushDown takes a raw packet apart and hands the message to ProcessQuery or
 * ProcessResponse; both send through SendPacket, which builds a new packet for the upper layer. A
 * query that misses the cache becomes an entry in m_forwards, which a matching response, the
 * timer, eviction or a reload removes. Entries refer to their upstream by position in m_upstreams,
 * so Reload must empty both lists together, and it has to run before any query can be relayed.
 */
#include "net/dns/dns_server.h"

#include <cstring>
#include <new>

#include "crypto/random.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"
#include "foundation/options/group.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/dns/dns_rr.h"
#include "net/dns/dns_texts.h"

namespace Morvane {

namespace {

// Indexed by DNSServer::Param, so the rows must stay in the order of that enum. Units differ
// between rows: dns_forward_timeout is compared with milliseconds, while dns_expire_timeout is in
// seconds and is multiplied by 1000 in Reload.
const ParamDef kParamDefs[DNSServer::kParamCount] = {
    {"dns_enable", Value(int32_t{0})},
    {"dns_cache_size", Value(int32_t{1000})},
    {"dns_cache_ttl_min", Value(int32_t{300})},
    {"dns_cache_ttl_max", Value(int32_t{86400})},
    {"dns_forward_queue_size", Value(int32_t{1000})},
    {"dns_forward_timeout", Value(int32_t{2000})},
    {"dns_expire_timeout", Value(int32_t{1})},
    {"dns_primary_server_name", Value("unknown")},
    {"dns_primary_server_addr", Value("0.0.0.0")},
    {"dns_secondary_server_name", Value("unknown")},
    {"dns_secondary_server_addr", Value("0.0.0.0")},
};

// Indexed by DNSServer::Stat, in the same order. cache_count and forward_queue_count are levels
// that SyncCounts overwrites; the other rows only count up between resets.
const ParamDef kStatDefs[DNSServer::kStatCount] = {
    {"bad_frame", Value(uint32_t{0})},
    {"bad_query", Value(uint32_t{0})},
    {"bad_response", Value(uint32_t{0})},
    {"response", Value(uint32_t{0})},
    {"query", Value(uint32_t{0})},
    {"cache_count", Value(uint32_t{0})},
    {"forward_queue_count", Value(uint32_t{0})},
    {"cache_hit", Value(uint32_t{0})},
    {"cache_full", Value(uint32_t{0})},
    {"send_response_failed", Value(uint32_t{0})},
};

const char kOwner[] = "DNS Server";
const char kReleaser[] = "DNSServer";

// The stack form: VLAN word, EtherType, then the IPv4 header.
constexpr uint32_t kPrefix = 4;
constexpr uint32_t kIpHeader = 20;
constexpr uint32_t kUdpHeader = 8;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint8_t kUdp = 17;
constexpr uint8_t kTtl = 129;
// The VLAN ID is the low 12 bits of the word; SendPacket leaves the priority bits above it at
// zero.
constexpr uint16_t kVlanMask = 0x0FFF;

constexpr uint8_t kQr = 0x80;  // byte 2
constexpr uint8_t kRd = 0x01;  // byte 2
constexpr uint8_t kRa = 0x80;  // byte 3
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIn = 1;
// The distinct forward IDs there are.
constexpr uint32_t kIdCount = 65536;

// Shared by every server; the first packet carries 0xBEF0.
uint16_t g_identification = 0xBEEF;

// One-shot: the next SetMessage consumes it and fails, and later copies work again.
bool g_fail_next_copy = false;

uint16_t QdCount(const uint8_t* message) { return LoadBe16(message + 4); }

// Widened to 64 bits before multiplying, since seconds since the epoch times 1000 do not fit in
// 32. Fractions of a millisecond are cut off: 2 s and 1999 us give 2001.
uint64_t Milliseconds(const timeval& t) {
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_usec) / 1000u;
}

// Strict, so equal times are not "before"; RemoveOldestForwardNode then keeps the entry nearer the
// front of the list.
bool SentBefore(const timeval& a, const timeval& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

// Same IPv4 address and port.
bool SameInet(const SocketAddr& a, const SocketAddr& b) {
    uint32_t address_a = 0, address_b = 0;
    uint16_t port_a = 0, port_b = 0;
    return a.GetInet(address_a, port_a) && b.GetInet(address_b, port_b) && address_a == address_b &&
           port_a == port_b;
}

// The returned pointer belongs to keep and lasts only until keep changes or dies. Two addresses in
// one trace call therefore need two separate strings.
const char* InetText(const SocketAddr& address, Morvane::string& keep) {
    keep = address.ToString();
    return keep.c_str();
}

}  // namespace

// ---- DnsForwardNode ----

void DnsForwardNode::FailNextCopyForTest() { g_fail_next_copy = true; }

// Allocates and fills the new copy before letting go of the old one, so a failure leaves the node
// as it was and message may even point into the node's current buffer. A zero length still
// allocates one byte, which keeps null as the sign of failure alone.
bool DnsForwardNode::SetMessage(const uint8_t* message, uint32_t length) {
    uint8_t* copy = nullptr;
    if (g_fail_next_copy) {
        g_fail_next_copy = false;
    } else {
        copy = new (std::nothrow) uint8_t[length > 0 ? length : 1];
    }
    if (copy == nullptr) {
        TracePrintf("%s Fail to malloc\n", "DnsForwardNode::CopyFrom --");
        return false;
    }
    if (length > 0) std::memcpy(copy, message, length);
    m_message.reset(copy);
    m_length = length;
    return true;
}

// The message goes first because it is the one step reported as a failure here; when it fails, no
// other field has been touched.
bool DnsForwardNode::CopyFrom(const DnsForwardNode& other) {
    if (!SetMessage(other.m_message.get(), other.m_length)) return false;
    m_Name = other.m_Name;
    m_QType = other.m_QType;
    m_QClass = other.m_QClass;
    m_ID = other.m_ID;
    m_OrgID = other.m_OrgID;
    m_ClientAddr = other.m_ClientAddr;
    m_server = other.m_server;
    m_sent = other.m_sent;
    return true;
}

// IDs, client and upstream position are left out: two clients asking the same thing compare equal.
// The name comparison is case-sensitive.
bool DnsForwardNode::operator==(const DnsForwardNode& other) const {
    return m_QType == other.m_QType && m_QClass == other.m_QClass &&
           std::strcmp(m_Name.c_str(), other.m_Name.c_str()) == 0;
}

void CacheExpireTimer::OnTimeout(uint32_t /*now*/) { m_server->OnTimer(); }

// ---- DNSServer ----

void DNSServer::SetIdentificationForTest(uint16_t value) { g_identification = value; }

// The parameter and counter sets work on the value arrays passed to them, and the cache traces
// through m_trace. The arrays and m_trace are declared ahead of their users in the class, so they
// are destroyed after them; keep that order when adding members.
DNSServer::DNSServer(uint16_t vlan, Timer::Manager* timers, VLAN::Interface* vlans)
    : Protocol("DNSServer"),
      m_vlan(vlan),
      m_address(vlans != nullptr ? vlans->GetAddress(vlan) : IpAddr()),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_timer(this),
      m_cache(&m_trace) {
    m_params.Reset();
    m_stats.Reset();
    const Morvane::string name = Morvane::string::Format("dns:%d", vlan);
    m_timer.SetName(name.c_str());
    m_timer.SetManager(timers);
}

DNSServer::~DNSServer() {
    // Stopped first, so that no tick can walk the forwards or the cache while they are being
    // emptied.
    m_timer.Deactivate();
    while (!m_forwards.IsEmpty()) DeleteForward(m_forwards.First());
    FlushCache();
    m_trace.Clear();
}

// Exactly 1 enables the server; any other number, such as 2 or -1, leaves it disabled.
bool DNSServer::IsEnabled() const { return m_params.GetInt(kEnable) == 1; }

bool DNSServer::PushUp(MssgBuf* packet) { return m_upper != nullptr && m_upper->PushUp(packet); }

// Defaults go in before the group is loaded, so a parameter the group does not set cannot keep its
// value from the previous configuration. Pending forwards are dropped without a reply, because
// their m_server positions would point into a different upstream list afterwards.
bool DNSServer::Reload(Group& group) {
    m_timer.Deactivate();
    m_stats.Reset();
    m_params.ResetToDefaults();
    m_params.Load(&group);
    while (!m_forwards.IsEmpty()) DeleteForward(m_forwards.First());
    while (!m_upstreams.IsEmpty()) delete m_upstreams.First();
    m_answers.clear();
    // The counter reset above also cleared the two levels. The cache is not flushed by a reload,
    // so its real count has to be written back here.
    SyncCounts();
    if (!IsEnabled()) return true;

    // At least a second, and within the tick's half range.
    const int32_t seconds = m_params.GetInt(kExpireTimeout);
    // Clamping before the multiplication keeps the product inside 32 bits. A setting of 0 gives
    // 1000 ms, 30 gives 30000, and 5000000, whose product of 5000000000 would wrap, gives
    // 2000000000.
    const uint32_t period = seconds <= 0         ? 1000u
                            : seconds >= 2000000 ? 2000000000u
                                                 : static_cast<uint32_t>(seconds) * 1000u;
    m_timer.Start(period);
    AddUpstream(kPrimaryAddr, kPrimaryName);
    AddUpstream(kSecondaryAddr, kSecondaryName);
    return true;
}

// An address that is skipped takes no position: with no primary configured, the secondary becomes
// position 0 and gets the queries first. The upstream is appended before its name is looked at, so
// a name that does not encode costs the prepared record but not the relaying.
void DNSServer::AddUpstream(int addressParam, int nameParam) {
    const char* text = m_params.GetValue(addressParam).AsString();
    uint32_t address = 0;
    // An unset address would send queries to 0.0.0.0.
    if (text == nullptr || !ParseIpv4(text, &address) || address == 0) return;
    SocketAddr upstream;
    if (!upstream.Parse(Morvane::string::Format("INET;%s;%d", text, kPort))) return;
    m_upstreams.PushBack(new Dlist<SocketAddr>::Node(upstream));
    const char* name = m_params.GetValue(nameParam).AsString();
    if (name != nullptr && std::strcmp(name, "unknown") != 0) PrepareAnswer(name, IpAddr(address));
}

// Builds one complete resource record in wire form, ready to be appended to a reply. "dns.lan"
// becomes 3 d n s 3 l a n 0, which is 9 bytes, and with the 14 fixed bytes the record has 23.
bool DNSServer::PrepareAnswer(const char* name, IpAddr address) {
    std::vector<uint8_t> record;
    const char* label = name;
    bool encodes = *name != '\0';
    while (encodes && *label != '\0') {
        const char* dot = std::strchr(label, '.');
        const size_t length =
            dot != nullptr ? static_cast<size_t>(dot - label) : std::strlen(label);
        // An empty label, as in "a..b" or a leading dot, would write the zero byte that ends a
        // name. Lengths above 63 do not fit either, because the top two bits of a length byte mark
        // compression pointers. A single trailing dot is accepted: the loop ends right after
        // skipping it.
        if (length == 0 || length > 63) {
            encodes = false;
            break;
        }
        record.push_back(static_cast<uint8_t>(length));
        record.insert(record.end(), label, label + length);
        label += length;
        if (*label == '.') ++label;
    }
    record.push_back(0);
    // 255 is the DNS limit for an encoded name, counting the length bytes and the final zero. It
    // is tested before the fixed part is added, so record holds just the name here.
    if (!encodes || record.size() > 255) {
        TracePrintf(DnsTexts::kNameDoesNotEncode, "DNSServer::Reload --", name);
        return false;
    }
    // Type at 0, class at 2, TTL at 4, data length at 8 (4 for an IPv4 address) and the address
    // itself at 10.
    uint8_t fixed[14];
    StoreBe16(fixed, kTypeA);
    StoreBe16(fixed + 2, kClassIn);
    StoreBe32(fixed + 4, DnsTexts::kNonRecursiveTtl);
    StoreBe16(fixed + 8, 4);
    StoreBe32(fixed + 10, address.ToU32());
    record.insert(record.end(), fixed, fixed + sizeof fixed);
    m_answers.push_back(std::move(record));
    return true;
}

bool DNSServer::PushDown(MssgBuf* packet) {
    if (packet == nullptr) return false;
    const uint8_t* data = packet->Data();
    const uint32_t size = packet->m_length;
    // Too short for the prefix, its IPv4 header and a UDP header: not ours.
    uint32_t ip_header = 0;
    // The low nibble of the first IPv4 byte counts 32-bit words: 0x45 gives 20 bytes, 0x46 gives
    // 24 with options. If the packet is too short to read it, ip_header stays 0 and fails the next
    // test.
    if (size >= kPrefix + kIpHeader) ip_header = (data[kPrefix] & 0x0Fu) * 4u;
    // The order matters: the length tests come first and short-circuit, so the protocol byte and
    // the destination port are read only when they lie inside the packet. Without IP options the
    // smallest packet that passes is 4 + 20 + 8 = 32 bytes.
    if (ip_header < kIpHeader || size < kPrefix + ip_header + kUdpHeader ||
        data[kPrefix + 9] != kUdp || LoadBe16(data + kPrefix + ip_header + 2) != kPort) {
        MssgBuf::Release(packet, kReleaser);
        return true;
    }
    const uint8_t* ip = data + kPrefix;
    const uint8_t* udp = ip + ip_header;
    uint8_t* message = packet->Data() + kPrefix + ip_header + kUdpHeader;
    const uint32_t length = size - (kPrefix + ip_header + kUdpHeader);
    if (length < kHeader) {
        ChannelLevelPrintf(&m_trace, 3, "%s Bad frame\n", "DNSServer::PushDown --");
        m_stats.IncUInt(kBadFrame);
        return false;
    }
    // The same limit SendPacket applies, so a message accepted here can also be relayed.
    if (length > kMaxMessage) {
        ChannelLevelPrintf(&m_trace, 3, DnsTexts::kFrameTooLong, "DNSServer::PushDown --",
                           static_cast<unsigned>(length));
        m_stats.IncUInt(kBadFrame);
        return false;
    }
    SocketAddr source;
    // The QR bit alone decides the direction; queries from clients and responses from upstream
    // servers arrive by the same path. In both cases source is the sender's IPv4 address (offset
    // 12) and UDP port (offset 0).
    if ((message[2] & kQr) == 0) {
        m_stats.IncUInt(kQuery);
        if (!source.SetInet(LoadBe32(ip + 12), LoadBe16(udp))) {
            ChannelLevelPrintf(&m_trace, 3, "%s Fail to build client address\n",
                               "DNSServer::PushDown --");
            return false;
        }
        ProcessQuery(message, length, source);
    } else {
        m_stats.IncUInt(kResponse);
        if (!source.SetInet(LoadBe32(ip + 12), LoadBe16(udp))) {
            ChannelLevelPrintf(&m_trace, 3, "%s Fail to build client address\n",
                               "DNSServer::PushDown --");
            return false;
        }
        ProcessResponse(message, length, source);
    }
    // Both handlers work in place on the packet's bytes and overwrite the transaction ID there, so
    // the packet may be released only after they return.
    MssgBuf::Release(packet, kReleaser);
    return true;
}

int DNSServer::ParseQuestion(const uint8_t* message, uint32_t length, Morvane::string& name,
                             uint16_t* rrClass, uint16_t* rrType) {
    return ExtractRR(&m_trace, message + kHeader, static_cast<int>(length - kHeader), message, name,
                     rrClass, rrType, nullptr, nullptr, true, nullptr);
}

// Writes into message: on a relay the client's ID in the first two bytes is replaced. PushDown has
// already checked the length, but this method is public and checks it again before reading the
// counts.
void DNSServer::ProcessQuery(uint8_t* message, uint32_t length, const SocketAddr& client) {
    if (length < kHeader || QdCount(message) == 0) {
        m_stats.IncUInt(kBadQuery);
        return;
    }
    Morvane::string name;
    uint16_t rr_class = 0, rr_type = 0;
    const int question = ParseQuestion(message, length, name, &rr_class, &rr_type);
    // The answer needs the question; one that does not parse is counted below.
    if ((message[2] & kRd) == 0 && question > 0)
        SendNonRecursiveAnswer(message, length, static_cast<uint32_t>(question), client);
    if (question < 0) {
        m_stats.IncUInt(kBadQuery);
        return;
    }
    ChannelLevelPrintf(&m_trace, 1, "%s Query name: %s class: %d type: %d \n",
                       "DNSServer::ProcessQuery --", name.c_str(), rr_class, rr_type);

    if (DnsCacheNode* hit = SearchCache(name, rr_class, rr_type)) {
        m_stats.IncUInt(kCacheHit);
        ++hit->m_hits;
        // The stored response carries the ID of an earlier exchange, so the current client's ID is
        // written over it on every hit. The length test keeps that two-byte write inside the
        // response.
        if (hit->m_response != nullptr && hit->m_length >= 2) {
            hit->m_response[0] = message[0];
            hit->m_response[1] = message[1];
            SendToClient(client, hit->m_response, hit->m_length);
        }
        return;
    }

    // Makes room before the new entry is added: with a limit of 1000 and 1000 pending, one goes
    // and the list ends at 1000 again. The count is widened to signed 64 bits so that a negative
    // limit compares as negative; a limit of 0 or less still lets one forward be pending. The
    // second test guarantees that at least one ID is free for DrawForwardId.
    if (static_cast<int64_t>(m_forwards.Count()) >= m_params.GetInt(kForwardQueueSize) ||
        m_forwards.Count() >= kIdCount)
        RemoveOldestForwardNode();
    if (m_upstreams.IsEmpty()) {
        ChannelLevelPrintf(&m_trace, 3, "%s No upstream server\n", "DNSServer::ProcessQuery --");
        return;
    }
    uint16_t id = 0;
    if (!DrawForwardId(&id)) {
        ChannelLevelPrintf(&m_trace, 3, DnsTexts::kNoForwardId, "DNSServer::ProcessQuery --");
        return;
    }
    DnsForwardNode* node = new (std::nothrow) DnsForwardNode;
    if (node == nullptr) {
        ChannelLevelPrintf(&m_trace, 3, "%s Fail to new\n", "DNSServer::ProcessQuery --");
        return;
    }
    node->m_Name = name;
    node->m_QType = rr_type;
    node->m_QClass = rr_class;
    node->m_ID = id;
    // The client's ID must be saved before the next line overwrites it in message. SetMessage then
    // copies the message with the new ID already in place, so retries resend the stored bytes
    // unchanged.
    node->m_OrgID = LoadBe16(message);
    StoreBe16(message, id);
    if (!node->SetMessage(message, length)) {
        delete node;
        return;
    }
    node->m_ClientAddr = client;
    const SocketAddr& upstream = m_upstreams.First()->m_value;
    Morvane::string client_text, upstream_text;
    ChannelLevelPrintf(&m_trace, 3, "%s m_ClientAddr=%s src_addr=%s\n",
                       "DNSServer::ProcessQuery --", InetText(client, client_text),
                       InetText(upstream, upstream_text));
    GetWallClock(&node->m_sent);
    node->m_server = 0;
    m_forwards.PushBack(new Dlist<DnsForwardNode*>::Node(node));
    SyncCounts();
    // The result is not needed: a query that could not be sent stays pending and moves to the next
    // upstream when its timeout passes.
    SendPacket(upstream, node->m_message.get(), node->m_length);
}

// Tries random values first because that needs no memory and, with a short list, nearly always
// succeeds at once. When the random source fails there is no fallback ID, and the caller drops the
// query.
bool DNSServer::DrawForwardId(uint16_t* id) {
    // A few draws find a free ID unless the pending list holds most of them.
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint8_t bytes[2];
        if (!RandomBytes(bytes, sizeof bytes)) return false;
        const uint16_t candidate = LoadBe16(bytes);
        bool used = false;
        for (auto* n = m_forwards.First(); n != nullptr && !used; n = m_forwards.Next(n))
            used = n->m_value->m_ID == candidate;
        if (!used) {
            *id = candidate;
            return true;
        }
    }
    // Nearly full: the first free ID from a random start.
    std::vector<bool> used(kIdCount, false);
    for (auto* n = m_forwards.First(); n != nullptr; n = m_forwards.Next(n))
        used[n->m_value->m_ID] = true;
    uint8_t bytes[2];
    if (!RandomBytes(bytes, sizeof bytes)) return false;
    const uint32_t start = LoadBe16(bytes);
    for (uint32_t step = 0; step < kIdCount; ++step) {
        // Wraps at the end of the range, so every ID is tried once: starting at 65534 with 65534
        // and 65535 taken, the next candidate is 0.
        const uint32_t candidate = (start + step) % kIdCount;
        if (!used[candidate]) {
            *id = static_cast<uint16_t>(candidate);
            return true;
        }
    }
    return false;
}

// question is the size ParseQuestion returned. The reply is the client's own header and first
// question, copied so that ID and question match, followed by the prepared records; with none
// prepared it goes out with an answer count of 0.
void DNSServer::SendNonRecursiveAnswer(const uint8_t* message, uint32_t length, uint32_t question,
                                       const SocketAddr& client) {
    const uint32_t head = kHeader + question;
    if (head > length) return;
    std::vector<uint8_t> answer(message, message + head);
    // Setting the bit by OR keeps the opcode and the RD bit of the query. Byte 3 is assigned
    // instead, which also clears the response code to 0, no error.
    answer[2] |= kQr;
    answer[3] = kRa;
    // Just the first question was copied, without any authority or additional records, so the
    // counts must be rewritten to match the bytes that follow.
    StoreBe16(answer.data() + 4, 1);
    StoreBe16(answer.data() + 6, static_cast<uint16_t>(m_answers.size()));
    StoreBe16(answer.data() + 8, 0);
    StoreBe16(answer.data() + 10, 0);
    for (const std::vector<uint8_t>& record : m_answers)
        answer.insert(answer.end(), record.begin(), record.end());
    SendToClient(client, answer.data(), static_cast<uint32_t>(answer.size()));
}

void DNSServer::SendToClient(const SocketAddr& client, const uint8_t* message, uint32_t length) {
    if (!SendPacket(client, message, length)) m_stats.IncUInt(kSendResponseFailed);
}

void DNSServer::ProcessResponse(uint8_t* message, uint32_t length, const SocketAddr& source) {
    // 17 is the 12-byte header plus the smallest question: one zero byte for the root name, two
    // for the type and two for the class.
    if (length < 17 || QdCount(message) == 0) {
        m_stats.IncUInt(kBadResponse);
        return;
    }
    Morvane::string name;
    uint16_t rr_class = 0, rr_type = 0;
    if (ParseQuestion(message, length, name, &rr_class, &rr_type) < 0) {
        m_stats.IncUInt(kBadResponse);
        return;
    }
    // A response that matches no pending forward stops here, before it can reach the cache or a
    // client.
    DnsForwardNode* node = SearchForwardNode(name, rr_class, rr_type, LoadBe16(message), source);
    if (node == nullptr) {
        ChannelLevelPrintf(&m_trace, 3, "%s Can not find forward node\n",
                           "DNSServer::ProcessResponse --");
        return;
    }
    if (SearchCache(name, rr_class, rr_type) == nullptr) {
        ChannelLevelPrintf(&m_trace, 3, "%s AddCacheNode name: %s class: %d type: %d \n",
                           "DNSServer::ProcessResponse --", name.c_str(), rr_class, rr_type);
        AddCacheNode(*node, message, length);
        SyncCounts();
    }
    // Our ID has done its work in the lookup; the client knows the exchange by the ID it chose.
    // Both fields must be read before the forward is deleted below.
    StoreBe16(message, node->m_OrgID);
    SendToClient(node->m_ClientAddr, message, length);
    // The search returned the forward itself, but DeleteForward needs the list node that holds it,
    // so the list is walked again by pointer.
    for (auto* n = m_forwards.First(); n != nullptr; n = m_forwards.Next(n)) {
        if (n->m_value == node) {
            DeleteForward(n);
            break;
        }
    }
    SyncCounts();
}

DnsForwardNode* DNSServer::SearchForwardNode(const Morvane::string& name, uint16_t rrClass,
                                             uint16_t rrType, uint16_t id,
                                             const SocketAddr& source) {
    for (auto* n = m_forwards.First(); n != nullptr; n = m_forwards.Next(n)) {
        DnsForwardNode* node = n->m_value;
        bool match = node->m_QType == rrType && node->m_QClass == rrClass &&
                     std::strcmp(node->m_Name.c_str(), name.c_str()) == 0 && node->m_ID == id;
        if (match) {
            match = false;
            uint32_t position = 0;
            // Finds the upstream the forward was last sent to and compares address and port. After
            // a retry has moved m_server from 0 to 1, a late answer from the server at position 0
            // no longer matches.
            for (auto* u = m_upstreams.First(); u != nullptr; u = m_upstreams.Next(u), ++position) {
                if (position == node->m_server) {
                    match = SameInet(u->m_value, source);
                    break;
                }
            }
        }
        if (match) return node;
        ChannelLevelPrintf(&m_trace, 8,
                           "%s QType=%d qtype=%d QClass=%d qclass=%d m_Name(%p)=%s name(%p)=%s "
                           "m_ID=%d id=%d m_OrgID=%d\n",
                           "DNSServer::SearchForwardNode --", node->m_QType, rrType, node->m_QClass,
                           rrClass, static_cast<const void*>(node->m_Name.c_str()),
                           node->m_Name.c_str(), static_cast<const void*>(name.c_str()),
                           name.c_str(), node->m_ID, id, node->m_OrgID);
    }
    return nullptr;
}

// Frees the forward and then its list node. The loops that empty the list with this method end
// because deleting a node also takes it off the list.
void DNSServer::DeleteForward(Dlist<DnsForwardNode*>::Node* node) {
    delete node->m_value;
    delete node;
}

void DNSServer::RemoveOldestForwardNode() {
    Dlist<DnsForwardNode*>::Node* oldest = m_forwards.First();
    if (oldest == nullptr) return;
    // The front of the list is not necessarily the oldest by m_sent: a retry refreshes the time
    // but leaves the entry in its place. The whole list is therefore compared.
    for (auto* n = m_forwards.Next(oldest); n != nullptr; n = m_forwards.Next(n)) {
        if (SentBefore(n->m_value->m_sent, oldest->m_value->m_sent)) oldest = n;
    }
    DeleteForward(oldest);
    SyncCounts();
}

// Works at the pace of the timer, so a forward moves on at the first tick at or after its timeout.
// With two upstreams and 2000 ms, it goes to the second server after about 2 s and is dropped
// after about 4 s, and the client gets no reply.
void DNSServer::RetryForwards() {
    timeval now{};
    GetWallClock(&now);
    const int32_t timeout = m_params.GetInt(kForwardTimeout);
    auto* n = m_forwards.First();
    while (n != nullptr) {
        // Taken now because DeleteForward may free n before the loop advances.
        auto* following = m_forwards.Next(n);
        DnsForwardNode* node = n->m_value;
        const uint32_t elapsed =
            static_cast<uint32_t>(Milliseconds(now) - Milliseconds(node->m_sent));
        if (static_cast<int64_t>(elapsed) >= timeout) {
            Dlist<SocketAddr>::Node* next = m_upstreams.First();
            // Takes m_server + 1 steps from the front, ending on the server after the current one:
            // for m_server 0 it stops at position 1. Running off the end leaves next null, which
            // means no server is left.
            for (uint32_t i = 0; next != nullptr && i <= node->m_server; ++i)
                next = m_upstreams.Next(next);
            if (next != nullptr) {
                Morvane::string text;
                ChannelLevelPrintf(&m_trace, 1, "try next server: %s\n",
                                   InetText(next->m_value, text));
                // Position and time change together: the position makes SearchForwardNode expect
                // the new server, and the new time gives that server a full timeout.
                ++node->m_server;
                node->m_sent = now;
                SendPacket(next->m_value, node->m_message.get(), node->m_length);
            } else {
                ChannelLevelPrintf(&m_trace, 1, "remove forward node\n");
                DeleteForward(n);
            }
        }
        n = following;
    }
    SyncCounts();
}

void DNSServer::OnTimer() {
    ExpireCache();
    RetryForwards();
}

bool DNSServer::SendPacket(const SocketAddr& destination, const uint8_t* message, uint32_t length) {
    uint32_t address = 0;
    uint16_t port = 0;
    if (!destination.GetInet(address, port)) {
        ChannelLevelPrintf(&m_trace, 3, "%s Fail to extract dest address\n",
                           "DNSServer::SendPacket --");
        return false;
    }
    // Buffers are allocated with headroom in front of the data. A message over kMaxMessage takes
    // the same failure path as a failed allocation.
    MssgBuf* buffer = length <= kMaxMessage ? MssgBuf::Allocate(kOwner, kHeadroom) : nullptr;
    if (buffer == nullptr) {
        ChannelLevelPrintf(&m_trace, 3, "%s Fail to allocate MssgBuf\n",
                           "DNSServer::SendPacket --");
        return false;
    }
    // Zeroed, so the fields not set below, including type of service, fragment bits and both
    // checksums, start at 0.
    uint8_t head[kPrefix + kIpHeader + kUdpHeader] = {};
    StoreBe16(head, m_vlan & kVlanMask);
    StoreBe16(head + 2, kEtherTypeIpv4);
    uint8_t* ip = head + kPrefix;
    ip[0] = 0x45;
    // The total covers the IPv4 header onwards, without the 4-byte prefix: a 100-byte message
    // gives 128 here and 108 in the UDP length.
    StoreBe16(ip + 2, static_cast<uint16_t>(length + kIpHeader + kUdpHeader));
    StoreBe16(ip + 4, ++g_identification);
    ip[8] = kTtl;
    ip[9] = kUdp;
    StoreBe32(ip + 12, m_address.ToU32());
    StoreBe32(ip + 16, address);
    uint8_t* udp = ip + kIpHeader;
    StoreBe16(udp, kPort);
    StoreBe16(udp + 2, port);
    StoreBe16(udp + 4, static_cast<uint16_t>(length + kUdpHeader));
    if (!buffer->Append(sizeof head, head) || !buffer->Append(length, message)) {
        ChannelLevelPrintf(&m_trace, 3, "%s Fail to allocate MssgBuf\n",
                           "DNSServer::SendPacket --");
        MssgBuf::Release(buffer, kOwner);
        return false;
    }
    // head was copied into the buffer, so the pointer must move to that copy. The checksums wait
    // until now because the UDP one covers the message, which has just been appended behind the
    // headers.
    ip = buffer->Data() + kPrefix;
    Ipv4SetHeaderChecksum(ip);
    UdpSetChecksum(ip);
    // When PushUp returns true the buffer belongs to the upper layer and must not be touched
    // again; when it returns false it is still ours and is released here.
    if (m_upper == nullptr || !m_upper->PushUp(buffer)) {
        ChannelLevelPrintf(&m_trace, 3, "%s Fail to send packet!!\n", "DNSServer::SendPacket --");
        MssgBuf::Release(buffer, kOwner);
        return false;
    }
    return true;
}

DnsCacheNode* DNSServer::SearchCache(const Morvane::string& name, uint16_t rrClass,
                                     uint16_t rrType) {
    return m_cache.SearchCache(name, rrClass, rrType);
}

bool DNSServer::AddCacheNode(const DnsForwardNode& forward, const uint8_t* response,
                             uint32_t length) {
    DnsCacheLimits limits;
    const int32_t size = m_params.GetInt(kCacheSize);
    const int32_t ttl_min = m_params.GetInt(kCacheTtlMin);
    const int32_t ttl_max = m_params.GetInt(kCacheTtlMax);
    // Negative settings become 0 instead of turning into huge unsigned limits in the cast.
    limits.m_size = size > 0 ? static_cast<uint32_t>(size) : 0;
    limits.m_ttl_min = ttl_min > 0 ? static_cast<uint32_t>(ttl_min) : 0;
    limits.m_ttl_max = ttl_max > 0 ? static_cast<uint32_t>(ttl_max) : 0;
    uint32_t evictions = 0;
    const bool added = m_cache.AddCacheNode(forward.m_Name, forward.m_QClass, forward.m_QType,
                                            response, length, limits, &evictions);
    // Adds the number of entries the cache evicted for this insertion, so cache_full counts
    // evictions.
    m_stats.IncUInt(kCacheFull, evictions);
    SyncCounts();
    return added;
}

void DNSServer::ExpireCache() {
    m_cache.ExpireCache();
    SyncCounts();
}

void DNSServer::FlushCache() {
    m_cache.FlushCache();
    SyncCounts();
}

void DNSServer::ShowCache(Writable& out) { m_cache.ShowCache(out); }

// Writes the actual sizes instead of counting up and down, so repeated calls do no harm. Code that
// changes the cache or m_forwards has to call it afterwards, or the two levels go stale.
void DNSServer::SyncCounts() {
    m_stats.SetUInt(kCacheCount, m_cache.Count());
    m_stats.SetUInt(kForwardQueueCount, m_forwards.Count());
}

}  // namespace Morvane
