/*
 * Builds simulated board roots in a temporary directory and reads the finished files back. Option
 * files, manifests and interface files are compared with texts written out by hand, while
 * signatures, password hashes, the modem's key pair and the hub file go through the readers that
 * load them. Some tests call CreateProfileRoot directly and others reach it through SimboardMain,
 * which covers argument checks, exit codes and default ports. Several create a root over an
 * earlier one, so they also depend on a creation replacing what was there. Environment variables
 * belong to the whole process, so a test that sets one unsets it before it ends.
 */
#include "platform/profiles/sim_profiles.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/password_hash.h"
#include "crypto/pkey_signature.h"
#include "crypto/rsa_numbers.h"
#include "foundation/core/sys_path.h"
#include "foundation/testing/test_support.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/cert_stores.h"
#include "pki/x509/certificate.h"
#include "platform/hub/sim_hub.h"
#include "platform/sim/sim_board.h"

namespace {

namespace fs = std::filesystem;
using Morvane::Testing::ModeOf;
using Morvane::Testing::Slurp;

// Gives a test its own scratch directory. The root's path is only named here: CreateProfileRoot
// makes the directory, and the readers below find their files under it, so they need a creation
// first.
class SimProfiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X's, so the pattern has to be a writable
        // array and not a pointer to a literal. A failed assertion in SetUp keeps the test body
        // from running.
        char pattern[] = "/tmp/sim_profiles_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_root = m_dir + "/root";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // "user <password>" and "admin <password>" by name.
    std::map<std::string, std::string> Passwords() const {
        std::map<std::string, std::string> found;
        std::istringstream lines(Slurp(m_root + Morvane::Sim::kSimPasswordsPath));
        // Extraction splits at white space, so a password holding a blank would shift the pairs
        // that follow. The loop ends at the first incomplete pair.
        std::string name, password;
        while (lines >> name >> password) found[name] = password;
        return found;
    }
    // The option file's "key = value" lines by key.
    std::map<std::string, std::string> Options() const {
        // Group headers are ignored, so a key that occurs in several groups, such as netmask or
        // device_name, keeps the value of its last group. Use this only for keys that occur once,
        // and compare the text itself for the others.
        std::map<std::string, std::string> found;
        std::istringstream lines(Slurp(m_root + "/etc/morvane/talvor/talvor.opt"));
        for (std::string line; std::getline(lines, line);) {
            // The line is cut at the first separator, and 3 is the length of " = ". For
            // "listen_port = 4321" the key is "listen_port" and the value "4321"; a value may
            // itself contain " = ". Headers have no separator and are skipped.
            const size_t equals = line.find(" = ");
            if (equals != std::string::npos)
                found[line.substr(0, equals)] = line.substr(equals + 3);
        }
        return found;
    }

    // The parent of the root. Paths that must never come into being are named beside the root, and
    // TearDown removes the whole tree.
    std::string m_dir;
    std::string m_root;
};

