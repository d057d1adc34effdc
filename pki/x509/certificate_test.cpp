/*
 * Checks Certificate from the outside: XDR and PEM reading and writing, names, serial numbers,
 * validity, keys, copying and moving. Certificates come from one shared test CA whose times are
 * offsets from kBase, so expected texts with dates can be written out in full; one small
 * certificate is spelled out byte by byte for encodings the CA does not produce. Many tests start
 * from an object that already holds a certificate, so that an empty one afterwards proves the
 * failed call dropped it. After a refusal the reason is read from GetError() of the object that
 * was called.
 */
#include "pki/x509/certificate.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/key_record.h"
#include "crypto/pkey_signature.h"
#include "pki/rsa/rsa_if.h"
#include "pki/testing/test_ca.h"
#include "pki/x509/rsa_key.h"

namespace {

using Morvane::Certificate;
using Morvane::string;
using Morvane::Testing::CertOptions;
using Morvane::Testing::TestCa;
using Morvane::Testing::TestKey;
using Morvane::Testing::TestKeyKind;
using Bytes = std::vector<uint8_t>;

// Tue Nov 14 22:13:20 2023 UTC: every time in the texts below is written from it.
constexpr time_t kBase = 1700000000;

// Copies up to the first NUL, so that gtest can print the value and std::string searches work on
// it.
std::string Text(const string& s) { return s.c_str(); }

// Built on the first call and kept until the process ends, so all tests here share one set of CA
// certificates. It is handed out as const because a change made by one test would show in the
// next.
const TestCa& Ca() {
    static TestCa* ca = new TestCa(kBase);
    return *ca;
}

// The issued X509 goes out of scope on return, so the result works only because Certificate does
// not lean on the caller's pointer. Options left out keep the defaults of CertOptions.
Certificate Leaf(CertOptions options = {}) {
    auto x509 = Ca().IssueLeaf(options);
    return Certificate(x509.get());
}

// Decodes a certificate from the middle of a stream and encodes it back into the same layout; the
// neighbouring words show whether either direction consumes or writes a byte too many.
TEST(CertificateXdr, DerInsideAStreamDecodesAndStopsAfterItsLastByte) {
    Certificate leaf = Leaf();
    const Bytes der = Morvane::Testing::ToDer(leaf.GetX509());
    // Guards against an empty or stub DER, with which the position checks below would prove
    // little.
    ASSERT_GT(der.size(), 100u);
    // A word before, the DER with no length or filler, then two more fields.
    Bytes stream = {0x00, 0x00, 0x00, 0x07};
    stream.insert(stream.end(), der.begin(), der.end());
    // The words 42 and 0xDEADBEEF follow directly. If the decoder read ahead, or skipped filler up
    // to a multiple of four, they would come out shifted.
    stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x2A, 0xDE, 0xAD, 0xBE, 0xEF});

    CXDR in(CXDR::kDecode, static_cast<const void*>(stream.data()),
            static_cast<uint32_t>(stream.size()));
    uint32_t before = 0, after = 0, last = 0;
    ASSERT_TRUE(in.XdrUInt(&before));
    Certificate decoded;
    ASSERT_TRUE(decoded.XdrProc(&in)) << Text(decoded.GetError());
    // Four bytes for the leading word plus the DER as it is, not rounded up to XDR's four-byte
    // unit.
    EXPECT_EQ(in.GetPosition(), 4u + der.size());
    ASSERT_TRUE(in.XdrUInt(&after));
    ASSERT_TRUE(in.XdrUInt(&last));
    EXPECT_EQ(before, 7u);
    EXPECT_EQ(after, 42u);
    EXPECT_EQ(last, 0xDEADBEEFu);
    EXPECT_TRUE(decoded == leaf);

    void* memory = nullptr;
    {
        // Sixteen bytes are far too few for the certificate, so this also makes the encoder
        // enlarge its block while it writes.
        CXDR out(CXDR::kEncode, &memory, 16);
        uint32_t word = 7;
        ASSERT_TRUE(out.XdrUInt(&word));
        ASSERT_TRUE(leaf.XdrProc(&out)) << Text(leaf.GetError());
        word = 42;
        ASSERT_TRUE(out.XdrUInt(&word));
        const auto* bytes = static_cast<const uint8_t*>(out.GetMemory());
        // The last four bytes of the stream are left out of the comparison because only 7, the
        // certificate and 42 were encoded.
        EXPECT_EQ(Bytes(bytes, bytes + out.GetPosition()), Bytes(stream.begin(), stream.end() - 4));
        // The block may have moved when it grew, so its address is fetched again while the stream
        // still exists. The stream does not release it, which leaves that to the free() after the
        // scope.
        memory = out.GetMemory();
    }
    free(memory);
}

