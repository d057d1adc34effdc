#include "net/os/interface_seam.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/core/ip_addr.h"
#include "foundation/core/sys_path.h"

namespace Morvane {
namespace {

bool ValidName(const char* name) {
    const size_t length = strnlen(name, IFNAMSIZ);
    if (length == 0 || length >= IFNAMSIZ) return false;
    if (memchr(name, '/', length) != nullptr) return false;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// The interface's folder in the root, or false with ENODEV.
bool FolderOf(const ifreq& ifr, string& folder) {
    char name[IFNAMSIZ + 1] = {};
    memcpy(name, ifr.ifr_name, IFNAMSIZ);
    struct stat info;
    if (!ValidName(name)) {
        errno = ENODEV;
        return false;
    }
    folder = SysPath(kSimInterfaceDir);
    folder.AppendFormat("/%s", name);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        errno = ENODEV;
        return false;
    }
    return true;
}

// The first line of a setting's file, without its line end; false when it is missing.
bool ReadSetting(const string& folder, const char* setting, char* text, size_t size) {
    string path = folder;
    path.AppendFormat("/%s", setting);
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr) return false;
    const bool read = fgets(text, static_cast<int>(size), file) != nullptr;
    fclose(file);
    if (!read) return false;
    text[strcspn(text, "\r\n")] = '\0';
    return true;
}

bool WriteSetting(const string& folder, const char* setting, const char* text) {
    string path = folder;
    path.AppendFormat("/%s", setting);
    FILE* file = fopen(path.c_str(), "we");
    if (file == nullptr) return false;
    const bool written = fprintf(file, "%s\n", text) >= 0;
    return fclose(file) == 0 && written;
}

int GetAddress(const string& folder, const char* setting, sockaddr& out) {
    char text[64];
    IpAddr address;
    if (!ReadSetting(folder, setting, text, sizeof(text)) || !ParseIpv4(text, address)) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    memcpy(&inet.sin_addr, address.m_bytes, 4);
    memcpy(&out, &inet, sizeof(inet));
    return 0;
}

int SetAddress(const string& folder, const char* setting, const sockaddr& in) {
    sockaddr_in inet;
    memcpy(&inet, &in, sizeof(inet));
    if (inet.sin_family != AF_INET) {
        errno = EINVAL;
        return -1;
    }
    IpAddr address;
    memcpy(address.m_bytes, &inet.sin_addr, 4);
    if (!WriteSetting(folder, setting, address.ToString().c_str())) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int GetHardwareAddress(const string& folder, sockaddr& out) {
    char text[64];
    unsigned bytes[6] = {};
    memset(&out, 0, sizeof(out));
    out.sa_family = 1;  // ARPHRD_ETHER
    if (ReadSetting(folder, "mac", text, sizeof(text)) &&
        sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
               &bytes[4], &bytes[5]) == 6) {
        for (int i = 0; i < 6; ++i) out.sa_data[i] = static_cast<char>(bytes[i]);
    }
    return 0;
}

int GetFlags(const string& folder, ifreq& ifr) {
    char text[16];
    const bool up = ReadSetting(folder, "up", text, sizeof(text)) && strcmp(text, "1") == 0;
    ifr.ifr_flags = static_cast<short>(IFF_BROADCAST | IFF_MULTICAST | (up ? IFF_UP : 0));
    return 0;
}

int SetFlags(const string& folder, const ifreq& ifr) {
    if (!WriteSetting(folder, "up", (ifr.ifr_flags & IFF_UP) ? "1" : "0")) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int GetIndex(const string& folder, ifreq& ifr) {
    char text[16];
    char* end = nullptr;
    const long index =
        ReadSetting(folder, "index", text, sizeof(text)) ? strtol(text, &end, 10) : 0;
    if (index <= 0 || index > 0x7fffffffL || end == text || *end != '\0') {
        errno = ENODEV;
        return -1;
    }
    ifr.ifr_ifindex = static_cast<int>(index);
    return 0;
}

// The index after the highest of the interfaces under folder.
int NextIndex(const string& folder) {
    int highest = 1;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return highest + 1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        string path = folder;
        path.AppendFormat("/%s", entry->d_name);
        ifreq ifr{};
        if (GetIndex(path, ifr) == 0 && ifr.ifr_ifindex > highest) highest = ifr.ifr_ifindex;
    }
    closedir(dir);
    return highest + 1;
}

int SimulatedRequest(unsigned long request, ifreq& ifr) {
    string folder;
    if (!FolderOf(ifr, folder)) return -1;
    switch (request) {
        case SIOCGIFINDEX:
            return GetIndex(folder, ifr);
        case SIOCGIFFLAGS:
            return GetFlags(folder, ifr);
        case SIOCSIFFLAGS:
            return SetFlags(folder, ifr);
        case SIOCGIFHWADDR:
            return GetHardwareAddress(folder, ifr.ifr_hwaddr);
        case SIOCGIFADDR:
            return GetAddress(folder, "address", ifr.ifr_addr);
        case SIOCSIFADDR:
            return SetAddress(folder, "address", ifr.ifr_addr);
        case SIOCGIFNETMASK:
            return GetAddress(folder, "netmask", ifr.ifr_netmask);
        case SIOCSIFNETMASK:
            return SetAddress(folder, "netmask", ifr.ifr_netmask);
        case SIOCGIFBRDADDR:
            return GetAddress(folder, "broadcast", ifr.ifr_broadaddr);
        case SIOCSIFBRDADDR:
            return SetAddress(folder, "broadcast", ifr.ifr_broadaddr);
        default:
            break;
    }
    errno = EINVAL;
    return -1;
}

}  // namespace

bool InterfacesAreSimulated() {
    const char* root = getenv(kSysRootVariable);
    if (root == nullptr || root[0] == '\0') return false;
    const char* real = getenv(kRealInterfacesVariable);
    return real == nullptr || strcmp(real, "1") != 0;
}

int OpenInterfaceSocket(int domain, int type, int protocol) {
    if (InterfacesAreSimulated()) return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return socket(domain, type | SOCK_CLOEXEC, protocol);
}

int InterfaceRequest(int socket, unsigned long request, ifreq& ifr) {
    if (InterfacesAreSimulated()) return SimulatedRequest(request, ifr);
    return ioctl(socket, request, &ifr);
}

bool CreateSimulatedInterface(const char* name, const uint8_t mac[6]) {
    if (!InterfacesAreSimulated() || name == nullptr || !ValidName(name)) return false;
    string folder = SysPath(kSimInterfaceDir);
    string parent = SysPath("/var/lib/simboard");
    mkdir(SysPath("/var").c_str(), 0755);
    mkdir(SysPath("/var/lib").c_str(), 0755);
    mkdir(parent.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    const int next = NextIndex(folder);
    folder.AppendFormat("/%s", name);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    char text[32];
    ifreq ifr{};
    if (GetIndex(folder, ifr) != 0) {
        snprintf(text, sizeof(text), "%d", next);
        if (!WriteSetting(folder, "index", text)) return false;
    }
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
             mac[4], mac[5]);
    return WriteSetting(folder, "mac", text) && WriteSetting(folder, "up", "0");
}

}  // namespace Morvane
