/*
 * Keeps at most one OpenSSL certificate behind a single owning pointer and offers loading,
 * encoding, printing and queries on it. PEM text and XDR streams come in through library BIOs, and
 * input whose re-encoding differs from what was read is refused, so what is held after a load
 * stands for exactly the bytes received. Operations that report a failure leave its text in the
 * shared, mutable error string. Success does not clear that string, so callers must go by the
 * return value and read the text only after a failure.
 */
#include "pki/x509/certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "crypto/crypto_error_scope.h"
#include "crypto/rsa_numbers.h"
#include "pki/x509/bio_adaptors.h"
#include "pki/x509/crypto_error.h"
#include "pki/x509/der_form.h"
#include "pki/x509/time_text.h"

namespace Morvane {

namespace {

constexpr uint32_t kNameInTextMax = 127;

constexpr const char kLoadSig[] = "bool Morvane::Certificate::Load(Morvane::string)";
constexpr const char kAssignSig[] =
    "bool Morvane::Certificate::operator=(const Morvane::Certificate&)";
constexpr const char kFormatSig[] = "bool Morvane::Certificate::Format(Morvane::string&) const";
constexpr const char kFormatHumanSig[] =
    "bool Morvane::Certificate::FormatHumanReadable(Morvane::string&) const";
// Shared by both stream directions: EncodeXdr reports under this signature too.
constexpr const char kXdrSig[] = "bool Morvane::Certificate::XdrProc(CXDR*)";
constexpr const char kHashSig[] =
    "bool Morvane::Certificate::GetCertificateHash(unsigned int&) const";

// A time the library left empty counts as absent.
bool HasTime(const ASN1_TIME* time) { return time && ASN1_STRING_length(time) > 0; }

// The one-line form of crypto/'s subject line, for the issuer.
bool PrintName(const X509_NAME* name, string* text) {
    // With the one-line flags the print call returns -1 on error and other values on success, so
    // 0, as for a name without entries, still counts as printed.
    MorvaneStringBIO out(text);
    return out.Get() && X509_NAME_print_ex(out.Get(), name, 0, XN_FLAG_ONELINE) >= 0;
}

bool PrintTime(const ASN1_TIME* time, string* text, bool append) {
    // The output below appends in both cases, so a fresh text has to be emptied here first.
    if (!append) text->Clear();
    MorvaneStringBIO out(text, MorvaneStringBIO::kAppend);
    return out.Get() && ASN1_TIME_print(out.Get(), time) == 1;
}

// The raw bytes of the name's first common-name entry; -1 when there is none,
// 0 when the output cannot hold them, 1 on success.
int CopyCommonName(const X509_NAME* name, string* out, int* length) {
    // The search begins after the given position, so -1 makes entry 0 the first candidate; 0 is
    // therefore a valid index and only negative results mean absent.
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return -1;
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    *length = ASN1_STRING_length(data);
    // The length is stored before this test and before the copy, so a caller that gets 0 can still
    // quote it in its error text.
    if (*length < 0) return 0;
    return out->Assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                       static_cast<uint32_t>(*length))
               ? 1
               : 0;
}

// Whether the certificate is written back as the bytes the stream decoded
// from offset up to its position.
bool WritesBackAsDecoded(const X509* certificate, const CXDR& xdr, uint32_t offset) {
    // The certificate may sit in the middle of a stream, so only the consumed span counts: with
    // offset 16 and position 820, the 804 bytes from 16 on are compared.
    const uint32_t length = xdr.GetPosition() - offset;
    // Without a buffer object the stream's bytes are compared in place; with one, the span has to
    // be copied out first.
    if (!xdr.GetBuffer()) {
        const auto* memory = static_cast<const unsigned char*>(xdr.GetMemory());
        return memory && WritesBackAs(certificate, i2d_X509, memory + offset, length);
    }
    std::vector<unsigned char> bytes(length);
    return xdr.GetBuffer()->Read(bytes.data(), offset, length) &&
           WritesBackAs(certificate, i2d_X509, bytes.data(), length);
}

// For failures of operations without a signature text: the message and the
// library's reasons replace the error text.
void ReplaceWithCryptoError(string* error, const char* message) {
    error->Clear();
    RecordCryptoError(nullptr, error, message);
}

}  // namespace