TEST_F(SimProfiles, EachProfileHoldsItsModelOptionsPasswordsAndSignedPackage) {
    // The profiles share one directory with no clean-up in between, so from the second round on a
    // creation replaces the root of the profile before it.
    for (const Morvane::Sim::Profile& profile : Morvane::Sim::Profiles()) {
        SCOPED_TRACE(profile.m_name);
        std::string error;
        // The two clock readings enclose the creation. The date in the package summary has a
        // resolution of whole seconds, as these readings have, so the comparisons further down
        // must include both ends.
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(
            Morvane::Sim::CreateProfileRoot(m_root, profile.m_name, 4321, 4322, 4323, 9, &error))
            << error;
        const std::time_t after = std::time(nullptr);
        const std::string model = std::to_string(profile.m_model);
        EXPECT_EQ(Slurp(m_root + "/proc/board_info/model_number"), model + "\n");
        EXPECT_EQ(Slurp(m_root + "/proc/board_info/serial_number"), "9\n");

        const std::map<std::string, std::string> passwords = Passwords();
        ASSERT_EQ(passwords.size(), 2u);
        const std::string user = passwords.at("user");
        const std::string admin = passwords.at("admin");
        EXPECT_EQ(user.size(), 16u);
        EXPECT_NE(user, admin);
        EXPECT_EQ(ModeOf(m_root + Morvane::Sim::kSimPasswordsPath), 0600u);
        // The option file holds the password hashes, so it gets the same owner-only mode as the
        // clear texts.
        EXPECT_EQ(ModeOf(m_root + "/etc/morvane/talvor/talvor.opt"), 0600u);

        const std::string options = Slurp(m_root + "/etc/morvane/talvor/talvor.opt");
        const std::map<std::string, std::string> keys = Options();
        // The text is compared only up to the first "password", because the hashes that follow
        // differ from one creation to the next. This fixes both the order of the groups and that
        // localtelnet_only comes before the passwords.
        EXPECT_EQ(options.substr(0, options.find("password")),
                  "[FIPS]\non = " + std::to_string(profile.m_fips_on) +
                      "\n[SECURITY]\nlocaltelnet_only = 1\n");
        EXPECT_NE(options.find("\n[CONSOLE]\nlisten_port = 4321\n"), std::string::npos);
        // The error profile names no role; the board refuses none it cannot take.
        EXPECT_EQ(options.find("modem_type") != std::string::npos, profile.m_boot || profile.m_hub);
        // The hashes cannot be compared with a fixed text, so the clear texts are checked against
        // them. The third check crosses the two accounts, which would catch one hash written under
        // both keys.
        EXPECT_TRUE(CheckPasswordHash(user.c_str(), keys.at("password").c_str()));
        EXPECT_TRUE(CheckPasswordHash(admin.c_str(), keys.at("admin_password").c_str()));
        EXPECT_FALSE(CheckPasswordHash(admin.c_str(), keys.at("password").c_str()));
        // The clear text must not appear anywhere in the option file, not even in a comment or
        // under another key.
        EXPECT_EQ(options.find(user), std::string::npos);

        EXPECT_EQ(Slurp(m_root + "/pkg/pkgList"), "talvor_sim\n");
        const std::string fpga = "/pkg/talvor_sim/fpga_" + model + ".bin";
        // The manifest lists itself and the package summary besides the two images, and only the
        // FPGA image's entry names a board model. The signature file is expected to hold the same
        // four paths in the same order, so a new file in the package changes both lists.
        EXPECT_EQ(Slurp(m_root + "/pkg/talvor_sim/startup_manifest.xml"),
                  "<?xml version=\"1.0\"?>\n"
                  "<manifest>\n"
                  "  <file>\n    <path>/pkg/talvor_sim/talvor.img</path>\n  </file>\n"
                  "  <file>\n    <path>" +
                      fpga + "</path>\n    <board>" + model +
                      "</board>\n  </file>\n"
                      "  <file>\n    <path>/pkg/talvor_sim/package_summary.xml</path>\n  </file>\n"
                      "  <file>\n    <path>/pkg/talvor_sim/startup_manifest.xml</path>\n  "
                      "</file>\n"
                      "</manifest>\n");

        // The date reads back in the package-summary reader's form, as local time.
        const std::string summary = Slurp(m_root + "/pkg/talvor_sim/package_summary.xml");
        const size_t open = summary.find("<creation_info>\n    <date>");
        ASSERT_NE(open, std::string::npos) << summary;
        // The offset 26 is the length of the text searched for: 15 characters of
        // "<creation_info>", a line break, four blanks and 6 characters of "<date>". A change to
        // the summary's indentation must change both. The end is the first "</date>" in the whole
        // summary, so no other date may come before this one.
        const std::string date = summary.substr(open + 26, summary.find("</date>") - open - 26);
        std::tm parsed{};
        ASSERT_NE(strptime(date.c_str(), "%a %b %d, %Y, %H:%M:%S", &parsed), nullptr) << date;
        // strptime does not fill in daylight saving time from this format. With -1, mktime works
        // it out for the date; the zero left by the initialiser would claim standard time and put
        // a summer date an hour off, outside the two clock readings.
        parsed.tm_isdst = -1;
        const std::time_t read_back = std::mktime(&parsed);
        EXPECT_GE(read_back, before);
        EXPECT_LE(read_back, after);

        // A self-signed CA certificate whose key signed every listed file.
        FILE* pem = std::fopen((m_root + Morvane::Sim::kSimCorporateCertPath).c_str(), "r");
        ASSERT_NE(pem, nullptr);
        X509* cert = PEM_read_X509(pem, nullptr, nullptr, nullptr);
        std::fclose(pem);
        ASSERT_NE(cert, nullptr);
        // The result 1 means a certificate whose basic constraints mark it as a CA. Other nonzero
        // results stand for weaker signs of a CA, so a plain truth test would accept too much.
        EXPECT_EQ(X509_check_ca(cert), 1);
        // Checking the signature with the certificate's own public key is what shows it to be
        // self-signed. The key is borrowed from the certificate and must not be freed.
        EXPECT_EQ(X509_verify(cert, X509_get0_pubkey(cert)), 1);
        Morvane::string subject;
        ASSERT_TRUE(CertificateSubjectLine(cert, &subject));
        EXPECT_STREQ(subject.c_str(), "O = Morvane, CN = Morvane simulated corporate CA");
        Morvane::RsaIf rsa;
        Morvane::string apply_error;
        // Loads the certificate's public key into the RSA object, so the signatures below are
        // checked with nothing but what the root itself holds.
        ASSERT_TRUE(Morvane::ApplyCertificatetoAsymIf(&rsa, cert, &apply_error));
        const std::string signatures = Slurp(m_root + "/pkg/talvor_sim/startup.signatures");
        const char* cursor = signatures.data();
        std::vector<std::string> names;
        Morvane::SignatureRecord record;
        // ParseText moves the cursor past the record it read. The loop stops both at the end of
        // the text and at a record that does not parse; the cursor check after the loop tells the
        // two apart.
        while (record.ParseText(&cursor, signatures.data() + signatures.size())) {
            names.push_back(record.m_name.c_str());
            EXPECT_STREQ(record.m_signer.c_str(), subject.c_str());
            // The record names a board path, so the root goes in front of it. The signature covers
            // the file's bytes as they lie on disk now, which also shows that nothing was written
            // to the file after signing.
            const std::string content = Slurp(m_root + record.m_name.c_str());
            EXPECT_TRUE(Morvane::PkeyVerifySha512(&record, content.data(), content.size(), &rsa))
                << record.m_name.c_str();
        }
        EXPECT_EQ(cursor, signatures.data() + signatures.size());
        // Comparing the whole list catches a file left unsigned, which the loop alone would not
        // notice, since it sees only the records that are there.
        EXPECT_EQ(names, (std::vector<std::string>{"/pkg/talvor_sim/talvor.img", fpga,
                                                   "/pkg/talvor_sim/package_summary.xml",
                                                   "/pkg/talvor_sim/startup_manifest.xml"}));
        X509_free(cert);
        // Nothing private is left in the root but the modem's own key.
        const std::string own_key = m_root + "/etc/morvane/certs_sha512/x509_local_key.txt";
        for (auto it = fs::recursive_directory_iterator(m_root); it != fs::end(it); ++it) {
            // is_regular_file follows links, so without this skip a link would be read through to
            // its target, which can lie outside the root.
            if (it->is_symlink()) {
                it.disable_recursion_pending();
                continue;
            }
            // The word searched for is part of a PEM private key's header line. The modem's own
            // key file is exempt only for a profile with the LAN side; for the others a key at
            // that path fails too.
            if (it->is_regular_file() && !(profile.m_lan && it->path() == own_key)) {
                EXPECT_EQ(Slurp(it->path()).find("PRIVATE"), std::string::npos) << it->path();
            }
        }
    }
}