TEST(CertificateTake, MovesTheHeldCertificateAndLeavesTheSourceEmpty) {
    Certificate source = Leaf({.common_name = "DID_7"});
    // The raw pointer is remembered to tell a move from a duplicate: after Take the target must
    // hold this very object.
    const X509* held = source.GetX509();
    // Made before the move, since the source can no longer be compared with afterwards.
    Certificate copy(source);
    Certificate target = Leaf({.common_name = "DID_9"});
    target.Take(source);
    EXPECT_EQ(target.GetX509(), held);
    EXPECT_TRUE(target == copy);
    EXPECT_EQ(source.GetX509(), nullptr);
    string name;
    EXPECT_FALSE(source.GetSubjectName(name));
    EXPECT_STREQ(source.GetError().c_str(), "no cert loaded");
    // The error texts stay with their objects.
    target.Take(source);
    // Taking from an empty source drops what the target held. The source's "no cert loaded" stays
    // behind and does not become the target's error.
    EXPECT_EQ(target.GetX509(), nullptr);
    EXPECT_TRUE(target.GetError().IsEmpty());
    EXPECT_STREQ(source.GetError().c_str(), "no cert loaded");
    // Taking from itself must keep the certificate; releasing the old one before looking at the
    // source would lose it.
    copy.Take(copy);
    EXPECT_NE(copy.GetX509(), nullptr);
}

TEST(CertificateXdr, FailuresSayWhy) {
    Certificate leaf = Leaf();
    const Bytes der = Morvane::Testing::ToDer(leaf.GetX509());

    Certificate empty;
    // Sixteen bytes serve both encoding failures: the empty object must not touch them, and the
    // leaf's DER, with a 2048-bit key inside, cannot fit.
    Bytes room(16);
    CXDR out(CXDR::kEncode, room.data(), static_cast<uint32_t>(room.size()));
    EXPECT_FALSE(empty.XdrProc(&out));
    EXPECT_EQ(Text(empty.GetError()), "no cert loaded");
    // Nothing may be written before the check for a held certificate, or the stream would carry a
    // partial record.
    EXPECT_EQ(out.GetPosition(), 0u);

    // The stream ends one byte short of the certificate.
    CXDR cut(CXDR::kDecode, static_cast<const void*>(der.data()),
             static_cast<uint32_t>(der.size() - 1));
    // Starts out as a copy of the leaf, so the null pointer below shows that a failed decode
    // discards the earlier certificate instead of keeping it.
    Certificate decoded = leaf;
    EXPECT_FALSE(decoded.XdrProc(&cut));
    // rfind with position 0 matches only at the start. The message is fixed that way while the
    // library's own reasons, whose wording can vary, may follow it.
    EXPECT_EQ(Text(decoded.GetError())
                  .rfind("bool Morvane::Certificate::XdrProc(CXDR*): failed to parse DER "
                         "certificate from XDR",
                         0),
              0u)
        << Text(decoded.GetError());
    EXPECT_EQ(decoded.GetX509(), nullptr);
    EXPECT_FALSE(decoded == leaf);

    // A stream with no room left for the DER.
    CXDR small(CXDR::kEncode, room.data(), static_cast<uint32_t>(room.size()));
    EXPECT_FALSE(leaf.XdrProc(&small));
    EXPECT_EQ(Text(leaf.GetError())
                  .rfind("bool Morvane::Certificate::XdrProc(CXDR*): failed to "
                         "format cert",
                         0),
              0u);
}

