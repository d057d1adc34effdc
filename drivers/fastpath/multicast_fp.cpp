#include "drivers/fastpath/multicast_fp.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "board/state/rx_only_mode.h"
#include "crypto/fips/fips_mode.h"
#include "drivers/fastpath/multicast_fp_texts.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "net/os/interface_seam.h"

namespace Morvane {

namespace {

constexpr const char kHandlerName[] = "multicast-fastpath";
// Read interest plus the bit the loop keeps but never looks at.
constexpr uint8_t kInterest = 5;
constexpr const char kNodeBase[] = "/dev/mcast-fp";

const ParamDef kParamDefs[MulticastFP::kParamCount] = {
    {"base", Value(uint32_t{65504})},
    {"bitmap", Value(uint32_t{0})},
    {"encryption", Value(uint32_t{0})},
    {"enc_err_alarm_interval", Value(uint32_t{20})},
};

const ParamDef kStatDefs[MulticastFP::kStatCount] = {
    {"num_tx_fp_pkts", Value(uint32_t{0})},
    {"num_tx_fp_bytes", Value(uint32_t{0})},
    {"num_drop_fp_pkts", Value(uint32_t{0})},
    {"num_drop_pkts_ttl_exceeded", Value(uint32_t{0})},
    {"fastpath_total_count_hestral", Value(uint32_t{0})},
    {"fastpath_match_count_hestral", Value(uint32_t{0})},
};

// Shared by both receivers; the last fast-path object to go deletes them.
std::unique_ptr<MulticastFpEncryption> g_encryption;
std::unique_ptr<MulticastFpToTransecCtrlTx> g_link;
int g_instances = 0;

bool IsWord(const char* text, const char* word) {
    return text != nullptr && std::strcmp(text, word) == 0;
}

// A decimal option value as it stands; false when missing or not a number.
bool ParseDecimal(const char* text, uint32_t* out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

uint32_t DefaultSendBuffer(int family) {
    switch (family) {
        case 4:
            return 100000;
        case 6:
            return 112640;
        default:
            return 65535;
    }
}

}  // namespace

bool OsLanInterfaceLookup::Find(const char* name, uint32_t* index, uint8_t mac[6]) {
    const int fd = OpenInterfaceSocket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    bool found = InterfaceRequest(fd, SIOCGIFINDEX, ifr) == 0;
    if (found) *index = static_cast<uint32_t>(ifr.ifr_ifindex);
    ifr = ifreq{};
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    found = found && InterfaceRequest(fd, SIOCGIFHWADDR, ifr) == 0;
    if (found) std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    ::close(fd);
    return found;
}

MulticastFP::MulticastFP(MulticastFpKeyHolder* key_holder, bool second_receiver,
                         MulticastFpHardware* hardware, CommandRegistrar registrar,
                         FpgaNodeSeam* nodes, LanInterfaceLookup* lookup)
    : FileDescriptorHandler(Morvane::string(kHandlerName), -1, nullptr, kInterest),
      m_key_holder(key_holder),
      m_second(second_receiver),
      m_hardware(hardware),
      m_registrar(registrar),
      m_nodes(nodes),
      m_lookup(lookup != nullptr ? lookup : &m_os_lookup),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.ResetToDefaults();
    m_stats.ResetToDefaults();
    m_node_path = std::string(kNodeBase) + "-" + (m_second ? "rx2" : "rx");
    ++g_instances;
}

MulticastFP::~MulticastFP() {
    CloseNode();
    // A listener bound to this object must not outlive it.
    auto& listeners = GetRxOnlyModeState().m_listeners;
    auto found = listeners.find(RxOnlyListenerKey());
    if (found != listeners.end()) {
        auto* callback = dynamic_cast<MemberCallback1<MulticastFP, bool>*>(found->second.Get());
        if (callback != nullptr && callback->m_object == this) listeners.erase(found);
    }
    if (--g_instances == 0) {
        g_link.reset();
        g_encryption.reset();
    }
}

MulticastFpEncryption* MulticastFP::SharedEncryption() { return g_encryption.get(); }

MulticastFpToTransecCtrlTx* MulticastFP::SharedLink() { return g_link.get(); }

bool MulticastFP::Reload(Options* options) {
    if (options == nullptr) return true;
    const char* name = options->GetValue("ETH0", "interface");
    if (name == nullptr) return true;
    m_ifname = name;
    uint32_t vlan_mode = 0;
    uint32_t vlan_id = 0;
    if (!ParseDecimal(options->GetValue("VLAN", "mode"), &vlan_mode) ||
        !ParseDecimal(options->GetValue("VLAN", "vid"), &vlan_id)) {
        return true;
    }
    StoreBe32(m_ifrecord + FASTPATH_IFINDEX_VLAN_MODE, vlan_mode);
    StoreBe32(m_ifrecord + FASTPATH_IFINDEX_VLAN_ID, vlan_id);

    m_params.ResetToDefaults();
    GroupGetUInt(options->FindGroup("MCFP"), "mcfp_send_buf_size", &m_send_buffer,
                 DefaultSendBuffer(m_hardware->GetBoardFamily()));
    TraceLevelPrintf(4, McastFpTexts::kSendBufferSize, static_cast<int>(m_send_buffer));
    SetMcastMaskChannel();

    Group* enc = options->FindGroup("ENC");
    GroupGetBool(enc, "enc_enabled", &m_enc_enabled, false);
    GroupGetInt(enc, "enc_mode", &m_enc_mode, 0);

    Group* group = options->GetGroup(m_second ? "FASTPATH_RX2" : "FASTPATH", false);
    if (group != nullptr) m_params.Load(group);
    const bool rx_only = GetRxOnlyModeState().m_rx_only;
    if (group != nullptr && m_params.GetUInt(kBase) != 0 && m_params.GetUInt(kBitmap) != 0) {
        if (!IsOpen()) {
            if (!Open()) TraceLevelPrintf(0, McastFpTexts::kInitFailed);
        } else {
            SetMcastMaskChannel();
        }
        if (m_params.GetUInt(kEncryption) != 0) {
            ConfigureEncryption(rx_only);
        } else {
            DisableEncryption(rx_only);
        }
    } else if (m_params.GetUInt(kEncryption) == 0) {
        DisableEncryption(rx_only);
    }
    return true;
}

bool MulticastFP::Open() {
    // The kernel's field holds 15 characters and the terminator: a longer
    // name would be cut and name another interface.
    if (m_ifname.size() > kMaxIfnameLength) {
        TraceLevelPrintf(0, McastFpTexts::kIfnameTooLong, m_ifname.c_str());
        return false;
    }
    uint32_t index = 0;
    uint8_t mac[6] = {};
    if (!m_lookup->Find(m_ifname.c_str(), &index, mac)) return false;
    StoreBe32(m_ifrecord + FASTPATH_IFINDEX_INDEX, index);
    std::memcpy(m_ifrecord + FASTPATH_IFINDEX_MAC, mac, sizeof mac);
    m_ifrecord[FASTPATH_IFINDEX_MAC + 6] = 0;
    m_ifrecord[FASTPATH_IFINDEX_MAC + 7] = 0;
    TraceLevelPrintf(0, McastFpTexts::kIfname, m_ifname.c_str(), index, mac[0], mac[1], mac[2],
                     mac[3], mac[4], mac[5]);

    const int fd = m_nodes->Open(m_node_path.c_str(), O_RDONLY);
    if (fd < 0) {
        const int error = errno;
        TraceLevelPrintf(0, McastFpTexts::kOpenFailed, m_node_path.c_str(), error, strerror(error));
        return false;
    }
    m_fd = fd;
    if (m_nodes->IoctlValue(m_fd, FASTPATH_IOCTL_SNDBUF, m_send_buffer) != 0) {
        TraceLevelPrintf(4, McastFpTexts::kSendBufferFailed);
    }
    if (m_nodes->Ioctl(m_fd, FASTPATH_IOCTL_IFINDEX_ADD, m_ifrecord) != 0) {
        TraceLevelPrintf(0, McastFpTexts::kIfindexAddFailed);
        CloseNode();
        return false;
    }
    if (!m_commands_registered && m_registrar != nullptr) {
        const char* digit = m_second ? "2" : "1";
        const std::string command = std::string(McastFpTexts::kCommand) + digit;
        const std::string help = std::string(McastFpTexts::kCommandHelp) + digit;
        const std::string enc_command = std::string(McastFpTexts::kEncCommand) + digit;
        const std::string enc_help = std::string(McastFpTexts::kEncCommandHelp) + digit;
        m_registrar(this, command.c_str(), &MulticastFP::Command, help.c_str(), kCommandAccess,
                    false);
        m_registrar(this, enc_command.c_str(), &MulticastFP::EncCommand, enc_help.c_str(),
                    kCommandAccess, false);
        m_commands_registered = true;
    }
    SetMcastMaskChannel();
    if (m_params.GetUInt(kEncryption) != 0) {
        AddRxOnlyModeListener(RxOnlyListenerKey(), new MemberCallback1<MulticastFP, bool>(
                                                       this, &MulticastFP::OnRxOnlyModeChanged));
    }
    return true;
}

void MulticastFP::SetRxOnlyMask(uint32_t base, uint32_t bitmap) {
    if (m_ifname.empty()) {
        TraceLevelPrintf(0, McastFpTexts::kUninitializedIfname);
        return;
    }
    if (!IsOpen() && base != 0 && bitmap != 0) {
        // Kept before the open, so that the filter it programs is this one.
        m_params.SetUInt(kBase, base);
        m_params.SetUInt(kBitmap, bitmap);
        if (!Open()) TraceLevelPrintf(0, McastFpTexts::kRxOnlyInitFailed);
        return;
    }
    if (base == m_params.GetUInt(kBase) && bitmap == m_params.GetUInt(kBitmap)) return;
    m_params.SetUInt(kBase, base);
    m_params.SetUInt(kBitmap, bitmap);
    SetMcastMaskChannel();
}

uint32_t MulticastFP::RxOnlyListenerKey() {
    // One key for the paths of the process: the path opened last is told.
    static const uint32_t key = NewStateListenerKey();
    return key;
}

void MulticastFP::OnRxOnlyModeChanged(bool on) {
    if (on) {
        TraceLevelPrintf(0, McastFpTexts::kEncryptionDisabled);
        DisableEncryption(true);
    } else {
        TraceLevelPrintf(0, McastFpTexts::kEncryptionEnabled);
        if (m_params.GetUInt(kEncryption) != 0) ConfigureEncryption(false);
    }
}

void MulticastFP::SetMcastMaskChannel() {
    TraceLevelPrintf(4, McastFpTexts::kSetMaskChannel);
    const uint32_t bitmap = m_params.GetUInt(kBitmap);
    m_hardware->SetMcastCtrl(m_second, m_params.GetUInt(kBase), bitmap, bitmap >= 1);
}

void MulticastFP::RefreshCounters() {
    if (IsOpen() && m_nodes->Ioctl(m_fd, FASTPATH_IOCTL_GET_COUNTERS, m_counters) == 0) {
        // The low 32 bits of each big-endian 64-bit counter.
        auto low = [this](int offset) { return LoadBe32(m_counters + offset + 4); };
        m_stats.SetUInt(kDropPackets, low(FASTPATH_COUNTERS_DROPPED));
        m_stats.SetUInt(kDropTtlExceeded, low(FASTPATH_COUNTERS_TTL_DROPPED));
        m_stats.SetUInt(kTxPackets, low(FASTPATH_COUNTERS_FORWARDED));
        m_stats.SetUInt(kTxBytes, low(FASTPATH_COUNTERS_FORWARDED_BYTES));
    }
    m_stats.SetUInt(kTotalCountHestral, m_hardware->GetMcastTotalCnt(m_second));
    m_stats.SetUInt(kMatchCountHestral, m_hardware->GetMcastRmtCnt(m_second));
}

bool MulticastFP::IsTransecModeOfThis() const {
    return m_second ? m_enc_mode == 6 : (m_enc_mode == 4 || m_enc_mode == 5);
}

bool MulticastFP::IsTransecModeOfOther() const {
    return m_second ? (m_enc_mode == 4 || m_enc_mode == 5) : m_enc_mode == 6;
}

void MulticastFP::ConfigureEncryption(bool rx_only) {
    if (!m_enc_enabled) {
        DisableEncryption(rx_only);
        return;
    }
    if (!IsTransecModeOfThis()) {
        if (m_enc_mode == 0 || m_enc_mode == 2 || rx_only) DisableEncryption(rx_only);
        return;
    }
    if (rx_only) {
        DisableEncryption(rx_only);
        return;
    }
    const uint32_t interval = m_params.GetUInt(kEncErrAlarmInterval);
    if (g_encryption != nullptr) {
        if (!g_encryption->Configure(interval)) DisableEncryption(rx_only);
        return;
    }
    g_encryption.reset(MulticastFpEncryption::Create(
        m_hardware->GetProductMode(), new MemberCallback2<MulticastFpHardware, bool, bool>(
                                          m_hardware, &MulticastFpHardware::SetMcFpEncryption)));
    if (g_encryption == nullptr) {
        DisableEncryption(rx_only);
        return;
    }
    g_encryption->Start(m_enc_mode == 6 && m_hardware->IsDemod2Active());
    g_encryption->SetTimerManager(m_timers);
    // Without its key halves the object refuses; it is handed over all the
    // same, so that the key exchange can reach it.
    if (!g_encryption->Configure(interval)) DisableEncryption(rx_only);
    if (g_encryption == nullptr) return;
    g_link = std::make_unique<MulticastFpToTransecCtrlTx>(g_encryption.get());
    TraceLevelPrintf(0, McastFpTexts::kSettingKey, static_cast<void*>(g_encryption.get()));
    if (m_key_holder != nullptr) m_key_holder->SetMulticastFpKey(g_encryption.get(), g_link.get());
}

void MulticastFP::DisableEncryption(bool rx_only) {
    if (IsFipsMode()) return;
    if (IsTransecModeOfOther()) return;
    if (m_enc_mode != 0 && m_enc_mode != 2 && m_enc_enabled && !rx_only) return;
    if (g_encryption != nullptr) g_encryption->Disable();
    g_link.reset();
    g_encryption.reset();
    TraceLevelPrintf(0, McastFpTexts::kSettingKey, static_cast<void*>(nullptr));
    if (m_key_holder != nullptr) m_key_holder->SetMulticastFpKey(nullptr, nullptr);
}

void MulticastFP::CloseNode() {
    if (m_fd < 0) return;
    m_nodes->Close(m_fd);
    m_fd = -1;
}

int MulticastFP::Command(void* context, Writable* out, int argc, const char* const argv[]) {
    auto* fp = static_cast<MulticastFP*>(context);
    if (argc < 0 || fp == nullptr || out == nullptr) return 0;
    if (argc < 2) {
        out->Printf("%s", McastFpTexts::kUsage);
        return 0;
    }
    const char* word = argv[1];
    if (IsWord(word, "params")) {
        if (argc == 2) {
            fp->m_params.HandleShow(out, 0, argv + 2);
        } else if (IsWord(argv[2], "show")) {
            fp->m_params.HandleShow(out, argc - 3, argv + 3);
        }
    } else if (IsWord(word, "stats")) {
        if (argc == 3 && IsWord(argv[2], "reset")) {
            fp->m_stats.SetUInt(kTotalCountHestral,
                                fp->m_hardware->ResetMcastTotalCnt(fp->m_second));
            fp->m_stats.SetUInt(kMatchCountHestral, fp->m_hardware->ResetMcastRmtCnt(fp->m_second));
            if (fp->IsOpen()) {
                fp->m_nodes->IoctlValue(fp->m_fd, FASTPATH_IOCTL_CLEAR_COUNTERS, 0);
            }
        }
        fp->RefreshCounters();
        for (int i = 0; i < kStatCount; ++i) {
            out->Printf(McastFpTexts::kStatLine, fp->m_stats.GetName(i), fp->m_stats.GetUInt(i));
        }
    } else if (IsWord(word, "enable") || IsWord(word, "disable")) {
        fp->m_hardware->SetMcastCtrlQueue(fp->m_second, IsWord(word, "enable"));
    } else {
        out->Printf("%s", McastFpTexts::kUsage);
    }
    return 0;
}

int MulticastFP::EncCommand(void*, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || out == nullptr) return 0;
    MulticastFpEncryption* enc = g_encryption.get();
    if (enc == nullptr) {
        out->Printf("%s", McastFpTexts::kEncNotCreated);
        return 0;
    }
    const char* word = argc >= 2 ? argv[1] : nullptr;
    const char* next = argc >= 3 ? argv[2] : nullptr;
    if (IsWord(word, "stats")) {
        if (IsWord(next, "reset")) {
            enc->ResetStats();
        } else {
            enc->PrintStats(out);
        }
        return 0;
    }
    if (IsWord(word, "debug")) {
        if (IsWord(next, "off")) {
            out->Printf("%s", McastFpTexts::kEncQuench);
            enc->Channel().RemoveMember(out);
            return 0;
        }
        int level = 3;
        if (next != nullptr && !IsWord(next, "on")) {
            char* end = nullptr;
            const long parsed = std::strtol(next, &end, 10);
            if (end == next || *end != '\0') {
                out->Printf("%s", McastFpTexts::kEncUsage);
                return 0;
            }
            level = static_cast<int>(parsed);
        }
        out->Printf(McastFpTexts::kEncDebug, level);
        enc->Channel().AddMember(level, out);
        return 0;
    }
    out->Printf("%s", McastFpTexts::kEncUsage);
    return 0;
}

}  // namespace Morvane