// Each object frees its own pointer, so copies must be duplicates. The error text is not carried
// over, and a failed duplication just leaves the new object empty.
Certificate::Certificate(const Certificate& other)
    : m_x509(other.m_x509 ? X509_dup(other.m_x509) : nullptr) {}

Certificate::Certificate(const X509* certificate)
    : m_x509(certificate ? X509_dup(certificate) : nullptr) {}

Certificate::~Certificate() { X509_free(m_x509); }

void Certificate::Clear() {
    X509_free(m_x509);
    // Resetting the pointer keeps the destructor or a second Clear from freeing the same
    // certificate again. The error text is left alone, so callers can clear first and report
    // afterwards.
    m_x509 = nullptr;
}

bool Certificate::Load(string text) {
    const CryptoErrorScope errors;
    Clear();
    // Length -1 makes the BIO measure the text up to its first NUL. The BIO reads the string's own
    // memory without copying it, so it must be freed before text goes out of scope.
    BIO* bio = BIO_new_mem_buf(text.c_str(), -1);
    if (!bio) {
        m_error = "failed to create BIO";
        return false;
    }
    bool lax = false;
    m_x509 = ReadPemAsWritten(bio, PEM_STRING_X509, d2i_X509, i2d_X509, X509_free, &lax);
    BIO_free(bio);
    if (!m_x509) {
        RecordCryptoError(kLoadSig, &m_error, "failed to parse PEM certificate ");
        if (lax) m_error.Append(kNotDerReason);
        return false;
    }
    return true;
}

bool Certificate::SetX509(const X509* certificate) {
    // The old certificate goes first, so the argument must not be the one held here. A null
    // argument therefore still empties the object.
    Clear();
    if (!certificate) return false;
    m_x509 = X509_dup(certificate);
    return m_x509 != nullptr;
}

bool Certificate::operator=(const Certificate& other) {
    const CryptoErrorScope errors;
    // Must come before Clear, which would otherwise free the very certificate about to be
    // duplicated.
    if (this == &other) return true;
    Clear();
    // Copying an empty source is a success that leaves this object empty.
    if (!other.m_x509) return true;
    m_x509 = X509_dup(other.m_x509);
    if (!m_x509) {
        RecordCryptoError(kAssignSig, &m_error, "failed to dup cert");
        return false;
    }
    return true;
}

void Certificate::Take(Certificate& source) {
    // Without this test, taking from itself would drop the certificate.
    if (this == &source) return;
    Clear();
    m_x509 = source.m_x509;
    // Ownership moves with the pointer; leaving it in the source would have both destructors free
    // it.
    source.m_x509 = nullptr;
}

bool Certificate::operator==(const Certificate& other) const {
    // With at least one side empty, the pointers are equal only if both are null, so two empty
    // objects compare equal and an empty one never equals a loaded one.
    if (!m_x509 || !other.m_x509) return m_x509 == other.m_x509;
    return X509_cmp(m_x509, other.m_x509) == 0;
}

bool Certificate::Format(string& text) const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    MorvaneStringBIO out(&text);
    if (!out.Get()) {
        m_error = "failed to alloc bio";
        return false;
    }
    if (PEM_write_bio_X509(out.Get(), m_x509) != 1) {
        RecordCryptoError(kFormatSig, &m_error, "failed to format cert");
        return false;
    }
    return true;
}

bool Certificate::FormatHumanReadable(string& text) const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    MorvaneStringBIO out(&text);
    if (!out.Get()) {
        m_error = "failed to alloc bio";
        return false;
    }
    if (X509_print(out.Get(), m_x509) != 1) {
        RecordCryptoError(kFormatHumanSig, &m_error, "failed to format cert");
        return false;
    }
    return true;
}

bool Certificate::EncodeXdr(CXDR* xdr) const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    MorvaneXDRBIO out(xdr, MorvaneXDRBIO::kWrite);
    if (!out.Get()) {
        m_error = "failed to alloc xdr write bio";
        return false;
    }
    if (i2d_X509_bio(out.Get(), m_x509) != 1) {
        RecordCryptoError(kXdrSig, &m_error, "failed to format cert");
        return false;
    }
    return true;
}

