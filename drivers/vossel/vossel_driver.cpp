#include "drivers/vossel/vossel_driver.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/iniparser/iniparser.h"
#include "drivers/json/json_exception.h"
#include "drivers/json/json_value.h"
#include "drivers/vossel/vossel_texts.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "net/ipv4/mac_text.h"
#include "net/os/interface_probe.h"

namespace Morvane {

namespace T = VosselTexts;

namespace {

const ParamDef kParams[PacketDriver::kParamCount] = {
    {"interface", Value("sat0")},        {"read_limit", Value(int32_t{20})},
    {"write_limit", Value(int32_t{40})}, {"read_method", Value(int32_t{0})},
    {"l2_mode", Value(int32_t{0})},      {"num_pasoc_rx_buffers", Value(int32_t{512})},
    {"mtu", Value(int32_t{1540})},       {"tap_msb_mac_addr", Value("0a:7b:d4")},
};

constexpr uint32_t kRunt = 15;  // below this a read ends the batch

bool g_last_state_up = false;

bool NameRequest(ifreq& request, const char* name) {
    std::memset(&request, 0, sizeof request);
    if (name == nullptr || std::strlen(name) >= sizeof request.ifr_name) return false;
    std::memcpy(request.ifr_name, name, std::strlen(name));
    return true;
}

// Runs a board program, no shell; the raw wait status, -1 when it could not start.
int RunBoardProgram(const char* board_path, const char* argument) {
    const string path = SysPath(board_path);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        CloseInheritedDescriptors();
        execl(path.c_str(), path.c_str(), argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// A VLAN id in decimal digits only, within 32 bits.
bool ParseVlan(const char* text, uint32_t* vlan) {
    if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul) return false;
    *vlan = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

// The tap's descriptor is its own; the base's seam stays unused.
VosselDriver::VosselDriver() : PacketDriver(kParams, nullptr) {}

VosselDriver::~VosselDriver() {
    if (m_fd >= 0) std::printf(T::kDeleting, static_cast<int>(m_fd));
    Deactivate();
    CloseSocket();
    ReleasePendingFrame();
    delete m_link;
    m_link = nullptr;
}

bool VosselDriver::Reload(const Group* group, const uint8_t mac[6]) {
    TraceLevelPrintf(0, "%s", T::kReloadStart);
    if (group != nullptr && IsOpen()) {
        for (uint32_t i = 0; i < m_params.Count(); ++i) {
            if (m_params.Differs(static_cast<int>(i), group)) {
                CloseSocket();
                break;
            }
        }
    }
    ReleasePendingFrame();
    m_own_mac = mac;
    m_params.ResetToDefaults();
    if (group != nullptr) m_params.Load(const_cast<Group*>(group));
    if (!m_hub_msb.IsEmpty()) m_params.SetValue(kTapMsbMacAddr, Value(m_hub_msb.c_str()));
    if (!IsOpen() && !Open(m_params.GetInt(kReadMethod))) {
        TraceLevelPrintf(0, "%s", T::kInitError);
        return false;
    }
    if (!ConvertOptionFile()) {
        TraceLevelPrintf(0, "%s", T::kConvertFailed);
        return false;
    }
    TraceLevelPrintf(0, "%s", T::kSpawn);
    if (!StartManager()) {
        TraceLevelPrintf(0, "%s", T::kSpawnFailed);
        return false;
    }
    return true;
}

bool VosselDriver::Open(int32_t read_method) {
    m_params.SetInt(kReadMethod, read_method);
    if (!OpenTap()) {
        TraceLevelPrintf(0, "%s", T::kTapInitFailed);
        return false;
    }
    delete m_link;
    m_link = new VosselMgrInterface();
    if (!m_link->Init()) {
        TraceLevelPrintf(0, "%s", T::kLinkInitFailed);
        return false;
    }
    return true;
}

bool VosselDriver::OpenTap() {
    TraceLevelPrintf(0, "%s", T::kInitSocket);
    const int fd = open(SysPath(kTunDevice).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        TraceLevelPrintf(0, "%s", T::kTapOpenFailed);
        return false;
    }
    const char* name = m_params.GetValue(kInterface).AsString();
    ifreq request;
    if (!NameRequest(request, name)) {
        errno = EINVAL;
    } else {
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
    }
    if (name == nullptr || request.ifr_name[0] == '\0' || ioctl(fd, TUNSETIFF, &request) < 0) {
        TraceLevelPrintf(0, T::kTunSetIff, "InitSocket", name ? name : "", std::strerror(errno));
        close(fd);
        return false;
    }
    TraceLevelPrintf(0, T::kTapCreated, request.ifr_name);
    TraceLevelPrintf(0, T::kUsingReads, IsMmapRead() ? "mmapped" : "conventional");
    m_fd = fd;

    if (!SetTapMac()) TraceLevelPrintf(0, "%s", T::kMacNotSet);
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq mtu;
    if (probe < 0 || !NameRequest(mtu, name)) {
        TraceLevelPrintf(0, T::kSetMtu, std::strerror(probe < 0 ? errno : EINVAL));
    } else {
        mtu.ifr_mtu = m_params.GetInt(kMtu);
        if (ioctl(probe, SIOCSIFMTU, &mtu) < 0)
            TraceLevelPrintf(0, T::kSetMtu, std::strerror(errno));
    }
    if (probe >= 0) close(probe);

    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        TraceLevelPrintf(0, T::kFcntl, std::strerror(errno));
        CloseSocket();
        return false;
    }
    m_mask = kFullInterest;
    if (m_event_loop == nullptr || !m_event_loop->AddHandler(this)) {
        TraceLevelPrintf(0, "%s", T::kAddToLoop);
        CloseSocket();
        return false;
    }
    return true;
}

void VosselDriver::CloseSocket() {
    if (m_event_loop != nullptr && EventLoop::IsRegistered(m_event_loop))
        m_event_loop->RemoveHandler(this);
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

bool VosselDriver::SetTapMac() {
    const char* name = m_params.GetValue(kInterface).AsString();
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{probe};

    ifreq request;
    if (!NameRequest(request, name) || ioctl(probe, SIOCGIFHWADDR, &request) < 0) {
        TraceLevelPrintf(0, "%s", T::kProbeSat0);
        return false;
    }
    uint8_t current[6];
    std::memcpy(current, request.ifr_hwaddr.sa_data, 6);
    uint8_t eth0[6];
    if (!ProbeHardware("eth0", eth0)) {
        TraceLevelPrintf(0, "%s", T::kProbeEth0);
        return false;
    }
    const char* msb = m_params.GetValue(kTapMsbMacAddr).AsString();
    char text[64];
    std::snprintf(text, sizeof text, "%s:%02x:%02x:%02x", msb ? msb : "", eth0[3], eth0[4],
                  eth0[5]);
    uint8_t mac[6];
    if (std::strlen(text) != 17 || !ParseMacAddress(mac, text)) {
        TraceLevelPrintf(0, "%s", T::kMsbLength);
        return false;
    }
    if (std::memcmp(mac, current, 6) == 0) {
        TraceLevelPrintf(0, "%s", T::kMacUnchanged);
        return false;
    }

    NameRequest(request, name);
    request.ifr_flags = 0;
    if (ioctl(probe, SIOCSIFFLAGS, &request) < 0) {
        TraceLevelPrintf(0, T::kSetDown, std::strerror(errno));
        return false;
    }
    NameRequest(request, name);
    request.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    std::memcpy(request.ifr_hwaddr.sa_data, mac, 6);
    if (ioctl(probe, SIOCSIFHWADDR, &request) < 0) {
        TraceLevelPrintf(0, T::kSetHwAddr, std::strerror(errno));
        return false;
    }
    std::memcpy(m_tap_mac, mac, 6);
    TraceLevelPrintf(0, T::kMacSet, name, if_nametoindex(name), mac[0], mac[1], mac[2], mac[3],
                     mac[4], mac[5]);
    NameRequest(request, name);
    if (ioctl(probe, SIOCGIFFLAGS, &request) < 0) {
        TraceLevelPrintf(0, T::kReadFlags, std::strerror(errno));
        return true;
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING | IFF_PROMISC);
    if (ioctl(probe, SIOCSIFFLAGS, &request) < 0)
        TraceLevelPrintf(0, T::kSetUp, std::strerror(errno));
    return true;
}

bool VosselDriver::ConvertOptionFile() {
    const string input = SysPath(kOptionFile);
    const string output = SysPath(kJsonFile);
    const string temporary = SysPath(kJsonTempFile);
    FILE* out = std::fopen(temporary.c_str(), "we");
    if (out == nullptr) {
        TraceLevelPrintf(0, T::kCreateConfig, output.c_str());
        return false;
    }
    IniDictionary* dictionary = IniLoad(input.c_str());
    bool ok = dictionary != nullptr;
    if (!ok) {
        TraceLevelPrintf(0, T::kCannotParse, input.c_str());
    } else {
        TraceLevelPrintf(0, "%s", T::kConverting);
        try {
            const std::string text = IniToJson(dictionary).ToPrettyText();
            ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        } catch (const JsonParseException&) {
            ok = false;
        }
        IniFree(dictionary);
    }
    ok = std::fclose(out) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), output.c_str()) != 0) {
        TraceLevelPrintf(0, T::kRenameFailed, output.c_str(), std::strerror(errno));
        ok = false;
    }
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

bool VosselDriver::StartManager() {
    const int status = RunBoardProgram(kManagerProgram, nullptr);
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    TraceLevelPrintf(0, T::kLaunchFailed, status);
    return false;
}

void VosselDriver::OnReadable() {
    const int32_t limit = m_params.GetInt(kReadLimit);
    const int32_t mtu = m_params.GetInt(kMtu);
    for (int32_t n = 0; n < limit; ++n) {
        std::printf("%s", T::kConventionalRead);
        uint8_t* buffer = AllocRxBuffer(static_cast<uint32_t>(mtu), 16, 2);
        if (buffer == nullptr) {
            TraceLevelPrintf(0, T::kAllocFailed, static_cast<int>(mtu));
            return;
        }
        const ssize_t got = ReadTap(buffer, static_cast<size_t>(mtu));
        if (got < static_cast<ssize_t>(kRunt)) {
            const int error = errno;
            if (got < 0 && error == EHOSTDOWN) {
                SetEvents(0);
                Start(kPauseMs);
            }
            if (!(got < 0 && error == EAGAIN)) m_stats.IncInt(kRxDropped);
            FreeRxBuffer(buffer);
            return;
        }
        m_stats.IncUInt(kRxBytes, static_cast<uint32_t>(got));
        m_stats.IncInt(kRxPackets);
        ReceiveFrame(buffer, static_cast<uint32_t>(got));
    }
}

ssize_t VosselDriver::ReadTap(void* buffer, size_t length) { return ::read(m_fd, buffer, length); }

ssize_t VosselDriver::SendFrame(const uint8_t* frame, uint32_t length) {
    return ::write(m_fd, frame, length);
}

void VosselDriver::SetReadMethod(int32_t value) { m_params.SetInt(kReadMethod, value); }

bool VosselDriver::LastNetworkStateUp() { return g_last_state_up; }

void VosselDriver::ResetLastNetworkState() { g_last_state_up = false; }

void VosselDriver::SendNetworkState(bool up) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, T::kStateFormat, up ? "up" : "down");
    const int level = up == g_last_state_up ? 4 : 0;
    g_last_state_up = up;
    const int sent =
        m_link ? m_link->write_socket_force(reinterpret_cast<const uint8_t*>(text), length) : 0;
    if (sent < 1) {
        TraceLevelPrintf(level, "%s", T::kSendFailed);
        TraceLevelPrintf(level, "%s", T::kTryInit);
        if (m_link == nullptr) m_link = new VosselMgrInterface();
        if (!m_link->Init()) TraceLevelPrintf(level, "%s", T::kLinkInitFailedNl);
        return;
    }
    TraceLevelPrintf(level, T::kStateSent, up ? 1 : 0, length);
}