// A certificate written out by hand: serial 1, the algorithm 1.2.3.4 for the
// signature and the key, empty names, an empty key and an empty signature.
// clang-format off
const Bytes kSmallDer = {
    0x30, 0x48,                                      // Certificate
    0x30, 0x3a,                                      //   TBSCertificate
    0x02, 0x01, 0x01,                                //     serialNumber 1
    0x30, 0x05, 0x06, 0x03, 0x2a, 0x03, 0x04,        //     signature 1.2.3.4
    0x30, 0x00,                                      //     issuer
    0x30, 0x1e,                                      //     validity
    0x17, 0x0d, '2', '3', '1', '1', '1', '4', '2', '2', '1', '3', '2', '0', 'Z',
    0x17, 0x0d, '2', '4', '1', '1', '1', '4', '2', '2', '1', '3', '2', '0', 'Z',
    0x30, 0x00,                                      //     subject
    0x30, 0x0a, 0x30, 0x05, 0x06, 0x03, 0x2a, 0x03,  //     subjectPublicKeyInfo
    0x04, 0x03, 0x01, 0x00,
    0x30, 0x07, 0x06, 0x03, 0x2a, 0x03, 0x04,        //   signatureAlgorithm 1.2.3.4,
    0x05, 0x00,                                      //     parameters NULL
    0x03, 0x01, 0x00,                                //   signature
};
// clang-format on

// Forms of the small certificate that the library reads but writes otherwise.
std::vector<std::pair<const char*, Bytes>> LaxForms() {
    // Parameters under the end-of-contents tag, constructed: the library
    // writes them as 00 00, which it then refuses to read.
    Bytes eoc_parameters = kSmallDer;
    // Byte 69 is the tag of the NULL parameters in signatureAlgorithm: 62 bytes run up to the end
    // of TBSCertificate and 7 more cover the sequence header and the identifier. The tag goes from
    // 0x05 to 0x20 and the zero length after it stays, so no enclosing length changes. Adding or
    // removing bytes in kSmallDer moves this index.
    eoc_parameters[69] = 0x20;
    Bytes long_length = {0x30, 0x81};
    // Gives 30 81 48 and then the unchanged content: the length 72 takes an extra byte although
    // DER wants the short form below 128. The result is 75 bytes long instead of 74.
    long_length.insert(long_length.end(), kSmallDer.begin() + 1, kSmallDer.end());
    return {{"end-of-contents tag as parameters", eoc_parameters},
            {"outer length in long form", long_length}};
}

// The DER in a stream of memory or in a buffer of 16-byte blocks, so that a
// certificate spans several.
struct DerStream {
    // Both forms present the same bytes, so a decoder that counts on contiguous memory passes the
    // first and fails the second. The 74 bytes of the small certificate take five blocks.
    DerStream(const Bytes& der, bool in_buffer) : buffer(16) {
        if (in_buffer) {
            EXPECT_TRUE(buffer.Append(der.data(), static_cast<uint32_t>(der.size())));
            xdr = std::make_unique<CXDR>(CXDR::kDecode, &buffer);
        } else {
            // The stream reads straight from the caller's vector, which therefore has to outlive
            // this object; the buffer form holds its bytes in the member instead.
            xdr = std::make_unique<CXDR>(CXDR::kDecode, static_cast<const void*>(der.data()),
                                         static_cast<uint32_t>(der.size()));
        }
    }
    // Declared before xdr because members are destroyed in reverse order: the stream goes first
    // and never points at a dead buffer.
    SmartXDRBuffer buffer;
    std::unique_ptr<CXDR> xdr;
};

