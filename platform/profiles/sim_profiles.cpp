#include "platform/profiles/sim_profiles.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "crypto/key_record.h"
#include "crypto/password_hash.h"
#include "crypto/pkey_signature.h"
#include "crypto/random.h"
#include "crypto/rsa_numbers.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/sys_path.h"
#include "net/os/interface_seam.h"
#include "net/phy/sim_mii.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/cert_stores.h"
#include "pki/store/x509_disk_store.h"
#include "pki/x509/certificate.h"
#include "pki/x509/rsa_key.h"
#include "platform/hub/sim_hub.h"
#include "platform/sim/sim_board.h"

namespace Morvane::Sim {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kKeyBits = 2048;
constexpr uint32_t kPasswordLength = 16;
constexpr int64_t kCertificateDays = 3650;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Replaces the file whole with the given mode.
bool WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    const bool ok = extension && X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// A self-signed certificate of the key, valid from a day ago: a CA's, or the
// modem's own for its TLS server.
CertPtr MakeCertificate(EVP_PKEY* key, const std::string& common_name, bool ca) {
    CertPtr cert(X509_new());
    uint8_t serial[8];
    if (!cert || !RandomBytes(serial, sizeof serial)) return nullptr;
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool numbered = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    X509_NAME* name = X509_get_subject_name(cert.get());
    const auto text = [](const char* value) {
        return reinterpret_cast<const unsigned char*>(value);
    };
    const bool ok =
        numbered && X509_set_version(cert.get(), 2) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400) &&
        X509_time_adj_ex(X509_getm_notAfter(cert.get()), kCertificateDays, 0, nullptr) &&
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, text("Morvane"), -1, -1, 0) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, text(common_name.c_str()), -1, -1,
                                   0) == 1 &&
        X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key) == 1 &&
        AddExtension(cert.get(), NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE") &&
        AddExtension(cert.get(), NID_key_usage,
                     ca ? "critical,keyCertSign,cRLSign,digitalSignature"
                        : "critical,digitalSignature,keyEncipherment") &&
        AddExtension(cert.get(), NID_subject_key_identifier, "hash") &&
        X509_sign(cert.get(), key, EVP_sha256()) > 0;
    return ok ? std::move(cert) : nullptr;
}

std::string Pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string text;
    char* data = nullptr;
    if (bio && PEM_write_bio_X509(bio, cert) == 1) {
        const long length = BIO_get_mem_data(bio, &data);
        if (length > 0) text.assign(data, static_cast<size_t>(length));
    }
    BIO_free(bio);
    return text;
}

// Letters and digits, none that reads like another; drawn without bias.
bool MakePassword(std::string* password) {
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    constexpr uint32_t size = sizeof kAlphabet - 1;
    constexpr uint32_t limit = 256 - 256 % size;
    password->clear();
    while (password->size() < kPasswordLength) {
        uint8_t bytes[32];
        if (!RandomBytes(bytes, sizeof bytes)) return false;
        for (uint8_t byte : bytes) {
            if (byte < limit && password->size() < kPasswordLength)
                password->push_back(kAlphabet[byte % size]);
        }
    }
    return true;
}

std::string SummaryXml(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char date[64];
    // The form the package-summary reader takes back with strptime.
    std::strftime(date, sizeof date, "%a %b %d, %Y, %H:%M:%S", &local);
    return std::string("<?xml version=\"1.0\"?>\n<package_summary>\n  <name>") + kSimPackage +
           "</name>\n  <creation_info>\n    <date>" + date +
           "</date>\n  </creation_info>\n</package_summary>\n";
}

struct PackageFile {
    std::string m_path;  // board path
    std::string m_content;
    int m_board;  // 0: every model
};

