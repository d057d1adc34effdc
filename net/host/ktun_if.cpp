#include "net/host/ktun_if.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "net/host/host_texts.h"

namespace Morvane {

namespace T = HostTexts;

namespace {

constexpr uint32_t kReadHeadroom = 128;
// The most the data area takes behind the headroom.
constexpr uint32_t kReadLimit = MssgBuf::kDataSize - 1;
// IFF_TUN | IFF_NO_PI: plain IP packets, no packet-information word.
constexpr short kTunFlags = 0x1001;

const ParamDef kParamDefs[KTunIf::kParamCount] = {
    {"address", Value("169.254.0.1")},
    {"netmask", Value("255.255.0.0")},
    {"max_tx_queue", Value(100)},
};

const ParamDef kStatDefs[KTunIf::kStatCount] = {
    {"interface", Value(T::kNoInterface)},
    {"rx_bytes", Value(0)},
    {"rx_packets", Value(0)},
    {"rx_errors", Value(0)},
    {"tx_bytes", Value(0)},
    {"tx_packets", Value(0)},
    {"tx_errors", Value(0)},
    {"tx_drop_packets", Value(0)},
};

void NameRequest(ifreq& request, const Morvane::string& name) {
    std::memset(&request, 0, sizeof request);
    // At most 15 characters and the terminator.
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
}

}  // namespace

KTunIf::KTunIf()
    : Protocol("KTunIf"),
      FileDescriptorHandler("ktun", -1, nullptr, kIdleEvents),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_tx_queue(T::kQueueName) {
    m_params.Reset();
    m_stats.Reset();
}

KTunIf::~KTunIf() {
    if (m_control >= 0) ::close(m_control);
    while (MssgBuf* buffer = m_tx_queue.First()) {
        m_tx_queue.Remove(buffer);
        MssgBuf::Release(buffer, T::kQueueName);
    }
}

bool KTunIf::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (static_cast<int64_t>(m_tx_queue.Count()) > m_params.GetInt(kMaxTxQueue)) {
        if (MssgBuf* oldest = m_tx_queue.First()) {
            m_tx_queue.Remove(oldest);
            MssgBuf::Release(oldest, T::kReleaser);
            m_stats.IncInt(kTxDropPackets);
        }
    }
    m_tx_queue.PushBack(buffer);
    SetEvents(kBusyEvents);
    return true;
}

bool KTunIf::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    TraceLevelPrintf(0, "%s", T::kNoDown);
    MssgBuf::Release(buffer, T::kReleaser);
    return true;
}

bool KTunIf::Reload(Group* group) {
    m_params.Reset();
    if (group != nullptr) m_params.Load(group);
    if (m_fd == -1 && !Open()) return false;
    if (!SetAddress(SIOCSIFADDR, m_params.GetValue(kAddress).AsString(), T::kInvalidAddress,
                    T::kAddressFailed)) {
        return false;
    }
    return SetAddress(SIOCSIFNETMASK, m_params.GetValue(kNetmask).AsString(), T::kInvalidNetmask,
                      T::kNetmaskFailed);
}

bool KTunIf::SetAddress(unsigned long request, const char* value, const char* invalid,
                        const char* failed) {
    const char* text = value != nullptr ? value : "";
    ifreq ifr;
    NameRequest(ifr, m_interface);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_aton(text, &address.sin_addr) == 0) {
        TraceLevelPrintf(0, invalid, text);
        return false;
    }
    std::memcpy(&ifr.ifr_addr, &address, sizeof address);
    const int result = ::ioctl(m_control, request, &ifr);
    if (result < 0) {
        TraceLevelPrintf(0, failed, result, m_interface.c_str(), text, strerror(errno));
        return false;
    }
    return true;
}

bool KTunIf::FailOpen(int fd) {
    ::close(fd);
    m_fd = -1;
    return false;
}