TEST_F(SimProfiles, OnlyTheRemoteProfilesHaveAHubAndTheirDriversNodes) {
    for (const Morvane::Sim::Profile& profile : Morvane::Sim::Profiles()) {
        SCOPED_TRACE(profile.m_name);
        ASSERT_TRUE(
            Morvane::Sim::CreateProfileRoot(m_root, profile.m_name, 23, 24, 25, 1, nullptr));
        const std::string hub_file = m_root + Morvane::Sim::kSimHubFile;
        const std::string options = Slurp(m_root + "/etc/morvane/talvor/talvor.opt");
        const std::string name = profile.m_name;
        // Decided by the names and not by the table's m_hub, so a wrong flag in the table shows up
        // here and is not copied into the expectation.
        const bool hub = name == "normal" || name == "scpc";
        EXPECT_EQ(fs::exists(hub_file), hub);
        // The three driver groups are searched for as one text, so they must follow each other in
        // this order, TX, RX1, RX2, with nothing in between.
        EXPECT_EQ(options.find("[TX]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = tx\n"
                               "[RX1]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = "
                               "rx1\n[RX2]\ndevice_path = /dev\ndevice_mode = fpga\n"
                               "device_name = rx2\n") != std::string::npos,
                  hub);
        if (!hub) continue;
        // Every key is written: loaded over defaults of the other mode, the
        // file gives back the profile's hub exactly.
        const bool scpc = name == "scpc";
        // A reverse search limited to position 0 is a test for a prefix: it gives 0 if the file
        // starts with the text and npos otherwise.
        EXPECT_EQ(Slurp(hub_file).rfind(scpc ? "[HUB]\nmode = scpc\n" : "[HUB]\nmode = tdma\n", 0),
                  0u);
        Morvane::Sim::HubSettings expected;
        expected.m_mode =
            scpc ? Morvane::Sim::HubSettings::kScpc : Morvane::Sim::HubSettings::kTdma;
        // What the hub's link end hands the remote: its upstream virtual remote.
        EXPECT_NE(Slurp(hub_file).find("\n[RMT_UPSTREAM_VR_1]\nvirtual_remote_id = 0\n"),
                  std::string::npos);
        // The settings start in the opposite mode. Had the file left out its mode or a key that
        // depends on it, the value set here would survive the load and the texts compared below
        // would differ.
        Morvane::Sim::HubSettings settings;
        settings.m_mode =
            scpc ? Morvane::Sim::HubSettings::kTdma : Morvane::Sim::HubSettings::kScpc;
        std::string error;
        ASSERT_TRUE(Morvane::Sim::LoadHubSettings(hub_file, &settings, &error)) << error;
        // The hub network's address too.
        expected.m_ip_address = IpAddr(0x0A4E0001);
        EXPECT_EQ(Morvane::Sim::HubSettingsText(settings), Morvane::Sim::HubSettingsText(expected));
        EXPECT_NE(Slurp(hub_file).find("\nip_address = 10.78.0.1\n"), std::string::npos);
        fs::remove_all(m_root);
    }
}