// The package's files, its manifest (which lists itself) and a signature of
// each by the key, signed in the certificate's subject.
bool WritePackage(const std::string& root, const Profile& profile, EVP_PKEY* key, X509* cert,
                  std::string* reason) {
    std::string image(4096, '\0');
    std::string fpga(8192, '\0');
    if (!RandomBytes(image.data(), image.size()) || !RandomBytes(fpga.data(), fpga.size())) {
        *reason = "no random bytes for the package";
        return false;
    }
    const std::string dir = kSimPackageDir;
    std::vector<PackageFile> files = {
        {kSimSignedImage, image, 0},
        {dir + "/fpga_" + std::to_string(profile.m_model) + ".bin", fpga, profile.m_model},
        {dir + "/package_summary.xml", SummaryXml(std::time(nullptr)), 0},
    };
    const std::string manifest_path = dir + "/startup_manifest.xml";
    std::string manifest = "<?xml version=\"1.0\"?>\n<manifest>\n";
    for (const PackageFile& file : files) {
        manifest += "  <file>\n    <path>" + file.m_path + "</path>\n";
        if (file.m_board) manifest += "    <board>" + std::to_string(file.m_board) + "</board>\n";
        manifest += "  </file>\n";
    }
    manifest += "  <file>\n    <path>" + manifest_path + "</path>\n  </file>\n</manifest>\n";
    files.push_back({manifest_path, manifest, 0});

    string subject;
    RsaIf rsa;
    EVP_PKEY_up_ref(key);
    if (!CertificateSubjectLine(cert, &subject) || !rsa.AdoptKey(key)) {
        *reason = "cannot load the signing key";
        return false;
    }
    std::string signatures;
    for (const PackageFile& file : files) {
        SignatureRecord record;
        const ByteRange range{file.m_content.data(), file.m_content.size()};
        string block;
        record.m_signer = subject;
        record.m_name = file.m_path.c_str();
        if (!PkeySignSha512V(&record, &range, 1, &rsa) || !record.Format(&block)) {
            *reason = "cannot sign " + file.m_path + ": " + record.GetError().c_str();
            return false;
        }
        signatures += block.c_str();
        if (!WriteFile(root + file.m_path, file.m_content, 0644)) {
            *reason = "cannot write " + file.m_path;
            return false;
        }
    }
    if (!WriteFile(root + dir + "/startup.signatures", signatures, 0644) ||
        !WriteFile(root + "/pkg/pkgList", std::string(kSimPackage) + "\n", 0644)) {
        *reason = "cannot write the package list or the signatures";
        return false;
    }
    return true;
}

// The LAN side's groups of the boot and normal roles: every peer on
// loopback, and the LAN port on the simulated interface. No kernel stands
// behind the simulated port to answer ARP for the port's address, so the
// stack answers it.
std::string LanOptions(int tls_port, int udp_port) {
    return std::string("[NMS]\nNRD_server_ip = 127.0.0.1\ntls_mnc_server_port = ") +
           std::to_string(tls_port) +
           "\n[SYSTEM_TRAY]\nmode = 0\n[ETH0]\ninterface = " + kSimLanInterface +
           "\naddress = " + kSimLanAddress + "\nnetmask = " + kSimLanNetmask +
           "\n[ARP]\nreply = 1\n" + "[UDP_MNC]\nlisten_sockaddr = INET;127.0.0.1;" +
           std::to_string(udp_port) + "\n";
}

// The boot role, allowed as an invalid configuration.
std::string BootOptions(int tls_port, int udp_port) {
    return "[OPTIONS_FILE]\nmodem_type = Boot\n[cause_problems]\nallow_invalid_config = 1\n" +
           LanOptions(tls_port, udp_port);
}

// A remote in DVB-S2 product mode (TDMA, or with an SCPC return), its
// satellite interface with the default route through it, and no SAT0_1 group:
// a simulated root has no tun device.
std::string RemoteOptions(bool scpc, int tls_port, int udp_port) {
    return std::string("[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = dvbs2\n") +
           (scpc ? "upstream_product_mode = morvane_scpc\n" : "") + LanOptions(tls_port, udp_port) +
           "[SAT0]\naddress = " + kSimSatAddress + "\nnetmask = " + kSimSatNetmask +
           "\n[ROUTE_1]\ninterface = sat0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\ngateway = " +
           kSimSatGateway + "\nmetric = 1\n";
}

// Both spoofers of a run between namespaces: accelerating, with a rate pool
// (spoof_peer_retx_buffer_size / spoof_rate_factor, bytes a millisecond)
// above the whole inbound grant of the run's hub (some 350 bytes a ms), so
// that the link, not the pool, sets the pace. The default factor's pool of
// 48 bytes a ms would hold an accelerated connection to a seventh of it.
std::string NetnsSpoofKeys() { return "spoof_passthru = 0\nspoof_rate_factor = 256\n"; }

