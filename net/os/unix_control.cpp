#include "net/os/unix_control.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/options.h"
#include "net/config/route_list.h"
#include "net/config/vlan_interface.h"
#include "net/os/interface_seam.h"

namespace Morvane {
namespace {

constexpr char kShadowFile[] = "/etc/shadow";
constexpr char kPasswdFile[] = "/etc/passwd";
constexpr char kInterfacesFile[] = "/etc/network/interfaces";
constexpr char kRouteProgram[] = "/sbin/route";
constexpr char kPartitionSwitchScript[] = "/etc/morvane/partition_switch.sh";
// Account-file lines are handled in pieces of at most this many characters.
constexpr int kLinePiece = 1000;
constexpr size_t kRouteInterfaceMax = 15;

string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
string Text(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return string(text);
}

// ---- The option tables read here ----

// Address and netmask of VLAN 1 from the prefix's groups; the answer is the table's parse.
bool ReadVlanOne(Options& options, const char* prefix, IpAddr& address, IpAddr& netmask) {
    Config::VLANInterface table;
    const bool parsed = table.Parse(prefix, &options);
    address = table.GetAddress(1);
    netmask = table.GetNetmask(1);
    return parsed;
}

struct Route {
    unsigned m_id = 1;
    char m_interface[kRouteInterfaceMax + 1] = {};
    IpAddr m_network, m_gateway;
};

// The route list of the "ROUTE" groups, up to the first malformed one.
std::vector<Route> ReadRoutes(Options& options) {
    Config::RouteList list;
    list.Reset();
    list.Parse("ROUTE", &options);
    std::vector<Route> routes;
    for (uint32_t position = 0; position < list.GetCount(); ++position) {
        Route route;
        route.m_id = list.GetId(position);
        if (const char* interface = list.GetInterface(position))
            strncpy(route.m_interface, interface, kRouteInterfaceMax);
        route.m_network = list.GetNetwork(position);
        route.m_gateway = list.GetGateway(position);
        routes.push_back(route);
    }
    return routes;
}

bool IsDefaultRoute(const Route& route) { return route.m_id == 1 && route.m_network == IpAddr(); }

// ---- Commands ----

// Runs the route program with the words as its arguments, no shell; with null_input its
// standard input is the null device (the host's own, the same under a simulated root).
bool RunRoute(std::vector<const char*> words, bool null_input) {
    const string program = SysPath(kRouteProgram);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const char* word : words) argv.push_back(const_cast<char*>(word));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (null_input) {
            const int fd = open("/dev/null", O_RDONLY);
            if (fd < 0 || dup2(fd, 0) < 0) _exit(127);
            // Only the program's standard input is left of it.
            if (fd != 0) close(fd);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool AddDefaultRoute(const Route& route) {
    char interface[kRouteInterfaceMax + 1];
    memcpy(interface, route.m_interface, sizeof(interface));
    if (strncmp(interface, "sat", 3) == 0) memcpy(interface, "tun", 3);
    const string gateway = route.m_gateway.ToString();
    const string command =
        Text("route add -net 0.0.0.0 netmask 0.0.0.0 gw %s %s", gateway.c_str(), interface);
    if (RunRoute({"add", "-net", "0.0.0.0", "netmask", "0.0.0.0", "gw", gateway.c_str(), interface},
                 false)) {
        TracePrintf("UnixControl::Reload: %s\n", command.c_str());
        return true;
    }
    TracePrintf("UnixControl::Reload, Failed to syncronize routes with command: %s\n",
                command.c_str());
    return false;
}

// ---- Account files ----

string AccountFile() {
    string shadow = SysPath(kShadowFile);
    if (access(shadow.c_str(), F_OK) == 0) return shadow;
    return SysPath(kPasswdFile);
}

bool LockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &lock) == 0;
}

void Unlock(int fd) { LockWhole(fd, F_UNLCK); }

bool LockOrSay(int fd, const string& path, short type, string& error) {
    if (LockWhole(fd, type)) return true;
    const int code = errno;
    fprintf(stderr, "%s: %s\n", path.c_str(), strerror(code));
    error = Text("Failed to lock_ctrl file \"%s\": %s", path.c_str(), strerror(code));
    return false;
}

// True when the piece starts with user's record: the name, then ':' or the line's end.
bool IsUserLine(const char* piece, const char* user) {
    const size_t length = strlen(user);
    if (strncmp(piece, user, length) != 0) return false;
    const char after = piece[length];
    return after == ':' || after == '\n' || after == '\0';
}

// Reads the file's pieces; each one that starts a line is offered to the visitor with that flag.
template <typename Visit>
void ForEachPiece(FILE* file, Visit visit) {
    char piece[kLinePiece];
    bool line_start = true;
    while (fgets(piece, sizeof(piece), file) != nullptr) {
        visit(piece, line_start);
        const size_t length = strlen(piece);
        line_start = length > 0 && piece[length - 1] == '\n';
    }
}

bool ValidHash(const char* hash) {
    for (const char* c = hash; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// Writes the copy of the account file with user's record changed; true when a record matched.
bool WriteUpdated(FILE* from, FILE* to, const char* user, const char* hash) {
    bool matched = false;
    rewind(from);
    ForEachPiece(from, [&](const char* piece, bool line_start) {
        if (!line_start || !IsUserLine(piece, user)) {
            fputs(piece, to);
            return;
        }
        matched = true;
        const char* first = strchr(piece, ':');
        const char* second = first != nullptr ? strchr(first + 1, ':') : nullptr;
        // Without a second ':' the record's line end still closes it, so the next record
        // keeps its own line.
        const char* rest = second != nullptr ? second : strchr(piece, '\n');
        fprintf(to, "%s:%s%s", user, hash, rest != nullptr ? rest : "");
    });
    return matched;
}

// fflush, fsync and close of the new file; on a failed flush the file is removed.
bool FinishNewFile(FILE* file, const string& name, string& error) {
    if (ferror(file) || fflush(file) != 0 || fsync(fileno(file)) != 0) {
        error = Text("Failed to flush update: %s", strerror(errno));
        fclose(file);
        unlink(name.c_str());
        return false;
    }
    fclose(file);
    return true;
}

bool KeepModeAndOwner(FILE* file, const struct stat& info, const string& name, string& error) {
    if (fchmod(fileno(file), info.st_mode & 0777) != 0 ||
        fchown(fileno(file), info.st_uid, info.st_gid) != 0) {
        error = Text("Failed to chmod/chown file \"%s\": %s", name.c_str(), strerror(errno));
        return false;
    }
    return true;
}

// The partition-switch model: the copy goes to /tmp and the model's script installs it.
bool UpdateThroughPartitionSwitch(const string& path, const char* user, const char* hash,
                                  string& error) {
    FILE* file = fopen(path.c_str(), "re");
    struct stat info;
    if (file == nullptr || fstat(fileno(file), &info) != 0) {
        error = Text("Failed to open file \"%s\": %s", path.c_str(), strerror(errno));
        if (file != nullptr) fclose(file);
        return false;
    }
    const char* base = strrchr(path.c_str(), '/');
    base = base != nullptr ? base + 1 : path.c_str();
    string temp = SysPath(Text("/tmp/%s.XXXXXX", base).c_str());
    umask(077);
    char* name = temp.GetBuffer(false);
    const int fd = name != nullptr ? mkostemp(name, O_CLOEXEC) : -1;
    FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (out == nullptr) {
        error = Text("Failed to open file \"%s\": %s", temp.c_str(), strerror(errno));
        if (fd >= 0) close(fd);
        fclose(file);
        return false;
    }
    if (!KeepModeAndOwner(out, info, temp, error)) {
        fclose(out);
        unlink(temp.c_str());
        fclose(file);
        return false;
    }
    const bool matched = WriteUpdated(file, out, user, hash);
    const bool finished = FinishNewFile(out, temp, error);
    fclose(file);
    if (!finished) return false;
    if (!matched) {
        error = Text("No such username \"%s\"", user);
        return false;
    }
    // An argument vector, not a shell line: the path (under a simulated root) stays one word.
    const string script = SysPath(kPartitionSwitchScript);
    const char* argv[] = {script.c_str(), path.c_str()};
    string output;
    if (!RunProgram(script, 2, argv, output)) {
        error = Text("passwd shadow unable to run partition_switch script \"%s\": %s", path.c_str(),
                     output.c_str());
        TracePrintf("passwd shadow failed to run partition_switch script\n");
        return false;
    }
    return true;
}

bool SyncPassword(Options& options, const char* user, const char* suffix) {
    const char* wanted = options.GetValue("SECURITY", "os_password");
    if (wanted == nullptr) return true;
    string current, error;
    if (!QueryOSPasswd(user, current, error)) {
        TracePrintf("UnixControl::Reload, failed to QueryOSPasswd:%s%s\n", error.c_str(), suffix);
        return false;
    }
    if (strcmp(current.c_str(), wanted) == 0) return true;
    if (!UpdateOSPasswd(user, wanted, error)) {
        TracePrintf("UnixControl::Reload, failed to UpdateOSPasswd:%s%s\n", error.c_str(), suffix);
        return false;
    }
    TracePrintf("UnixControl::Reload, updated %s password\n", user);
    return true;
}

// ---- The LAN port ----

bool CopyName(ifreq& request, const char* name) {
    memset(&request, 0, sizeof(request));
    if (strlen(name) >= sizeof(request.ifr_name)) return false;
    memcpy(request.ifr_name, name, strlen(name));
    return true;
}

void PutAddress(sockaddr& out, IpAddr address) {
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    inet.sin_port = 0;
    memcpy(&inet.sin_addr, address.m_bytes, 4);
    memcpy(&out, &inet, sizeof(inet));
}

}  // namespace

bool UnixControl::Reload(Options& options) {
    const int fd = OpenInterfaceSocket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        TraceLevelPrintf(0, "SyncEth0 Failed (%d) to create temp socket: %s\n", fd,
                         strerror(errno));
        return false;
    }
    const bool synced = SyncEth0(fd, options);
    close(fd);
    return synced && SyncRootPassword(options);
}

bool UnixControl::SyncEth0(int socket, Options& options) {
    const char* name = options.GetValue("ETH0", "interface");
    if (name == nullptr) return true;
    IpAddr address, netmask;
    ReadVlanOne(options, "ETH0", address, netmask);
    const IpAddr broadcast(address.ToU32() | ~netmask.ToU32());
    const string address_text = address.ToString(), netmask_text = netmask.ToString(),
                 broadcast_text = broadcast.ToString();

    ifreq request;
    // A name of 16 characters or more leaves no room for the request's NUL.
    if (!CopyName(request, name)) {
        TracePrintf("SyncEth0 failed (%d) to get interface %s flags: %s\n", -1, name,
                    strerror(ENODEV));
        return false;
    }
    int result = InterfaceRequest(socket, SIOCGIFFLAGS, request);
    if (result < 0) {
        TracePrintf("SyncEth0 failed (%d) to get interface %s flags: %s\n", result, name,
                    strerror(errno));
        return false;
    }
    const short flags = request.ifr_flags;
    PutAddress(request.ifr_addr, address);
    result = InterfaceRequest(socket, SIOCSIFADDR, request);
    if (result < 0) {
        TracePrintf("SyncEth0 failed (%d) to set interface %s address to %s: %s\n", result, name,
                    address_text.c_str(), strerror(errno));
        return false;
    }
    PutAddress(request.ifr_netmask, netmask);
    result = InterfaceRequest(socket, SIOCSIFNETMASK, request);
    if (result < 0) {
        TracePrintf("SyncEth0 failed (%d) to set interface %s netmask to %s: %s\n", result, name,
                    netmask_text.c_str(), strerror(errno));
        return false;
    }
    PutAddress(request.ifr_broadaddr, broadcast);
    result = InterfaceRequest(socket, SIOCSIFBRDADDR, request);
    if (result < 0) {
        TracePrintf(
            "SyncEth0 failed (%d) to set interface %s netmask to %s: %s at setting "
            "broadcast\n",
            result, name, netmask_text.c_str(), strerror(errno));
        return false;
    }
    if ((flags & IFF_UP) == 0) {
        request.ifr_flags = static_cast<short>(flags | IFF_UP);
        result = InterfaceRequest(socket, SIOCSIFFLAGS, request);
        if (result < 0) {
            TracePrintf("SyncEth0 failed (%d) to turn interface %s ON: %s\n", result, name,
                        strerror(errno));
            return false;
        }
    }

    const string text = Text(
        "#/etc/network/interfaces generated by talvor:\n\nauto lo\n\tiface lo "
        "inet loopback\n\nauto %s\n\tiface %s inet static\n\taddress "
        "%s\n\tnetmask %s\n\tbroadcast %s\n\tmtu %s\n\n",
        name, name, address_text.c_str(), netmask_text.c_str(), broadcast_text.c_str(), "1504");
    string error;
    if (!WriteFile(SysPath(kInterfacesFile), text, error)) {
        TracePrintf("SyncEth0, failed to save \"/etc/network/interfaces\": %s", error.c_str());
        return false;
    }
    TracePrintf("SyncEth0: updated system config file \"/etc/network/interfaces\"\n");
    return true;
}

bool UnixControl::SyncRootPassword(Options& options) { return SyncPassword(options, "root", ""); }

bool UnixControl::SyncMorvanePassword(Options& options) {
    return SyncPassword(options, "morvane", " user morvane");
}

bool UnixControl::SyncRoutes(Options& options) {
    const std::vector<Route> routes = ReadRoutes(options);
    const Route* found = nullptr;
    for (const Route& route : routes) {
        if (IsDefaultRoute(route)) {
            found = &route;
            break;
        }
    }
    if (found == nullptr || found->m_gateway == IpAddr()) return SyncTunnelRoutes(options);
    RunRoute({"del", "-net", "0.0.0.0"}, false);
    return AddDefaultRoute(*found);
}

bool UnixControl::SyncTunnelRoutes(Options& options) {
    IpAddr address, netmask;
    if (options.GetGroup("SAT0_1", false) != nullptr &&
        ReadVlanOne(options, "SAT0", address, netmask)) {
        RunRoute({"del", "-net", "0.0.0.0"}, true);
        const string gateway = address.ToString();
        const string command = Text(
            "/sbin/route add -net 0.0.0.0 netmask 0.0.0.0 gw %s tun0 < /dev/null", gateway.c_str());
        if (RunRoute(
                {"add", "-net", "0.0.0.0", "netmask", "0.0.0.0", "gw", gateway.c_str(), "tun0"},
                true)) {
            TracePrintf("UnixControl::Reload: %s\n", command.c_str());
            return true;
        }
        TracePrintf("UnixControl::Reload, Failed to syncronize routes with command: %s\n",
                    command.c_str());
        return false;
    }
    const std::vector<Route> routes = ReadRoutes(options);
    bool synced = false;
    for (const Route& route : routes) {
        if (!IsDefaultRoute(route)) continue;
        if (!synced) RunRoute({"del", "-net", "0.0.0.0"}, false);
        synced = true;
        if (!AddDefaultRoute(route)) return false;
    }
    if (!synced) TracePrintf("Warning: no routes were sync'd to the O/S\n");
    return true;
}

bool QueryOSPasswd(const char* user, string& hash, string& error) {
    const string path = AccountFile();
    const bool read_only = IsPartitionSwitchModel();
    const int fd = open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        error = Text("Failed to open file \"%s\": %s", path.c_str(), strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    if (!LockOrSay(fd, path, F_RDLCK, error)) {
        close(fd);
        return false;
    }
    FILE* file = fdopen(fd, read_only ? "r" : "r+");
    if (file == nullptr) {
        error = Text("Failed to open file \"%s\": %s", path.c_str(), strerror(errno));
        Unlock(fd);
        close(fd);
        return false;
    }
    bool found = false;
    ForEachPiece(file, [&](const char* piece, bool line_start) {
        if (!line_start || !IsUserLine(piece, user)) return;
        found = true;
        const char* first = strchr(piece, ':');
        const char* second = first != nullptr ? strchr(first + 1, ':') : nullptr;
        hash = second != nullptr ? string(first + 1, static_cast<uint32_t>(second - first - 1))
                                 : string();
    });
    Unlock(fd);
    fclose(file);
    if (!found) {
        error = Text("No such username \"%s\"", user);
        return false;
    }
    return true;
}

bool UpdateOSPasswd(const char* user, const char* hash, string& error) {
    if (hash == nullptr || !ValidHash(hash)) {
        error = "Invalid password hash";
        return false;
    }
    const string path = AccountFile();
    if (IsPartitionSwitchModel()) return UpdateThroughPartitionSwitch(path, user, hash, error);

    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        error = Text("Failed to open file \"%s\": %s", path.c_str(), strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    if (!LockOrSay(fd, path, F_WRLCK, error)) {
        close(fd);
        return false;
    }
    FILE* file = fdopen(fd, "r+");
    if (file == nullptr) {
        error = Text("Failed to open file \"%s\": %s", path.c_str(), strerror(errno));
        Unlock(fd);
        close(fd);
        return false;
    }
    auto done = [&](bool result) {
        Unlock(fd);
        fclose(file);
        return result;
    };
    string backup = path;
    backup.Append("-");
    if (!CopyFile(backup.c_str(), file, error)) return done(false);

    string temp = path;
    temp.Append("+");
    umask(077);
    FILE* out = fopen(temp.c_str(), "we");
    if (out == nullptr) {
        error = Text("Failed to open file \"%s\": %s", temp.c_str(), strerror(errno));
        return done(false);
    }
    if (!KeepModeAndOwner(out, info, temp, error)) {
        fclose(out);
        unlink(temp.c_str());
        return done(false);
    }
    const bool matched = WriteUpdated(file, out, user, hash);
    if (!FinishNewFile(out, temp, error)) return done(false);
    if (rename(temp.c_str(), path.c_str()) != 0) {
        error = Text("Failed to replace: %s", strerror(errno));
        return done(false);
    }
    if (!matched) {
        error = Text("No such username \"%s\"", user);
        return done(false);
    }
    return done(true);
}

bool CopyFile(const char* destination, FILE* source, string& error) {
    struct stat info;
    if (fstat(fileno(source), &info) != 0) {
        error = Text("Failed to stat backup file: %s", strerror(errno));
        return false;
    }
    umask(077);
    FILE* out = fopen(destination, "we");
    if (out == nullptr) {
        error = Text("Failed to open backup file \"%s\": %s", destination, strerror(errno));
        return false;
    }
    rewind(source);
    int c;
    while ((c = getc(source)) != EOF) {
        if (putc(c, out) == EOF) break;
    }
    // A read error would leave a short backup that looks whole.
    if (ferror(source) || ferror(out) || fflush(out) != 0) {
        error = Text("Failed to copy to backup: %s", strerror(errno));
        fclose(out);
        return false;
    }
    if (fclose(out) != 0) {
        error = Text("Failed to close backup: %s", strerror(errno));
        return false;
    }
    struct utimbuf times;
    times.actime = info.st_atime;
    times.modtime = info.st_mtime;
    utime(destination, &times);
    return true;
}

}  // namespace Morvane