// Both creations get the same arguments and the same directory, so the second must replace the
// first one's certificate and passwords. Keeping the files that are already there would leave the
// texts equal.
TEST_F(SimProfiles, EveryCreationMakesItsOwnKeyAndPasswords) {
    ASSERT_TRUE(Morvane::Sim::CreateProfileRoot(m_root, "normal", 23, 24, 25, 1, nullptr));
    const std::string cert = Slurp(m_root + Morvane::Sim::kSimCorporateCertPath);
    const std::string passwords = Slurp(m_root + Morvane::Sim::kSimPasswordsPath);
    ASSERT_TRUE(Morvane::Sim::CreateProfileRoot(m_root, "normal", 23, 24, 25, 1, nullptr));
    EXPECT_NE(Slurp(m_root + Morvane::Sim::kSimCorporateCertPath), cert);
    EXPECT_NE(Slurp(m_root + Morvane::Sim::kSimPasswordsPath), passwords);
}

TEST_F(SimProfiles, ToolCreatesProfilesAndRefusesBadArguments) {
    const std::string usage =
        "Usage: simboard create --model N [--serial S] DIR\n"
        "       simboard create --profile boot|normal|scpc|error [--serial S] [--console-port N] "
        "[--tls-port N] [--udp-port N] [--netns] DIR\n";
    // The cases keep plain pointers into this string, so it must stay alive and unchanged until
    // the loop is done. No case may create the directory it names.
    const std::string d = m_dir + "/refused";
    // In these cases code 2 stands for a command line that is wrong in itself, and 1 for one that
    // is well formed but asks for a profile that is unknown or cannot take --netns. An option
    // takes the next word as its value whatever it is: in "--tls-port DIR" the directory is read
    // as the port, so the complaint is about the port and not about a missing directory.
    struct {
        std::vector<const char*> words;
        int code;
        std::string out;
    } cases[] = {
        {{"simboard"}, 2, usage},
        {{"simboard", "create", "--profile", "normal"}, 2, usage},
        {{"simboard", "create", "--profile"}, 2, usage},
        {{"simboard", "create", "--profile", "", d.c_str()},
         2,
         "simboard: --profile needs a name (boot, normal, scpc, error)\n"},
        {{"simboard", "create", "--profile", "fancy", d.c_str()},
         1,
         "simboard: unknown profile \"fancy\" (boot, normal, scpc, error)\n"},
        {{"simboard", "create", "--profile", "normal", "--model", "104", d.c_str()},
         2,
         "simboard: --model and --profile exclude each other: a profile fixes the model\n"},
        {{"simboard", "create", "--profile", "normal", "--console-port", "65536", d.c_str()},
         2,
         "simboard: --console-port needs a port number from 0 to 65535\n"},
        {{"simboard", "create", "--profile", "normal", "--console-port", "-1", d.c_str()},
         2,
         "simboard: --console-port needs a port number from 0 to 65535\n"},
        {{"simboard", "create", "--model", "104", "--console-port", "23", d.c_str()},
         2,
         "simboard: --console-port needs --profile\n"},
        {{"simboard", "create", "--profile", "boot", "--tls-port", "65536", d.c_str()},
         2,
         "simboard: --tls-port needs a port number from 0 to 65535\n"},
        {{"simboard", "create", "--tls-port", "0", "--model", "133", d.c_str()},
         2,
         "simboard: --tls-port needs --profile\n"},
        {{"simboard", "create", "--profile", "boot", "--tls-port", d.c_str()},
         2,
         "simboard: --tls-port needs a port number from 0 to 65535\n"},
        {{"simboard", "create", "--profile", "boot", "--udp-port", "65536", d.c_str()},
         2,
         "simboard: --udp-port needs a port number from 0 to 65535\n"},
        {{"simboard", "create", "--udp-port", "0", "--model", "133", d.c_str()},
         2,
         "simboard: --udp-port needs --profile\n"},
        {{"simboard", "create", "--model", "104", "--netns", d.c_str()},
         2,
         "simboard: --netns needs --profile\n"},
        {{"simboard", "create", "--netns", "--profile", "boot", d.c_str()},
         1,
         "simboard: --netns needs a remote profile (normal, scpc), not \"boot\"\n"},
        {{"simboard", "create", "--profile", "error", "--netns", d.c_str()},
         1,
         "simboard: --netns needs a remote profile (normal, scpc), not \"error\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::string out;
        // The word list has no null pointer after its last entry, unlike a real argv, so
        // SimboardMain has to go by the count alone.
        EXPECT_EQ(Morvane::Sim::SimboardMain(static_cast<int>(c.words.size()), c.words.data(), out,
                                             &Morvane::Sim::CreateProfileRoot),
                  c.code);
        EXPECT_EQ(out, c.out);
        // A refusal must come before anything is written, so the directory may not even exist
        // afterwards.
        EXPECT_FALSE(fs::exists(d));
    }
    std::string out;
    const char* words[] = {"simboard",  "create", "--console-port", "0",
                           "--profile", "error",  m_root.c_str()};
    // The count is given by hand and must match the number of words above. The options come in
    // another order than in the usage text, and port 0, the lowest allowed value, has to be
    // accepted and written as it is.
    EXPECT_EQ(Morvane::Sim::SimboardMain(7, words, out, &Morvane::Sim::CreateProfileRoot), 0);
    EXPECT_EQ(out, "simboard: profile error in " + m_root + "\n");
    EXPECT_EQ(Slurp(m_root + "/proc/board_info/model_number"), "133\n");
    // Indexing gives an empty string for a missing key, so a key that was never written fails the
    // comparison instead of throwing.
    EXPECT_EQ(Options()["listen_port"], "0");
    EXPECT_EQ(Options()["on"], "1");

    // The TLS and UDP ports reach the boot role's options; unsaid, they are
    // the defaults.
    const char* boot[] = {"simboard", "create",    "--tls-port", "0",           "--udp-port",
                          "0",        "--profile", "boot",       m_root.c_str()};
    out.clear();
    EXPECT_EQ(Morvane::Sim::SimboardMain(9, boot, out, &Morvane::Sim::CreateProfileRoot), 0);
    EXPECT_EQ(Options()["tls_mnc_server_port"], "0");
    EXPECT_EQ(Options()["listen_sockaddr"], "INET;127.0.0.1;0");
    EXPECT_EQ(Options()["listen_port"], "2323");
    // Created over the root whose TLS and UDP ports were 0, so the defaults below also show that
    // the earlier option file is gone.
    const char* plain[] = {"simboard", "create", "--profile", "boot", m_root.c_str()};
    EXPECT_EQ(Morvane::Sim::SimboardMain(5, plain, out, &Morvane::Sim::CreateProfileRoot), 0);
    EXPECT_EQ(Options()["tls_mnc_server_port"], "2494");
    EXPECT_EQ(Options()["listen_sockaddr"], "INET;127.0.0.1;1492");
}

// The boot root, as the stack reads it: the texts by hand, the key pair
// through the store that loads it.
TEST_F(SimProfiles, BootRootHoldsTheRoleTheLanInterfaceAndTheModemsTlsIdentity) {
    // The creation needs MORVANE_SYSROOT to point at the new root while its writers run. A value
    // set beforehand, which the creation must put back, makes a lost or leaked setting visible.
    setenv("MORVANE_SYSROOT", "/elsewhere", 1);
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateProfileRoot(m_root, "boot", 2323, 0, 0, 77, &error)) << error;
    // The root's writers ran under the root, and the caller's root is back.
    EXPECT_STREQ(getenv("MORVANE_SYSROOT"), "/elsewhere");
    unsetenv("MORVANE_SYSROOT");

    const std::string options = Slurp(m_root + "/etc/morvane/talvor/talvor.opt");
    // The part before the console group holds password hashes that are new at each creation, so
    // only the text from there on can be compared in full. That comparison also fails on any group
    // added at the end.
    const std::string tail = options.substr(options.find("\n[CONSOLE]\n"));
    EXPECT_EQ(tail,
              "\n[CONSOLE]\nlisten_port = 2323\n"
              "[OPTIONS_FILE]\nmodem_type = Boot\n"
              "[cause_problems]\nallow_invalid_config = 1\n"
              "[NMS]\nNRD_server_ip = 127.0.0.1\ntls_mnc_server_port = 0\n"
              "[SYSTEM_TRAY]\nmode = 0\n"
              "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = "
              "255.255.255.0\n[ARP]\nreply = 1\n"
              "[UDP_MNC]\nlisten_sockaddr = INET;127.0.0.1;0\n");
    EXPECT_EQ(Slurp(m_root + "/proc/board_info/model_number"), "133\n");

    const std::string net = m_root + "/var/lib/simboard/net/ixp0/";
    // Serial number 77 is 4d in hexadecimal, which is the last byte here. The leading 02 marks a
    // locally administered unicast address, so it cannot clash with a manufacturer's.
    EXPECT_EQ(Slurp(net + "mac"), "02:4d:00:00:00:4d\n");
    EXPECT_EQ(Slurp(net + "address"), "192.168.77.1\n");
    EXPECT_EQ(Slurp(net + "netmask"), "255.255.255.0\n");
    EXPECT_EQ(Slurp(net + "broadcast"), "192.168.77.255\n");
    EXPECT_EQ(Slurp(net + "up"), "1\n");

    // The "!" in the password field matches no password, so neither account can log in through
    // this file.
    EXPECT_EQ(Slurp(m_root + "/etc/shadow"),
              "root:!:20000:0:99999:7:::\nmorvane:!:20000:0:99999:7:::\n");
    EXPECT_EQ(ModeOf(m_root + "/etc/shadow"), 0600u);
    EXPECT_FALSE(Slurp(m_root + "/pkg/sim-bsp/version").empty());
    EXPECT_TRUE(fs::is_directory(m_root + "/etc/network"));

    // Each program the stack or its console runs is a stub that records its words.
    for (const std::string& stub : Morvane::Sim::BootStubPrograms()) {
        EXPECT_EQ(ModeOf(m_root + stub), 0755u) << stub;
    }
    // Runs the stub on the host, with MORVANE_SYSROOT unset, and still expects the log inside this
    // root. The log must hold just this one line, so the creation itself may not have run a stub.
    // The quotes around each word keep the argument boundaries visible.
    ASSERT_EQ(system((m_root + "/bin/ping -c 4 192.168.77.2").c_str()), 0);
    EXPECT_EQ(Slurp(m_root + Morvane::Sim::kStubLog), "/bin/ping '-c' '4' '192.168.77.2'\n");

    // The key file holds the private key the certificate names, self-signed.
    setenv("MORVANE_SYSROOT", m_root.c_str(), 1);
    Morvane::HostCert host;
    // The store is given a board path, which leads into the test's root only while MORVANE_SYSROOT
    // is set. The result is kept in a variable so that the setting can be taken back before it is
    // asserted: a failed assertion leaves the test at once and would hand the setting to the tests
    // after it.
    const bool loaded = host.LoadFromDisk("/etc/morvane/certs_sha512");
    unsetenv("MORVANE_SYSROOT");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(host.GetFlags(), Morvane::HostCert::kHasKey | Morvane::HostCert::kHasCertificate);
    EXPECT_TRUE(host.GetCertificate().IsSelfSigned());
    EXPECT_EQ(ModeOf(m_root + "/etc/morvane/certs_sha512/x509_local_key.txt"), 0600u);
    const std::string cert_file = Slurp(m_root + "/etc/morvane/certs_sha512/x509_local_cert.txt");
    // The PEM block need not start the file, so reading begins at its first marker. The length -1
    // means up to the terminating null. The BIO reads the string's own memory without copying it,
    // so cert_file must outlive it.
    BIO* bio = BIO_new_mem_buf(cert_file.data() + cert_file.find("-----BEGIN"), -1);
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(cert, nullptr);
    Morvane::string subject;
    ASSERT_TRUE(CertificateSubjectLine(cert, &subject));
    EXPECT_STREQ(subject.c_str(), "O = Morvane, CN = Morvane simulated modem 77");
    // Self-signed like the corporate certificate, but not a CA: this one only identifies the modem
    // and cannot vouch for others.
    EXPECT_EQ(X509_check_ca(cert), 0);
    const std::string key_file = Slurp(m_root + "/etc/morvane/certs_sha512/x509_local_key.txt");
    bio = BIO_new_mem_buf(key_file.data() + key_file.find("-----BEGIN"), -1);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(key, nullptr);
    // Compares the public key in the certificate with that of the private key. This is what shows
    // the two files to be one pair, as each was only parsed on its own so far.
    EXPECT_EQ(X509_check_private_key(cert, key), 1);
    EVP_PKEY_free(key);
    X509_free(cert);
}