// What a remote run between network namespaces adds (simboard --netns): the
// LAN VLAN's DHCP server and DNS proxy, whose upstream is the DNS host of the
// hub's network, and TCP acceleration with TCP to kSimUnacceleratedPort left
// as it is, so one run can compare the two. The server always hands out two
// DNS servers: both are the proxy.
//
// The unaccelerated level's queue holds some 190 ms of the run's grant (347
// kB/s), more than a plain TCP connection's round trip of it (some 31 kB at 90
// ms): the default 16499 bytes, about half of that, dropped two segments a
// second and held a plain transfer to 0.7-0.8 of the grant.
std::string NetnsOptions() {
    const std::string lan = kSimLanAddress;
    const std::string unaccelerated = std::to_string(kSimUnacceleratedPort);
    return "[DHCP]\ndhcp_mode = 1\ndhcp_lease_range = " + std::string(kSimNetnsPoolFirst) + "-" +
           kSimNetnsPoolLast + "\ndhcp_gateway_ip = " + lan + "\ndhcp_dns_server_ip = " + lan +
           "\ndhcp_dns_server2_ip = " + lan +
           "\ndhcp_lease_seconds = " + std::to_string(kSimNetnsLeaseSeconds) +
           "\n[DNS]\ndns_enable = 1\ndns_primary_server_addr = " + kSimHubAddress + "\n[SPOOF]\n" +
           NetnsSpoofKeys() +
           "[SERVICE_LEVEL_1]\nservice_level_id = 1\nname = accelerated\naccelerate = 1\n"
           "[SERVICE_LEVEL_2]\nservice_level_id = 2\nname = unaccelerated\naccelerate = 0\n"
           "max_depth_bytes = 65000\n"
           "[RULE_1]\nPROTOCOL = EQUAL 6\nDEST_PORT = EQUAL " +
           unaccelerated +
           "\nservice_level = 2\n"
           "[RULE_2]\nPROTOCOL = EQUAL 6\nservice_level = 1\n";
}

// The FPGA drivers' nodes, which the simulated hub serves.
std::string HubDriverOptions() {
    return "[TX]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = tx\n"
           "[RX1]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = rx1\n"
           "[RX2]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = rx2\n";
}

bool WriteOptionsAndPasswords(const std::string& root, const Profile& profile, int console_port,
                              int tls_port, int udp_port, bool netns, std::string* reason) {
    std::string user;
    std::string admin;
    if (!MakePassword(&user) || !MakePassword(&admin)) {
        *reason = "no random bytes for the passwords";
        return false;
    }
    const string user_hash = HashNewPassword(user.c_str(), kPasswordHashV3);
    const string admin_hash = HashNewPassword(admin.c_str(), kPasswordHashV3);
    if (user_hash.IsEmpty() || admin_hash.IsEmpty()) {
        *reason = "cannot hash the passwords";
        return false;
    }
    const std::string options =
        "[FIPS]\non = " + std::to_string(profile.m_fips_on) +
        "\n[SECURITY]\nlocaltelnet_only = 1\npassword = " + user_hash.c_str() +
        "\nadmin_password = " + admin_hash.c_str() +
        "\n[CONSOLE]\nlisten_port = " + std::to_string(console_port) + "\n" +
        (profile.m_boot  ? BootOptions(tls_port, udp_port)
         : profile.m_hub ? RemoteOptions(profile.m_scpc, tls_port, udp_port)
                         : "") +
        (profile.m_hub ? HubDriverOptions() : "") + (netns ? NetnsOptions() : "");
    if (!WriteFile(root + "/etc/morvane/talvor/talvor.opt", options, 0600) ||
        !WriteFile(root + kSimPasswordsPath, "user " + user + "\nadmin " + admin + "\n", 0600)) {
        *reason = "cannot write the options or the passwords";
        return false;
    }
    return true;
}

// The simulated root in use while it lives, for the writers that place board
// paths through SysPath; the variable is put back as it was.
class RootInUse {
  public:
    explicit RootInUse(const std::string& root) {
        if (const char* before = std::getenv(kSysRootVariable)) m_before = before;
        if (const char* real = std::getenv(kRealInterfacesVariable)) m_real_before = real;
        setenv(kSysRootVariable, root.c_str(), 1);
        // The root's interface is its files: the host's interfaces are never
        // written, whatever the caller's environment asks of a run.
        unsetenv(kRealInterfacesVariable);
    }
    ~RootInUse() {
        if (m_before)
            setenv(kSysRootVariable, m_before->c_str(), 1);
        else
            unsetenv(kSysRootVariable);
        if (m_real_before) setenv(kRealInterfacesVariable, m_real_before->c_str(), 1);
    }
    RootInUse(const RootInUse&) = delete;
    RootInUse& operator=(const RootInUse&) = delete;

  private:
    std::optional<std::string> m_before;
    std::optional<std::string> m_real_before;
};

bool SetInterfaceAddress(int fd, unsigned long request, const char* name, IpAddr address) {
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, name, std::strlen(name));
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    std::memcpy(&inet.sin_addr, address.m_bytes, 4);
    std::memcpy(&ifr.ifr_addr, &inet, sizeof inet);
    return InterfaceRequest(fd, request, ifr) == 0;
}

