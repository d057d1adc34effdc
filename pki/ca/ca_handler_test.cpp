/*
 * Checks the certificate handler from outside by passing it CCDP messages and comparing the
 * encoded reply bytes, the store files and the traces, so that a refusal must show as an unchanged
 * file as well as a NAK. The fixtures build on each other: a bare handler, then one with a key
 * loaded, then one whose deferred replies land in a Sent object. Expected messages are put
 * together word by word with Head, U32 and Text, independently of the encoder under test. Where a
 * solicitation starts a child, Reap has to run before the deferred reply, the idle state or the
 * new key can be looked at.
 */
#include "pki/ca/ca_handler.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pki/authority/cert_auth_control.h"
#include "pki/testing/ca_test_support.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Appends the value with its high byte first, as XDR wants it: 950 becomes 00 00 03 B6.
void U32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
// A padded XDR text.
void Text(Bytes& b, const std::string& t) {
    // The length word counts the text without its padding. Padding is measured on the whole
    // vector, which works because what stands before a text is already a multiple of four.
    // "ferrow" gives length 6, six bytes and two zeros; an empty text is just a zero length word.
    U32(b, static_cast<uint32_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    while (b.size() % 4) b.push_back(0);
}
// Four words, so 16 bytes. Tests that can't predict a body compare just this much of a reply.
Bytes Head(uint32_t kind, uint32_t sequence, uint32_t flags) {
    Bytes b;
    U32(b, 950);
    U32(b, kind);
    U32(b, sequence);
    U32(b, flags);
    return b;
}
Bytes Encoded(CCDPMsg& m) {
    uint8_t buffer[16384];
    // Goes in as the room in the buffer and comes back as the number of bytes written, which then
    // bounds the returned copy.
    uint32_t length = sizeof(buffer);
    EXPECT_TRUE(m.Encode(buffer, &length));
    return Bytes(buffer, buffer + length);
}

// Receives the replies that are sent after HandleMessage has returned, each with the connection it
// is meant for. They are kept as encoded bytes, so nothing refers to the reply object once the
// sink returns.
struct Sent {
    std::vector<std::pair<Bytes, uint32_t>> replies;
    static void Sink(void* context, const CCDPMsg& reply, uint32_t connection) {
        // Encoded takes a message it may modify, while the sink is handed a const one.
        CCDPMsg copy = reply;
        static_cast<Sent*>(context)->replies.push_back({Encoded(copy), connection});
    }
};

using CaHandlerInitTest = CaHandlerTest;

TEST_F(CaHandlerInitTest, FirstStartMakesKeyAndSelfSignedCertificate) {
    {
        // The inner block ends this capture before the second handler's capture starts, so the two
        // don't mix.
        TraceCapture traces;
        ASSERT_TRUE(m_handler->Init(2, nullptr));
        EXPECT_EQ(traces.tagged(),
                  "[0]RSA Keypair not found.\n"
                  "[0]Generating RSA Keypair. This may take minutes ... [0]Succeeded\n"
                  "[0]Generating Self-signed Certificate ...[0]Succeeded\n");
    }
    // 0x0B is 1 + 2 + 8: key, local certificate, self-signed. The bit for a trusted certificate,
    // 4, is missing because none has been pushed.
    EXPECT_EQ(m_handler->GetStateFlags(), 0x0B);
    EXPECT_EQ(ModeOf(Path("")) & 0777, 0700u);
    ASSERT_NE(m_handler->GetLocalCert(), nullptr);
    string cn;
    m_handler->GetLocalCert()->GetSubjectCommonName(cn);
    // The handler puts "DID_" before the id it was given, and the certificate carries the result
    // as its common name.
    EXPECT_STREQ(cn.c_str(), "DID_12345");
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(m_handler->GetLocalCert()->GetX509())), 0);
    EXPECT_TRUE(m_handler->GetLocalCert()->MatchesRsaKey(m_handler->GetRsaKey()->GetKey()));

    // A second handler reads back what the first one made.
    CaHandler again(kDir);
    // An empty capture shows that the second start generated nothing, since making a key or a
    // certificate leaves traces.
    TraceCapture quiet;
    // The key type -1 is accepted here, where the stores already hold a key and its certificate;
    // the next test shows 0 and 3 being refused.
    ASSERT_TRUE(again.Init(-1, nullptr));
    EXPECT_TRUE(quiet.empty()) << quiet.tagged();
    EXPECT_TRUE(*again.GetLocalCert() == *m_handler->GetLocalCert());
}

TEST_F(CaHandlerInitTest, RefusesBadKeyTypesAndADirectoryThatIsAFile) {
    EXPECT_FALSE(m_handler->Init(0, nullptr));
    EXPECT_FALSE(m_handler->Init(3, nullptr));
    fs::remove_all(Path(""));
    // A plain file at the directory's path makes opening it as a directory fail whatever the
    // rights of the user who runs the test.
    Put(Path(""), "x");
    TraceCapture traces;
    EXPECT_FALSE(m_handler->Init(2, nullptr));
    EXPECT_EQ(traces.tagged(), std::string("[0]Can not open dir: ") + kDir + "\n");
}