void VosselDriver::LogBgpPeers() {
    if (m_link) m_link->LogPeers();
}

void VosselDriver::ShowBgpPeers(Writable* out) {
    if (m_link) m_link->ShowPeers(out);
}

void VosselDriver::SetBgpPeer(int argc, const char* const argv[]) {
    uint32_t vlan = 0;
    if (m_link == nullptr || argc != 3 || argv == nullptr || !ParseVlan(argv[0], &vlan) ||
        argv[1] == nullptr || argv[2] == nullptr)
        return;
    m_link->UpdatePeerStatus(vlan, argv[1], std::strcmp(argv[2], "up") == 0 ? 1 : 2);
}

void VosselDriver::OptionsUpdated(Options* update) {
    if (update == nullptr) return;
    m_params.LoadGroup(update, "REMOTE_DEFINITION");
    if (const char* msb = GroupGetValue(update->FindGroup("REMOTE_DEFINITION"), "tap_msb_mac_addr"))
        m_hub_msb = string(msb);
    if (!SetTapMac()) return;
    TraceLevelPrintf(0, "%s", T::kMacUpdated);
    if (RunBoardProgram(kKillallProgram, "vosselmanager") < 0) return;
    TraceLevelPrintf(0, "%s", T::kManagerKilled);
    Reload(update->FindGroup("SAT0"), m_own_mac);
}

int VosselDriver::BgpEventCommand(void* context, Writable* out, int argc,
                                  const char* const argv[]) {
    auto* driver = static_cast<VosselDriver*>(context);
    if (argc >= 2 && std::strcmp(argv[1], "show") == 0) {
        driver->ShowBgpPeers(out);
        return 0;
    }
    uint32_t vlan = 0;
    if (argc == 5 && std::strcmp(argv[1], "set") == 0 && ParseVlan(argv[2], &vlan)) {
        driver->SetBgpPeer(3, argv + 2);
        return 0;
    }
    out->Printf("%s", T::kBgpEventUsage);
    return 0;
}

}  // namespace Morvane
