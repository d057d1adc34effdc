// The simulated board's profiles: a root made by platform/sim for a chosen
// model, plus what a real board gets at installation and this tree must not
// hold: a signed software package and the console passwords.
//
// At each creation an RSA key is made and thrown away once the package is
// signed; its self-signed CA certificate becomes the root's corporate
// certificate (kSimCorporateCertPath), so the start-up self-test of the root
// passes and any change to a signed file makes it fail. The console
// passwords are drawn at random; their hashes go into talvor.opt's SECURITY
// group and the clear texts into kSimPasswordsPath, for `make run` to show.
//
// The boot and normal profiles also hold what their LAN-side stack reads: the
// role's options, a simulated LAN interface, a board-support version file, the
// account file and stubs of the programs its console runs, and the modem's
// own RSA key with a self-signed certificate for the NMS link's TLS server,
// made at creation like the corporate key. Every peer is 127.0.0.1. The
// normal profile is a TDMA remote: its root also holds the hub file, the FPGA
// drivers' node options and a LAN PHY whose link is up (kSimMiiFile). The scpc
// profile holds the same with an SCPC return and its hub in SCPC mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::Sim {

struct Profile {
    const char* m_name;
    int m_model;
    int m_fips_on;  // [FIPS] on
    bool m_boot;    // runs the boot role
    bool m_hub;     // a TDMA remote: a simulated hub (kSimHubFile) and the FPGA drivers' options
    bool m_lan;     // the LAN side: interface, TLS identity, stubs, loopback peers
    bool m_scpc;    // with m_hub: an SCPC return instead of TDMA, the hub in its SCPC mode
};
// "boot": model 133 without FIPS in the boot role, allowed as an invalid
// configuration (no board may run it otherwise); "normal": model 104
// (TRANSEC-capable, so the self-test and the cipher known-answer steps run)
// without FIPS, a TDMA remote in DVB-S2 product mode; "scpc": model 160
// (Vorna, not TRANSEC-capable) without FIPS, the normal profile's remote on
// an SCPC return; "error": model 133 (not TRANSEC-capable) with FIPS on,
// which ends in the error state.
const std::vector<Profile>& Profiles();
// Null for a name not in the table.
const Profile* FindProfile(const std::string& name);

// The package of every profile root, by board path.
inline constexpr const char kSimPackage[] = "talvor_sim";
inline constexpr const char kSimPackageDir[] = "/pkg/talvor_sim";
// A signed file that every model checks (for tests that break a signature).
inline constexpr const char kSimSignedImage[] = "/pkg/talvor_sim/talvor.img";
// Clear texts of the console passwords: lines "user <password>" and
// "admin <password>", mode 0600.
inline constexpr const char kSimPasswordsPath[] = "/var/lib/simboard/console_passwords";
// The subject's common name of the certificate made at creation.
inline constexpr const char kSimCorporateName[] = "Morvane simulated corporate CA";

// What a boot root holds besides, by board path where it is a file.
inline constexpr const char kSimLanInterface[] = "ixp0";
inline constexpr const char kSimLanAddress[] = "192.168.77.1";
inline constexpr const char kSimLanNetmask[] = "255.255.255.0";
inline constexpr const char kSimBspVersionPath[] = "/pkg/sim-bsp/version";
inline constexpr const char kSimCertDirectory[] = "/etc/morvane/certs_sha512";
// The common name of the modem's own certificate, followed by the serial number.
inline constexpr const char kSimLocalCertName[] = "Morvane simulated modem ";
// The normal and scpc profiles' satellite interface (the remote's sat0).
inline constexpr const char kSimSatAddress[] = "10.77.0.2";
inline constexpr const char kSimSatNetmask[] = "255.255.255.0";
// Its default route's gateway on sat0, and the hub network's address that the
// simulated hub answers echo requests on (in a network of its own).
inline constexpr const char kSimSatGateway[] = "10.77.0.1";
inline constexpr const char kSimHubAddress[] = "10.78.0.1";
// A remote's root for a run between network namespaces (--netns): the LAN
// VLAN's DHCP pool and lease time, and the TCP port the classifier leaves
// unaccelerated.
inline constexpr const char kSimNetnsPoolFirst[] = "192.168.77.100";
inline constexpr const char kSimNetnsPoolLast[] = "192.168.77.199";
inline constexpr int kSimNetnsLeaseSeconds = 3600;
inline constexpr int kSimUnacceleratedPort = 5202;
// The programs a boot, normal or scpc root stubs on top of every root's (StubPrograms).
const std::vector<std::string>& BootStubPrograms();
// The hardware address of the simulated LAN interface of the serial number.
void SimLanMac(uint32_t serial, uint8_t mac[6]);

// Creates (or replaces) the root of the profile; the ProfileMaker that the
// simboard program passes to SimboardMain. tls_port and udp_port are written
// only where the role serves the NMS link and answers UDP queries (the boot,
// normal and scpc profiles, whose responders listen on 127.0.0.1:udp_port).
// With netns (a remote profile only) the root is for a run whose LAN port is a
// real interface in a network namespace: the remote's options also enable the
// LAN VLAN's DHCP server and DNS proxy (upstream kSimHubAddress) and TCP
// acceleration but to kSimUnacceleratedPort; its hub gives every traffic
// timeslot and accelerates too.
bool CreateProfileRoot(const std::string& directory, const std::string& profile, int console_port,
                       int tls_port, int udp_port, uint32_t serial, std::string* error,
                       bool netns = false);

}  // namespace Morvane::Sim