TEST_F(CaHandlerInitTest, ACertificateOfAnotherKeyIsDroppedAndMadeAgain) {
    // Slot 3 holds a different key from slot 2, which InitWithKey gives the handler, so the stored
    // certificate is well formed but belongs to another key.
    const std::string foreign = ToPem(m_ca.SelfSigned({.key_slot = 3}).get());
    Put(Path(kLocalCertFile), StoreFileOf({foreign}));
    TraceCapture traces;
    ASSERT_TRUE(InitWithKey());
    EXPECT_TRUE(traces.Has(0, "Local Cert does not match Local RSA Key\n"));
    // The key on disk must survive the mismatch: just the certificate is made again, for the same
    // key.
    EXPECT_FALSE(traces.Has(0, "Generating RSA Keypair. This may take minutes ... "));
    EXPECT_TRUE(traces.Has(0, "Generating Self-signed Certificate ..."));
    EXPECT_TRUE(m_handler->GetLocalCert()->MatchesRsaKey(TestKey(TestKeyKind::kRsa2048, 2)));
}

// Starts each test from a handler that has its key and a fresh self-signed certificate but has
// received nothing, so its state flags begin at 0x0B.
class CcdpTest : public CaHandlerTest {
  public:
    void SetUp() override {
        CaHandlerTest::SetUp();
        ASSERT_TRUE(InitWithKey());
    }
    // A certificate for this remote, issued by the test's intermediate.
    std::string LocalPem(const std::string& cn = "DID_12345", int slot = 2,
                         int64_t not_after = 365 * 86400) {
        // The defaults give a certificate the handler accepts: its own id, its own key in slot 2
        // and 365 * 86400 seconds, a year, of validity. A test changes one argument to break one
        // condition.
        return ToPem(
            m_ca.IssueLeaf({.common_name = cn, .key_slot = slot, .not_after = not_after}).get());
    }
};

TEST_F(CcdpTest, HelloBeforeAnythingCameFromTheAuthority) {
    auto reply = Handle({.kind = CA_HELLO, .sequence = 0x01020304});
    ASSERT_NE(reply, nullptr);
    Bytes expected = Head(4, 0x01020304, 0x0B);
    // The three pairs are the trusted, untrusted and revocation list stores, in that order. A
    // store that has received nothing reports an empty label and 0.
    for (int i = 0; i < 3; ++i) {
        Text(expected, "");
        U32(expected, 0);
    }
    Text(expected, "");
    // The fourth pair is for the local certificate. While that is self-signed its number is -1,
    // which is 0xFFFFFFFF on the wire, and not 0 as for the empty stores.
    U32(expected, 0xFFFFFFFF);
    EXPECT_EQ(Encoded(*reply), expected);
}

