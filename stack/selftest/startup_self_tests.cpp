/*
 * Checks the installed packages' files against their signatures with the corporate certificate's
 * public key. RunStartupSelfTests reloads the certificate, LoadStartupManifests fills the state's
 * entry map from each package's manifest and marks entries signed from its signature file, and
 * VerifyStartupFiles then walks the finished map. That order matters: a signature block counts
 * only if its path is already in the map. A failing step returns false at once, mostly with a text
 * in the state. The progress writer, the entry counter and the certificate are process-wide and
 * outlive a run.
 */
#include "stack/selftest/startup_self_tests.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "crypto/pkey_signature.h"
#include "crypto/rsa_numbers.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/options/tree_options.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/cert_stores.h"
#include "platform/sim/sim_board.h"

namespace Morvane {

namespace {

// The target until a run is given a writer, so g_progress is never null and needs no check before
// Printf.
TraceWritableNull g_null_writer;
Writable* g_progress = &g_null_writer;
int g_manifest_counter = 0;

// The global corporate checker, which holds the built-in certificate.
void ReloadCorporateChecker() { GetCorporateCert().LoadFromDisk(""); }
X509* CopyCorporateCheckerCertificate() {
    X509* certificate = GetCorporateCert().GetCorporateCertificate().GetX509();
    if (certificate) X509_up_ref(certificate);
    return certificate;
}
const CorporateCertSource kCorporateChecker = {&ReloadCorporateChecker,
                                               &CopyCorporateCheckerCertificate};
CorporateCertSource g_cert_source = kCorporateChecker;
// The simulated root's own corporate certificate, read at the last reload.
X509* g_root_cert = nullptr;

std::string Join(const char* directory, const char* name) {
    return std::string(directory) + "/" + name;
}

// A number in the forms "%i" reads (decimal, 0x hexadecimal, 0 octal, with
// blanks and a sign before it and anything after it); false when there is
// none or it does not fit an int.
bool ReadNumber(const char* text, int* out) {
    // strtoll sets errno only on failure, so an old ERANGE left here would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 0);
    // Without digits end stays at text. The int bounds catch what strtoll itself accepts:
    // 0x100000000 is 4294967296, too large for an int.
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

bool Fail(StartupSelfTestState* state, const string& text) {
    state->m_error = text;
    return false;
}

// The whole file below the root; false when it cannot be opened or read.
bool ReadWhole(const std::string& path, std::string* text) {
    FILE* file = std::fopen(SysPath(path.c_str()).c_str(), "rbe");
    if (!file) return false;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
    // fread gives 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the stream is closed.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// The corporate certificate's subject and public key, made ready once per
// run: the certificate cannot change while the files are checked, and
// loading the key for every file would cost more than checking a small file.
struct CorporateKey {
    bool m_ready = false;
    string m_subject;
    string m_error;  // why the key cannot be used; empty when it can
    RsaIf m_rsa;

    // Keeps a failure in m_error instead of returning it, so VerifyOne can compare the signer
    // first and report a key problem only when the signer matched.
    void Prepare() {
        if (m_ready) return;
        m_ready = true;
        X509* cert = CopyCorporateCertificate();
        // Without a certificate the subject stays empty, and a file with a non-empty signer line
        // fails the comparison in VerifyOne.
        if (cert) CertificateSubjectLine(cert, &m_subject);
        KeyRecord key;
        if (!key.LoadFromCertificate(cert)) {
            m_error =
                string::Format("Failed to Load public key from cert: %s", key.GetError().c_str());
        } else if (!key.ApplyToAsymIf(&m_rsa)) {
            m_error = string::Format("Failed to apply key to rsaif: %s", key.GetError().c_str());
        } else if (m_rsa.GetKeyState() != AsymIf::kPublicKey) {
            m_error = "Key loaded and applied, but unknown asymif state";
        }
        X509_free(cert);
    }
};

// Checks one signed file against its signature with the corporate key.
bool VerifyOne(StartupSelfTestState* state, ManifestEntry& entry, CorporateKey& corporate) {
    const char* path = entry.m_path.c_str();
    corporate.Prepare();
    if (std::strcmp(corporate.m_subject.c_str(), entry.m_signature.m_signer.c_str()) != 0) {
        return Fail(state, string::Format("file %s signed with wrong key:\n looking for sub: %s:\n "
                                          "file has been signed with sub: %s\n",
                                          path, corporate.m_subject.c_str(),
                                          entry.m_signature.m_signer.c_str()));
    }
    if (!corporate.m_error.IsEmpty()) return Fail(state, corporate.m_error);

    const string host_path = SysPath(path);
    struct stat st;
    if (::stat(host_path.c_str(), &st) != 0)
        return Fail(state, string::Format("stat on file %s failed", path));
    const int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return Fail(state, string::Format("file %s could not be opened: error %d", path, error));
    }
    // A file too large for this CPU's address space cannot be mapped either.
    const uint64_t wide_size = static_cast<uint64_t>(st.st_size);
    // With a 32-bit size_t a file of 4 GiB plus one byte would shrink to 1 here. The comparison
    // with wide_size catches that, and EFBIG is reported because no mmap ran to set errno.
    const size_t size = static_cast<size_t>(wide_size);
    void* data = MAP_FAILED;
    // An empty file fails here too: mmap refuses length 0 with EINVAL.
    if (wide_size == size) data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        const int error = wide_size == size ? errno : EFBIG;
        ::close(fd);
        return Fail(state, string::Format("file %s could not be maped: error %d", path, error));
    }
    ::close(fd);

    // The mapping outlives the closed descriptor, so the data can still be read.
    const bool good = PkeyVerifySha512(&entry.m_signature, data, size, &corporate.m_rsa);
    if (!good) {
        string text =
            string::Format("Bad Signature for %s: %s", path, entry.m_signature.GetError().c_str());
        text.AppendFormat("\nsize = %d\n", static_cast<int>(st.st_size));
        text.Append("\n Looking for sig: \n");
        SignatureRecord block = entry.m_signature;
        string block_text;
        if (block.Format(&block_text)) text.Append(block_text);
        state->m_error = text;
    }
    if (::munmap(data, size) != 0) TracePrintf("could not unmap %s\n", path);
    if (good) g_progress->Printf("startup ok sig: %i %s \n", 0, path);
    return good;
}

}  // namespace

void SetCorporateCertSource(const CorporateCertSource& source) {
    // One pointer is enough to make a source: {nullptr, f} supplies a certificate and has nothing
    // to reload. A root certificate read earlier stays in force until the next
    // ReloadCorporateCertificate.
    g_cert_source = source.reload || source.certificate ? source : kCorporateChecker;
}

void ReloadCorporateCertificate() {
    if (g_cert_source.reload) g_cert_source.reload();
    // Dropped before the early returns below, so a root file removed since the last reload no
    // longer counts.
    X509_free(g_root_cert);
    g_root_cert = nullptr;
    // On the board the variable is unset, so no file can replace the
    // built-in certificate there.
    const char* root = std::getenv(kSysRootVariable);
    if (!root || !*root) return;
    FILE* file = std::fopen(SysPath(Sim::kSimCorporateCertPath).c_str(), "re");
    if (!file) return;
    // A file that does not parse gives null, the same as no file: CopyCorporateCertificate then
    // turns to the source.
    g_root_cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
}

X509* CopyCorporateCertificate() {
    if (g_root_cert) {
        X509_up_ref(g_root_cert);
        return g_root_cert;
    }
    return g_cert_source.certificate ? g_cert_source.certificate() : nullptr;
}

void ResetStartupManifestCounterForTest() { g_manifest_counter = 0; }

// Does not clear the state: entries and error text of an earlier run would carry over, so each run
// needs a fresh one.
bool RunStartupSelfTests(StartupSelfTestState* state, Writable* writer) {
    if (writer) g_progress = writer;
    // A null state sets the writer alone; nothing is loaded or checked.
    if (!state) return false;
    ReloadCorporateCertificate();
    g_progress->Printf("Loading startup manifests and signatures in : %s\n", kStartupPackageDir);
    return LoadStartupManifests(state, kStartupPackageDir) && VerifyStartupFiles(state);
}

// Loads each package's manifest before its signatures, since ParseStartupSignatures passes over a
// block whose path has no entry yet. Stops at the first package that fails, and the entries read
// up to then stay in the state.
bool LoadStartupManifests(StartupSelfTestState* state, const char* directory) {
    const std::string list = Join(directory, kPackageListName);
    std::string text;
    if (!ReadWhole(list, &text)) {
        g_progress->Printf("could not open package list file: %s\n", list.c_str());
        return false;
    }
    std::vector<std::string> words;
    // Splits at runs of whitespace, so "one two\n" gives the words one and two. The casts keep
    // bytes above 127 from reaching isspace as negative values, which would be undefined.
    for (size_t at = 0; at < text.size();) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        const size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    // An empty list would pass with nothing checked.
    if (words.empty()) return Fail(state, string::Format(kNoManifestLoaded, list.c_str()));
    for (const std::string& word : words) {
        const std::string manifest = Join(directory, word.c_str()) + "/" + kStartupManifestName;
        g_progress->Printf("Loading manifest file: %s\n", manifest.c_str());
        if (!ParseStartupManifest(state, manifest.c_str())) return false;
        const std::string signatures = Join(directory, word.c_str()) + "/" + kStartupSignaturesName;
        g_progress->Printf("Loading signature file: %s\n", signatures.c_str());
        if (!LoadStartupSignatures(state, signatures.c_str())) return false;
    }
    return true;
}

bool ParseStartupManifest(StartupSelfTestState* state, const char* path) {
    TreeOptions tree;
    string error;
    if (!SAXReaderIf::ParseFile(&tree, SysPath(path).c_str(), error))
        return Fail(state, string::Format("can not parse %s %s", path, error.c_str()));
    // The board path is passed on, not the mapped one, because the manifest must list itself under
    // the path it has on the board.
    return ParseStartupManifestTree(state, path, tree);
}

// Reads the path and boards of each file element into the state's map, then requires the
// manifest's own path to be there. A bad element fails the call midway, and entries added before
// it stay.
bool ParseStartupManifestTree(StartupSelfTestState* state, const char* path,
                              const TreeOptions& tree) {
    const TreeOptions* manifest =
        std::strcmp(tree.GetName().c_str(), "manifest") == 0 ? &tree : nullptr;
    if (!manifest) return Fail(state, string::Format("manifest tag missing in %s", path));
    for (uint32_t n = 0;; ++n) {
        const TreeOptions* file = manifest->FindChildNConst("file", n);
        if (!file) break;
        const TreeOptions* file_path = file->FindChildConst("path");
        if (!file_path) return Fail(state, "missing path entry\n");
        if (file_path->GetValue().IsEmpty())
            return Fail(state, string::Format("path entry in %s is empty", path));
        g_progress->Printf("startup manifest entry: %i %s", g_manifest_counter,
                           file_path->GetValue().c_str());
        // Counts duplicates as well and runs on across packages; it only numbers the printed
        // lines.
        ++g_manifest_counter;
        ManifestEntry entry;
        entry.m_path = file_path->GetValue();
        for (uint32_t b = 0;; ++b) {
            const TreeOptions* board = file->FindChildNConst("board", b);
            // An empty board element ends the list just as a missing one does: 160, empty, 146
            // keeps only 160. An empty first board leaves no models at all, which means every
            // model.
            if (!board || board->GetValue().IsEmpty()) break;
            g_progress->Printf(" board: %s\n", board->GetValue().c_str());
            int model = 0;
            if (!ReadNumber(board->GetValue().c_str(), &model))
                return Fail(state, string::Format("path entry in %s has bad board value", path));
            entry.m_boards.push_back(model);
        }
        g_progress->Printf("\n");
        const std::string key = entry.m_path.c_str();
        // The first entry for a path wins across all packages; a later one is printed and dropped
        // together with its board list.
        if (state->m_entries.count(key) == 0) {
            state->m_entries.emplace(key, entry);
        } else {
            g_progress->Printf("Duplicate manifest entry: %s", key.c_str());
        }
    }
    // With an entry of its own the manifest needs a signature like the files it lists.
    if (state->m_entries.count(path) != 0) return true;
    return Fail(state, string::Format("%s not in manifest", path));
}

bool LoadStartupSignatures(StartupSelfTestState* state, const char* path) {
    const string host_path = SysPath(path);
    struct stat st;
    if (::stat(host_path.c_str(), &st) != 0)
        return Fail(state, string::Format("stat on Signature file %s failed", path));
    FILE* file = std::fopen(host_path.c_str(), "rbe");
    if (!file) return Fail(state, string::Format("signature file not found : %s", path));
    const uint64_t wide_size = static_cast<uint64_t>(st.st_size);
    const size_t size = static_cast<size_t>(wide_size);
    std::unique_ptr<char[]> buffer;
    // nothrow turns a failed allocation into the null tested below, and a size beyond size_t
    // leaves the buffer null as well. An empty file gets one byte and then parses as no blocks.
    if (wide_size == size) buffer.reset(new (std::nothrow) char[size ? size : 1]);
    if (!buffer) {
        std::fclose(file);
        return Fail(state, "buffer allocation failed");
    }
    // Cleared so that a short read without an error reports 0 and not an old code; the copy is
    // taken before fclose can change errno.
    errno = 0;
    const size_t got = std::fread(buffer.get(), 1, size, file);
    const int error = errno;
    std::fclose(file);
    if (got != size)
        return Fail(state, string::Format("file read error for %s: error %d", path, error));
    return ParseStartupSignatures(state, buffer.get(), size);
}

// Relies on ParseText to move the cursor past the block it read. An empty buffer succeeds with
// nothing signed, and of two blocks for one path the later one is kept.
bool ParseStartupSignatures(StartupSelfTestState* state, const char* buffer, size_t length) {
    const char* cursor = buffer;
    const char* end = buffer + length;
    while (cursor < end) {
        SignatureRecord block;
        if (!block.ParseText(&cursor, end))
            return Fail(state, "startup signature file parse failed");
        auto found = state->m_entries.find(block.m_name.c_str());
        if (found == state->m_entries.end()) {
            g_progress->Printf("signature of file has no manifest entry: %s\n",
                               block.m_name.c_str());
            continue;
        }
        if (found->second.m_signed)
            g_progress->Printf("Duplicate signature of file: %s\n", block.m_name.c_str());
        found->second.m_signature = block;
        found->second.m_signed = true;
    }
    return true;
}

bool ReadBoardModelNumber(StartupSelfTestState* state, int* model) {
    const int fd = ::open(SysPath(kBoardModelNumberPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(state, "can not open file /proc/board_info/model_number\n");
    char text[17];
    const ssize_t got = ::read(fd, text, 16);
    ::close(fd);
    // An empty read and a failed one (-1) both give an empty text, which ReadNumber refuses. The
    // 17th byte leaves room for this terminator after a full read of 16.
    text[got > 0 ? got : 0] = '\0';
    if (!ReadNumber(text, model))
        return Fail(state, "can not parse /proc/board_info/model_number\n");
    return true;
}

// Goes through the map in path order and stops at the first failure. A file for other models is
// passed over before its signature is looked at, so it may lack one.
bool VerifyStartupFiles(StartupSelfTestState* state) {
    int model = 0;
    if (!ReadBoardModelNumber(state, &model)) return false;
    // Lives for this call only, so the next run prepares the key again from the certificate in
    // force then.
    CorporateKey corporate;
    for (auto& [path, entry] : state->m_entries) {
        if (!entry.m_boards.empty() && std::find(entry.m_boards.begin(), entry.m_boards.end(),
                                                 model) == entry.m_boards.end()) {
            g_progress->Printf("will not check %s, not for this board model\n", path.c_str());
            continue;
        }
        if (!entry.m_signed)
            return Fail(state, string::Format("missing signature for %s", path.c_str()));
        if (!VerifyOne(state, entry, corporate)) return false;
    }
    return true;
}

}  // namespace Morvane
