/*
 * Runs the self-test on packages built in a temporary root and compares its error texts and
 * progress lines word for word. Keys and certificates are generated in the program; Signer turns
 * file contents into signature blocks, and the fixture writes manifests, signatures and the model
 * number, then hands the corporate signer's certificate to the self-test through a source of its
 * own. Later tests parse hand-written blocks, compare the default certificate with the built-in
 * one and run the simulator's profile roots. The certificate source, progress writer and entry
 * counter are shared by the whole process, so tests set what they depend on first.
 */
#include "stack/selftest/startup_self_tests.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "crypto/pkey_signature.h"
#include "crypto/rsa_numbers.h"
#include "foundation/testing/test_support.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/corporate_certificate.h"
#include "platform/profiles/sim_profiles.h"
#include "platform/sim/sim_board.h"

namespace {

using Morvane::RunStartupSelfTests;
using Morvane::StartupSelfTestState;
using Morvane::Testing::Put;
using Morvane::Testing::RecordingWritable;

// A signing key and its self-signed certificate; the keys are made at test
// time, once per program.
struct Signer {
    // Keeps the key pointer it is given without taking a reference, and there is no destructor:
    // the static signers live until the program ends, while a local one must have its certificate
    // and key freed by the test.
    Signer(const char* common_name, EVP_PKEY* made) : key(made) {
        cert = X509_new();
        // X.509 counts versions from 0, so 2 means version 3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        // Valid for an hour from now, counted in seconds.
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Morvane Test"), -1, -1,
                                   0);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
        // Issuer and subject are the same name, which with the signature by its own key makes the
        // certificate self-signed.
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        // Signed last, since the signature covers the name, dates and key set above.
        X509_sign(cert, key, EVP_sha256());
        // Made by the same function the self-test uses for the corporate subject, so the two lines
        // compare equal byte for byte.
        CertificateSubjectLine(cert, &subject);
    }
    std::string Subject() const { return subject.c_str(); }

    // The signature block of content named path, in the file's text form.
    std::string Block(const std::string& path, const std::string& content,
                      const std::string& signer_line = "") const {
        Morvane::RsaIf rsa;
        // One more reference for the RsaIf to adopt, so that this signer keeps its own and can
        // sign the next block.
        EVP_PKEY_up_ref(key);
        EXPECT_TRUE(rsa.AdoptKey(key));
        Morvane::SignatureRecord record;
        const ByteRange range{content.data(), content.size()};
        EXPECT_TRUE(Morvane::PkeySignSha512V(&record, &range, 1, &rsa));
        // The name and signer line are filled in after signing: the signature is made over the
        // content alone.
        record.m_name = path.c_str();
        record.m_signer = (signer_line.empty() ? Subject() : signer_line).c_str();
        Morvane::string text;
        EXPECT_TRUE(record.Format(&text));
        return text.c_str();
    }

    EVP_PKEY* key;
    X509* cert;
    Morvane::string subject;
};

// Generated at the first call and then reused, as making an RSA key is slow. This is the signer
// the self-test is told to accept.
const Signer& Corporate() {
    static const Signer* signer = new Signer("Corporate CA", GenerateRsaKey(2048, 65537));
    return *signer;
}
// Same subject, another key.
const Signer& Impostor() {
    // The equal subject gets a block past the signer comparison, so that the check of the
    // signature itself is what fails.
    static const Signer* signer = new Signer("Corporate CA", GenerateRsaKey(1024, 65537));
    return *signer;
}
// Another subject.
const Signer& Stranger() {
    // Borrows the impostor's key, since only the differing subject matters for the signer
    // comparison.
    static const Signer* signer = new Signer("Someone Else", Impostor().key);
    return *signer;
}

// The signer whose certificate the self-test gets; null plays a board without a corporate
// certificate.
const Signer* g_source = nullptr;
X509* SourceCertificate() {
    if (!g_source) return nullptr;
    // The self-test frees what it is given, so it needs a reference of its own; otherwise the
    // shared certificate would be gone after one run.
    X509_up_ref(g_source->cert);
    return g_source->cert;
}