TEST_F(CcdpTest, TrustedPushesReplaceOnlyWhenAccepted) {
    // Replace with an empty body: the file holds no object, the label and
    // counter only.
    auto reply = Handle(
        {.kind = CA_TRUSTED_CERT, .sequence = 7, .flags = 1, .name = "ferrow-1", .number = 3});
    // A plain ACK is 20 bytes: the head with the request's sequence and flags 0, then the empty
    // text's length word.
    Bytes ack = Head(20, 7, 0);
    Text(ack, "");
    EXPECT_EQ(Encoded(*reply), ack);
    EXPECT_EQ(File(kTrustedCertFile), StoreFileOf({}, "ferrow-1", 3));

    const std::string root = ToPem(m_ca.Root());
    reply = Handle(
        {.kind = CA_TRUSTED_CERT, .sequence = 8, .name = "ferrow-1", .number = 4, .body = root});
    EXPECT_EQ(reply->GetCode(), CA_ACK);
    EXPECT_EQ(File(kTrustedCertFile), StoreFileOf({root}, "ferrow-1", 4));
    EXPECT_EQ(m_handler->GetStateFlags() & kCaHasTrustedCert, kCaHasTrustedCert);
    // The trusted push also rebuilt the customer chain, which is a global object and not part of
    // the handler.
    EXPECT_TRUE(GetCustomerCert().IsLoaded());

    // Refused pushes leave the anchors as they were, with or without replace.
    const std::string before = File(kTrustedCertFile);
    // One push to be refused. The trace tells which check refused it, since the reply is the same
    // bare NAK in each case.
    struct Case {
        const char* name;
        std::string body;
        uint8_t flags;
        const char* trace;
    };
    const Case cases[] = {
        {"not self-signed", ToPem(m_ca.Intermediate()), 1, "AddTrustedCert() failed\n"},
        {"not self-signed, no replace", ToPem(m_ca.Intermediate()), 0, "AddTrustedCert() failed\n"},
        {"duplicate", root, 0, "AddTrustedCert() failed\n"},
        {"not PEM", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", 1,
         "not a valid CCDP certificate message\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCapture traces;
        reply = Handle({.kind = CA_TRUSTED_CERT,
                        .sequence = 9,
                        .flags = c.flags,
                        .name = "other",
                        .number = 9,
                        .body = c.body});
        Bytes nak = Head(21, 9, 0);
        Text(nak, "");
        EXPECT_EQ(Encoded(*reply), nak);
        // Comparing the whole file also covers the label and the counter: "other" and 9 from the
        // refused message must not have replaced "ferrow-1" and 4. With flags 1 it shows too that
        // the old anchor isn't dropped before the new one has passed its checks.
        EXPECT_EQ(File(kTrustedCertFile), before);
        EXPECT_NE(traces.text().find(c.trace), std::string::npos) << traces.tagged();
    }
    EXPECT_EQ(m_handler->GetStateFlags() & kCaHasTrustedCert, kCaHasTrustedCert);
}

TEST_F(CcdpTest, UntrustedDuplicatesAndValidityWarningsStillAck) {
    const std::string intermediate = ToPem(m_ca.Intermediate());
    // The second round pushes the same certificate again. Unlike a trusted duplicate it is
    // acknowledged, and the failed add shows just in the trace.
    for (int round = 0; round < 2; ++round) {
        TraceCapture traces;
        auto reply = Handle({.kind = CA_UNTRUSTED_CERT,
                             .sequence = 5,
                             .name = "ferrow",
                             .number = 10 + round,
                             .body = intermediate});
        EXPECT_EQ(reply->GetCode(), CA_ACK);
        EXPECT_EQ(traces.Has(2, "AddUntrusted() failed\n"), round == 1);
    }
    // One copy of the certificate is held, yet the counter has moved from 10 to 11. The
    // authority's number is saved even when the push adds nothing.
    EXPECT_EQ(File(kUntrustedCertFile), StoreFileOf({intermediate}, "ferrow", 11));

    // An expired certificate is stored with its warning in the reply.
    const std::string expired = ToPem(
        m_ca.IssueLeaf({.common_name = "Old CA", .not_before = -7200, .not_after = -3600}).get());
    TraceCapture traces;
    auto reply = Handle({.kind = CA_UNTRUSTED_CERT,
                         .sequence = 6,
                         .name = "ferrow",
                         .number = 12,
                         .body = expired});
    EXPECT_EQ(reply->GetCode(), CA_ACK);
    // An ACK with a text is still an acceptance; the text is the validity warning. The same text
    // is traced at level 3 after a space.
    EXPECT_FALSE(reply->GetPayload().IsEmpty());
    EXPECT_TRUE(traces.Has(3, std::string(" ") + reply->GetPayload().c_str()));
    EXPECT_EQ(File(kUntrustedCertFile), StoreFileOf({intermediate, expired}, "ferrow", 12));
}

TEST_F(CcdpTest, LocalCertificateMustBeOursExactlyAndIsTakenOnce) {
    HostCert* notified = nullptr;
    // Records the notice by writing through a pointer to the test's variable. The callback is
    // bound to the address of this object, so it has to stay in scope while pushes are handled.
    struct Notice {
        HostCert** into;
        void On(HostCert* host) { *into = host; }
    } notice{&notified};
    m_handler->SetHostCertCallback(MakeCallback(&notice, &Notice::On));

    struct Case {
        const char* name;
        std::string body;
        const char* trace;
    };
    // The id must match as a whole and in case: one character less, one more, or lower case is
    // refused. A certificate without a common name fails earlier, as an invalid message. The last
    // case has the right name, so what refuses it is the comparison with the handler's key.
    const Case refused[] = {
        {"empty", "", "received CA_LOCAL_CERT does not contain a cert\n"},
        {"prefix of the id", LocalPem("DID_1234"),
         "received CA_LOCAL_CERT does not match local DID\n"},
        {"longer id", LocalPem("DID_123456"), "received CA_LOCAL_CERT does not match local DID\n"},
        {"other case", LocalPem("did_12345"), "received CA_LOCAL_CERT does not match local DID\n"},
        {"no common name", LocalPem(""), "not a valid CCDP certificate message\n"},
        {"another key", LocalPem("DID_12345", 3),
         "received CA_LOCAL_CERT does not match local Key\n"},
    };
    const std::string before = File(kLocalCertFile);
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        TraceCapture traces;
        auto reply =
            Handle({.kind = CA_LOCAL_CERT, .sequence = 3, .name = "ferrow", .body = c.body});
        EXPECT_EQ(reply->GetCode(), CA_NAK);
        EXPECT_NE(traces.text().find(c.trace), std::string::npos) << traces.tagged();
        EXPECT_EQ(File(kLocalCertFile), before);
    }
    // None of the refusals may announce new host credentials, because the credentials in use
    // haven't changed.
    EXPECT_EQ(notified, nullptr);

    const std::string mine = LocalPem();
    auto reply = Handle(
        {.kind = CA_LOCAL_CERT, .sequence = 4, .name = "ferrow", .number = 77, .body = mine});
    EXPECT_EQ(reply->GetCode(), CA_ACK);
    EXPECT_EQ(notified, &GetHostCert());
    // The counter is the add's, not the message's.
    EXPECT_EQ(File(kLocalCertFile), StoreFileOf({mine}, "ferrow", 1));
    // The self-signed bit is gone, so the flags drop from 0x0B to 0x03.
    EXPECT_EQ(m_handler->GetStateFlags(), kCaHasKey | kCaHasLocalCert);

    reply = Handle({.kind = CA_HELLO, .sequence = 5});
    EXPECT_STREQ(reply->GetName(3).c_str(), "ferrow");
    // The number reported for the local certificate is neither the message's 77 nor the 1 kept in
    // the file.
    EXPECT_EQ(reply->GetNumber(3), 1000);

    TraceCapture traces;
    // The same certificate again is a NAK here, while an untrusted duplicate gets an ACK. The file
    // keeps its content and its counter of 1.
    reply = Handle({.kind = CA_LOCAL_CERT, .sequence = 6, .name = "ferrow", .body = mine});
    EXPECT_EQ(reply->GetCode(), CA_NAK);
    EXPECT_TRUE(traces.Has(2, "SetLocalCert() failed\n"));
    EXPECT_EQ(File(kLocalCertFile), StoreFileOf({mine}, "ferrow", 1));
}