// The normal root as a TDMA remote reads it: its role and groups by hand,
// the LAN side as the boot root's, and the LAN PHY with its link up.
TEST_F(SimProfiles, NormalRootIsATdmaRemoteWithTheLanSideAndAPhyThatIsUp) {
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateProfileRoot(m_root, "normal", 2323, 0, 1492, 77, &error))
        << error;
    const std::string options = Slurp(m_root + "/etc/morvane/talvor/talvor.opt");
    const std::string tail = options.substr(options.find("\n[CONSOLE]\n"));
    EXPECT_EQ(tail,
              "\n[CONSOLE]\nlisten_port = 2323\n"
              "[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = dvbs2\n"
              "[NMS]\nNRD_server_ip = 127.0.0.1\ntls_mnc_server_port = 0\n"
              "[SYSTEM_TRAY]\nmode = 0\n"
              "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = "
              "255.255.255.0\n[ARP]\nreply = 1\n"
              "[UDP_MNC]\nlisten_sockaddr = INET;127.0.0.1;1492\n"
              "[SAT0]\naddress = 10.77.0.2\nnetmask = 255.255.255.0\n"
              "[ROUTE_1]\ninterface = sat0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\n"
              "gateway = 10.77.0.1\nmetric = 1\n"
              "[TX]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = tx\n"
              "[RX1]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = rx1\n"
              "[RX2]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = rx2\n");
    // No tun on a simulated root: no SAT0_1 group.
    EXPECT_EQ(options.find("SAT0_1"), std::string::npos);
    EXPECT_EQ(Slurp(m_root + "/proc/board_info/model_number"), "104\n");

    const std::string net = m_root + "/var/lib/simboard/net/ixp0/";
    EXPECT_EQ(Slurp(net + "address"), "192.168.77.1\n");
    EXPECT_EQ(Slurp(net + "up"), "1\n");
    EXPECT_EQ(ModeOf(m_root + "/etc/morvane/certs_sha512/x509_local_key.txt"), 0600u);
    for (const std::string& stub : Morvane::Sim::BootStubPrograms()) {
        EXPECT_EQ(ModeOf(m_root + stub), 0755u) << stub;
    }
    // Auto-negotiated 100 Mbit/s full duplex, link up, at PHY address 0.
    EXPECT_EQ(Slurp(m_root + "/var/lib/simboard/mii/registers"),
              "0 0 1000\n0 1 782d\n0 2 0141\n0 3 0cc2\n0 4 01e1\n0 5 45e1\n");
    // The boot and error roots have no PHY file: their PHYs read 0.
    for (const char* other : {"boot", "error"}) {
        // Created over the normal root, which did have the register file, so its absence also
        // shows that replacing a root drops files the new profile does not have.
        ASSERT_TRUE(Morvane::Sim::CreateProfileRoot(m_root, other, 2323, 0, 0, 77, nullptr));
        EXPECT_FALSE(fs::exists(m_root + "/var/lib/simboard/mii/registers")) << other;
    }
}