// Runs the strict form first, to show that the small certificate itself is accepted and comes back
// byte for byte, and then the lax forms, which must be refused from either kind of stream.
TEST(CertificateXdr, RefusesAnEncodingTheLibraryWouldNotWriteBackAsRead) {
    for (const bool in_buffer : {false, true}) {
        SCOPED_TRACE(in_buffer ? "buffer" : "memory");
        Bytes stream = kSmallDer;
        // Four bytes of a following field, so that the position check can tell stopping at byte 74
        // from reading to the end of the stream.
        stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x2A});
        DerStream in(stream, in_buffer);
        Certificate small;
        ASSERT_TRUE(small.XdrProc(in.xdr.get())) << Text(small.GetError());
        EXPECT_EQ(in.xdr->GetPosition(), kSmallDer.size());
        Bytes room(128);
        CXDR out(CXDR::kEncode, room.data(), static_cast<uint32_t>(room.size()));
        ASSERT_TRUE(small.XdrProc(&out)) << Text(small.GetError());
        EXPECT_EQ(Bytes(room.begin(), room.begin() + out.GetPosition()), kSmallDer);

        for (const auto& [form, der] : LaxForms()) {
            SCOPED_TRACE(form);
            // d2i_X509 advances the pointer it is given, so it gets a copy of the address.
            const unsigned char* end = der.data();
            X509* parsed = d2i_X509(nullptr, &end, static_cast<long>(der.size()));
            // Without this the refusal below could simply be a parse failure; the library has to
            // accept the form for the comparison of bytes to be what rejects it.
            ASSERT_NE(parsed, nullptr) << "the library itself refuses it";
            X509_free(parsed);

            DerStream lax(der, in_buffer);
            // Preloaded with the good certificate, which the refusal must clear.
            Certificate decoded = small;
            EXPECT_FALSE(decoded.XdrProc(lax.xdr.get()));
            EXPECT_EQ(decoded.GetX509(), nullptr);
            // An exact match: the library parsed the form without complaint, so no reason of its
            // own stands between the message and the suffix.
            EXPECT_EQ(Text(decoded.GetError()),
                      "bool Morvane::Certificate::XdrProc(CXDR*): failed to parse DER "
                      "certificate from XDR: not DER-encoded");
        }
    }
}

// Wraps any bytes in PEM armour without decoding them, which lets lax DER through unchanged.
// Returns an empty string when the library fails.
std::string PemOf(const char* name, const Bytes& der) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string text;
    if (bio && PEM_write_bio(bio, name, "", der.data(), static_cast<long>(der.size())) > 0) {
        char* data = nullptr;
        // The pointer refers to memory owned by the BIO, so the text is copied out before
        // BIO_free.
        const long length = BIO_get_mem_data(bio, &data);
        text.assign(data, static_cast<size_t>(length));
    }
    BIO_free(bio);
    return text;
}

// The PEM counterpart of the XDR test: the strict certificate must format to the identical text,
// and the lax ones must be refused with the earlier certificate dropped.
TEST(CertificatePem, RefusesAnEncodingTheLibraryWouldNotWriteBackAsRead) {
    const std::string pem = PemOf("CERTIFICATE", kSmallDer);
    Certificate small;
    ASSERT_TRUE(small.Load(pem.c_str())) << Text(small.GetError());
    string text;
    ASSERT_TRUE(small.Format(text));
    EXPECT_EQ(Text(text), pem);

    for (const auto& [form, der] : LaxForms()) {
        SCOPED_TRACE(form);
        Certificate loaded = small;
        EXPECT_FALSE(loaded.Load(PemOf("CERTIFICATE", der).c_str()));
        EXPECT_EQ(loaded.GetX509(), nullptr);
        // The space before the colon belongs to the message of Load, to which the suffix is
        // appended directly.
        EXPECT_EQ(Text(loaded.GetError()),
                  "bool Morvane::Certificate::Load(Morvane::string): failed to parse PEM "
                  "certificate : not DER-encoded");
    }
}