TEST_F(CcdpTest, RevocationListsWithTheirNoticeAndRefusals) {
    const X509DiskStore<RevocationList>* notified = nullptr;
    struct Notice {
        const X509DiskStore<RevocationList>** into;
        void On(const X509DiskStore<RevocationList>* store) { *into = store; }
    } notice{&notified};
    m_handler->SetRevocationListCallback(MakeCallback(&notice, &Notice::On));

    std::unique_ptr<CCDPMsg> reply;
    {
        TraceCapture bad;
        // A valid certificate sent where a revocation list belongs. Even with the replace flag
        // set, the refusal must neither create the store file nor give a notice.
        reply = Handle({.kind = CA_CRL,
                        .sequence = 1,
                        .flags = 1,
                        .name = "ferrow",
                        .body = ToPem(m_ca.Root())});
        EXPECT_EQ(reply->GetCode(), CA_NAK);
        EXPECT_TRUE(bad.Has(3, "not a valid CCDP CA_CRL message\n"));
    }
    EXPECT_FALSE(fs::exists(Path(kCrlFile)));
    EXPECT_EQ(notified, nullptr);

    const std::string crl = ToPem(m_ca.RootCrl().get());
    reply = Handle({.kind = CA_CRL, .sequence = 2, .name = "ferrow", .number = 5, .body = crl});
    Bytes ack = Head(20, 2, 0);
    Text(ack, "");
    EXPECT_EQ(Encoded(*reply), ack);
    EXPECT_EQ(File(kCrlFile), StoreFileOf({crl}, "ferrow", 5));
    // The callback gets the handler's own store, not a copy, so a listener sees later changes
    // through the same pointer.
    EXPECT_EQ(notified, &m_handler->CrlStore());

    // Another list of the same issuer is not stored, but acknowledged.
    TraceCapture traces;
    const std::string newer = ToPem(m_ca.RootCrl({.revoked = {5}}).get());
    reply = Handle({.kind = CA_CRL, .sequence = 3, .name = "ferrow", .number = 6, .body = newer});
    EXPECT_EQ(reply->GetCode(), CA_ACK);
    EXPECT_TRUE(traces.Has(4, "Add() failed\n"));
    // The old list stays, but the counter goes from 5 to 6: an acknowledged push moves the number
    // even if its list wasn't added.
    EXPECT_EQ(File(kCrlFile), StoreFileOf({crl}, "ferrow", 6));
    // With replace it is.
    reply = Handle(
        {.kind = CA_CRL, .sequence = 4, .flags = 1, .name = "ferrow", .number = 7, .body = newer});
    // The replace flag clears the way for a second list of the same issuer, so the newer one now
    // stands alone in the file.
    EXPECT_EQ(File(kCrlFile), StoreFileOf({newer}, "ferrow", 7));

    // A list from the future carries its warning.
    const std::string future = ToPem(m_ca.IntermediateCrl({.last_update = 86400}).get());
    reply = Handle({.kind = CA_CRL, .sequence = 5, .name = "ferrow", .number = 8, .body = future});
    EXPECT_EQ(reply->GetCode(), CA_ACK);
    EXPECT_FALSE(reply->GetPayload().IsEmpty());
}

TEST_F(CcdpTest, HelloReportsLabelsAndCountersOfEveryStore) {
    Handle({.kind = CA_TRUSTED_CERT,
            .sequence = 1,
            .name = "t",
            .number = 1,
            .body = ToPem(m_ca.Root())});
    Handle({.kind = CA_UNTRUSTED_CERT,
            .sequence = 2,
            .name = "u",
            .number = 2,
            .body = ToPem(m_ca.Intermediate())});
    Handle({.kind = CA_CRL,
            .sequence = 3,
            .name = "crl",
            .number = 3,
            .body = ToPem(m_ca.RootCrl().get())});
    auto reply = Handle({.kind = CA_HELLO, .sequence = 9});
    // 0x0F is 1 + 2 + 4 + 8. The self-signed bit stays because no local certificate has been
    // pushed, which is also why the last pair below is still empty and -1.
    Bytes expected = Head(4, 9, 0x0F);
    Text(expected, "t");
    U32(expected, 1);
    Text(expected, "u");
    U32(expected, 2);
    Text(expected, "crl");
    U32(expected, 3);
    Text(expected, "");
    U32(expected, 0xFFFFFFFF);
    EXPECT_EQ(Encoded(*reply), expected);
}