bool Certificate::XdrProc(CXDR* xdr) {
    // Encoding branches off before Clear, since it needs the held certificate that decoding throws
    // away.
    if (xdr && xdr->IsEncoding()) return EncodeXdr(xdr);
    const CryptoErrorScope errors;
    Clear();
    m_x509 = X509_new();
    if (!m_x509) {
        m_error = "failed to alloc x509";
        return false;
    }
    MorvaneXDRBIO in(xdr, MorvaneXDRBIO::kRead);
    if (!in.Get()) {
        m_error = "failed to alloc xdr write bio";
        return false;
    }
    // Taken before the read, because the check below needs to know where the certificate began.
    const uint32_t start = xdr->GetPosition();
    const bool read = d2i_X509_bio(in.Get(), &m_x509) != nullptr;
    // Runs only after a successful read. It catches encodings the parser tolerates but would write
    // differently: a length of 800 given as 83 00 03 20 comes back as 82 03 20, so the bytes no
    // longer match.
    const bool lax = read && !WritesBackAsDecoded(m_x509, *xdr, start);
    if (!read || lax) {
        // A stream that ends early leaves the allocated certificate blank;
        // nothing may mistake it for a loaded one.
        Clear();
        RecordCryptoError(kXdrSig, &m_error, "failed to parse DER certificate from XDR");
        if (lax) m_error.Append(kNotDerReason);
        return false;
    }
    return true;
}

EVP_PKEY* Certificate::GetPublicKey() const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return nullptr;
    }
    // Takes an additional reference, so the key stays usable after this certificate is cleared or
    // destroyed.
    EVP_PKEY* key = X509_get_pubkey(m_x509);
    if (!key) ReplaceWithCryptoError(&m_error, "failed to get pubkey from cert");
    return key;
}

EVP_PKEY* Certificate::GetRsaPublicKey() const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return nullptr;
    }
    const EVP_PKEY* held = X509_get0_pubkey(m_x509);
    // The type is checked on a borrowed key, so refusing it leaves nothing to free. A null key
    // passes on purpose: the call below then fails too and is reported as an extraction failure,
    // not as a wrong type. Keys marked as RSA-PSS have another base id and are refused.
    if (held && EVP_PKEY_get_base_id(held) != EVP_PKEY_RSA) {
        m_error = "pubkey is not RSA";
        return nullptr;
    }
    EVP_PKEY* key = X509_get_pubkey(m_x509);
    if (!key) ReplaceWithCryptoError(&m_error, "failed to extract RSA key from cert");
    return key;
}

EVP_PKEY* Certificate::GetEcPublicKey() const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return nullptr;
    }
    const EVP_PKEY* held = X509_get0_pubkey(m_x509);
    // Ed25519 and X25519 keys have base ids of their own and are refused here. As with RSA, a null
    // key falls through to the extraction error.
    if (held && EVP_PKEY_get_base_id(held) != EVP_PKEY_EC) {
        m_error = "pubkey is not EC";
        return nullptr;
    }
    EVP_PKEY* key = X509_get_pubkey(m_x509);
    if (!key) ReplaceWithCryptoError(&m_error, "failed to extract EC key from cert");
    return key;
}

bool Certificate::GetEcKeyBits(int& bits) const {
    // A failure has already left its reason in the error text, and bits keeps its old value. On
    // success the reference obtained here must be released; a P-256 key gives 256.
    EVP_PKEY* key = GetEcPublicKey();
    if (!key) return false;
    bits = EVP_PKEY_get_bits(key);
    EVP_PKEY_free(key);
    return true;
}

bool Certificate::GetSerialNumber(int32_t& serial) const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    int64_t value = 0;
    // Serial numbers may be far longer than 64 bits, in which case the conversion itself fails.
    // What remains must lie in 1 to 2147483647; 0, negative values and 2147483648 are all refused,
    // and serial is left untouched.
    if (ASN1_INTEGER_get_int64(&value, X509_get0_serialNumber(m_x509)) != 1 || value <= 0 ||
        value > INT32_MAX) {
        m_error = "serial number error";
        return false;
    }
    serial = static_cast<int32_t>(value);
    return true;
}

bool Certificate::GetSubjectName(string& name) const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    const X509_NAME* subject = X509_get_subject_name(m_x509);
    if (!subject) {
        m_error = "failed to extract subject name";
        return false;
    }
    if (!CertificateSubjectLine(m_x509, &name)) {
        m_error = "failed to print subject name";
        return false;
    }
    return true;
}