TEST(CertificatePem, LoadsTheFirstOfSeveralAndFormatsBack) {
    // Different names and serials make the two certificates unequal, so the comparisons below can
    // tell which block was loaded.
    Certificate first = Leaf({.common_name = "DID_1", .serial = 11});
    Certificate second = Leaf({.common_name = "DID_2", .serial = 12});
    const std::string pem_first = Morvane::Testing::ToPem(first.GetX509());
    const std::string both = pem_first + Morvane::Testing::ToPem(second.GetX509());

    Certificate loaded;
    ASSERT_TRUE(loaded.Load(both.c_str())) << Text(loaded.GetError());
    EXPECT_TRUE(loaded == first);
    EXPECT_FALSE(loaded == second);
    string text;
    ASSERT_TRUE(loaded.Format(text));
    // Formatting yields one block, equal to the first block of the input; nothing of the second is
    // kept.
    EXPECT_EQ(Text(text), pem_first);
    ASSERT_TRUE(loaded.FormatHumanReadable(text));
    EXPECT_NE(Text(text).find("Subject: C=US, O=Morvane Test, CN=DID_1"), std::string::npos)
        << Text(text);

    // A failed load leaves the object empty, with the library's reasons after
    // the message.
    EXPECT_FALSE(loaded.Load("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
    const std::string error = Text(loaded.GetError());
    const std::string head =
        "bool Morvane::Certificate::Load(Morvane::string): failed to parse PEM certificate : ";
    EXPECT_EQ(error.rfind(head, 0), 0u) << error;
    // Longer than the message alone, which means at least one library reason was appended.
    EXPECT_GT(error.size(), head.size());
    EXPECT_EQ(loaded.GetX509(), nullptr);
    EXPECT_FALSE(loaded.Format(text));
    // The later failure replaces the parse error instead of adding to it.
    EXPECT_EQ(Text(loaded.GetError()), "no cert loaded");
}

TEST(CertificateIdentifier, IsTheDigestsFirstFourBytesLeastSignificantFirst) {
    Certificate leaf = Leaf();
    const Bytes der = Morvane::Testing::ToDer(leaf.GetX509());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest is SHA-512 over the whole DER, computed here independently of Certificate.
    ASSERT_EQ(EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha512(), nullptr), 1);
    unsigned int hash = 0;
    ASSERT_TRUE(leaf.GetCertificateHash(hash));
    // Most significant first, the identifier's bytes are digest bytes 3, 2, 1, 0.
    const uint8_t msb_first[4] = {uint8_t(hash >> 24), uint8_t(hash >> 16), uint8_t(hash >> 8),
                                  uint8_t(hash)};
    // With a digest starting 11 22 33 44 the identifier is 0x44332211, whose bytes from the top
    // are 44 33 22 11. Taking it apart with shifts keeps the check independent of the host's byte
    // order.
    EXPECT_EQ(Bytes(msb_first, msb_first + 4), (Bytes{digest[3], digest[2], digest[1], digest[0]}));

    Certificate empty;
    EXPECT_FALSE(empty.GetCertificateHash(hash));
    EXPECT_EQ(Text(empty.GetError()), "no cert loaded");
}

TEST(CertificateNames, OneLineNamesCommonNamesAndDeviceIds) {
    struct Case {
        const char* common_name;
        bool ok;
        uint32_t did;
        const char* error;
    };
    // Digits are read up to the first other character, so DID_42abc gives 42. 4294967295 is the
    // largest uint32_t, and one more is refused instead of wrapping to 0. The prefix is
    // case-sensitive, and an empty common_name yields a subject without that entry.
    const Case cases[] = {
        {"DID_12345", true, 12345, ""},
        {"DID_42abc", true, 42, ""},
        {"DID_4294967295", true, 4294967295u, ""},
        {"DID_4294967296", false, 0, "device id out of range"},
        {"DID_x1", false, 0, "common name prefix matches, but missing number"},
        {"DID_", false, 0, "common name prefix matches, but missing number"},
        {"did_1", false, 0, "common name prefix does not match"},
        {"Hub 7", false, 0, "common name prefix does not match"},
        {"", false, 0, "subject name(C = US, O = Morvane Test) does not contain a common name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.common_name);
        Certificate cert = Leaf({.common_name = c.common_name});
        uint32_t did = 0;
        EXPECT_EQ(cert.GetDid(did), c.ok);
        if (c.ok) {
            EXPECT_EQ(did, c.did);
        } else {
            EXPECT_EQ(Text(cert.GetError()), c.error);
        }
    }

    // The comma and the quotes force quoting and escaping in the one-line name, while the common
    // name on its own comes back raw.
    Certificate leaf = Leaf({.common_name = "DID_7, \"q\""});
    string text;
    ASSERT_TRUE(leaf.GetSubjectName(text));
    EXPECT_EQ(Text(text), "C = US, O = Morvane Test, CN = \"DID_7, \\\"q\\\"\"");
    ASSERT_TRUE(leaf.GetIssuerName(text));
    EXPECT_EQ(Text(text), "C = US, O = Morvane Test, CN = Morvane Test Intermediate CA");
    ASSERT_TRUE(leaf.GetSubjectCommonName(text));
    EXPECT_EQ(Text(text), "DID_7, \"q\"");
    ASSERT_TRUE(leaf.GetIssuerCommonName(text));
    EXPECT_EQ(Text(text), "Morvane Test Intermediate CA");
    EXPECT_FALSE(leaf.IsSelfSigned());
    // The root is its own issuer; the leaf above was issued by the intermediate.
    EXPECT_TRUE(Certificate(Ca().Root()).IsSelfSigned());

    int32_t serial = 0;
    // The largest value an int32_t can hold is still accepted.
    ASSERT_TRUE(Leaf({.serial = 0x7FFFFFFF}).GetSerialNumber(serial));
    EXPECT_EQ(serial, 0x7FFFFFFF);
    // Zero, a negative number and 2^31, the first value past int32_t, are all refused with the
    // same text.
    for (int64_t bad : {int64_t(0), int64_t(-5), int64_t(0x80000000)}) {
        Certificate cert = Leaf({.serial = bad});
        EXPECT_FALSE(cert.GetSerialNumber(serial)) << bad;
        EXPECT_EQ(Text(cert.GetError()), "serial number error");
    }

    Certificate root_signed(Ca().IssueByRoot({.common_name = ""}).get());
    EXPECT_FALSE(root_signed.GetSubjectCommonName(text));
    // The text still held the intermediate's name from the call above, so this shows that a failed
    // lookup empties its output.
    EXPECT_EQ(Text(text), "");
    // A self-signed certificate repeats its subject as issuer, which is how an issuer without a
    // common name comes about here.
    Certificate no_issuer_cn(Ca().SelfSigned({.common_name = ""}).get());
    EXPECT_FALSE(no_issuer_cn.GetIssuerCommonName(text));
    EXPECT_EQ(Text(no_issuer_cn.GetError()),
              "issuer name (C = US, O = Morvane Test) does not contain a common name");
}

TEST(CertificateValidity, NotBeforeSlackAndTheFullReport) {
    // Valid from 200 seconds after kBase, that is 22:16:40. A slack of 300 covers the gap and a
    // slack of 0 does not.
    Certificate ahead = Leaf({.not_before = 200});
    string result;
    EXPECT_TRUE(ahead.CheckValidity(result, kBase, 300, false));
    EXPECT_EQ(Text(result), "Certificate is in valid date range");
    EXPECT_FALSE(ahead.CheckValidity(result, kBase, 0, false));
    // The line break before GMT is part of the expected text: the clock is printed in asctime
    // form, which ends in a newline.
    EXPECT_EQ(Text(result),
              "Certificate not yet valid: Certificate valid between [Nov 14 22:16:40 2023 GMT, "
              "Nov 13 22:13:20 2024 GMT] but the host's clock is Tue Nov 14 22:13:20 2023\n GMT");
    // The boundary: not-before exactly at t plus the slack is accepted.
    EXPECT_TRUE(ahead.CheckValidity(result, kBase, 200, false));
    // The same time and slack failed above with false; true as the last argument leaves out the
    // not-before check.
    EXPECT_TRUE(ahead.CheckValidity(result, kBase, 0, true));

    string text;
    // With true the text is the not-after time, here 365 days after kBase.
    ASSERT_TRUE(ahead.GetValidityText(text, true));
    EXPECT_EQ(Text(text), "Nov 13 22:13:20 2024 GMT");

    // Not after must be later than t, slack or not.
    Certificate ended = Leaf({.not_after = 0});
    EXPECT_FALSE(ended.CheckValidity(result, kBase, 300, false));
    EXPECT_EQ(Text(result),
              "Certificate already expired: Certificate valid between [Nov 14 21:13:20 2023 GMT, "
              "Nov 14 22:13:20 2023 GMT] but the host's clock is Tue Nov 14 22:13:20 2023\n GMT");
    EXPECT_TRUE(ended.CheckValidity(result, kBase - 1, 0, false));

    // Both apply: the later text stands.
    Certificate odd = Leaf({.not_before = 100, .not_after = -100});
    EXPECT_FALSE(odd.CheckValidity(result, kBase, 0, false));
    EXPECT_EQ(Text(result).rfind("Certificate already expired: Certificate valid between [", 0),
              0u);
}

TEST(CertificateValidity, MissingTimesAndTheHostClock) {
    Certificate no_before = Leaf({.has_not_before = false});
    // Makes sure a certificate is held, so that the failures below come from the missing time and
    // not from an empty object.
    ASSERT_NE(no_before.GetX509(), nullptr);
    string result = "untouched";
    // The missing time does no harm when the not-before check is left out.
    EXPECT_TRUE(no_before.CheckValidity(result, kBase, 0, true));
    EXPECT_EQ(Text(result), "Certificate is in valid date range");
    result = "untouched";
    EXPECT_FALSE(no_before.CheckValidity(result, kBase, 0, false));
    EXPECT_EQ(Text(no_before.GetError()), "no not before info");
    // A time that cannot be checked is reported through GetError() alone; the result text is
    // written only when there is a verdict.
    EXPECT_EQ(Text(result), "untouched");
    string text;
    EXPECT_FALSE(no_before.GetValidityText(text, false));
    EXPECT_EQ(Text(no_before.GetError()), "no not before or not after info");

    // Time 0 is the host clock, which is long past the fixed base.
    Certificate old = Leaf();
    // The same certificate passes at kBase, so the expiry in the next check is due to the clock
    // alone.
    EXPECT_TRUE(old.CheckValidity(result, kBase, 0, false));
    EXPECT_FALSE(old.CheckValidity(result, 0, 0, false));
    EXPECT_EQ(Text(result).rfind("Certificate already expired", 0), 0u);

    Certificate empty;
    EXPECT_FALSE(empty.CheckValidity(result, kBase, 0, false));
    EXPECT_EQ(Text(empty.GetError()), "no cert loaded");
}

TEST(CertificateKeys, RsaAndEcAccessorsAndTheKeyMatch) {
    Certificate rsa = Leaf();
    EVP_PKEY* key = rsa.GetRsaPublicKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    // The accessors hand out a reference that the caller must release, hence a free after each
    // successful call.
    EVP_PKEY_free(key);
    key = rsa.GetPublicKey();
    ASSERT_NE(key, nullptr);
    EVP_PKEY_free(key);
    // Asking for the wrong kind of key gives null and a text that names the kind expected.
    EXPECT_EQ(rsa.GetEcPublicKey(), nullptr);
    EXPECT_EQ(Text(rsa.GetError()), "pubkey is not EC");
    int bits = 0;
    EXPECT_FALSE(rsa.GetEcKeyBits(bits));
    EXPECT_FALSE(rsa.HasEcKey());
    // The default leaf carries the key of slot 2; slot 3 has the same size but is another key, so
    // matching by type or size would not be enough.
    EXPECT_TRUE(rsa.MatchesRsaKey(TestKey(TestKeyKind::kRsa2048, 2)));
    EXPECT_FALSE(rsa.MatchesRsaKey(TestKey(TestKeyKind::kRsa2048, 3)));
    EXPECT_FALSE(rsa.MatchesRsaKey(nullptr));

    Certificate ec = Leaf({.key = TestKeyKind::kP256, .key_slot = 0});
    EXPECT_TRUE(ec.HasEcKey());
    ASSERT_TRUE(ec.GetEcKeyBits(bits));
    EXPECT_EQ(bits, 256);
    EXPECT_EQ(ec.GetRsaPublicKey(), nullptr);
    EXPECT_EQ(Text(ec.GetError()), "pubkey is not RSA");
    // An EC certificate never matches an RSA key; the difference in kind is a plain false.
    EXPECT_FALSE(ec.MatchesRsaKey(TestKey(TestKeyKind::kRsa2048, 2)));
    key = ec.GetEcPublicKey();
    ASSERT_NE(key, nullptr);
    EVP_PKEY_free(key);

    Certificate empty;
    EXPECT_EQ(empty.GetPublicKey(), nullptr);
    EXPECT_EQ(Text(empty.GetError()), "no cert loaded");
    EXPECT_FALSE(empty.HasEcKey());
    EXPECT_FALSE(empty.IsSelfSigned());
}

TEST(CertificateCopies, CopyAssignCompareAndScrub) {
    Certificate leaf = Leaf();
    Certificate copy(leaf);
    EXPECT_TRUE(copy == leaf);
    // Equal content at different addresses: the copy owns its own object and survives the
    // original.
    EXPECT_NE(copy.GetX509(), leaf.GetX509());

    Certificate other = Leaf({.serial = 99});
    EXPECT_FALSE(other == leaf);
    EXPECT_TRUE(other = leaf);
    EXPECT_TRUE(other == leaf);
    Certificate empty;
    // Assigning an empty certificate counts as success and drops the one held before.
    EXPECT_TRUE(other = empty);
    EXPECT_EQ(other.GetX509(), nullptr);
    // Two empty objects are equal, and an empty one differs from any that is loaded.
    EXPECT_TRUE(other == empty);
    EXPECT_FALSE(other == leaf);

    // Setting null returns false but still empties the object, which can then be filled again.
    EXPECT_FALSE(copy.SetX509(nullptr));
    EXPECT_EQ(copy.GetX509(), nullptr);
    EXPECT_TRUE(copy.SetX509(leaf.GetX509()));
    copy.Scrub();
    EXPECT_EQ(copy.GetX509(), nullptr);
}

// The held objects serve crypto/'s functions: a signature made with the
// RSAkey's pair verifies through the certificate's public key.
TEST(CertificateKeys, HeldObjectsFeedTheSignatureFunctions) {
    Certificate leaf = Leaf();
    // Slot 2 is the key inside the default leaf, so the private half signs here and the
    // certificate supplies the public half.
    Morvane::RSAkey pair(TestKey(TestKeyKind::kRsa2048, 2));
    ASSERT_TRUE(leaf.MatchesRsaKey(pair.GetKey()));

    Morvane::KeyRecord record;
    ASSERT_TRUE(record.LoadFromRsaKey("host", pair.GetKey())) << Text(record.GetError());
    Morvane::RsaIf signer;
    ASSERT_TRUE(record.ApplyToAsymIf(&signer)) << Text(record.GetError());
    const uint8_t data[] = {'s', 'i', 'g', 'n', 'e', 'd'};
    const ByteRange range{data, sizeof(data)};
    Morvane::SignatureRecord signature;
    // The data is passed as an array of ranges, in this case a single one.
    ASSERT_TRUE(Morvane::PkeySignSha512V(&signature, &range, 1, &signer))
        << Text(signature.GetError());

    Morvane::RsaIf verifier;
    string error;
    // The verifier is filled from the certificate alone and has no access to the pair that signed.
    ASSERT_TRUE(Morvane::ApplyCertificatetoAsymIf(&verifier, leaf.GetX509(), &error))
        << Text(error);
    EXPECT_TRUE(Morvane::PkeyVerifySha512V(&signature, &range, 1, &verifier))
        << Text(signature.GetError());
    Morvane::RsaIf other;
    // A leaf with another key must reject the signature; otherwise a verifier that accepts
    // everything would pass this test.
    Certificate other_leaf = Leaf({.key_slot = 3});
    ASSERT_TRUE(Morvane::ApplyCertificatetoAsymIf(&other, other_leaf.GetX509(), &error));
    EXPECT_FALSE(Morvane::PkeyVerifySha512V(&signature, &range, 1, &other));
}

}  // namespace