TEST_F(CcdpTest, ListingsAnswerAsText) {
    auto reply = Handle({.kind = CA_LIST_CERTS, .sequence = 11});
    Bytes expected = Head(10, 11, 0);
    Text(expected,
         "local cert self-signed:\n  Subject:DID_12345, Issuer:DID_12345\n\n"
         "trusted cert not set\n\nuntrusted cert not set\n");
    EXPECT_EQ(Encoded(*reply), expected);
    reply = Handle({.kind = CA_LIST_CHAIN, .sequence = 12});
    expected = Head(10, 12, 0);
    // A self-signed certificate is its own issuer, so the chain ends after a single line.
    Text(expected, "Subject:DID_12345, Issuer:DID_12345\n");
    EXPECT_EQ(Encoded(*reply), expected);
}

TEST_F(CcdpTest, OtherKindsAreIgnoredOrTraced) {
    TraceCapture traces;
    // This kind is dropped without a trace, unlike the unknown ones below.
    EXPECT_EQ(Handle({.kind = CA_IGNORE}), nullptr);
    EXPECT_TRUE(traces.empty());
    // 9 and 200 have no enumerator; the other two are kinds the handler sends as answers and
    // doesn't accept as requests.
    for (uint8_t kind : {uint8_t{9}, uint8_t{CA_ACK}, uint8_t{CA_HELLO_RSP}, uint8_t{200}}) {
        // The comparison below is on the whole capture, so what the previous round traced has to
        // go first.
        traces.Clear();
        EXPECT_EQ(Handle({.kind = kind}), nullptr);
        EXPECT_EQ(traces.tagged(), "[5]unknow CCDP message received\n");
    }
}

// Runs on the bare fixture, where Init hasn't been called and the handler has no key. The missing
// key is found before the message is looked at, so the empty bodies don't matter.
TEST_F(CaHandlerTest, WithoutAKeyEveryRequestThatNeedsOneIsRefused) {
    for (uint8_t kind : {uint8_t{CA_TRUSTED_CERT}, uint8_t{CA_UNTRUSTED_CERT},
                         uint8_t{CA_LOCAL_CERT}, uint8_t{CA_CRL}, uint8_t{CA_SOLICITATION}}) {
        SCOPED_TRACE(int(kind));
        TraceCapture traces;
        auto reply = Handle({.kind = kind, .sequence = 4, .flags = 1});
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->GetCode(), CA_NAK);
        EXPECT_EQ(reply->GetSequence(), 4u);
        EXPECT_EQ(traces.tagged(), "[0]CaHandler.m_rsa_key not created\n");
    }
    EXPECT_FALSE(fs::exists(Path(kTrustedCertFile)));
}

// ---- Solicitations and the regeneration child ----

class SolicitationTest : public CcdpTest {
  public:
    void SetUp() override {
        CcdpTest::SetUp();
        // Set after the base has prepared the handler. Without the sink a deferred reply would go
        // to the management server, which these tests don't have.
        m_handler->SetReplySinkForTest(&Sent::Sink, &m_sent);
    }
    Sent m_sent;
};

// The returned value becomes the child's exit status; 255 is what the real regeneration returns
// when it fails.
int FailQuietly(CaHandler&) { return 255; }
// Exits with success but leaves text on standard error, which is the child's way of reporting
// trouble to the parent.
int WriteAndSucceed(CaHandler&) {
    TracePrintf("something went wrong\n");
    return 0;
}
// SIGKILL can't be caught, so the child ends by a signal and has no exit status of its own; the
// return is not reached.
int Die(CaHandler&) {
    raise(SIGKILL);
    return 0;
}