bool Certificate::GetIssuerName(string& name) const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    const X509_NAME* issuer = X509_get_issuer_name(m_x509);
    if (!issuer) {
        m_error = "failed to extract issuer name";
        return false;
    }
    if (!PrintName(issuer, &name)) {
        m_error = "failed to alloc bio";
        return false;
    }
    return true;
}

bool Certificate::GetSubjectCommonName(string& name) const {
    const CryptoErrorScope errors;
    // Emptied before any check, so a missing certificate or common name cannot leave a previous
    // name in the output.
    name.Clear();
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    const X509_NAME* subject = X509_get_subject_name(m_x509);
    if (!subject) {
        m_error = "failed to extract subject name";
        return false;
    }
    int length = 0;
    const int copied = CopyCommonName(subject, &name, &length);
    if (copied < 0) {
        // The call has already failed and the line only illustrates the message, so the printing
        // result is ignored and the line is cut to 127 characters.
        string line;
        CertificateSubjectLine(m_x509, &line);
        if (line.Length() > kNameInTextMax) line.Truncate(kNameInTextMax);
        m_error = string::Format("subject name(%s) does not contain a common name", line.c_str());
        return false;
    }
    if (copied == 0) {
        m_error = string::Format("common name too long (len = %d)", length);
        return false;
    }
    return true;
}

bool Certificate::GetIssuerCommonName(string& name) const {
    const CryptoErrorScope errors;
    name.Clear();
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    const X509_NAME* issuer = X509_get_issuer_name(m_x509);
    if (!issuer) {
        m_error = "failed to extract issuer name";
        return false;
    }
    int length = 0;
    const int copied = CopyCommonName(issuer, &name, &length);
    if (copied < 0) {
        string line;
        PrintName(issuer, &line);
        if (line.Length() > kNameInTextMax) line.Truncate(kNameInTextMax);
        m_error = string::Format("issuer name (%s) does not contain a common name", line.c_str());
        return false;
    }
    if (copied == 0) {
        m_error = string::Format("common name too long (Len = %d)", length);
        return false;
    }
    return true;
}

bool Certificate::GetValidityText(string& text, bool not_after_only) const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    const ASN1_TIME* not_before = X509_get0_notBefore(m_x509);
    const ASN1_TIME* not_after = X509_get0_notAfter(m_x509);
    // The not-after time is needed in both forms, the not-before time only when the whole range is
    // printed.
    if (!HasTime(not_after) || (!not_after_only && !HasTime(not_before))) {
        m_error = "no not before or not after info";
        return false;
    }
    bool ok;
    if (not_after_only) {
        ok = PrintTime(not_after, &text, false);
    } else {
        text = "[";
        // Both times are appended, since a non-appending print would wipe the bracket. The chain
        // stops at the first failure, so text may then hold only part of the range. A full result
        // looks like "[Jan  1 00:00:00 2024 GMT, Jan  1 00:00:00 2025 GMT]".
        ok = PrintTime(not_before, &text, true) && text.Append(", ") &&
             PrintTime(not_after, &text, true) && text.Append("]");
    }
    if (!ok) {
        m_error = "failed to alloc bio";
        return false;
    }
    return true;
}

bool Certificate::CheckValidity(string& result, time_t t, int32_t slack,
                                bool ignore_not_before) const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    if (t == 0) t = time(nullptr);
    const ASN1_TIME* not_before = X509_get0_notBefore(m_x509);
    const ASN1_TIME* not_after = X509_get0_notAfter(m_x509);
    if (!HasTime(not_after)) {
        m_error = "no not after info";
        return false;
    }
    if (!ignore_not_before && !HasTime(not_before)) {
        m_error = "no not before info";
        return false;
    }
    bool valid = true;
    // An unreadable time (-2) fails as well.
    const int before = ignore_not_before ? -1 : ASN1_TIME_cmp_time_t(not_before, t + slack);
    // The comparison gives 1 when not-before is later than t + slack. With t 1000 and slack 300, a
    // start at 1300 passes and one at 1301 fails. The -1 used when not-before is ignored passes
    // both tests.
    if (before == 1 || before == -2) {
        result = "Certificate not yet valid";
        valid = false;
    }
    // Not-after must be strictly later than t: an equal time counts as expired, as does an
    // unreadable one. Slack does not apply at this end. If both tests fail, this message replaces
    // the earlier one.
    if (ASN1_TIME_cmp_time_t(not_after, t) != 1) {
        result = "Certificate already expired";
        valid = false;
    }
    if (valid) {
        result = "Certificate is in valid date range";
        return true;
    }
    string range;
    GetValidityText(range, false);
    // The new text is built completely before it is assigned, so the old result can serve as its
    // first part.
    result = string::Format("%s: Certificate valid between %s but the host's clock is %s GMT",
                            result.c_str(), range.c_str(), AsctimeGmt(t).c_str());
    return false;
}