// The LAN port, up at its address, through the same seam the program reads it by.
bool WriteLanInterface(uint32_t serial) {
    uint8_t mac[6];
    SimLanMac(serial, mac);
    IpAddr address, netmask;
    if (!ParseIpv4(kSimLanAddress, address) || !ParseIpv4(kSimLanNetmask, netmask) ||
        !CreateSimulatedInterface(kSimLanInterface, mac))
        return false;
    const int fd = OpenInterfaceSocket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq flags{};
    std::memcpy(flags.ifr_name, kSimLanInterface, sizeof kSimLanInterface);
    const IpAddr broadcast(address.ToU32() | ~netmask.ToU32());
    bool ok = SetInterfaceAddress(fd, SIOCSIFADDR, kSimLanInterface, address) &&
              SetInterfaceAddress(fd, SIOCSIFNETMASK, kSimLanInterface, netmask) &&
              SetInterfaceAddress(fd, SIOCSIFBRDADDR, kSimLanInterface, broadcast) &&
              InterfaceRequest(fd, SIOCGIFFLAGS, flags) == 0;
    if (ok) {
        flags.ifr_flags = static_cast<short>(flags.ifr_flags | IFF_UP);
        ok = InterfaceRequest(fd, SIOCSIFFLAGS, flags) == 0;
    }
    ::close(fd);
    return ok;
}

// The modem's own key and certificate, in the certificate store files that
// the stack loads them from.
bool WriteHostCertificate(const std::string& root, uint32_t serial, std::string* reason) {
    KeyPtr key(GenerateRsaKey(kKeyBits, 65537));
    CertPtr cert =
        key ? MakeCertificate(key.get(), kSimLocalCertName + std::to_string(serial), false)
            : nullptr;
    if (!cert) {
        *reason = "cannot make the modem's key and certificate";
        return false;
    }
    std::error_code ignored;
    fs::create_directories(root + kSimCertDirectory, ignored);
    ::chmod((root + kSimCertDirectory).c_str(), 0700);
    RSAkey host_key(key.get());
    Certificate host_cert(cert.get());
    X509DiskStore<RSAkey> keys(kSimCertDirectory, kLocalKeyFile, false);
    X509DiskStore<Certificate> certs(kSimCertDirectory, kLocalCertFile, false);
    const bool ok = keys.Add(&host_key, false) == 0 && keys.Save() == 0 &&
                    certs.Add(&host_cert, false) == 0 && certs.Save() == 0;
    host_key.Scrub();
    if (!ok) *reason = "cannot write the modem's key and certificate";
    return ok;
}

// The LAN PHY at the address the interface reports: a 100 Mbit/s full-duplex
// partner, negotiation finished, link up.
bool WriteLanPhy(const std::string& root) {
    return WriteFile(root + kSimMiiFile,
                     "0 0 1000\n0 1 782d\n0 2 0141\n0 3 0cc2\n0 4 01e1\n0 5 45e1\n", 0644);
}

// What the LAN side's stack reads of the root besides its options.
bool WriteLanParts(const std::string& root, uint32_t serial, std::string* reason) {
    for (const std::string& stub : BootStubPrograms()) {
        if (!AddStubProgram(root, stub, reason)) return false;
    }
    // Locked accounts: the stack only replaces their hashes.
    const std::string shadow = "root:!:20000:0:99999:7:::\nmorvane:!:20000:0:99999:7:::\n";
    if (!WriteFile(root + "/etc/shadow", shadow, 0600) ||
        !WriteFile(root + kSimBspVersionPath, "sim-bsp 1.0 (simulated board support)\n", 0644) ||
        // The LAN packet driver raises the receive-buffer limit here.
        !WriteFile(root + "/proc/sys/net/core/rmem_max", "212992\n", 0644)) {
        *reason = "cannot write the account file, the bsp version or the socket limit";
        return false;
    }
    // The LAN settings are written there.
    std::error_code failure;
    fs::create_directories(root + "/etc/network", failure);
    if (failure) {
        *reason = "cannot create /etc/network";
        return false;
    }
    RootInUse in_use(root);
    if (!WriteLanInterface(serial)) {
        *reason = std::string("cannot write the simulated interface ") + kSimLanInterface;
        return false;
    }
    return WriteHostCertificate(root, serial, reason);
}