bool KTunIf::Open() {
    const int fd = ::open(SysPath("/dev/net/tun").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        TraceLevelPrintf(0, T::kCreateFailed, strerror(errno));
        return false;
    }
    ifreq ifr;
    NameRequest(ifr, Morvane::string());
    ifr.ifr_flags = kTunFlags;
    if (::ioctl(fd, TUNSETIFF, &ifr) < 0) {
        TraceLevelPrintf(0, T::kCreateFailed, strerror(errno));
        ::close(fd);
        return false;
    }
    m_interface =
        Morvane::string(ifr.ifr_name, static_cast<uint32_t>(strnlen(ifr.ifr_name, IFNAMSIZ)));

    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        TraceLevelPrintf(0, "%s", T::kFcntlFailed);
        return FailOpen(fd);
    }
    if (m_control < 0) {
        m_control = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_control < 0) {
            TraceLevelPrintf(0, T::kSocketFailed, m_control, m_interface.c_str(), strerror(errno));
            return FailOpen(fd);
        }
    }
    NameRequest(ifr, m_interface);
    int result = ::ioctl(m_control, SIOCGIFINDEX, &ifr);
    if (result < 0) {
        TraceLevelPrintf(0, T::kIndexFailed, result, m_interface.c_str(), strerror(errno));
        return FailOpen(fd);
    }
    NameRequest(ifr, m_interface);
    result = ::ioctl(m_control, SIOCGIFFLAGS, &ifr);
    if (result < 0) {
        TraceLevelPrintf(0, T::kFlagsFailed, result, m_interface.c_str(), strerror(errno));
        return FailOpen(fd);
    }
    if ((ifr.ifr_flags & IFF_UP) == 0) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        if (::ioctl(m_control, SIOCSIFFLAGS, &ifr) < 0) {
            TraceLevelPrintf(0, T::kUpFailed, strerror(errno));
            return FailOpen(fd);
        }
    }
    m_fd = fd;
    // A handler once closed is bound to no loop: the global one serves it again.
    if (Loop() == nullptr) SetEventLoop(&GlobalEventLoop());
    if (!Loop()->AddHandler(this)) {
        TraceLevelPrintf(0, "%s", T::kLoopFailed);
        return FailOpen(fd);
    }
    return true;
}

void KTunIf::read() {
    MssgBuf* buffer = MssgBuf::Allocate(T::kReadOwner, kReadHeadroom);
    if (buffer == nullptr) {
        TraceLevelPrintf(0, "%s", T::kAllocFailed);
        return;
    }
    const ssize_t got = ::read(m_fd, buffer->Data(), kReadLimit - buffer->m_headroom);
    if (got < 1) {
        TraceLevelPrintf(1, "%s", T::kReadFailed);
        MssgBuf::Release(buffer, T::kReleaser);
        m_stats.IncInt(kRxErrors);
        // The buffer is back in the pool: nothing of it may travel on.
        return;
    }
    buffer->m_length = static_cast<uint32_t>(got);
    m_stats.IncInt(kRxPackets);
    m_stats.IncInt(kRxBytes, static_cast<int32_t>(got));
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) MssgBuf::Release(buffer, T::kReleaser);
}

void KTunIf::IdleWhenEmpty() {
    if (m_tx_queue.IsEmpty()) SetEvents(kIdleEvents);
}

void KTunIf::write() {
    MssgBuf* buffer = m_tx_queue.First();
    if (buffer == nullptr) {
        IdleWhenEmpty();
        return;
    }
    const uint32_t length = buffer->m_length;
    // A short write sets no errno of its own: it must not pass for a transient one.
    errno = 0;
    const ssize_t result = ::write(m_fd, buffer->Data(), length);
    if (result >= 0 && static_cast<uint32_t>(result) == length) {
        m_tx_queue.Remove(buffer);
        MssgBuf::Release(buffer, T::kReleaser);
        IdleWhenEmpty();
        m_stats.IncInt(kTxPackets);
        m_stats.IncInt(kTxBytes, static_cast<int32_t>(length));
        return;
    }
    const int error = errno;
    TraceLevelPrintf(1, T::kSendFailed, static_cast<int>(result), static_cast<int>(m_fd),
                     strerror(error));
    m_stats.IncInt(kTxErrors);
    if (error == EAGAIN || error == ENOMEM || error == EBUSY) return;
    m_tx_queue.Remove(buffer);
    MssgBuf::Release(buffer, T::kReleaser);
    IdleWhenEmpty();
}

int KTunIf::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (argc > 1 && std::strcmp(argv[1], "stats") == 0) {
        m_stats.SetValue(kInterface, Value(m_interface.c_str()));
        m_stats.HandleCommand(session, argc - 2, argv + 2);
    } else if (argc > 1 && std::strcmp(argv[1], "params") == 0) {
        m_params.HandleCommand(session, argc - 2, argv + 2);
    } else {
        session->Printf("%s", T::kUsage);
    }
    return 0;
}

int KTunIf::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    if (context == nullptr) return 0;
    return static_cast<KTunIf*>(context)->HandleCommand(session, argc, argv);
}

}  // namespace Morvane
