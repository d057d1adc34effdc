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
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::Sim {

struct Profile {
    const char* m_name;
    int m_model;
    int m_fips_on;  // [FIPS] on
};
// "normal": model 104 (TRANSEC-capable, so the self-test runs) without FIPS;
// "error": model 133 (not TRANSEC-capable) with FIPS on, which ends in the
// error state.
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

// Creates (or replaces) the root of the profile; the ProfileMaker that the
// simboard program passes to SimboardMain.
bool CreateProfileRoot(const std::string& directory, const std::string& profile, int console_port,
                       uint32_t serial, std::string* error);

}  // namespace Morvane::Sim