// One file of a package under test. The boards are text and not numbers, so that a test can write
// 0x85, 0222 or an empty element.
struct File {
    std::string path;
    std::string content;
    std::vector<std::string> boards;
};

class StartupSelfTest : public ::testing::Test {
  protected:
    // Leaves a state in which a package made by Package passes: the counter at 0, the corporate
    // signer as source and board model 104. The source has no reload function, as the certificate
    // is handed out afresh at each call.
    void SetUp() override {
        ASSERT_FALSE(m_root.Dir().empty());
        Morvane::ResetStartupManifestCounterForTest();
        g_source = &Corporate();
        Morvane::SetCorporateCertSource({nullptr, &SourceCertificate});
        SetModel("104\n");
    }
    // Puts the global checker back, so that no later test is given a certificate from this
    // fixture.
    void TearDown() override {
        g_source = nullptr;
        Morvane::SetCorporateCertSource({});
    }

    std::string Host(const std::string& path) const { return m_root.Dir() + path; }
    void Write(const std::string& path, const std::string& content) { Put(Host(path), content); }
    void SetModel(const std::string& text) { Write("/proc/board_info/model_number", text); }

    static std::string ManifestPath(const std::string& package) {
        return "/pkg/" + package + "/startup_manifest.xml";
    }
    static std::string SignaturesPath(const std::string& package) {
        return "/pkg/" + package + "/startup.signatures";
    }

    // Writes paths and boards as they are, without escaping, and ignores the content. Package
    // relies on that: it can make the manifest's text before it knows the manifest's content.
    static std::string ManifestXml(const std::vector<File>& files) {
        std::string xml = "<?xml version=\"1.0\"?>\n<manifest>\n";
        for (const File& file : files) {
            xml += "  <file>\n    <path>" + file.path + "</path>\n";
            for (const std::string& board : file.boards)
                xml += "    <board>" + board + "</board>\n";
            xml += "  </file>\n";
        }
        return xml + "</manifest>\n";
    }

    // The files installed, a manifest listing them and itself (boards as
    // given), and a signature of each by the corporate key.
    void Package(const std::string& name, const std::vector<File>& files) {
        std::vector<File> listed = files;
        // The manifest lists itself, as the self-test demands, and comes last, so listed.back()
        // stays its entry in the lines below.
        listed.push_back({ManifestPath(name), "", {}});
        const std::string manifest = ManifestXml(listed);
        // Filled in only now, because the signature of the manifest needs its finished text.
        listed.back().content = manifest;
        std::string signatures;
        for (const File& file : listed) {
            // The manifest is signed in this loop but written after it.
            if (file.path != listed.back().path) Write(file.path, file.content);
            signatures += Corporate().Block(file.path, file.content);
        }
        Write(ManifestPath(name), manifest);
        Write(SignaturesPath(name), signatures);
    }

    // Works on the fixture's one state, which a run does not clear; a test that runs twice must
    // assign a fresh state in between.
    bool Run() { return RunStartupSelfTests(&m_state, &m_out); }

