#include "stack/services/systray_sender.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/ext_intf.h"
#include "board/led_api.h"
#include "board/mdm_ctrl.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/options/version.h"
#include "messages/records/ip_stats.h"
#include "stack/board/board_info.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/startup/stack_config.h"

namespace Morvane {

namespace {

// The texts of the sender, the listing's marked (ours).
namespace SystrayTexts {
constexpr char kName[] = "systray-status";
constexpr char kInvalidOptions[] = "SystrayStatusSender::Reload: Invalid reference to options\n";
constexpr char kSocketInitFailed[] = "SystrayStatusSender::Reload: Socket init failed\n";
constexpr char kParseFailed[] = "SystrayStatusSender::Reload: Failed to parse address\n";
constexpr char kMcastIfFailed[] = "SystrayStatusSender::Reload: Failed to set mcast tx interface\n";
constexpr char kTimerFailed[] = "SystrayStatusSender::Reload: activate timer failed\n";
constexpr char kDefaultGroup[] = "239.255.255.1";
constexpr char kDefaultInterface[] = "ixp0";
constexpr char kFpgaInterrupts[] = "/proc/fpga/pci/interrupt/";
// (ours)
constexpr char kListHeader[] = "mode %u, interval %u ms, %s, %u destination(s)\n";
constexpr char kListSending[] = "sending";
constexpr char kListStopped[] = "stopped";
constexpr char kListLine[] = "  %s%s\n";
constexpr char kListNms[] = " (nms)";
}  // namespace SystrayTexts

// The LED that shows the satellite link.
constexpr int kLinkLed = 4;
// The link layer's states that count as up (Part of the link layer's state
// manager: Established and Passthru).
constexpr int kLinkEstablished = 2;
constexpr int kLinkPassthru = 4;
// The map answer of a beam selector without a map.
constexpr uint32_t kNoBeamMap = 256;

struct LinkLedSeen {
    int m_state = 0;
    uint32_t m_changed = 0;  // tick of the last change
};

ModemParamsMsg& StartRecord() {
    static ModemParamsMsg record;
    return record;
}

LinkLedSeen& LinkLed() {
    static LinkLedSeen seen;
    return seen;
}

uint32_t ReadUnsigned(Group* group, const char* key) {
    uint32_t value = 0;
    GroupGetUInt(group, key, &value, 0);
    return value;
}

int32_t ReadEnum(Group* group, const char* key) {
    return static_cast<int32_t>(ReadUnsigned(group, key));
}

bool TextIs(Group* group, const char* key, const char* expected) {
    const char* text = GroupGetValue(group, key);
    return text != nullptr && std::strcmp(text, expected) == 0;
}

// The decimal count of one FPGA interrupt file; 0 when it cannot be read.
uint32_t FpgaCounter(const char* name) {
    std::string path = std::string(SystrayTexts::kFpgaInterrupts) + name;
    FILE* file = std::fopen(SysPath(path.c_str()).c_str(), "re");
    if (file == nullptr) return 0;
    char text[32] = {};
    const size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[length] = '\0';
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// The board's LED states as the tray shows them.
uint32_t LedCode(int state) {
    if (state == 1) return 1;
    if (state == 2) return 3;
    return 0;
}

// The tray's operating mode of the stack manager's modem-kind code.
int32_t ModemKind(int code) {
    switch (code) {
        case 1:
            return 3;
        case 2:
            return 1;
        case 4:
            return 2;
        default:
            return 0;
    }
}

// A text in a fixed field: 0xFF everywhere but the text and its NUL. A text
// that does not fit is cut to leave room for the NUL.
void FillField(uint8_t* field, size_t size, const char* text) {
    std::memset(field, 0xFF, size);
    std::snprintf(reinterpret_cast<char*>(field), size, "%s", text ? text : "");
}

// The link layers of the stacks built so far keep no state manager, so only
// LED 4 tells the link.
int LinkLayerState(TalvorStackMgr*) { return -1; }

}  // namespace

ModemParamsMsg& GetSystrayModemParams() { return StartRecord(); }

void LoadSystrayModemParams(const Options* options, ModemParamsMsg* record) {
    Group* params = options ? options->FindGroup("MODEM_PARAMETERS") : nullptr;
    Group* file = options ? options->FindGroup("OPTIONS_FILE") : nullptr;
    record->m_dataPort = ReadEnum(params, "data_port");
    record->m_loopback = ReadUnsigned(params, "loopback") != 0;
    record->m_interfaceType = ReadEnum(params, "interface_type");
    record->m_slotId = static_cast<uint8_t>(ReadUnsigned(params, "slot_id"));
    record->m_rxFreq = ReadUnsigned(params, "rx_freq");
    record->m_rxAcqRange = ReadUnsigned(params, "rx_acqrange");
    record->m_rxBitRate = ReadUnsigned(params, "rx_bitrate");
    record->m_rxMode = ReadEnum(params, "rx_mode");
    record->m_rxModType = ReadEnum(params, "rx_modtype");
    record->m_rxClkSource = ReadEnum(params, "rx_clksource");
    record->m_rxFecRate = ReadEnum(params, "rx_fecrate");
    record->m_rxScram = ReadEnum(params, "rx_scram");
    record->m_rxDiff = ReadEnum(params, "rx_diff");
    record->m_rxSpecInv = ReadEnum(params, "rx_specinv");
    record->m_txFreq = ReadUnsigned(params, "tx_freq");
    float power = -15.0f;
    GroupGetFloat(params, "tx_power_in_dbm", &power, -15.0f);
    // Tenths of dBm, rounded so that 12.3 stays 123 (ours).
    const float tenths = std::nearbyint(power * 10.0f);
    record->m_txPower = static_cast<int16_t>(tenths > 32767.0f    ? 32767.0f
                                             : tenths < -32768.0f ? -32768.0f
                                                                  : tenths);
    record->m_txBitRate = ReadUnsigned(params, "tx_bitrate");
    if (TextIs(file, "modem_type", "Remote")) {
        record->m_rxMode = TextIs(file, "product_mode", "dvbs2") ? 6 : 2;
        record->m_txMode = TextIs(file, "upstream_product_mode", "morvane_tdma") ? 0 : 1;
    }
    record->m_txModType = ReadEnum(params, "tx_modtype");
    record->m_txClkSource = ReadEnum(params, "tx_clksource");
    record->m_txFecRate = ReadEnum(params, "tx_fecrate");
    record->m_txScram = ReadEnum(params, "tx_scram");
    record->m_txDiff = ReadEnum(params, "tx_diff");
    record->m_txSpecInv = ReadEnum(params, "tx_specinv");
}

void ResetSystrayRecordsForTest() {
    StartRecord().Copy(ModemParamsMsg());
    LinkLed() = LinkLedSeen();
}

SystrayStatusSender::SendTimer::SendTimer(SystrayStatusSender* owner)
    : Timer::Periodic(SystrayTexts::kName), m_owner(owner) {}

SystrayStatusSender::SystrayStatusSender(EventLoop* loop)
    : MultiSendMessage(SystrayTexts::kName, loop), m_timer(this) {}

SystrayStatusSender::~SystrayStatusSender() { m_timer.Deactivate(); }

bool SystrayStatusSender::Reload(const Options* options) {
    if (options == nullptr) {
        TracePrintf("%s", SystrayTexts::kInvalidOptions);
        return false;
    }
    // Whatever ran before stops; only a complete reload starts it again.
    m_timer.Deactivate();
    Group* eth0 = options->FindGroup("ETH0");
    const char* interface = GroupGetText(eth0, "interface", SystrayTexts::kDefaultInterface);
    LoadSystrayModemParams(options, &StartRecord());

    if (!init(string(), string(), string())) {
        TracePrintf("%s", SystrayTexts::kSocketInitFailed);
        return false;
    }

    Group* tray = options->FindGroup("SYSTEM_TRAY");
    GroupGetUShort(tray, "mode", &m_mode, kModeGroup);
    GroupGetUInt(tray, "interval", &m_interval, kMinIntervalMs);
    if (m_interval < kMinIntervalMs) m_interval = kMinIntervalMs;
    m_group_text = GroupGetText(tray, "service_monitor_group", SystrayTexts::kDefaultGroup);
    GroupGetUShort(tray, "service_monitor_port", &m_group_port, kDefaultPort);
    const char* server = GroupGetValue(tray, "server");
    m_server_text = server ? server : "";
    GroupGetUShort(tray, "port", &m_server_port, kDefaultPort);

    if (m_mode == kModeOff) {
        m_group_addr.Clear();
        ResetClients();
        return true;
    }
    if (!RebuildDestinations(interface)) return false;
    // The socket only sends.
    SetEvents(0);
    if (!m_timer.Start(m_interval)) {
        TracePrintf("%s", SystrayTexts::kTimerFailed);
        return false;
    }
    return true;
}

bool SystrayStatusSender::RebuildDestinations(const char* interface) {
    m_group_addr.Clear();
    bool ok = true;
    if (m_mode == kModeGroup || m_mode == kModeBoth) {
        const string text = string::Format("INET;%s;%d", m_group_text.c_str(), int(m_group_port));
        if (!m_group_addr.Parse(text)) {
            m_group_addr.Clear();
            TracePrintf("%s", SystrayTexts::kParseFailed);
            ok = false;
        }
    }
    ResetClients();
    if (!ok) return false;
    if (m_group_addr.IsMulticast() &&
        !m_group_addr.SetMulticastTransmitInterface(m_fd, string(interface))) {
        TracePrintf("%s", SystrayTexts::kMcastIfFailed);
        return false;
    }
    return true;
}

void SystrayStatusSender::ResetClients() {
    ClearClients();
    if (m_group_addr.GetFamily() != 0) MultiSendMessage::AddClient(m_group_addr.ToString());
    if ((m_mode == kModeServer || m_mode == kModeBoth) && !m_server_text.empty() &&
        m_server_port != 0) {
        MultiSendMessage::AddClient(
            string::Format("INET;%s;%d", m_server_text.c_str(), int(m_server_port)));
    }
    for (uint32_t peer : m_nms_peers)
        MultiSendMessage::AddClient(SocketAddr::InetText(peer, m_group_port));
}

void SystrayStatusSender::SetStack(NmsStackConfig* stack) {
    auto* config = dynamic_cast<TalvorStackConfig*>(stack);
    m_stack = config ? config->Stack() : nullptr;
}

void SystrayStatusSender::SetTimerManager(Timer::Manager* manager) {
    m_timer.SetManager(manager);
    datagram_socket::SetTimerManager(manager);
}

bool SystrayStatusSender::AddNmsClient(uint32_t address) {
    if (!HasNmsClient(address)) m_nms_peers.push_back(address);
    return MultiSendMessage::AddClient(SocketAddr::InetText(address, m_group_port));
}

bool SystrayStatusSender::RemoveNmsClient(uint32_t address) {
    for (auto it = m_nms_peers.begin(); it != m_nms_peers.end(); ++it) {
        if (*it == address) {
            m_nms_peers.erase(it);
            // A peer that is also the group or the server keeps hearing that.
            ResetClients();
            return true;
        }
    }
    return false;
}

bool SystrayStatusSender::HasNmsClient(uint32_t address) const {
    for (uint32_t peer : m_nms_peers)
        if (peer == address) return true;
    return false;
}

bool SystrayStatusSender::IsNmsPeer(const SocketAddr& address) const {
    for (uint32_t peer : m_nms_peers)
        if (SocketAddr(SocketAddr::InetText(peer, m_group_port)) == address) return true;
    return false;
}

void SystrayStatusSender::List(Writable* out) const {
    out->Printf(SystrayTexts::kListHeader, unsigned(m_mode), unsigned(m_interval),
                IsSending() ? SystrayTexts::kListSending : SystrayTexts::kListStopped,
                unsigned(m_clients.size()));
    for (const SocketAddr& client : m_clients)
        out->Printf(SystrayTexts::kListLine, client.ToString().c_str(),
                    IsNmsPeer(client) ? SystrayTexts::kListNms : "");
}

void SystrayStatusSender::Send(uint32_t now) {
    if (m_stack == nullptr) return;
    SystemTrayRspMsg message;
    Fill(&message, now);
    SendData(message);
}

void SystrayStatusSender::Fill(SystemTrayRspMsg* message, uint32_t now) {
    ModemParamsMsg& record = StartRecord();
    LinkLedSeen& seen = LinkLed();

    const int led = LED_API_LIB::GetLedState(kLinkLed);
    if (led != seen.m_state) seen.m_changed = now;
    seen.m_state = led;
    const int link = LinkLayerState(m_stack);
    message->m_attention = link == kLinkEstablished || link == kLinkPassthru || led == 4;
    message->m_msSinceIndicatorChange = (led == 1 || led == 4) ? now - seen.m_changed : 0;
    message->m_indicatorSummary = led == 1 ? 4 : led == 4 ? 5 : 0;

    MdmCtrl* modem = MdmCtrl::Factory();
    ExtIntf* facade = modem ? modem->Ext() : nullptr;
    message->m_boardFlag = true;
    if (facade != nullptr) {
        message->m_txBitRate = facade->TxGetBitRate();
        message->m_rxBitRate = facade->RxGetBitRate();
        message->m_rxSnr = static_cast<float>(facade->GetSnr(false));
        message->m_lostTdmCount = facade->GetTDMLstCount();
        message->m_rxPower = static_cast<float>(facade->GetRxPwr(false));
        message->m_synthLocked = facade->GetSynthLock() != 0;
        message->m_txOduDcOn = facade->IsTxDcCurrentOk();
        message->m_temperature = static_cast<float>(facade->GetTemperature());
        message->m_txPowerDb = static_cast<float>(facade->GetPwrLvl()) / 10.0f;
        message->m_rxOduDcPresent = facade->Odu_GetRxDcVlt() != 0;
        record.m_txBitRate = facade->GetTxSR();
        record.m_txFreq = facade->GetTxFreq();
    }
    const float max_temp = modem ? modem->MaxTemp() : 75.0f;
    const float min_temp = modem ? modem->MinTemp() : -30.0f;
    message->m_overallStatus = 1;
    if (message->m_temperature > max_temp || message->m_temperature < min_temp)
        message->m_overallStatus = 2;
    if (!message->m_boardFlag || !message->m_synthLocked || !message->m_txOduDcOn)
        message->m_overallStatus = 3;

    message->m_deviceId = GetLocalDid();
    string version;
    GetSoftwareVersion(version);
    FillField(message->m_softwareVersion, sizeof(message->m_softwareVersion), version.c_str());
    message->m_tickMs = GetTickMs();

    const IpStats& ip = GetGlobalIpStats();
    message->m_txPackets = ip.GetTxPackets();
    message->m_rxPackets = ip.GetRxPackets();
    message->m_txBytes = ip.GetTxBytes();
    message->m_rxBytes = ip.GetRxBytes();
    message->m_ipStats = ip;
    // The LAN packet driver of this build keeps no counters: its six stay 0.

    const int kind = m_stack ? m_stack->GetModemTypeCode() : -1;
    if (kind == 2) {
        const bool locked = facade != nullptr && facade->GetDmdLckStatus(false) != 0;
        record.m_demodLockState =
            locked ? ModemParamsMsg::kDemodLocked : ModemParamsMsg::kDemodNotLocked;
    }
    message->m_modemParams.Copy(record);

    message->m_indicator4State = LedCode(led);
    message->m_indicator2State = LedCode(LED_API_LIB::GetLedState(2));
    message->m_indicator0State = LedCode(LED_API_LIB::GetLedState(0));
    message->m_indicator1State = LedCode(LED_API_LIB::GetLedState(1));
    message->m_operatingMode = ModemKind(kind);

    uint32_t* sat = message->m_satModemStats.m_counters;
    sat[SatModemStats::kRxBuffers] = FpgaCounter("rx1-buffer-recvd");
    sat[SatModemStats::kTxBdIrqs] = FpgaCounter("tx-bd-irq");
    sat[SatModemStats::kRxFrameStarts] = FpgaCounter("rx1-sof");
    const uint32_t bd_overruns = FpgaCounter("rx1-bd-overrun");
    sat[SatModemStats::kRxErrors] = bd_overruns + FpgaCounter("rx1-fifo-overrun") +
                                    FpgaCounter("rx1-fifo-underrun") +
                                    FpgaCounter("rx1-dma-hdlc-err");
    sat[SatModemStats::kTxErrors] = FpgaCounter("tx-bd-err-irq") + FpgaCounter("tx-btp-bd-err-irq");
    sat[SatModemStats::kRxBdOverruns] = bd_overruns;

    // No beam selector and no out-of-band layer exist yet: their words stay
    // 0 and the two map answers say that no map is loaded.
    message->m_beamValue1 = kNoBeamMap;
    message->m_beamValue2 = kNoBeamMap;

    FillField(message->m_partNumber, sizeof(message->m_partNumber),
              BoardInfo::GetAssemblyPartNumber());
    char serial[16];
    std::snprintf(serial, sizeof(serial), "%u", unsigned(BoardInfo::GetSerialNumber()));
    FillField(message->m_serialNumber, sizeof(message->m_serialNumber), serial);
}

}  // namespace Morvane