// The scpc root as an SCPC remote on a Vorna board reads it: the normal
// root's options with the upstream mode added, by hand, and its hub in SCPC mode.
TEST_F(SimProfiles, ScpcRootIsTheNormalRemoteOnAnScpcReturnOnModel160) {
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateProfileRoot(m_root, "scpc", 2323, 0, 1492, 77, &error))
        << error;
    const std::string options = Slurp(m_root + "/etc/morvane/talvor/talvor.opt");
    EXPECT_EQ(options.rfind("[FIPS]\non = 0\n", 0), 0u);
    const std::string tail = options.substr(options.find("\n[CONSOLE]\n"));
    // Differs from the normal root's text by the one line upstream_product_mode. A change to the
    // groups both remotes share has to be made in both texts.
    EXPECT_EQ(tail,
              "\n[CONSOLE]\nlisten_port = 2323\n"
              "[OPTIONS_FILE]\nmodem_type = Remote\nproduct_mode = dvbs2\n"
              "upstream_product_mode = morvane_scpc\n"
              "[NMS]\nNRD_server_ip = 127.0.0.1\ntls_mnc_server_port = 0\n"
              "[SYSTEM_TRAY]\nmode = 0\n"
              "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = "
              "255.255.255.0\n[ARP]\nreply = 1\n"
              "[UDP_MNC]\nlisten_sockaddr = INET;127.0.0.1;1492\n"
              "[SAT0]\naddress = 10.77.0.2\nnetmask = 255.255.255.0\n"
              "[ROUTE_1]\ninterface = sat0\nnetwork = 0.0.0.0\nnetmask = 0.0.0.0\n"
              "gateway = 10.77.0.1\nmetric = 1\n"
              "[TX]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = tx\n"
              "[RX1]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = rx1\n"
              "[RX2]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = rx2\n");
    EXPECT_EQ(Slurp(m_root + "/proc/board_info/model_number"), "160\n");
    Morvane::Sim::HubSettings hub;
    ASSERT_TRUE(Morvane::Sim::LoadHubSettings(m_root + Morvane::Sim::kSimHubFile, &hub, &error))
        << error;
    EXPECT_EQ(hub.m_mode, Morvane::Sim::HubSettings::kScpc);
    // The LAN side and its PHY as on the normal root.
    EXPECT_EQ(Slurp(m_root + "/var/lib/simboard/net/ixp0/up"), "1\n");
    EXPECT_EQ(ModeOf(m_root + "/etc/morvane/certs_sha512/x509_local_key.txt"), 0600u);
    EXPECT_EQ(Slurp(m_root + "/var/lib/simboard/mii/registers"),
              "0 0 1000\n0 1 782d\n0 2 0141\n0 3 0cc2\n0 4 01e1\n0 5 45e1\n");
}