TEST_F(SolicitationTest, ARealChildAnswersWithARequestForItsNewKey) {
    const std::string old_key = File(kLocalKeyFile);
    // With flags 0 the solicitation neither starts a child nor gets an answer.
    EXPECT_EQ(Handle({.kind = CA_SOLICITATION, .sequence = 21, .flags = 0, .name = "ferrow"}),
              nullptr);
    EXPECT_FALSE(m_handler->KeyGenerationRunning());

    TraceCapture traces;
    EXPECT_EQ(Handle({.kind = CA_SOLICITATION,
                      .sequence = 22,
                      .flags = 1,
                      .name = "ferrow",
                      .connection = 6}),
              nullptr);
    EXPECT_TRUE(traces.Has(-1, "Key-Gen process started by CA-Ferrow \"ferrow\"\n"));
    EXPECT_TRUE(m_handler->KeyGenerationRunning());
    // The sequence is kept while the child runs, because the deferred reply must carry it; -1
    // means that none is waiting.
    EXPECT_EQ(m_handler->GetPendingSolicitation(), 22);
    // A second one while the first waits.
    auto nak = Handle({.kind = CA_SOLICITATION, .sequence = 23, .flags = 1, .name = "ferrow"});
    ASSERT_NE(nak, nullptr);
    EXPECT_EQ(nak->GetCode(), CA_NAK);
    EXPECT_EQ(nak->GetSequence(), 23u);

    // Reads the child's standard error to its end and collects its exit. Just then does the
    // handler load the new key and send the reply.
    Reap();
    EXPECT_TRUE(traces.Has(-1, "Key re-generated successfully\n")) << traces.tagged();
    EXPECT_FALSE(m_handler->KeyGenerationRunning());
    EXPECT_EQ(m_handler->GetPendingSolicitation(), -1);
    EXPECT_NE(File(kLocalKeyFile), old_key);
    EXPECT_EQ(m_handler->GetStateFlags(), 0x0B);
    ASSERT_EQ(m_sent.replies.size(), 1u);
    // The reply goes to the connection the solicitation came in on.
    EXPECT_EQ(m_sent.replies[0].second, 6u);
    const Bytes& rsp = m_sent.replies[0].first;
    Bytes head = Head(6, 22, 2);
    ASSERT_GT(rsp.size(), head.size() + 4);
    // Just the head is compared byte for byte, since the request after it depends on a key made
    // during the test. The size check above keeps this slice within the reply.
    EXPECT_EQ(Bytes(rsp.begin(), rsp.begin() + 16), head);
    CCDPMsg decoded(rsp.data(), static_cast<uint32_t>(rsp.size()));
    const std::string pem = decoded.GetPayload().c_str();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509_REQ* request = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(request, nullptr);
    // A borrowed reference: the request owns the key, so freeing the request is enough.
    EVP_PKEY* key = X509_REQ_get0_pubkey(request);
    EXPECT_EQ(X509_REQ_verify(request, key), 1);
    // The child made the key in its own memory, so this match proves that the parent has read the
    // store files again before building the request.
    EXPECT_EQ(EVP_PKEY_eq(key, m_handler->GetRsaKey()->GetKey()), 1);
    char cn[64] = "";
    X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(request), NID_commonName, cn, sizeof(cn));
    EXPECT_STREQ(cn, "DID_12345");
    EXPECT_EQ(X509_REQ_get_version(request), 0);
    X509_REQ_free(request);
}

TEST_F(SolicitationTest, TheAuthoritySignsTheRequestAndItsPushIsTakenOnce) {
    CertAuthControl authority;
    CertAuthSubject subject;
    subject.m_common_name = "Ferrow Authority";
    ASSERT_TRUE(authority.Create((m_root.Dir() + "/authority").c_str(), subject, "pass"))
        << authority.GetError().c_str();
    authority.m_validity = 365;

    Handle({.kind = CA_SOLICITATION, .sequence = 50, .flags = 1, .name = "ferrow"});
    Reap();
    ASSERT_EQ(m_sent.replies.size(), 1u);
    // Decodes the reply from the captured bytes, so the authority signs exactly what would have
    // gone over the link.
    CCDPMsg rsp(m_sent.replies[0].first.data(),
                static_cast<uint32_t>(m_sent.replies[0].first.size()));
    ASSERT_EQ(rsp.GetCode(), CA_SOLICIT_RSP);
    const std::string pem = rsp.GetPayload().c_str();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509_REQ* request = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(request, nullptr);
    Certificate issued;
    ASSERT_TRUE(authority.SignCertificateRequest(request, issued)) << authority.GetError().c_str();
    X509_REQ_free(request);
    string issued_pem;
    ASSERT_TRUE(issued.Format(issued_pem));

    // The authority's own certificate goes in first, so that the chain check at the end has an
    // anchor for the issued one.
    Handle({.kind = CA_TRUSTED_CERT,
            .name = "ferrow",
            .number = 1,
            .body = ToPem(authority.GetCertificate().GetX509())});
    auto reply = Handle(
        {.kind = CA_LOCAL_CERT, .sequence = 51, .name = "ferrow", .body = issued_pem.c_str()});
    EXPECT_EQ(reply->GetCode(), CA_ACK);
    // 1 + 2 + 4: the pushed certificate has taken the place of the self-signed one that came with
    // the new key.
    EXPECT_EQ(m_handler->GetStateFlags(), kCaHasKey | kCaHasLocalCert | kCaHasTrustedCert);
    reply = Handle({.kind = CA_HELLO, .sequence = 52});
    EXPECT_EQ(reply->GetNumber(3), 11);
    reply = Handle(
        {.kind = CA_LOCAL_CERT, .sequence = 53, .name = "ferrow", .body = issued_pem.c_str()});
    EXPECT_EQ(reply->GetCode(), CA_NAK);
    // The customer chain now vouches for the remote's own certificate.
    EXPECT_TRUE(GetCustomerCert().Check(issued, 0)) << GetCustomerCert().GetStatus().c_str();
}