bool Certificate::GetCertificateHash(unsigned int& hash) const {
    const CryptoErrorScope errors;
    if (!m_x509) {
        m_error = "no cert loaded";
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(m_x509, EVP_sha512(), digest, &length) != 1 || length < 4) {
        RecordCryptoError(kHashSig, &m_error, "failed to get cert hash");
        return false;
    }
    // Each byte is widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24
    // would not fit a signed int. Digest bytes 01 02 03 04 give 0x04030201, whatever the host's
    // byte order.
    hash = uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 |
           uint32_t(digest[3]) << 24;
    return true;
}

bool Certificate::GetDid(uint32_t& did) const { return GetDidWithPrefix(did, kDidPrefix); }

bool Certificate::GetDidWithPrefix(uint32_t& did, const char* prefix) const {
    // An empty prefix would match any common name, so it is refused along with null.
    if (!prefix || prefix[0] == '\0') {
        m_error = "invalid input";
        return false;
    }
    string name;
    if (!GetSubjectCommonName(name)) return false;
    const size_t prefix_length = std::strlen(prefix);
    const char* text = name.c_str();
    if (std::strncmp(text, prefix, prefix_length) != 0) {
        m_error = "common name prefix does not match";
        return false;
    }
    const char* digits = text + prefix_length;
    // The loop below accepts zero digits, so without this test a bare "DID_" would yield 0. It
    // also turns away signs and spaces, as in "DID_-5".
    if (*digits < '0' || *digits > '9') {
        m_error = "common name prefix matches, but missing number";
        return false;
    }
    uint64_t value = 0;
    for (; *digits >= '0' && *digits <= '9'; ++digits) {
        value = value * 10 + uint64_t(*digits - '0');
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit arithmetic cannot wrap however many digits follow. "DID_4294967295" is
        // accepted, "DID_4294967296" is not.
        if (value > UINT32_MAX) {
            m_error = "device id out of range";
            return false;
        }
    }
    did = static_cast<uint32_t>(value);
    return true;
}

bool Certificate::HasEcKey() const {
    const CryptoErrorScope errors;
    // The key is only borrowed and must not be freed. An empty object or an unreadable key answers
    // false without an error text.
    const EVP_PKEY* key = m_x509 ? X509_get0_pubkey(m_x509) : nullptr;
    return key && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC;
}

bool Certificate::IsSelfSigned() const {
    const CryptoErrorScope errors;
    if (!m_x509) return false;
    // The answer rests on the names alone. Both helpers must keep printing the same one-line form,
    // or identical names would compare as different.
    string subject, issuer;
    return CertificateSubjectLine(m_x509, &subject) &&
           PrintName(X509_get_issuer_name(m_x509), &issuer) &&
           std::strcmp(subject.c_str(), issuer.c_str()) == 0;
}

bool Certificate::MatchesRsaKey(const EVP_PKEY* key) const {
    const CryptoErrorScope errors;
    if (!m_x509 || !key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return false;
    const EVP_PKEY* own = X509_get0_pubkey(m_x509);
    if (!own || EVP_PKEY_get_base_id(own) != EVP_PKEY_RSA) return false;
    bool same = true;
    // Modulus and public exponent identify the key, so a full key pair matches a certificate that
    // carries only its public half.
    for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E}) {
        // Null makes the library allocate the number, so both start null on each pass and are
        // freed at its end. After a mismatch the calls are skipped and freeing null does nothing.
        BIGNUM* a = nullptr;
        BIGNUM* b = nullptr;
        same = same && EVP_PKEY_get_bn_param(own, name, &a) == 1 &&
               EVP_PKEY_get_bn_param(key, name, &b) == 1 && BN_cmp(a, b) == 0;
        BN_free(a);
        BN_free(b);
    }
    return same;
}

void Certificate::Scrub() { ScrubCertificate(&m_x509); }

}  // namespace Morvane
