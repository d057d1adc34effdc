#include "platform/profiles/sim_profiles.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "crypto/key_record.h"
#include "crypto/password_hash.h"
#include "crypto/pkey_signature.h"
#include "crypto/random.h"
#include "crypto/rsa_numbers.h"
#include "pki/rsa/rsa_if.h"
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

// A self-signed CA certificate of the key, valid from a day ago.
CertPtr MakeCaCertificate(EVP_PKEY* key) {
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
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, text(kSimCorporateName), -1, -1, 0) ==
            1 &&
        X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key) == 1 &&
        AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") &&
        AddExtension(cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature") &&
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

bool WriteOptionsAndPasswords(const std::string& root, const Profile& profile, int console_port,
                              std::string* reason) {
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
        "\n[CONSOLE]\nlisten_port = " + std::to_string(console_port) + "\n";
    if (!WriteFile(root + "/etc/morvane/talvor/talvor.opt", options, 0600) ||
        !WriteFile(root + kSimPasswordsPath, "user " + user + "\nadmin " + admin + "\n", 0600)) {
        *reason = "cannot write the options or the passwords";
        return false;
    }
    return true;
}

}  // namespace

const std::vector<Profile>& Profiles() {
    static const std::vector<Profile> profiles = {
        {"normal", 104, 0},
        {"error", 133, 1},
    };
    return profiles;
}

const Profile* FindProfile(const std::string& name) {
    for (const Profile& profile : Profiles())
        if (name == profile.m_name) return &profile;
    return nullptr;
}

bool CreateProfileRoot(const std::string& directory, const std::string& name, int console_port,
                       uint32_t serial, std::string* error) {
    std::string reason;
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    const Profile* profile = FindProfile(name);
    if (!profile) return fail("unknown profile \"" + name + "\" (normal, error)");
    if (console_port < 0 || console_port > 65535)
        return fail("console port " + std::to_string(console_port) + " is not from 0 to 65535");
    if (!CreateRoot(directory, profile->m_model, serial, &reason)) return fail(reason);
    std::error_code failure;
    const std::string root = fs::absolute(directory, failure).string();
    if (failure) return fail("cannot resolve " + directory);

    KeyPtr key(GenerateRsaKey(kKeyBits, 65537));
    if (!key) return fail("cannot make the signing key");
    CertPtr cert = MakeCaCertificate(key.get());
    if (!cert) return fail("cannot make the corporate certificate");
    const std::string pem = Pem(cert.get());
    if (pem.empty() || !WriteFile(root + kSimCorporateCertPath, pem, 0644))
        return fail("cannot write the corporate certificate");
    if (!WritePackage(root, *profile, key.get(), cert.get(), &reason)) return fail(reason);
    if (!WriteOptionsAndPasswords(root, *profile, console_port, &reason)) return fail(reason);
    return true;
}

}  // namespace Morvane::Sim