TEST_F(SolicitationTest, ChildrenThatFailWriteOrDieAreAnsweredNak) {
    struct Case {
        const char* name;
        CaHandler::Regeneration child;
        const char* trace;
    };
    const Case cases[] = {
        {"fails", &FailQuietly, "Key re-generation failed\n"},
        {"writes", &WriteAndSucceed, "Key re-generated successfully\n"},
        {"is killed", &Die, "Key-gen process killed by signal 9\n"},
    };
    // Raised before each case, so the replies must carry 31, 32 and 33, and one left over from an
    // earlier child would be noticed.
    uint32_t sequence = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sent.replies.clear();
        // The replacement has to be in place before the solicitation, because the forked child
        // takes it along in its copy of the process. It is static and so not tied to this handler.
        CaHandler::SetRegenerationForTest(c.child);
        TraceCapture traces;
        EXPECT_EQ(Handle({.kind = CA_SOLICITATION,
                          .sequence = ++sequence,
                          .flags = 1,
                          .name = "ferrow",
                          .connection = 2}),
                  nullptr);
        Reap();
        EXPECT_TRUE(traces.Has(-1, c.trace)) << traces.tagged();
        ASSERT_EQ(m_sent.replies.size(), 1u);
        Bytes nak = Head(21, sequence, 0);
        Text(nak, "");
        EXPECT_EQ(m_sent.replies[0].first, nak);
        EXPECT_FALSE(m_handler->KeyGenerationRunning());
        EXPECT_EQ(m_handler->GetPendingSolicitation(), -1);
        if (c.child == &WriteAndSucceed) {
            // The trace for this case reports success, yet the answer was a NAK: output on
            // standard error counts as a failure even with exit status 0. The text can still be
            // read after the child has ended.
            EXPECT_STREQ(m_handler->Collector().GetOutput().c_str(), "something went wrong\n");
        }
    }
}

// Starts the standard "false" program, which writes nothing and exits with a non-zero status, so
// the collector should take it for a failed generation. Returns -1 if it can't be started.
pid_t SpawnFalse() {
    char name[] = "false";
    char* argv[] = {name, nullptr};
    pid_t pid = -1;
    return posix_spawnp(&pid, name, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}
pid_t NoStart() { return -1; }

TEST_F(SolicitationTest, AChildStartedInPlaceOfTheForkIsReapedAsTheChild) {
    // The hook is static and would carry over into later tests. A destructor resets it even when
    // an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { CaHandler::SetChildStartForTest(nullptr); }
    } restore;
    CaHandler::SetChildStartForTest(&SpawnFalse);
    TraceCapture traces;
    EXPECT_EQ(Handle({.kind = CA_SOLICITATION, .sequence = 40, .flags = 1, .name = "ferrow"}),
              nullptr);
    EXPECT_TRUE(m_handler->KeyGenerationRunning());
    Reap();
    EXPECT_TRUE(traces.Has(-1, "Key re-generation failed\n")) << traces.tagged();
    ASSERT_EQ(m_sent.replies.size(), 1u);
    Bytes nak = Head(21, 40, 0);
    Text(nak, "");
    EXPECT_EQ(m_sent.replies[0].first, nak);
    EXPECT_EQ(m_handler->GetPendingSolicitation(), -1);

    // A start that fails is answered at once, as a failed fork is.
    CaHandler::SetChildStartForTest(&NoStart);
    auto reply = Handle({.kind = CA_SOLICITATION, .sequence = 41, .flags = 1, .name = "ferrow"});
    // With no child to wait for, the NAK is the return value of HandleMessage and doesn't pass
    // through the sink.
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->GetCode(), CA_NAK);
    EXPECT_FALSE(m_handler->KeyGenerationRunning());
    EXPECT_EQ(m_handler->GetPendingSolicitation(), -1);
    // The collector must not keep a descriptor after a failed start, or it would wait for a child
    // that doesn't exist.
    EXPECT_EQ(m_handler->Collector().Fd(), -1);
}

TEST_F(SolicitationTest, OneArrivingDuringAConsoleGenerationWaitsForIt) {
    // Started without a solicitation, so a child runs while no sequence is pending. That is the
    // difference from the earlier test, where a second solicitation met a pending one and got a
    // NAK.
    ASSERT_TRUE(m_handler->StartKeyGeneration());
    EXPECT_FALSE(m_handler->StartKeyGeneration());
    TraceCapture traces;
    EXPECT_EQ(Handle({.kind = CA_SOLICITATION,
                      .sequence = 40,
                      .flags = 1,
                      .name = "ferrow",
                      .connection = 3}),
              nullptr);
    // Despite the wording of the trace the request is remembered: once the running child ends, it
    // is answered with sequence 40.
    EXPECT_TRUE(traces.Has(4, "CaSolicitation msg from CA-Ferrow \"ferrow\", ignored!\n"));
    EXPECT_TRUE(m_sent.replies.empty());
    Reap();
    ASSERT_EQ(m_sent.replies.size(), 1u);
    EXPECT_EQ(Bytes(m_sent.replies[0].first.begin(), m_sent.replies[0].first.begin() + 16),
              Head(6, 40, 2));
}

