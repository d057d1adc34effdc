#include "platform/hub/sim_hub.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "foundation/core/byte_order.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/sys_path.h"
#include "foundation/loop/tick.h"
#include "foundation/options/file_options.h"
#include "foundation/options/group.h"
#include "messages/catalog/message_catalog.h"
#include "messages/dvbrcs/dvbrcs_messages.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/mesh/mesh_messages.h"
#include "messages/records/si_tables.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rcs_mac.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"

namespace Morvane::Sim {

namespace {

constexpr uint64_t kNever = ~uint64_t{0};
// Room for any control message the hub codes.
constexpr uint32_t kEncodeRoom = 4096;
// The TCT upstream mode type of an SCPC return carrier.
constexpr uint32_t kScpcModeType = 2;

struct NumberKey {
    const char* m_key;
    int64_t m_min;
    int64_t m_max;
};

// Strict: the whole text is one number (0x for hexadecimal) within the range.
bool ReadNumber(Group* group, const NumberKey& key, int64_t* value, std::string* error) {
    const char* text = GroupGetValue(group, key.m_key);
    if (text == nullptr) return true;
    errno = 0;
    char* end = nullptr;
    const long long parsed = strtoll(text, &end, 0);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
    if (end == text || (end && *end != '\0') || errno != 0 || parsed < key.m_min ||
        parsed > key.m_max) {
        *error = std::string("HUB ") + key.m_key + ": \"" + text + "\" is not a number from " +
                 std::to_string(key.m_min) + " to " + std::to_string(key.m_max);
        return false;
    }
    *value = parsed;
    return true;
}

// Strict, unlike the option store's reader: a typing slip is named.
bool ReadAddress(const char* key, const char* text, IpAddr* address, std::string* error) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1) {
        *error = std::string("HUB ") + key + ": \"" + text + "\" is not an IPv4 address";
        return false;
    }
    *address = IpAddr(ntohl(parsed.s_addr));
    return true;
}

}  // namespace

// The first row of a type names it.
const char* MessageTypeName(int32_t type) {
    static const std::unordered_map<int32_t, const char*> names = [] {
        std::unordered_map<int32_t, const char*> table;
        for (const MessageDecoder& row : AllMessageDecoders())
            if (row.type != Message::kNoType) table.emplace(row.type, row.name);
        return table;
    }();
    const auto found = names.find(type);
    return found != names.end() ? found->second : nullptr;
}

const char* HubModeName(HubSettings::Mode mode) {
    return mode == HubSettings::kScpc ? "scpc" : "tdma";
}

bool LoadHubSettings(const std::string& path, HubSettings* settings, std::string* error) {
    FileOptions file;
    if (!file.Load(path.c_str(), true) || file.GetError() != nullptr) {
        *error = path + ": " + (file.GetError() ? file.GetError() : "cannot be read");
        return false;
    }
    HubSettings read;
    Group* group = file.FindGroup(kSimHubGroup);
    if (group == nullptr) {
        *settings = read;
        return true;
    }
    if (const char* mode = GroupGetValue(group, "mode")) {
        if (strcasecmp(mode, "tdma") == 0) {
            read.m_mode = HubSettings::kTdma;
        } else if (strcasecmp(mode, "scpc") == 0) {
            read.m_mode = HubSettings::kScpc;
        } else {
            *error = std::string("HUB mode: \"") + mode + "\" is neither tdma nor scpc";
            return false;
        }
    }
    struct Field {
        NumberKey m_key;
        int64_t m_value;
    };
    Field fields[] = {
        {{"did", 0, 0xFFFFFFFF}, read.m_did},
        {{"group", 0, 0xFFFF}, read.m_group},
        {{"frame_id", 0, 0xFFFF}, read.m_frame_id},
        {{"hdlc", 1, 0x7FFC}, read.m_hdlc},
        {{"vrid_min", 0, 0xFFFF}, read.m_vrid_min},
        {{"vrid_max", 0, 0xFFFF}, read.m_vrid_max},
        {{"vrid_any", 0, 0xFFFF}, read.m_vrid_any},
        {{"si_version", 0, 0xFF}, read.m_si_version},
        {{"frame_ms", 1, 60000}, read.m_frame_ms},
        {{"timeslots", 1, HubSettings::kMaxTimeslots}, read.m_timeslots},
        {{"symbol_rate", 1, 0xFFFFFFFF}, read.m_symbol_rate},
        {{"block_size", 0, 2}, read.m_block_size},
        {{"tdma_frequency", 0, 0xFFFFFFFF}, read.m_tdma_frequency_hz},
        {{"threshold_c_n", 0, 0xFF}, read.m_threshold_cn},
        {{"burst_offset", 0, 0xFFFFFF}, read.m_burst_offset},
        {{"to", INT32_MIN, INT32_MAX}, read.m_to},
        {{"fo", INT32_MIN, INT32_MAX}, read.m_fo},
        {{"po", INT16_MIN, INT16_MAX}, read.m_po},
        {{"accept_after", 1, 1000000}, read.m_accept_after},
        {{"traffic_slots", 0, HubSettings::kMaxTimeslots}, read.m_traffic_slots},
        {{"period_ms", 1, 3600000}, read.m_period_ms},
        {{"lost_after_ms", 0, 3600000}, read.m_lost_after_ms},
        {{"scpc_tx_power", INT32_MIN, INT32_MAX}, read.m_scpc_tx_power},
        {{"scpc_max_tx_power", INT32_MIN, INT32_MAX}, read.m_scpc_max_tx_power},
        {{"scpc_frequency", 0, 0xFFFFFFFF}, read.m_scpc_frequency_hz},
        {{"scpc_fec", 1, 8}, read.m_scpc_fec},
        {{"scpc_modulation", 0, 2}, read.m_scpc_modulation},
        {{"mesh_peer_hdlc", 0, 0x7FFC}, read.m_mesh_peer_hdlc},
    };
    for (Field& field : fields) {
        if (!ReadNumber(group, field.m_key, &field.m_value, error)) return false;
    }
    int i = 0;
    read.m_did = static_cast<uint32_t>(fields[i++].m_value);
    read.m_group = static_cast<uint32_t>(fields[i++].m_value);
    read.m_frame_id = static_cast<uint16_t>(fields[i++].m_value);
    read.m_hdlc = static_cast<uint16_t>(fields[i++].m_value);
    read.m_vrid_min = static_cast<uint16_t>(fields[i++].m_value);
    read.m_vrid_max = static_cast<uint16_t>(fields[i++].m_value);
    read.m_vrid_any = static_cast<uint16_t>(fields[i++].m_value);
    read.m_si_version = static_cast<uint8_t>(fields[i++].m_value);
    read.m_frame_ms = static_cast<uint32_t>(fields[i++].m_value);
    read.m_timeslots = static_cast<uint32_t>(fields[i++].m_value);
    read.m_symbol_rate = static_cast<uint32_t>(fields[i++].m_value);
    read.m_block_size = static_cast<uint32_t>(fields[i++].m_value);
    read.m_tdma_frequency_hz = static_cast<uint32_t>(fields[i++].m_value);
    read.m_threshold_cn = static_cast<uint32_t>(fields[i++].m_value);
    read.m_burst_offset = static_cast<uint32_t>(fields[i++].m_value);
    read.m_to = static_cast<int32_t>(fields[i++].m_value);
    read.m_fo = static_cast<int32_t>(fields[i++].m_value);
    read.m_po = static_cast<int16_t>(fields[i++].m_value);
    read.m_accept_after = static_cast<uint32_t>(fields[i++].m_value);
    read.m_traffic_slots = static_cast<uint32_t>(fields[i++].m_value);
    read.m_period_ms = static_cast<uint32_t>(fields[i++].m_value);
    read.m_lost_after_ms = static_cast<uint32_t>(fields[i++].m_value);
    read.m_scpc_tx_power = static_cast<int32_t>(fields[i++].m_value);
    read.m_scpc_max_tx_power = static_cast<int32_t>(fields[i++].m_value);
    read.m_scpc_frequency_hz = static_cast<uint32_t>(fields[i++].m_value);
    read.m_scpc_fec = static_cast<uint32_t>(fields[i++].m_value);
    read.m_scpc_modulation = static_cast<uint32_t>(fields[i++].m_value);
    read.m_mesh_peer_hdlc = static_cast<uint16_t>(fields[i++].m_value);
    if (const char* address = GroupGetValue(group, "ip_address")) {
        if (!ReadAddress("ip_address", address, &read.m_ip_address, error)) return false;
    }
    if (const char* address = GroupGetValue(group, "multicast_group")) {
        if (!ReadAddress("multicast_group", address, &read.m_multicast_group, error)) return false;
        if (!(read.m_multicast_group == IpAddr()) &&
            (read.m_multicast_group.ToU32() >> 28) != 0xE) {
            *error = std::string("HUB multicast_group: \"") + address +
                     "\" is not an IPv4 multicast address";
            return false;
        }
    }
    if (const char* list = GroupGetValue(group, "multicast_sources")) {
        std::string rest = list;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            std::string word = rest.substr(0, comma);
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
            word.erase(0, word.find_first_not_of(" \t"));
            word.erase(word.find_last_not_of(" \t") + 1);
            if (word.empty()) continue;
            if (read.m_multicast_sources.size() == HubSettings::kMaxMulticastSources) {
                *error = "HUB multicast_sources: more than " +
                         std::to_string(HubSettings::kMaxMulticastSources) + " sources";
                return false;
            }
            IpAddr source;
            if (!ReadAddress("multicast_sources", word.c_str(), &source, error)) return false;
            read.m_multicast_sources.push_back(source);
        }
    }
    if (const char* address = GroupGetValue(group, "mesh_peer_address")) {
        if (!ReadAddress("mesh_peer_address", address, &read.m_mesh_peer_address, error))
            return false;
    }
    *settings = read;
    return true;
}