    // Puts a bound UNIX socket where the file was; it stays until the root goes.
    void Socket(const std::string& path) {
        // bind creates the socket's node itself and fails when the path already exists.
        std::filesystem::remove(Host(path));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a short fixed array, so a long temporary root would not fit; the comparison
        // leaves room for the terminating null.
        ASSERT_LT(Host(path).size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, Host(path).c_str(), Host(path).size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }

    Morvane::Testing::TempSysRoot m_root{"selftest"};
    StartupSelfTestState m_state;
    RecordingWritable m_out;
};

// Covers decimal and hexadecimal boards on model 104, the numbering from 0 and the check order,
// which differs from the order in the manifest: /pkg sorts before /usr, and /usr/bin before
// /usr/lib.
TEST_F(StartupSelfTest, SignedPackagePassesWithEveryProgressLine) {
    Write("/pkg/pkgList", "base\n");
    Package("base", {{"/usr/bin/talvor", "image bytes\n", {}},
                     {"/usr/lib/fpga.bin", std::string("\x00\x01\xff", 3), {"104", "0x85"}}});
    ASSERT_TRUE(Run()) << m_state.m_error.c_str();
    EXPECT_STREQ(m_state.m_error.c_str(), "");
    EXPECT_EQ(m_out.m_text,
              "Loading startup manifests and signatures in : /pkg\n"
              "Loading manifest file: /pkg/base/startup_manifest.xml\n"
              "startup manifest entry: 0 /usr/bin/talvor\n"
              "startup manifest entry: 1 /usr/lib/fpga.bin board: 104\n"
              " board: 0x85\n"
              "\n"
              "startup manifest entry: 2 /pkg/base/startup_manifest.xml\n"
              "Loading signature file: /pkg/base/startup.signatures\n"
              // Path order, byte by byte.
              "startup ok sig: 0 /pkg/base/startup_manifest.xml \n"
              "startup ok sig: 0 /usr/bin/talvor \n"
              "startup ok sig: 0 /usr/lib/fpga.bin \n");
    ASSERT_EQ(m_state.m_entries.size(), 3u);
    // Both boards are kept as numbers: 0x85 is 8 * 16 + 5 = 133.
    EXPECT_EQ(m_state.m_entries.at("/usr/lib/fpga.bin").m_boards, (std::vector<int>{104, 133}));
}

// Starts each case from a package that would pass and breaks one thing in it, so the expected text
// can come only from that change.
TEST_F(StartupSelfTest, EveryErrorText) {
    const std::string talvor = "/usr/bin/talvor";
    const std::string manifest = ManifestPath("base");
    const std::string signatures = SignaturesPath("base");
    // The changed-byte case expects this very block in the error text although Package signs anew,
    // so it depends on signing the same bytes twice giving the same block.
    const std::string good_sigs = Corporate().Block(talvor, "image\n");
    // Reads the file when a case is arranged, so that the manifest can be signed again exactly as
    // Package wrote it.
    auto now_in = [&](const std::string& path) { return Morvane::Testing::Slurp(Host(path)); };
    // Lists the manifest itself first, so that the body is the only thing that can be refused.
    auto manifest_of = [&](const std::string& body) {
        return "<manifest><file><path>" + manifest + "</path></file>" + body + "</manifest>";
    };
    struct Case {
        const char* what;
        // Called after the good package is in place; it changes files, the model or the source.
        std::function<void()> arrange;
        std::string error;  // the whole text, or its start when prefix is set
        bool prefix = false;
    };
    const std::vector<Case> cases = {
        {"manifest missing", [&] { std::filesystem::remove(Host(manifest)); },
         "can not parse " + manifest + " Failed to open\"" + Host(manifest) + "\": ", true},
        {"manifest not XML", [&] { Write(manifest, "<manifest><file>\n</manifest>"); },
         "can not parse " + manifest + " failed to XML_ParseBuffer at line 2: mismatched tag"},
        {"other document element",
         [&] { Write(manifest, "<list><file><path>/x</path></file></list>"); },
         "manifest tag missing in " + manifest},
        {"file without path",
         [&] { Write(manifest, manifest_of("<file><board>104</board></file>")); },
         "missing path entry\n"},
        {"empty path", [&] { Write(manifest, manifest_of("<file><path>  </path></file>")); },
         "path entry in " + manifest + " is empty"},
        {"bad board",
         [&] { Write(manifest, manifest_of("<file><path>/a</path><board>x104</board></file>")); },
         "path entry in " + manifest + " has bad board value"},
        {"board beyond int",
         [&] {
             // The value is 4294967296, past the largest int of 2147483647, though strtoll reads
             // it without complaint.
             Write(manifest, manifest_of("<file><path>/a</path><board>0x100000000</board></file>"));
         },
         "path entry in " + manifest + " has bad board value"},
        {"manifest not listing itself",
         [&] { Write(manifest, "<manifest><file><path>/a</path></file></manifest>"); },
         manifest + " not in manifest"},
        {"no signature file", [&] { std::filesystem::remove(Host(signatures)); },
         "stat on Signature file " + signatures + " failed"},
        {"signature file unreadable",
         [&] {
             // A directory passes stat and opens for reading, and only the read fails, with
             // EISDIR, which is 21.
             std::filesystem::remove(Host(signatures));
             std::filesystem::create_directory(Host(signatures));
         },
         "file read error for " + signatures + ": error 21"},
        {"signature file not blocks", [&] { Write(signatures, good_sigs + "trailing words\n"); },
         "startup signature file parse failed"},
        {"model file missing",
         [&] { std::filesystem::remove(Host("/proc/board_info/model_number")); },
         "can not open file /proc/board_info/model_number\n"},
        {"model not a number", [&] { SetModel("Yltra\n"); },
         "can not parse /proc/board_info/model_number\n"},
        {"missing signature",
         [&] { Write(signatures, Corporate().Block(manifest, now_in(manifest))); },
         "missing signature for " + talvor},
        {"listed file absent", [&] { std::filesystem::remove(Host(talvor)); },
         "stat on file " + talvor + " failed"},
        // A socket in the file's place: stat() takes it, open() refuses it
        // (ENXIO), whoever runs the test.
        {"listed file not openable", [&] { Socket(talvor); },
         "file " + talvor + " could not be opened: error 6"},
        {"signature file not openable", [&] { Socket(signatures); },
         "signature file not found : " + signatures},
        {"file of size 0",
         [&] {
             // An empty file gets as far as mmap, which refuses a length of 0 with EINVAL, 22. The
             // manifest's block is written again because this replaces the signature file, and
             // /pkg is checked before /usr.
             Write(talvor, "");
             Write(signatures,
                   Corporate().Block(manifest, now_in(manifest)) + Corporate().Block(talvor, ""));
         },
         "file " + talvor + " could not be maped: error 22"},
        {"signed by another subject",
         [&] {
             // The manifest keeps a good signature, as it is checked first; the run then stops at
             // the stranger's signer line before it looks at the file.
             Write(signatures, Corporate().Block(manifest, now_in(manifest)) +
                                   Stranger().Block(talvor, "image\n"));
         },
         "file " + talvor + " signed with wrong key:\n looking for sub: " + Corporate().Subject() +
             ":\n file has been signed with sub: " + Stranger().Subject() + "\n"},
        {"no corporate certificate", [&] { g_source = nullptr; },
         "file " + manifest + " signed with wrong key:\n looking for sub: :\n " +
             "file has been signed with sub: " + Corporate().Subject() + "\n"},
        {"signed with another key of the same subject",
         [&] {
             // The signer line equals the corporate one here, so the failure comes from the
             // signature. Only the start of the text is compared.
             Write(signatures, Corporate().Block(manifest, now_in(manifest)) +
                                   Impostor().Block(talvor, "image\n"));
         },
         "Bad Signature for " + talvor + ": ", true},
        {"one changed byte", [&] { Write(talvor, "imagE\n"); },
         "Bad Signature for " + talvor +
             ": Signed hash is incorrect\nsize = 6\n\n Looking for sig: \n" + good_sigs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Entries and the error text of the case before would otherwise remain: a path already in
        // the map counts as a duplicate, and its old signature stays.
        m_state = StartupSelfTestState();
        g_source = &Corporate();
        // Clears what the last case left behind, including a directory or socket standing where a
        // plain file must be written.
        std::filesystem::remove_all(Host("/pkg"));
        std::filesystem::remove(Host(talvor));
        Write("/pkg/pkgList", "base\n");
        Package("base", {{talvor, "image\n", {}}});
        // Written again for each case, since two of them remove or spoil the model file.
        SetModel("104\n");
        // Must come after the package and the model, or they would overwrite the damage.
        c.arrange();
        EXPECT_FALSE(Run());
        if (c.prefix) {
            EXPECT_EQ(std::string(m_state.m_error.c_str()).substr(0, c.error.size()), c.error);
        } else {
            EXPECT_EQ(m_state.m_error.c_str(), c.error);
        }
    }
}

// The EC certificate carries the same subject as the corporate one, so the signer comparison
// passes and the run reaches the error kept from loading the key.
TEST_F(StartupSelfTest, KeyThatIsNotRsaFailsToLoad) {
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    ASSERT_NE(ec, nullptr);
    const Signer ec_signer("Corporate CA", ec);
    Write("/pkg/pkgList", "base\n");
    // With no files given, the package holds just its manifest, signed by the RSA corporate key
    // while g_source still names that signer.
    Package("base", {});
    g_source = &ec_signer;
    EXPECT_FALSE(Run());
    EXPECT_STREQ(m_state.m_error.c_str(),
                 "Failed to Load public key from cert: failed to serialize rsa key");
    // The signer frees nothing itself, and unlike the shared signers this one ends with the test.
    X509_free(ec_signer.cert);
    EVP_PKEY_free(ec);
}

// Writes no package list at all. This is the one failure told through the progress writer alone,
// with the error left empty.
TEST_F(StartupSelfTest, UnopenablePackageListFailsWithoutErrorText) {
    EXPECT_FALSE(Run());
    EXPECT_STREQ(m_state.m_error.c_str(), "");
    EXPECT_EQ(m_out.m_text,
              "Loading startup manifests and signatures in : /pkg\n"
              "could not open package list file: /pkg/pkgList\n");
}

// Reversed on purpose: an empty list used to pass with nothing checked.
TEST_F(StartupSelfTest, PackageListWithoutWordsFails) {
    // The list opens and reads well but holds no word, so unlike an unopenable list it does leave
    // an error text.
    Write("/pkg/pkgList", "");
    EXPECT_FALSE(Run());
    EXPECT_STREQ(m_state.m_error.c_str(), "no startup manifest listed in /pkg/pkgList");
}

// Neither a path listed twice, nor a second block for a path, nor a block for an unlisted path
// fails the run; each is printed and the run goes on.
TEST_F(StartupSelfTest, DuplicatesAndStraySignaturesOnlyPrint) {
    Write("/pkg/pkgList", "one two\n");
    const std::string shared = "/usr/lib/shared.so";
    Write(shared, "shared\n");
    // Both list the shared file; the first one's board list (not this model)
    // is the one kept, so the file is never checked and the broken signature
    // of the second package does not matter.
    const std::string one = ManifestXml({{shared, "", {"146"}}, {ManifestPath("one"), "", {}}});
    const std::string two = ManifestXml({{shared, "", {}}, {ManifestPath("two"), "", {}}});
    Write(ManifestPath("one"), one);
    Write(ManifestPath("two"), two);
    // A bad block first and a good one after it: the later one counts.
    Write(SignaturesPath("one"), Corporate().Block(ManifestPath("one"), "not it") +
                                     Corporate().Block(ManifestPath("one"), one) +
                                     Corporate().Block("/nowhere", "x"));
    // The block for the shared file signs other bytes than the file holds and would fail if it
    // were checked.
    Write(SignaturesPath("two"),
          Corporate().Block(ManifestPath("two"), two) + Corporate().Block(shared, "other"));
    ASSERT_TRUE(Run()) << m_state.m_error.c_str();
    const std::string& out = m_out.m_text;
    // The duplicate still takes number 2, after 0 and 1 from the first package. Its message ends
    // without a newline, so the line of entry 3 follows directly.
    EXPECT_NE(out.find("startup manifest entry: 2 " + shared +
                       "\nDuplicate manifest entry: " + shared + "startup manifest entry: 3"),
              std::string::npos)
        << out;
    EXPECT_EQ(Morvane::Testing::CountOf(
                  out, "Duplicate signature of file: " + ManifestPath("one") + "\n"),
              1u);
    EXPECT_EQ(Morvane::Testing::CountOf(out, "signature of file has no manifest entry: /nowhere\n"),
              1u);
    EXPECT_EQ(
        Morvane::Testing::CountOf(out, "will not check " + shared + ", not for this board model\n"),
        1u);
    // The board list of the first package is kept; the empty list of the second, which would mean
    // every model, is dropped.
    EXPECT_EQ(m_state.m_entries.at(shared).m_boards, std::vector<int>{146});
}

// Tells the two outcomes apart by the result of the run: a skipped /a lets it pass, while a
// checked one fails for want of a signature. The file itself need not exist, since a missing
// signature is noticed before stat.
TEST_F(StartupSelfTest, BoardListsDecideWhichFilesAreChecked) {
    // Every file here lacks a signature, so a file that is checked fails.
    struct Case {
        // Written to the model file as it stands. 0x92 and the octal 0222 both read as 146, so the
        // notation may differ between the model and the boards.
        const char* model;
        std::vector<std::string> boards;
        bool checked;
    } cases[] = {
        {"160\n", {"146", "156"}, false},
        {"146\n", {"146", "156"}, true},
        {"146\n", {"0x92"}, true},
        {"146\n", {"0222"}, true},
        {"0x92", {"146"}, true},
        {"146\n", {"147"}, false},
        {"146\n", {"", "146"}, true},  // an empty first board ends the list: every model
        {"160\n", {"160", "", "146"}, true},
        {"146\n", {"160", "", "146"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + (c.boards.empty() ? "" : c.boards[0]));
        m_state = StartupSelfTestState();
        // Recorded text adds up over runs, and a skip message from an earlier case would be found
        // again.
        m_out.Clear();
        SetModel(c.model);
        Write("/pkg/pkgList", "base\n");
        const std::string manifest =
            ManifestXml({{"/a", "", c.boards}, {ManifestPath("base"), "", {}}});
        Write(ManifestPath("base"), manifest);
        // Signs the manifest alone, so a run that skips /a has nothing left to complain about.
        Write(SignaturesPath("base"), Corporate().Block(ManifestPath("base"), manifest));
        // When /a is checked it fails the run at once, as it sorts before /pkg.
        EXPECT_EQ(Run(), !c.checked);
        EXPECT_EQ(m_out.Has("will not check /a, not for this board model\n"), !c.checked);
        if (c.checked) {
            EXPECT_STREQ(m_state.m_error.c_str(), "missing signature for /a");
        }
    }
}

// Signs the manifest with the stranger's key and runs three times: without a root certificate,
// with the stranger's in the root, and with it removed again. Only the middle run may pass.
TEST_F(StartupSelfTest, RootCertificateReplacesTheBuiltInOneUnderASimulatedRoot) {
    Write("/pkg/pkgList", "base\n");
    const std::string manifest = ManifestXml({{ManifestPath("base"), "", {}}});
    Write(ManifestPath("base"), manifest);
    Write(SignaturesPath("base"), Stranger().Block(ManifestPath("base"), manifest));
    EXPECT_FALSE(Run());

    BIO* pem = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_X509(pem, Stranger().cert), 1);
    char* data = nullptr;
    const long length = BIO_get_mem_data(pem, &data);
    // The data pointer belongs to the memory BIO, so the text is copied out before the BIO is
    // freed.
    Write(Morvane::Sim::kSimCorporateCertPath, std::string(data, static_cast<size_t>(length)));
    BIO_free(pem);
    m_state = StartupSelfTestState();
    EXPECT_TRUE(Run()) << m_state.m_error.c_str();

    // Read at each reload: once the file goes, the checker's certificate is back.
    std::filesystem::remove(Host(Morvane::Sim::kSimCorporateCertPath));
    // A fresh state again, so that the result shows only which certificate this run used.
    m_state = StartupSelfTestState();
    EXPECT_FALSE(Run());
}

}  // namespace

namespace {

// Blocks written out by hand: one for a listed file, one for a file no
// manifest lists, and a second one for the listed file, which replaces the
// first.
TEST(StartupSignatures, HandWrittenBlocksSignListedFilesOnly) {
    // The middle block uses CRLF line ends and the others plain LF; both must parse in one file.
    const std::string text =
        "-----BEGIN MORVANE SIGNATURE-----\n"
        "Signer: O = Morvane Sim, CN = Corporate CA\n"
        "Name: /usr/bin/talvor\n"
        "Comment: \n"
        "Type: MORVANE_SIG_RSA_SHA512\n"
        ".E61//.UA2.F6XB2\n"
        "-----END MORVANE SIGNATURE-----\n"
        "\n"
        "-----BEGIN MORVANE SIGNATURE-----\r\n"
        "Signer: O = Morvane Sim, CN = Corporate CA\r\n"
        "Name: /nowhere\r\n"
        "Comment: \r\n"
        "Type: MORVANE_SIG_RSA_SHA512\r\n"
        ".E61//.UA2.F6XB2\r\n"
        "-----END MORVANE SIGNATURE-----\r\n"
        "-----BEGIN MORVANE SIGNATURE-----\n"
        "Signer: someone\n"
        "Name: /usr/bin/talvor\n"
        "Comment: again\n"
        "Type: MORVANE_SIG_RSA_SHA512\n"
        ".E61//.UA2.F6XB2\n"
        "-----END MORVANE SIGNATURE-----\n";
    StartupSelfTestState state;
    Morvane::ManifestEntry entry;
    // The entry is put in by hand, without a manifest, because a block is matched to an entry by
    // path alone.
    entry.m_path = "/usr/bin/talvor";
    state.m_entries.emplace("/usr/bin/talvor", entry);
    RecordingWritable out;
    // The progress writer is the one the last run was given.
    Morvane::RunStartupSelfTests(nullptr, &out);
    ASSERT_TRUE(Morvane::ParseStartupSignatures(&state, text.data(), text.size()));
    EXPECT_EQ(out.m_text,
              "signature of file has no manifest entry: /nowhere\n"
              "Duplicate signature of file: /usr/bin/talvor\n");
    const Morvane::ManifestEntry& signed_entry = state.m_entries.at("/usr/bin/talvor");
    EXPECT_TRUE(signed_entry.m_signed);
    // Signer and comment are those of the third block, which shows that the whole record was
    // replaced and not just the signature.
    EXPECT_STREQ(signed_entry.m_signature.m_signer.c_str(), "someone");
    EXPECT_STREQ(signed_entry.m_signature.m_comment.c_str(), "again");
    EXPECT_EQ(signed_entry.m_signature.m_signature.GetLength(), 8u);
    // The block for /nowhere is passed over and adds no entry.
    EXPECT_EQ(state.m_entries.size(), 1u);

    // Anything between blocks, or a block cut short, fails the file.
    for (const std::string& bad : {text + "x\n", text.substr(0, text.size() - 10)}) {
        // An empty state will do: blocks without an entry are skipped, so the failure can come
        // only from the parser.
        StartupSelfTestState other;
        EXPECT_FALSE(Morvane::ParseStartupSignatures(&other, bad.data(), bad.size()));
        EXPECT_STREQ(other.m_error.c_str(), "startup signature file parse failed");
    }
}

}  // namespace

namespace {

// Without a source of its own the self-test checks against the global
// corporate checker, which holds the built-in certificate.
TEST(CorporateCertSource, DefaultsToTheBuiltInCertificate) {
    // The reload after it is needed as well, because a root certificate read by an earlier test
    // stays in force until then.
    Morvane::SetCorporateCertSource({});
    Morvane::ReloadCorporateCertificate();
    X509* used = Morvane::CopyCorporateCertificate();
    ASSERT_NE(used, nullptr);
    // A length of -1 makes the BIO measure the text up to its terminating null.
    BIO* bio = BIO_new_mem_buf(Morvane::kBuiltInCorporateCertificatePem, -1);
    X509* built_in = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(built_in, nullptr);
    EXPECT_EQ(X509_cmp(used, built_in), 0);
    X509_free(built_in);
    // Both certificates are references this test owns: one was parsed above, the other handed out
    // by CopyCorporateCertificate.
    X509_free(used);
}

// The roots simboard makes for `make run` and the start-up fixtures.
TEST(ProfileRoots, PassTheirSelfTestUntilASignedFileChanges) {
    // Makes a root for each profile, runs the self-test on it unchanged, then damages the image
    // and expects the next run to name it.
    for (const Morvane::Sim::Profile& profile : Morvane::Sim::Profiles()) {
        SCOPED_TRACE(profile.m_name);
        Morvane::Testing::TempSysRoot root("profile");
        std::string error;
        ASSERT_TRUE(Morvane::Sim::CreateProfileRoot(
            root.Dir(), profile.m_name, Morvane::Sim::kDefaultConsolePort,
            Morvane::Sim::kDefaultTlsPort, Morvane::Sim::kDefaultUdpPort, 5, &error))
            << error;
        // The root's own certificate stands in for the built-in one.
        Morvane::SetCorporateCertSource({});
        // The texts below number the entries from 0 for each profile, while the counter would
        // otherwise run on from the last one.
        Morvane::ResetStartupManifestCounterForTest();
        StartupSelfTestState state;
        RecordingWritable out;
        ASSERT_TRUE(RunStartupSelfTests(&state, &out)) << state.m_error.c_str();
        const std::string model = std::to_string(profile.m_model);
        // The board line ends itself and the entry adds its own newline, hence the empty line
        // after the fpga file. The signatures are checked in path order, so the image, listed
        // first, comes last.
        EXPECT_EQ(out.m_text,
                  "Loading startup manifests and signatures in : /pkg\n"
                  "Loading manifest file: /pkg/talvor_sim/startup_manifest.xml\n"
                  "startup manifest entry: 0 /pkg/talvor_sim/talvor.img\n"
                  "startup manifest entry: 1 /pkg/talvor_sim/fpga_" +
                      model + ".bin board: " + model +
                      "\n\n"
                      "startup manifest entry: 2 /pkg/talvor_sim/package_summary.xml\n"
                      "startup manifest entry: 3 /pkg/talvor_sim/startup_manifest.xml\n"
                      "Loading signature file: /pkg/talvor_sim/startup.signatures\n"
                      "startup ok sig: 0 /pkg/talvor_sim/fpga_" +
                      model +
                      ".bin \n"
                      "startup ok sig: 0 /pkg/talvor_sim/package_summary.xml \n"
                      "startup ok sig: 0 /pkg/talvor_sim/startup_manifest.xml \n"
                      "startup ok sig: 0 /pkg/talvor_sim/talvor.img \n");

        std::string image = Morvane::Testing::Slurp(root.Dir() + Morvane::Sim::kSimSignedImage);
        // XOR with 1 changes the byte whatever its value, and the file keeps its size, so the
        // signature check is what must notice.
        image[100] = static_cast<char>(image[100] ^ 0x01);
        Put(root.Dir() + Morvane::Sim::kSimSignedImage, image);
        // In the state of the first run the entries and their signatures would still be there, so
        // a new one is used.
        StartupSelfTestState broken;
        EXPECT_FALSE(RunStartupSelfTests(&broken, &out));
        // rfind limited to position 0 finds the text only at the very start, so this compares the
        // beginning and leaves out the signature block that follows.
        EXPECT_EQ(
            std::string(broken.m_error.c_str())
                .rfind("Bad Signature for /pkg/talvor_sim/talvor.img: Signed hash is incorrect\n"
                       "size = 4096\n",
                       0),
            0u)
            << broken.m_error.c_str();
    }
}

}  // namespace