TEST_F(CcdpTest, SyncNoticeRunsOnlyWithAManager) {
    // Declared before the handler that starts its timer on it, so it is destroyed after that
    // handler.
    TestTimerManager manager;
    bool flag_seen = false;
    int calls = 0;
    struct Sync {
        bool* flag;
        int* calls;
        void On(bool f) {
            *flag = f;
            ++*calls;
        }
    } sync{&flag_seen, &calls};
    // A second handler on the fixture's directory, which already holds a key and a certificate.
    // The fixture's own handler was set up without a manager and serves as the contrast at the
    // end.
    CaHandler synced(kDir);
    synced.SetDeviceId("12345");
    ASSERT_TRUE(synced.Init(2, &manager, MakeCallback(&sync, &Sync::On)));
    CCDPMsg push = Ccdp({.kind = CA_TRUSTED_CERT, .flags = 1, .name = "t"});
    synced.HandleMessage(push);
    EXPECT_TRUE(synced.IsActive());
    TraceCapture traces;
    // Called directly in place of waiting for the timer to run out.
    synced.OnTimeout(0);
    EXPECT_EQ(traces.tagged(), "[5]CaHandlerTimer::OnTimeout, no sync-sarmt\n");
    EXPECT_EQ(calls, 1);
    // A trusted push gives the notice with false; the local certificate below gives it with true.
    EXPECT_FALSE(flag_seen);

    CCDPMsg local = Ccdp({.kind = CA_LOCAL_CERT, .name = "f", .body = LocalPem()});
    auto reply = synced.HandleMessage(local);
    EXPECT_TRUE(synced.IsActive());
    synced.OnTimeout(0);
    EXPECT_TRUE(flag_seen);
    EXPECT_FALSE(m_handler->IsActive());
}

TEST_F(CcdpTest, ZeroizeLeavesNoStoreFile) {
    Handle({.kind = CA_TRUSTED_CERT, .name = "t", .body = ToPem(m_ca.Root())});
    Handle({.kind = CA_UNTRUSTED_CERT, .name = "u", .body = ToPem(m_ca.Intermediate())});
    Handle({.kind = CA_CRL, .name = "c", .body = ToPem(m_ca.RootCrl().get())});
    // Makes sure the five files exist beforehand; otherwise their absence after zeroizing would
    // prove nothing.
    for (const char* file :
         {kLocalKeyFile, kLocalCertFile, kTrustedCertFile, kUntrustedCertFile, kCrlFile})
        ASSERT_TRUE(fs::exists(Path(file))) << file;
    TraceCapture traces;
    m_handler->Zeroize();
    EXPECT_EQ(traces.tagged(),
              "[1]\tzerozing RSA key...\n[1]\tzerozing local cert...\n"
              "[1]\tzerozing trusted cert...\n[1]\tzerozing untrusted cert...\n"
              "[1]\tzerozing CRL...\n");
    for (const char* file :
         {kLocalKeyFile, kLocalCertFile, kTrustedCertFile, kUntrustedCertFile, kCrlFile})
        EXPECT_FALSE(fs::exists(Path(file))) << file;
    EXPECT_EQ(m_handler->GetStateFlags(), 0);
    // A hello needs no key, so it is still answered, now with no state bits set.
    EXPECT_EQ(Handle({.kind = CA_HELLO})->GetFlags(), 0);
}

TEST_F(CcdpTest, SmallerStoreOperations) {
    Handle({.kind = CA_UNTRUSTED_CERT, .name = "u", .body = ToPem(m_ca.Intermediate())});
    // Has the same subject as the intermediate already stored but another key and serial, so it
    // isn't a duplicate, and a lookup by common name finds two candidates.
    const std::string other = ToPem(m_ca.IssueByRoot({.common_name = "Morvane Test Intermediate CA",
                                                      .key_slot = 3,
                                                      .serial = 77,
                                                      .ca = true})
                                        .get());
    Handle({.kind = CA_UNTRUSTED_CERT, .name = "u", .body = other});
    ASSERT_EQ(m_handler->UntrustedStore().Objects().Count(), 2u);
    // The last one of that subject goes.
    EXPECT_TRUE(m_handler->DeleteUntrusted("Morvane Test Intermediate CA"));
    EXPECT_EQ(File(kUntrustedCertFile), StoreFileOf({ToPem(m_ca.Intermediate())}, "u", 1));
    EXPECT_FALSE(m_handler->DeleteUntrusted("nobody"));

    Handle({.kind = CA_TRUSTED_CERT, .name = "t", .body = ToPem(m_ca.Root())});
    string issuer;
    // The root is self-signed, so its issuer name is also its own subject, and the lookup finds
    // the root itself.
    Certificate(m_ca.Root()).GetIssuerName(issuer);
    EXPECT_NE(m_handler->FindTrustedByIssuer(issuer), nullptr);
    EXPECT_EQ(m_handler->FindTrustedByIssuer("CN = nobody"), nullptr);

    m_handler->ClearStore(4, true);
    EXPECT_EQ(m_handler->GetStateFlags(), kCaHasKey);
    // Clearing with save leaves a file that holds an empty store, whereas zeroizing removes the
    // file. The key isn't among the stores that selector 4 clears.
    EXPECT_EQ(File(kLocalCertFile), StoreFileOf({}));
    EXPECT_EQ(File(kTrustedCertFile), StoreFileOf({}));
    // 9 is not one of the selectors 1, 2 and 4, so the call does nothing.
    m_handler->ClearStore(9, true);
    m_handler->SetDeviceId("9");
    EXPECT_STREQ(m_handler->GetDeviceId().c_str(), "DID_9");
}

}  // namespace