std::string HubSettingsText(const HubSettings& s) {
    std::string text = std::string("[") + kSimHubGroup + "]\n";
    text += std::string("mode = ") + HubModeName(s.m_mode) + "\n";
    auto add = [&text](const char* key, int64_t value) {
        text += std::string(key) + " = " + std::to_string(value) + "\n";
    };
    add("did", s.m_did);
    add("group", s.m_group);
    add("frame_id", s.m_frame_id);
    add("hdlc", s.m_hdlc);
    add("vrid_min", s.m_vrid_min);
    add("vrid_max", s.m_vrid_max);
    add("vrid_any", s.m_vrid_any);
    add("si_version", s.m_si_version);
    add("frame_ms", s.m_frame_ms);
    add("timeslots", s.m_timeslots);
    add("symbol_rate", s.m_symbol_rate);
    add("block_size", s.m_block_size);
    add("tdma_frequency", s.m_tdma_frequency_hz);
    add("threshold_c_n", s.m_threshold_cn);
    add("burst_offset", s.m_burst_offset);
    add("to", s.m_to);
    add("fo", s.m_fo);
    add("po", s.m_po);
    add("accept_after", s.m_accept_after);
    add("traffic_slots", s.m_traffic_slots);
    add("period_ms", s.m_period_ms);
    add("lost_after_ms", s.m_lost_after_ms);
    add("scpc_tx_power", s.m_scpc_tx_power);
    add("scpc_max_tx_power", s.m_scpc_max_tx_power);
    add("scpc_frequency", s.m_scpc_frequency_hz);
    add("scpc_fec", s.m_scpc_fec);
    add("scpc_modulation", s.m_scpc_modulation);
    text += std::string("ip_address = ") + s.m_ip_address.ToString().c_str() + "\n";
    text += std::string("multicast_group = ") + s.m_multicast_group.ToString().c_str() + "\n";
    text += "multicast_sources = ";
    for (size_t i = 0; i < s.m_multicast_sources.size(); ++i)
        text += (i == 0 ? "" : ",") + std::string(s.m_multicast_sources[i].ToString().c_str());
    text += "\n";
    text += std::string("mesh_peer_address = ") + s.m_mesh_peer_address.ToString().c_str() + "\n";
    add("mesh_peer_hdlc", s.m_mesh_peer_hdlc);
    return text;
}

// ---- The log file ----

HubLogFile::~HubLogFile() {
    if (m_fd >= 0) close(m_fd);
}