// A remote's root for a run between network namespaces, made by the tool
// under an environment that asks for real interfaces: the remote's options
// and the hub file end in the groups written here by hand, the hub grants
// every traffic timeslot, and the root's LAN interface is still its files.
TEST_F(SimProfiles, NetnsRootsAddTheLanServicesAccelerationAndAWholeGrant) {
    const std::string netns_groups =
        "[DHCP]\ndhcp_mode = 1\ndhcp_lease_range = 192.168.77.100-192.168.77.199\n"
        "dhcp_gateway_ip = 192.168.77.1\ndhcp_dns_server_ip = 192.168.77.1\n"
        "dhcp_dns_server2_ip = 192.168.77.1\ndhcp_lease_seconds = 3600\n"
        "[DNS]\ndns_enable = 1\ndns_primary_server_addr = 10.78.0.1\n"
        "[SPOOF]\nspoof_passthru = 0\nspoof_rate_factor = 256\n"
        "[SERVICE_LEVEL_1]\nservice_level_id = 1\nname = accelerated\naccelerate = 1\n"
        "[SERVICE_LEVEL_2]\nservice_level_id = 2\nname = unaccelerated\naccelerate = 0\n"
        "max_depth_bytes = 65000\n"
        "[RULE_1]\nPROTOCOL = EQUAL 6\nDEST_PORT = EQUAL 5202\nservice_level = 2\n"
        "[RULE_2]\nPROTOCOL = EQUAL 6\nservice_level = 1\n";
    // The last group of a remote's options without --netns. It marks where the added groups begin,
    // so the comparison below covers everything after it and fails on an extra group as well as on
    // a missing one.
    const std::string drivers =
        "[RX2]\ndevice_path = /dev\ndevice_mode = fpga\ndevice_name = rx2\n";
    // The hub carries the same SPOOF values as the remote's options above, as both ends of the
    // link accelerate. A change to one belongs in the other.
    const std::string hub_tail =
        "[RMT_UPSTREAM_VR_1]\nvirtual_remote_id = 0\n[SPOOF]\nspoof_passthru = "
        "0\nspoof_rate_factor = 256\n";
    struct Case {
        const char* profile;
        uint32_t traffic_slots;  // of the hub's 100
    };
    // A whole grant depends on the mode: with TDMA it is 99, one less than the hub's 100
    // timeslots, and with SCPC it is 100.
    const Case cases[] = {{"normal", 99}, {"scpc", 100}};
    // Asks for real interfaces, as the environment of a run between namespaces does. Creating a
    // root must still write the LAN interface as files and leave the host's interfaces alone,
    // which is why the address and up files are read back below.
    ASSERT_EQ(setenv(Morvane::kRealInterfacesVariable, "1", 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const char* words[] = {"simboard", "create",   "--profile", c.profile,
                               "--netns",  "--serial", "5",         m_root.c_str()};
        std::string out;
        ASSERT_EQ(Morvane::Sim::SimboardMain(8, words, out, &Morvane::Sim::CreateProfileRoot), 0)
            << out;
        const std::string options = Slurp(m_root + "/etc/morvane/talvor/talvor.opt");
        ASSERT_NE(options.find(drivers), std::string::npos);
        EXPECT_EQ(options.substr(options.find(drivers) + drivers.size()), netns_groups);

        const std::string hub_file = Slurp(m_root + Morvane::Sim::kSimHubFile);
        // Without this check a file shorter than the tail would make the unsigned subtraction in
        // the next comparison wrap around.
        ASSERT_GE(hub_file.size(), hub_tail.size());
        EXPECT_EQ(hub_file.substr(hub_file.size() - hub_tail.size()), hub_tail);
        Morvane::Sim::HubSettings hub;
        std::string error;
        ASSERT_TRUE(Morvane::Sim::LoadHubSettings(m_root + Morvane::Sim::kSimHubFile, &hub, &error))
            << error;
        EXPECT_EQ(hub.m_timeslots, 100u);
        EXPECT_EQ(hub.m_traffic_slots, c.traffic_slots);
        EXPECT_EQ(hub.m_lost_after_ms, 10000u);

        EXPECT_EQ(Slurp(m_root + "/var/lib/simboard/net/ixp0/address"), "192.168.77.1\n");
        EXPECT_EQ(Slurp(m_root + "/var/lib/simboard/net/ixp0/up"), "1\n");
        // Read again after the creation: it may change the variable while it works, but the caller
        // must find the value it set.
        const char* real = std::getenv(Morvane::kRealInterfacesVariable);
        EXPECT_STREQ(real, "1") << "the caller's setting is put back";
    }
    unsetenv(Morvane::kRealInterfacesVariable);
    // Without --netns the remote keeps its four traffic slots and none of the groups.
    std::string error;
    // Created over the scpc root made with --netns, so the missing DHCP group and the values 4 and
    // 0 also show that nothing of that root's options or hub file lives on.
    ASSERT_TRUE(Morvane::Sim::CreateProfileRoot(m_root, "normal", 0, 0, 0, 5, &error)) << error;
    EXPECT_EQ(Slurp(m_root + "/etc/morvane/talvor/talvor.opt").find("[DHCP]"), std::string::npos);
    Morvane::Sim::HubSettings hub;
    ASSERT_TRUE(Morvane::Sim::LoadHubSettings(m_root + Morvane::Sim::kSimHubFile, &hub, &error));
    EXPECT_EQ(hub.m_traffic_slots, 4u);
    // Zero here against 10000 ms with --netns: this setting, like the whole grant, belongs only to
    // roots made for a run between namespaces.
    EXPECT_EQ(hub.m_lost_after_ms, 0u);
}

}  // namespace