// The profile's hub: its mode, and the hub network's address it answers. A
// run between namespaces gets every traffic timeslot of the frame (all but a
// TDMA frame's last, which is of the acquisition type), and a hub that takes a
// remote silent for 10 s out of the network, so that a remote which lost the
// outbound is invited again once it locks.
HubSettings HubOf(const Profile& profile, bool netns) {
    HubSettings settings;
    if (profile.m_scpc) settings.m_mode = HubSettings::kScpc;
    (void)ParseIpv4(kSimHubAddress, settings.m_ip_address);
    if (netns) {
        settings.m_traffic_slots = profile.m_scpc ? settings.m_timeslots : settings.m_timeslots - 1;
        settings.m_lost_after_ms = 10000;
    }
    return settings;
}

}  // namespace

const std::vector<std::string>& BootStubPrograms() {
    static const std::vector<std::string> stubs = {
        "/sbin/route",    "/bin/ping",           "/bin/ps", "/bin/netstat",
        "/sbin/ifconfig", "/usr/bin/traceroute", "/bin/sh",
    };
    return stubs;
}

void SimLanMac(uint32_t serial, uint8_t mac[6]) {
    // Locally administered, unicast.
    mac[0] = 0x02;
    mac[1] = 0x4d;
    mac[2] = static_cast<uint8_t>(serial >> 24);
    mac[3] = static_cast<uint8_t>(serial >> 16);
    mac[4] = static_cast<uint8_t>(serial >> 8);
    mac[5] = static_cast<uint8_t>(serial);
}

const std::vector<Profile>& Profiles() {
    static const std::vector<Profile> profiles = {
        {"boot", 133, 0, true, false, true, false},
        {"normal", 104, 0, false, true, true, false},
        {"scpc", 160, 0, false, true, true, true},
        {"error", 133, 1, false, false, false, false},
    };
    return profiles;
}

const Profile* FindProfile(const std::string& name) {
    for (const Profile& profile : Profiles())
        if (name == profile.m_name) return &profile;
    return nullptr;
}

bool CreateProfileRoot(const std::string& directory, const std::string& name, int console_port,
                       int tls_port, int udp_port, uint32_t serial, std::string* error,
                       bool netns) {
    std::string reason;
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    const Profile* profile = FindProfile(name);
    if (!profile) return fail("unknown profile \"" + name + "\" (boot, normal, scpc, error)");
    if (console_port < 0 || console_port > 65535)
        return fail("console port " + std::to_string(console_port) + " is not from 0 to 65535");
    if (tls_port < 0 || tls_port > 65535)
        return fail("TLS port " + std::to_string(tls_port) + " is not from 0 to 65535");
    if (udp_port < 0 || udp_port > 65535)
        return fail("UDP port " + std::to_string(udp_port) + " is not from 0 to 65535");
    if (netns && !profile->m_hub)
        return fail("--netns needs a remote profile (normal, scpc), not \"" + name + "\"");
    if (!CreateRoot(directory, profile->m_model, serial, &reason)) return fail(reason);
    std::error_code failure;
    const std::string root = fs::absolute(directory, failure).string();
    if (failure) return fail("cannot resolve " + directory);

    KeyPtr key(GenerateRsaKey(kKeyBits, 65537));
    if (!key) return fail("cannot make the signing key");
    CertPtr cert = MakeCertificate(key.get(), kSimCorporateName, true);
    if (!cert) return fail("cannot make the corporate certificate");
    const std::string pem = Pem(cert.get());
    if (pem.empty() || !WriteFile(root + kSimCorporateCertPath, pem, 0644))
        return fail("cannot write the corporate certificate");
    if (!WritePackage(root, *profile, key.get(), cert.get(), &reason)) return fail(reason);
    if (!WriteOptionsAndPasswords(root, *profile, console_port, tls_port, udp_port, netns, &reason))
        return fail(reason);
    if (profile->m_lan && !WriteLanParts(root, serial, &reason)) return fail(reason);
    // Beside the hub's own group, the options its link end hands the remote
    // in the features exchange: the remote's one upstream virtual remote, VR
    // index 0 of the plans' VR ids, from which its transmit path pulls.
    if (profile->m_hub && !WriteFile(root + kSimHubFile,
                                     HubSettingsText(HubOf(*profile, netns)) +
                                         "[RMT_UPSTREAM_VR_1]\nvirtual_remote_id = 0\n" +
                                         (netns ? "[SPOOF]\n" + NetnsSpoofKeys() : ""),
                                     0644))
        return fail("cannot write the hub file");
    if (profile->m_hub && !WriteLanPhy(root)) return fail("cannot write the LAN PHY's registers");
    return true;
}

}  // namespace Morvane::Sim