bool HubLogFile::Open(const std::string& path) {
    if (m_fd >= 0) close(m_fd);
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

int HubLogFile::Write(const char* buf, uint32_t len) {
    if (m_fd < 0) return -1;
    const ssize_t written = write(m_fd, buf, len);
    return written < 0 ? -1 : static_cast<int>(written);
}

// ---- The hub ----

void Hub::FrameTimer::OnTimeout(uint32_t now) { m_hub->OnTimer(now); }

Hub::Hub(Timer::Manager* timers, const HubSettings& settings, Writable* log, FpgaModule* module)
    : m_timers(timers),
      m_settings(settings),
      m_log(log),
      m_module(module ? module : &FpgaModule::Shared()),
      m_timer(this) {
    m_timer.SetManager(m_timers);
}

Hub::~Hub() { Stop(); }

namespace {

// The node at the path, added when there is none; null when another kind
// of node stands there.
template <class Node, class... Args>
Node* FindOrAdd(FpgaModule* module, const char* path, std::string* error, Args... args) {
    if (FpgaNode* found = module->FindNode(path)) {
        Node* node = dynamic_cast<Node*>(found);
        if (node == nullptr) *error = std::string(path) + " holds another kind of node";
        return node;
    }
    return static_cast<Node*>(module->AddNode(path, std::make_unique<Node>(args...)));
}

}  // namespace

bool Hub::FindNodes(std::string* error) {
    m_outbound_node = FindOrAdd<FpgaRxNode>(m_module, kHubOutboundNode, error);
    m_rx2_node = FindOrAdd<FpgaRxNode>(m_module, kHubRx2Node, error);
    FpgaRxNode* btp_rx = FindOrAdd<FpgaRxNode>(m_module, kHubScpcBtpRxNode, error);
    m_tdma_tx = FindOrAdd<FpgaTdmaTxNode>(m_module, kHubTdmaTxNode, error);
    m_scpc_tx = FindOrAdd<FpgaStreamTxNode>(m_module, kHubScpcTxNode, error);
    m_hpq = FindOrAdd<FpgaStreamTxNode>(m_module, kHubHpqNode, error);
    m_sof = FindOrAdd<FpgaEventNode>(m_module, kHubSofNode, error);
    m_btp_req = FindOrAdd<FpgaEventNode>(m_module, kHubBtpReqNode, error);
    m_rcs_mac = FindOrAdd<FpgaRcsMacNode>(m_module, kHubRcsMacNode, error);
    return m_outbound_node && m_rx2_node && btp_rx && m_tdma_tx && m_scpc_tx && m_hpq && m_sof &&
           m_btp_req && m_rcs_mac;
}

bool Hub::Start(std::string* error) {
    if (m_running) return true;
    const HubSettings& s = m_settings;
    if (s.m_timeslots == 0 || s.m_timeslots > HubSettings::kMaxTimeslots) {
        *error =
            "the frame must have 1 to " + std::to_string(HubSettings::kMaxTimeslots) + " timeslots";
        return false;
    }
    if (s.m_traffic_slots > s.m_timeslots || s.m_frame_ms == 0 || s.m_period_ms == 0 ||
        s.m_accept_after == 0) {
        *error = "traffic slots beyond the frame, or a zero frame, period or acceptance count";
        return false;
    }
    if (!FindNodes(error)) return false;
    m_did = s.m_did != 0 ? s.m_did : GetLocalDid();
    m_elapsed = 0;
    m_last_tick = GetTickMs();
    m_frame = 0;
    m_next_frame = 0;
    m_next_window = kNever;
    m_next_btp = kNever;
    m_next_period = 0;
    m_next_scpc_read = 0;
    m_in_network = false;
    m_good_echoes = m_bad_echoes = m_keep_alives = 0;
    m_period_links = 0;
    m_period_link_bytes = 0;
    m_invited.clear();
    m_running = true;
    Log("hub start: %s, DID %u, group %u, frame id %u, HDLC 0x%04X\n", HubModeName(s.m_mode), m_did,
        s.m_group, s.m_frame_id, s.m_hdlc);
    WriteOutboundFiles();
    RunDue();
    return true;
}

void Hub::Stop() {
    if (!m_running) return;
    m_running = false;
    m_timer.Deactivate();
    m_delayed.clear();
    m_held.clear();
    Log("hub stop\n");
}

bool Hub::Reconfigure(const HubSettings& next, std::string* error) {
    const HubSettings& now = m_settings;
    if (next.m_mode != now.m_mode || next.m_did != now.m_did || next.m_group != now.m_group ||
        next.m_frame_id != now.m_frame_id || next.m_hdlc != now.m_hdlc ||
        next.m_vrid_min != now.m_vrid_min || next.m_vrid_max != now.m_vrid_max ||
        next.m_vrid_any != now.m_vrid_any || next.m_frame_ms != now.m_frame_ms ||
        next.m_period_ms != now.m_period_ms || next.m_ip_address != now.m_ip_address) {
        *error =
            "mode, DID, group, frame id, HDLC, VR ids, frame, period and address cannot change "
            "in a running hub";
        return false;
    }
    if (next.m_timeslots == 0 || next.m_timeslots > HubSettings::kMaxTimeslots ||
        next.m_traffic_slots > next.m_timeslots || next.m_accept_after == 0) {
        *error = "traffic slots beyond the frame, or a zero frame or acceptance count";
        return false;
    }
    const bool tables =
        next.m_timeslots != now.m_timeslots || next.m_symbol_rate != now.m_symbol_rate ||
        next.m_block_size != now.m_block_size || next.m_burst_offset != now.m_burst_offset ||
        next.m_scpc_frequency_hz != now.m_scpc_frequency_hz || next.m_scpc_fec != now.m_scpc_fec ||
        next.m_scpc_modulation != now.m_scpc_modulation ||
        next.m_tdma_frequency_hz != now.m_tdma_frequency_hz ||
        next.m_threshold_cn != now.m_threshold_cn;
    const uint8_t before = now.m_si_version;
    m_settings = next;
    // A remote takes tables only of a version it does not hold; 0 is left
    // out, as no hub starts with it.
    if (tables && next.m_si_version == before)
        m_settings.m_si_version = static_cast<uint8_t>(before == 255 ? 1 : before + 1);
    Log("hub settings changed: SI version %u, %u timeslots, %u traffic slots, symbol rate %u, "
        "block size %u\n",
        unsigned{m_settings.m_si_version}, m_settings.m_timeslots, m_settings.m_traffic_slots,
        m_settings.m_symbol_rate, m_settings.m_block_size);
    if (m_running && m_settings.m_si_version != before)
        SendSiTables(m_settings.m_mode == HubSettings::kTdma ? 0 : kScpcModeType);
    return true;
}

uint32_t Hub::WindowMs() const {
    const uint32_t period = m_tdma_tx ? m_tdma_tx->WindowPeriod() : 0;
    return period != 0 ? period : kDefaultWindowMs;
}

void Hub::OnTimer(uint32_t now) {
    if (!m_running) return;
    m_elapsed += static_cast<uint32_t>(now - m_last_tick);
    m_last_tick = now;
    RunDue();
}

uint64_t Hub::NextDue() const {
    uint64_t next = m_next_period;
    if (m_settings.m_mode == HubSettings::kTdma) {
        next = std::min({next, m_next_frame, m_next_window, m_next_btp});
    } else {
        next = std::min(next, m_next_scpc_read);
    }
    for (const Delayed& delayed : m_delayed) next = std::min(next, delayed.m_due);
    return next;
}

void Hub::RunDue() {
    while (m_running) {
        const uint64_t due = NextDue();
        if (due > m_elapsed) break;
        // Ties: the frame's own start first, then its windows, the request,
        // the period's messages and what was held back.
        if (m_settings.m_mode == HubSettings::kTdma && m_next_frame == due) {
            OnFrameStart();
        } else if (m_settings.m_mode == HubSettings::kTdma && m_next_window == due) {
            OnWindow();
        } else if (m_settings.m_mode == HubSettings::kTdma && m_next_btp == due) {
            OnBtpRequest();
        } else if (m_settings.m_mode == HubSettings::kScpc && m_next_scpc_read == due) {
            ReadScpc();
            m_next_scpc_read += kDefaultWindowMs;
            if (m_frame_listener) m_frame_listener();
        } else if (m_next_period == due) {
            OnPeriod();
        } else {
            auto it = std::find_if(m_delayed.begin(), m_delayed.end(),
                                   [due](const Delayed& d) { return d.m_due == due; });
            if (it == m_delayed.end()) break;
            std::vector<uint8_t> frame = std::move(it->m_frame);
            m_delayed.erase(it);
            Inject(frame);
        }
    }
    Arm();
}

void Hub::Arm() {
    if (!m_running) return;
    const uint64_t due = NextDue();
    const uint64_t wait = due > m_elapsed ? due - m_elapsed : 0;
    m_timer.Start(static_cast<uint32_t>(std::min<uint64_t>(wait, 0x7FFFFFFF)));
}

void Hub::OnFrameStart() {
    ReadTdma();
    m_frame_start = m_next_frame;
    m_window_ms = WindowMs();
    m_window = 0;
    const uint16_t sequence = static_cast<uint16_t>(m_frame & 15);
    // An event is raised only to a node someone holds open, as the FPGA's
    // interrupt reaches only an open device.
    if (m_sof->IsOpen()) m_sof->Signal();
    // The firmware has run the pages handed for the frames up to this one.
    m_rcs_mac->Consume();
    m_tdma_tx->StepWindow(sequence, 0);
    SendPlan(static_cast<uint32_t>(m_frame + 2));
    const uint32_t frame_ms = m_settings.m_frame_ms;
    m_next_window = m_window_ms < frame_ms ? m_frame_start + m_window_ms : kNever;
    m_next_btp = m_window_ms < frame_ms ? m_frame_start + frame_ms - m_window_ms : kNever;
    ++m_frame;
    m_next_frame = m_frame * frame_ms;
    if (m_frame_listener) m_frame_listener();
}

void Hub::OnWindow() {
    ReadTdma();
    ++m_window;
    m_tdma_tx->StepWindow(static_cast<uint16_t>((m_frame - 1) & 15),
                          static_cast<uint16_t>(m_window));
    const uint64_t next = m_next_window + m_window_ms;
    m_next_window = next < m_next_frame ? next : kNever;
}

void Hub::OnBtpRequest() {
    if (m_btp_req->IsOpen()) m_btp_req->Signal();
    m_next_btp = kNever;
}

void Hub::OnPeriod() {
    m_next_period += m_settings.m_period_ms;
    // A remote that lost the outbound stops bursting; once it has acquired
    // again it waits for an invitation, which only a hub that noticed sends.
    const uint32_t lost_after = m_settings.m_lost_after_ms;
    if (m_in_network && lost_after != 0 && m_elapsed - m_last_heard >= lost_after) {
        Log("remote DID %u silent for %llu ms: out of the network\n", m_did,
            static_cast<unsigned long long>(m_elapsed - m_last_heard));
        Reacquire();
    }
    if ((m_period_heard == 0) != m_silent) {
        m_silent = m_period_heard == 0;
        if (m_silent) {
            Log("remote DID %u silent: no frame in the last %u ms\n", m_did,
                m_settings.m_period_ms);
        } else {
            Log("remote DID %u heard: %u frames in the last %u ms\n", m_did, m_period_heard,
                m_settings.m_period_ms);
        }
    }
    m_period_heard = 0;
    // One line a period, not one a burst: a long run keeps a short log.
    if (m_period_links != 0) {
        Log("traffic from DID %u: %u frames, %llu bytes in the last %u ms\n", m_did, m_period_links,
            static_cast<unsigned long long>(m_period_link_bytes), m_settings.m_period_ms);
        m_period_links = 0;
        m_period_link_bytes = 0;
    }
    if (m_settings.m_mode == HubSettings::kTdma) {
        SendInfo();
        SendSiTables(0);
        if (m_in_network) SendMeshPeer();
    } else {
        SendLinkMaintenance();
        SendSiTables(kScpcModeType);
    }
}

// The TDMA modulator's mute field of the remote's register table.
constexpr char kTdmaTxMuteField[] = "/proc/fpga/atdma/tx/genctrl/tx-mute";

bool Hub::ReadTxMute() const {
    // Only a simulated root has the field; the host's tree is never read.
    const char* root = getenv(kSysRootVariable);
    if (root == nullptr || *root == '\0') return false;
    const std::string path = SysPath(kTdmaTxMuteField).c_str();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[16] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    return got > 0 && std::strtoul(text, nullptr, 0) != 0;
}

void Hub::ReadTdma() {
    const bool muted = ReadTxMute();
    if (muted != m_tx_muted) {
        m_tx_muted = muted;
        Log("remote DID %u transmitter %s\n", m_did, muted ? "muted" : "unmuted");
    }
    // Bursts first: they went out in the window, the queue's frames at once.
    std::vector<FpgaTdmaTxNode::Burst> bursts = m_tdma_tx->Bursts();
    m_tdma_tx->ClearBursts();
    if (m_tx_muted) {
        // The modulator took them and sent nothing.
        for (const FpgaTdmaTxNode::Burst& burst : bursts)
            m_muted_frames +=
                static_cast<uint32_t>(std::min<size_t>(burst.m_taken, burst.m_frames.size()));
        while (m_hpq->QueuedFrames() != 0) {
            m_hpq->TakeFrame();
            ++m_muted_frames;
        }
        m_hpq->Refresh();
        bursts.clear();
    }
    for (const FpgaTdmaTxNode::Burst& burst : bursts) {
        const size_t frames = std::min<size_t>(burst.m_taken, burst.m_frames.size());
        for (size_t i = 0; i < frames; ++i) {
            const std::vector<uint8_t>& frame = burst.m_frames[i];
            HearFrame(kBurst, frame.data(), frame.size());
            // From the OOB header on: behind the transmit prefix and the
            // demand word.
            if (m_mesh_loopback && frame.size() > kHeaderOffset)
                SendMeshBurst(std::vector<uint8_t>(frame.begin() + kHeaderOffset, frame.end()),
                              m_loopback_status);
        }
    }
    while (m_hpq->QueuedFrames() != 0) {
        const FrameBytes frame = m_hpq->TakeFrame();
        HearFrame(kHpq, frame.data(), frame.size());
    }
    m_hpq->Refresh();
    const std::vector<uint32_t>& mismatch = m_tdma_tx->MismatchValues();
    for (; m_mismatch_logged < mismatch.size(); ++m_mismatch_logged)
        Log("transmit node: mismatch discard %u\n", mismatch[m_mismatch_logged]);
}

void Hub::ReadScpc() {
    while (m_scpc_tx->QueuedFrames() != 0) {
        const FrameBytes frame = m_scpc_tx->TakeFrame();
        HearFrame(kScpcTx, frame.data(), frame.size());
    }
    m_scpc_tx->Refresh();
}

void Hub::HearFrame(Source source, const uint8_t* frame, size_t length) {
    m_last_heard = m_elapsed;
    ++m_period_heard;
    Heard heard;
    heard.m_at_ms = m_elapsed;
    heard.m_source = source;
    if (frame == nullptr || length < kBodyOffset) {
        heard.m_kind = kShort;
        if (frame != nullptr) heard.m_body.assign(frame, frame + length);
        Log("heard a short frame of %zu bytes\n", length);
    } else {
        heard.m_demand = LoadBe16(frame + kPrefixSize);
        heard.m_address = LoadBe16(frame + kHeaderOffset);
        heard.m_channel = LoadBe32(frame + kHeaderOffset + 2);
        heard.m_body.assign(frame + kBodyOffset, frame + length);
        switch (heard.m_channel) {
            case kResponseChannel:
                heard.m_kind = kResponse;
                break;
            case kKeepAliveChannel:
                heard.m_kind = kKeepAlive;
                break;
            case kStatusChannel:
                heard.m_kind = kStatus;
                break;
            case kSyncChannel:
                heard.m_kind = kSync;
                break;
            default:
                heard.m_kind = kLink;
                break;
        }
    }
    if (m_heard.size() >= kHeardLimit) m_heard.pop_front();
    m_heard.push_back(heard);
    const Heard& kept = m_heard.back();
    switch (kept.m_kind) {
        case kResponse:
            OnResponse(kept);
            break;
        case kKeepAlive:
            // A keep-alive from the remote's address, for the SCPC acceptance.
            if ((kept.m_address & 0x7FFF) == m_settings.m_hdlc) {
                ++m_keep_alives;
                if (m_settings.m_mode == HubSettings::kScpc && !m_in_network &&
                    m_keep_alives >= m_settings.m_accept_after) {
                    Join();
                }
            }
            break;
        case kStatus:
            LogMessageFrame("status", kept);
            break;
        case kLink:
            if ((kept.m_address & 0x8000) == 0) {
                LogMeshFrame(kept, length);
                break;
            }
            ++m_period_links;
            m_period_link_bytes += length - kHeaderOffset;
            if (kept.m_channel == kNmsProxyChannel) LogMessageFrame("nms proxy", kept);
            if (kept.m_channel == kAcmReportChannel) LogAcmReport(kept);
            if (m_link_peer) m_link_peer(frame + kHeaderOffset, length - kHeaderOffset);
            break;
        default:
            break;
    }
}

void Hub::LogMeshFrame(const Heard& heard, size_t length) {
    const uint32_t seen = m_mesh_frames;
    if (seen != UINT32_MAX) ++m_mesh_frames;
    if (seen > kMessageLogLimit) return;
    if (seen == kMessageLogLimit) {
        Log("%u mesh frames named, the rest only counted\n", kMessageLogLimit);
        return;
    }
    // The mesh header: the destination's address word, then the sender's.
    Log("mesh frame from HDLC 0x%04X to 0x%04X, %zu bytes\n",
        static_cast<unsigned>(heard.m_channel >> 16 & 0x7FFF), heard.m_address,
        length - kHeaderOffset);
}

void Hub::LogMessageFrame(const char* what, const Heard& heard) {
    const uint32_t seen = m_message_frames;
    if (seen != UINT32_MAX) ++m_message_frames;
    if (seen > kMessageLogLimit) return;
    if (seen == kMessageLogLimit) {
        Log("%u message frames named, the rest only counted\n", kMessageLogLimit);
        return;
    }
    const int32_t type =
        Message::PeekType(heard.m_body.data(), static_cast<uint32_t>(heard.m_body.size()));
    if (type == Message::kNoType) {
        Log("%s from DID %u: no message (%zu bytes)\n", what, m_did, heard.m_body.size());
        return;
    }
    const char* name = MessageTypeName(type);
    if (name != nullptr)
        Log("%s from DID %u: %s\n", what, m_did, name);
    else
        Log("%s from DID %u: type %d\n", what, m_did, static_cast<int>(type));
}

void Hub::LogAcmReport(const Heard& heard) {
    const uint32_t seen = m_acm_reports;
    if (seen != UINT32_MAX) ++m_acm_reports;
    if (seen > kMessageLogLimit) return;
    if (seen == kMessageLogLimit) {
        Log("%u ACM reports named, the rest only counted\n", kMessageLogLimit);
        return;
    }
    // The report behind its 6-byte prefix: SNR in hundredths of a dB,
    // headroom in half dB (255: no carrier), skew adjustment, counter group.
    const std::vector<uint8_t>& body = heard.m_body;
    if (body.size() < 7) {
        Log("acm report from DID %u: short (%zu bytes)\n", m_did, body.size());
        return;
    }
    Log("acm report from DID %u: snr %d, headroom %u, group %u\n", m_did,
        static_cast<int>(static_cast<int32_t>(LoadBe32(body.data()))), unsigned{body[4]},
        unsigned{body[6]});
}

void Hub::OnResponse(const Heard& heard) {
    TxParamsRspMsg response(heard.m_body.data(), static_cast<uint32_t>(heard.m_body.size()));
    const Invitation* invitation = nullptr;
    if (response.IsDecoded()) {
        for (const Invitation& sent : m_invited)
            if (sent.m_sequence == response.GetValue4()) invitation = &sent;
    }
    const bool answered = invitation != nullptr;
    const bool echoed = answered && response.GetValue1() == invitation->m_to &&
                        response.GetValue2() == invitation->m_fo &&
                        response.GetValue3() == invitation->m_po;
    if (!echoed) {
        ++m_bad_echoes;
        Log("response refused: %s\n", !response.IsDecoded() ? "does not decode"
                                      : !answered           ? "answers no invitation"
                                                            : "does not echo the correction");
        return;
    }
    ++m_good_echoes;
    Log("response to sequence %u echoes the correction (%u of %u)\n",
        unsigned{response.GetValue4()}, m_good_echoes, m_settings.m_accept_after);
    if (m_settings.m_mode == HubSettings::kTdma && !m_in_network &&
        m_good_echoes >= m_settings.m_accept_after) {
        Join();
    }
}

void Hub::Join() {
    m_in_network = true;
    m_last_heard = m_elapsed;
    m_send_ucp = true;
    Log("remote DID %u in the network\n", m_did);
    if (m_network_listener) m_network_listener(true);
}

void Hub::Reacquire() {
    const bool was_in = m_in_network;
    m_in_network = false;
    m_send_ucp = false;
    m_send_fake = false;
    m_good_echoes = m_bad_echoes = m_keep_alives = 0;
    m_invited.clear();
    Log("reacquire: inviting again\n");
    if (was_in && m_network_listener) m_network_listener(false);
}

// ---- What the hub sends ----

void Hub::SendPlan(uint32_t sequence) {
    const HubSettings& s = m_settings;
    IGrpTimePlanMsg_9_0 plan;
    plan.Clear(static_cast<uint16_t>(sequence));
    plan.SetVersions(s.m_si_version, s.m_si_version, s.m_si_version);
    plan.SetSuperframeId(static_cast<uint16_t>(s.m_group));
    plan.SetFrameId(s.m_frame_id);
    plan.SetSlotRange(0, static_cast<uint16_t>(s.m_timeslots - 1));
    uint16_t flags = IGrpTimePlanMsg_9_0::kLast;
    if (!m_in_network) {
        flags |= IGrpTimePlanMsg_9_0::kAcq | IGrpTimePlanMsg_9_0::kDidBased |
                 IGrpTimePlanMsg_9_0::kInvitation;
        plan.SetHdlcMap(m_did, s.m_hdlc, s.m_vrid_min, s.m_vrid_max, s.m_vrid_any);
        IGrpTimePlanMsg_9_0::UcpEntry correction;
        correction.m_inrouteId = s.m_hdlc;
        correction.m_po = s.m_po;
        correction.m_to = s.m_to;
        correction.m_fo = s.m_fo;
        plan.AddUcpEntry(correction);
        plan.SetSlot(static_cast<uint16_t>(s.m_timeslots - 1), s.m_hdlc, s.m_hdlc);
        m_invited.push_back({static_cast<uint16_t>(sequence), s.m_to, s.m_fo, s.m_po});
        if (m_invited.size() > kInvitationsKept) m_invited.pop_front();
    } else {
        for (uint32_t slot = 0; slot < s.m_traffic_slots; ++slot) {
            plan.SetSlot(static_cast<uint16_t>(slot), s.m_vrid_any, s.m_vrid_any);
        }
        if (m_send_ucp || m_elapsed >= m_last_ucp + s.m_period_ms) {
            IGrpTimePlanMsg_9_0::UcpEntry zero;
            zero.m_inrouteId = s.m_hdlc;
            // The remote's nominal carrier: the inroute of its plans.
            zero.m_nc = s.m_frame_id;
            plan.AddUcpEntry(zero);
            m_send_ucp = false;
            m_send_fake = true;
            m_last_ucp = m_elapsed;
        } else if (m_send_fake) {
            // Never with an ordinary correction: a remote not yet in reads no
            // further than a fake acquisition's first record.
            flags |= IGrpTimePlanMsg_9_0::kFake;
            IGrpTimePlanMsg_9_0::UcpEntry fake;
            fake.m_inrouteId = s.m_hdlc;
            plan.AddUcpEntry(fake);
            plan.SetSlot(static_cast<uint16_t>(s.m_timeslots - 1), s.m_hdlc, s.m_hdlc);
            m_send_fake = false;
        }
    }
    plan.SetFlags(flags);
    SendMessage(plan);
}

void Hub::SendInfo() {
    OOB_InfoMsg info;
    info.SetInrouteGroup(static_cast<int32_t>(m_settings.m_group));
    info.SetReferenceInrouteId(m_settings.m_frame_id);
    InrouteEntry inroute;
    inroute.m_inrouteId = m_settings.m_frame_id;
    info.AddInroute(inroute);
    SendMessage(info);
}

void Hub::SendSiTables(uint32_t mode_type) {
    const HubSettings& s = m_settings;
    const uint32_t frame_ncr = static_cast<uint32_t>(NcrAt(s.m_frame_ms));
    // The NCR at the start of the last frame of sequence 0.
    const uint64_t frames = m_elapsed / s.m_frame_ms;
    const uint64_t ncr = NcrAt((frames - frames % 16) * s.m_frame_ms);
    const uint64_t base = ncr / 300;
    SCT sct;
    sct.m_inrouteGroupId = s.m_group;
    sct.m_version = s.m_si_version;
    sct.SetNcr(static_cast<uint16_t>(base >> 23 & 0x3FF),
               static_cast<uint32_t>((base & 0x7FFFFF) << 9 | ncr % 300));
    sct.m_inrouteDuration = frame_ncr;
    const bool tdma = s.m_mode == HubSettings::kTdma;
    // One inroute: the superframe's centre is its carrier's.
    const uint32_t carrier_cf = (tdma ? s.m_tdma_frequency_hz : s.m_scpc_frequency_hz) / 100;
    sct.m_superframeCenterFreq = carrier_cf;
    sct.AddFrameId(s.m_frame_id);
    SctRcsMsg sct_message(&sct);
    SendMessage(sct_message);

    // TDMA: every timeslot but the last is of the traffic type (mode 0), the
    // last of the acquisition type (mode 1) with the burst offset. SCPC:
    // one type of the given mode.
    const uint32_t traffic_slots = tdma ? s.m_timeslots - 1 : s.m_timeslots;
    FCT fct;
    fct.m_inrouteGroupId = s.m_group;
    fct.m_version = s.m_si_version;
    auto frame = std::make_unique<FCT::Frame>();
    frame->m_id = s.m_frame_id;
    frame->m_dur = frame_ncr;
    frame->m_tc = static_cast<uint16_t>(s.m_timeslots);
    // A group stands for count + 1 timeslots of its type.
    if (traffic_slots != 0)
        frame->m_groups.push_back({kTrafficTimeslot, static_cast<uint16_t>(traffic_slots - 1)});
    if (tdma) frame->m_groups.push_back({kAcquisitionTimeslot, 0});
    frame->m_cf = carrier_cf;
    fct.AddFrame(std::move(frame));
    FctRcsMsg fct_message(&fct);
    SendMessage(fct_message);

    TCT tct;
    tct.m_inrouteGroupId = s.m_group;
    tct.m_version = s.m_si_version;
    TCT::TimeslotEntry entry;
    TCT::InitTimeslotEntry(&entry);
    entry.m_symbolRate = s.m_symbol_rate;
    entry.m_timeslotDuration = frame_ncr / s.m_timeslots;
    entry.m_upstreamModeType = mode_type;
    entry.m_blockSize = s.m_block_size;
    entry.m_threshold_c_n = s.m_threshold_cn;
    // A burst format the transmitter can build: unspread QPSK, rate 1/2, a
    // pilot block of 2 symbols every 20.
    entry.m_spread = 0;
    entry.m_modulation = 1;
    entry.m_fec = 2;
    entry.m_pilot_period = 20;
    entry.m_pilot_block_len = 2;
    entry.m_id = kTrafficTimeslot;
    if (mode_type == kScpcModeType) {
        entry.m_fec = s.m_scpc_fec;
        entry.m_modulation = s.m_scpc_modulation;
    }
    tct.AddTimeslotEntry(entry);
    if (tdma) {
        entry.m_id = kAcquisitionTimeslot;
        entry.m_upstreamModeType = 1;
        entry.m_burstOffset = s.m_burst_offset;
        tct.AddTimeslotEntry(entry);
    }
    TctRcsMsg tct_message(&tct);
    tct_message.SegmentTable();
    tct_message.SetSegmentIndex(0);
    SendMessage(tct_message);
}

void Hub::SendLinkMaintenance() {
    const HubSettings& s = m_settings;
    LinkMaintenanceMsg_14_0 maintenance;
    maintenance.SetVersions(s.m_si_version, s.m_si_version, s.m_si_version);
    maintenance.SetIg(static_cast<uint16_t>(s.m_group));
    maintenance.SetSegmentCount(1);
    maintenance.AddAuthorization(
        LinkMaintenanceMsg_14_0::LinkAuthorization(m_did, s.m_frame_id, s.m_hdlc, s.m_scpc_tx_power,
                                                   s.m_scpc_max_tx_power, m_in_network, false));
    maintenance.AddUcpInfo(LinkMaintenanceMsg_14_0::UCPInfo(0, 0, m_did));
    SendMessage(maintenance);
}

bool Hub::Send(Message& message) { return SendMessage(message); }

void Hub::SendMeshPeer() {
    if (m_settings.m_mesh_peer_hdlc == 0 || m_settings.m_mesh_peer_address == IpAddr()) return;
    SatArpEntry peer;
    peer.m_ipAddress = m_settings.m_mesh_peer_address.ToU32();
    peer.m_vlan = 1;
    peer.m_hdlcAddress = m_settings.m_mesh_peer_hdlc;
    SendArpUpdate({peer});
}

bool Hub::SendArpUpdate(const std::vector<SatArpEntry>& entries) {
    ArpUpdateMsg message;
    message.SetInrouteGroupId(static_cast<int32_t>(m_settings.m_group));
    for (const SatArpEntry& entry : entries)
        if (!message.Add(entry)) return false;
    return SendMessage(message);
}

bool Hub::SendMeshRouteUpdate(const std::vector<MeshRouteEntry>& entries) {
    MeshrpUpdateMsg message;
    message.SetInrouteGroupId(m_settings.m_group);
    for (const MeshRouteEntry& entry : entries)
        message.GetEntries().PushBack(new Dlist<MeshRouteEntry>::Node(entry));
    return SendMessage(message);
}

bool Hub::SendTxmodeUpdate(const std::vector<uint16_t>& words) {
    MeshTxmodeUpdateMsg message;
    message.SetInrouteGroupId(static_cast<int32_t>(m_settings.m_group));
    for (uint16_t word : words)
        if (!message.Add(word)) return false;
    return SendMessage(message);
}

bool Hub::SendMeshBurst(const std::vector<uint8_t>& frame, const MeshStatus& status) {
    const MeshLayout& layout = m_mesh_layout;
    if (m_rx2_node == nullptr || !m_rx2_node->IsOpen()) return false;
    std::vector<uint8_t> burst(std::max<size_t>(layout.m_burst_len, layout.m_trailer_pos + 36), 0);
    const size_t room = layout.m_burst_len > 2 ? layout.m_burst_len - 2 : 0;
    std::copy_n(frame.begin(), std::min(room, frame.size()), burst.begin() + 2);
    for (int i = 0; i < 9; ++i)
        StoreBe32(burst.data() + layout.m_trailer_pos + 4 * i, status.m_words[i]);
    if (!m_rx2_node->InjectFrame(burst.data(), burst.size())) return false;
    ++m_mesh_bursts;
    return true;
}

bool Hub::SendMessage(Message& message) {
    std::vector<uint8_t> frame(sizeof kControlHeader + kEncodeRoom);
    std::memcpy(frame.data(), kControlHeader, sizeof kControlHeader);
    uint32_t length = kEncodeRoom;
    if (!message.Encode(frame.data() + sizeof kControlHeader, &length)) {
        Log("message of type %u does not encode\n", unsigned{message.GetType()});
        return false;
    }
    frame.resize(sizeof kControlHeader + length);
    return Script(message.GetType(), std::move(frame));
}

void Hub::SetRule(uint16_t type, const Rule& rule) { m_rules[type] = rule; }

void Hub::ClearRules() {
    m_rules.clear();
    // What a reordering still holds goes out now rather than never.
    std::map<uint16_t, std::vector<uint8_t>> held;
    held.swap(m_held);
    for (const auto& [type, frame] : held) Inject(frame);
}

bool Hub::Script(uint16_t type, std::vector<uint8_t> frame) {
    if (m_mutator) {
        std::vector<uint8_t> xdr(frame.begin() + sizeof kControlHeader, frame.end());
        if (!m_mutator(type, &xdr)) {
            Log("message of type %u refused by the mutator\n", unsigned{type});
            return false;
        }
        frame.resize(sizeof kControlHeader);
        frame.insert(frame.end(), xdr.begin(), xdr.end());
    }
    // A message held back for reordering goes out after the next of its type.
    auto held = m_held.find(type);
    if (held != m_held.end()) {
        const std::vector<uint8_t> earlier = std::move(held->second);
        m_held.erase(held);
        const bool later = Inject(frame);
        return Inject(earlier) && later;
    }
    auto found = m_rules.find(type);
    if (found == m_rules.end()) return Inject(frame);
    const Rule rule = found->second;
    if (rule.m_count != 0 && --found->second.m_count == 0) m_rules.erase(found);
    switch (rule.m_action) {
        case Rule::kDrop:
            Log("message of type %u dropped\n", unsigned{type});
            return false;
        case Rule::kDelay:
            m_delayed.push_back({m_elapsed + rule.m_value, std::move(frame)});
            Arm();
            return true;
        case Rule::kDuplicate: {
            const bool first = Inject(frame);
            return Inject(frame) && first;
        }
        case Rule::kReorder:
            m_held[type] = std::move(frame);
            return true;
        case Rule::kTruncate:
            frame.resize(std::min(frame.size(), sizeof kControlHeader + rule.m_value));
            return Inject(frame);
    }
    return false;
}

bool Hub::Inject(const std::vector<uint8_t>& frame) {
    const int32_t type =
        frame.size() > sizeof kControlHeader
            ? Message::PeekType(frame.data() + sizeof kControlHeader,
                                static_cast<uint32_t>(frame.size() - sizeof kControlHeader))
            : Message::kNoType;
    if (!m_outbound || m_outbound_node == nullptr || !m_outbound_node->IsOpen() ||
        !m_outbound_node->InjectFrame(frame.data(), frame.size())) {
        ++m_unsent;
        return false;
    }
    if (type != Message::kNoType) ++m_sent[static_cast<uint16_t>(type)];
    return true;
}

bool Hub::SendLinkFrame(uint32_t channel, const uint8_t* payload, size_t length) {
    std::vector<uint8_t> frame(6);
    StoreBe16(frame.data(), static_cast<uint16_t>(0x8000 | m_settings.m_hdlc));
    StoreBe32(frame.data() + 2, channel);
    if (payload != nullptr) frame.insert(frame.end(), payload, payload + length);
    return SendFrame(frame.data(), frame.size());
}

bool Hub::SendFrame(const uint8_t* frame, size_t length) {
    if (frame == nullptr || length < 6 || !m_outbound || m_outbound_node == nullptr ||
        !m_outbound_node->IsOpen() || !m_outbound_node->InjectFrame(frame, length)) {
        ++m_unsent;
        return false;
    }
    return true;
}

uint32_t Hub::SentOfType(uint16_t type) const {
    auto found = m_sent.find(type);
    return found == m_sent.end() ? 0 : found->second;
}

void Hub::SetOutbound(bool on) {
    if (on == m_outbound) return;
    m_outbound = on;
    if (on) {
        // How long the remote stayed silent shows whether it went on sending
        // into a carrier it could not hear.
        Log("outbound on, DID %u last heard %llu ms ago\n", m_did,
            static_cast<unsigned long long>(m_elapsed - m_last_heard));
    } else {
        Log("outbound off\n");
    }
    WriteOutboundFiles();
    if (m_outbound_listener) m_outbound_listener(on);
}

void Hub::WriteOutboundFiles() {
    // Only a simulated root has the files; the host's tree is never touched.
    const char* root = getenv(kSysRootVariable);
    if (root == nullptr || *root == '\0') return;
    for (const char* name : {"rx1", "rx2"}) {
        const std::string path = SysPath((std::string(kSimOutboundDir) + name).c_str()).c_str();
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        const char* text = m_outbound ? "1\n" : "0\n";
        const ssize_t written = write(fd, text, 2);
        (void)written;
        close(fd);
    }
}

void Hub::Log(const char* format, ...) {
    if (m_log == nullptr) return;
    char line[512];
    const int head =
        snprintf(line, sizeof line, "%09llu ", static_cast<unsigned long long>(m_elapsed));
    va_list args;
    va_start(args, format);
    vsnprintf(line + head, sizeof line - head, format, args);
    va_end(args);
    m_log->Puts(line);
}

}  // namespace Morvane::Sim
