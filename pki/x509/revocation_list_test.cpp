#include "pki/x509/revocation_list.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"
#include "pki/testing/test_ca.h"

namespace {

using Morvane::RevocationList;
using Morvane::string;
using Morvane::Testing::CrlOptions;
using Morvane::Testing::TestCa;

// Tue Nov 14 22:13:20 2023 UTC.
constexpr time_t kBase = 1700000000;

std::string Text(const string& s) { return s.c_str(); }

const TestCa& Ca() {
    static TestCa* ca = new TestCa(kBase);
    return *ca;
}

TEST(RevocationList, LoadsFormatsAndComparesByIssuer) {
    auto crl = Ca().IntermediateCrl({.revoked = {1000, 1001}});
    const std::string pem = Morvane::Testing::ToPem(crl.get());
    auto root_crl = Ca().RootCrl();
    // Two lists in one text: the first is read.
    RevocationList list;
    ASSERT_TRUE(list.Load((pem + Morvane::Testing::ToPem(root_crl.get())).c_str()))
        << Text(list.GetError());
    string text;
    ASSERT_TRUE(list.Format(text));
    EXPECT_EQ(Text(text), pem);
    ASSERT_TRUE(list.GetIssuerCommonName(text));
    EXPECT_EQ(Text(text), "Morvane Test Intermediate CA");

    // Same issuer, other entries: still equal.
    RevocationList same_issuer(Ca().IntermediateCrl().get());
    RevocationList other_issuer(root_crl.get());
    EXPECT_TRUE(list == same_issuer);
    EXPECT_FALSE(list == other_issuer);
    RevocationList copy(list);
    EXPECT_TRUE(copy == list);
    EXPECT_NE(copy.GetCrl(), list.GetCrl());

    EXPECT_FALSE(list.Load("-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n"));
    EXPECT_EQ(Text(list.GetError())
                  .rfind("bool Morvane::RevocationList::Load(Morvane::string): failed to parse "
                         "PEM revocation list: ",
                         0),
              0u)
        << Text(list.GetError());
    EXPECT_EQ(list.GetCrl(), nullptr);
    EXPECT_FALSE(list.Format(text));
    EXPECT_EQ(Text(list.GetError()), "no list loaded");

    copy.Scrub();
    EXPECT_EQ(copy.GetCrl(), nullptr);
}

std::string CrlPem(const std::vector<uint8_t>& der) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string text;
    if (bio && PEM_write_bio(bio, "X509 CRL", "", der.data(), static_cast<long>(der.size())) > 0) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        text.assign(data, static_cast<size_t>(length));
    }
    BIO_free(bio);
    return text;
}

TEST(RevocationList, RefusesAnEncodingTheLibraryWouldNotWriteBackAsRead) {
    // A list written out by hand: the algorithm 1.2.3.4, an empty issuer, a
    // last update and an empty signature.
    // clang-format off
    std::vector<uint8_t> der = {
        0x30, 0x26,                                      // CertificateList
        0x30, 0x18,                                      //   TBSCertList
        0x30, 0x05, 0x06, 0x03, 0x2a, 0x03, 0x04,        //     signature 1.2.3.4
        0x30, 0x00,                                      //     issuer
        0x17, 0x0d, '2', '3', '1', '1', '1', '4', '2', '2', '1', '3', '2', '0', 'Z',
        0x30, 0x07, 0x06, 0x03, 0x2a, 0x03, 0x04,        //   signatureAlgorithm 1.2.3.4,
        0x05, 0x00,                                      //     parameters NULL
        0x03, 0x01, 0x00,                                //   signature
    };
    // clang-format on
    RevocationList list;
    const std::string pem = CrlPem(der);
    ASSERT_TRUE(list.Load(pem.c_str())) << Text(list.GetError());
    string text;
    ASSERT_TRUE(list.Format(text));
    EXPECT_EQ(Text(text), pem);

    // Parameters under the end-of-contents tag, constructed: the library
    // writes them as 00 00, which it then refuses to read.
    der[35] = 0x20;
    EXPECT_FALSE(list.Load(CrlPem(der).c_str()));
    EXPECT_EQ(list.GetCrl(), nullptr);
    EXPECT_EQ(Text(list.GetError()),
              "bool Morvane::RevocationList::Load(Morvane::string): failed to parse PEM "
              "revocation list: not DER-encoded");
}

TEST(RevocationList, IssuerCommonNameFailuresTraceTheEmptyOutput) {
    Morvane::Testing::TraceCapture capture;
    RevocationList empty;
    string name = "stale";
    EXPECT_FALSE(empty.GetIssuerCommonName(name));
    EXPECT_EQ(Text(empty.GetError()), "no list loaded");
    EXPECT_EQ(Text(name), "");

    Morvane::Testing::CertOptions nameless;
    nameless.common_name = "";
    nameless.key_slot = 3;
    nameless.ca = true;
    auto issuer = Ca().IssueByRoot(nameless);
    auto crl = Morvane::Testing::MakeCrl(
        {}, issuer.get(), Morvane::Testing::TestKey(Morvane::Testing::TestKeyKind::kRsa2048, 3),
        kBase);
    RevocationList list(crl.get());
    EXPECT_FALSE(list.GetIssuerCommonName(name));
    EXPECT_EQ(Text(list.GetError()), "issuer name does not contain a common name");
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"point 2030 issuer= \n", "point 2010 issuer= \n"}));
}

TEST(RevocationList, ValidityLooksAtTheLastUpdateOnly) {
    string result;
    // Next update long past: still valid.
    RevocationList stale(Ca().IntermediateCrl({.last_update = -7200, .next_update = -3600}).get());
    EXPECT_TRUE(stale.CheckValidity(result, kBase, 0));
    EXPECT_EQ(Text(result), "CRL is valid");

    RevocationList ahead(Ca().IntermediateCrl({.last_update = 200}).get());
    EXPECT_TRUE(ahead.CheckValidity(result, kBase, 300));
    EXPECT_TRUE(ahead.CheckValidity(result, kBase, 200));
    EXPECT_FALSE(ahead.CheckValidity(result, kBase, 0));
    EXPECT_EQ(Text(result),
              "CRL not yet valid: CRL last update time is Nov 14 22:16:40 2023 GMT but the host's "
              "clock is Tue Nov 14 22:13:20 2023\n GMT");
    ASSERT_TRUE(ahead.GetLastUpdateText(result));
    EXPECT_EQ(Text(result), "Nov 14 22:16:40 2023 GMT");
    // Time 0 is the host clock, long after the base.
    EXPECT_TRUE(ahead.CheckValidity(result, 0, 0));

    RevocationList empty;
    EXPECT_FALSE(empty.CheckValidity(result, kBase, 0));
    EXPECT_EQ(Text(empty.GetError()), "no list loaded");
}

}  // namespace
