/*
 * Runs a certificate authority kept in one directory: an encrypted private key, a self-signed
 * certificate, a serial file and, once something is revoked and signed, a revocation list. Create
 * makes such a directory and Open loads one; both start with Close and set m_open only as their
 * last step. Requests and ready-made certificates meet in IssueX509, which takes its number from
 * NextSerial and signs with m_key. Revocation edits the list m_crl in memory, and
 * SignRevocationList signs it, writes it to disk and then hands it to m_checker. Failing calls
 * return false or null, mostly with the reason in m_error.
 */
#include "pki/authority/cert_auth_control.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "crypto/rsa_numbers.h"
#include "foundation/options/file_options.h"
#include "pki/x509/crypto_error.h"
#include "pki/x509/revocation_list.h"

namespace Morvane {

namespace {

// In seconds, as X509_gmtime_adj takes it: 315360000 / 86400 = 3650.
constexpr long kAuthorityLifetime = 315360000L;  // 3650 days
// The file holds the last number used, not the next one, so with "10" stored the first certificate
// issued gets serial 11.
constexpr const char kInitialSerial[] = "10\n";
// Compared after the increment and as a signed value: a stored 4 gives 5 and passes, a stored 3
// gives 4 and is refused.
constexpr int32_t kLowestSerial = 5;

// Null or empty means the current directory. Trailing slashes go, because FilePath adds its own:
// "/ca//" becomes "/ca", while "/" keeps its single character.
string Normalised(const char* directory) {
    string name(directory && *directory ? directory : ".");
    uint32_t length = name.Length();
    while (length > 1 && name.c_str()[length - 1] == '/') --length;
    return string(name.c_str(), length);
}

// A stat that fails for whatever reason, not just a missing file, counts as absent.
bool Exists(const string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The whole file, or false with the reason.
bool ReadAll(const string& path, string* text, string* reason) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *reason = strerror(errno);
        return false;
    }
    // Collected in a local first, so that *text keeps its old value when the read breaks off
    // halfway.
    string content("");
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        content.Append(string(buffer, static_cast<uint32_t>(n)));
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it has to be asked before fclose ends the stream.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        *reason = "read error";
        return false;
    }
    *text = content;
    return true;
}

// Replaces the file whole (the old one stays on failure), or false with the
// reason.
bool WriteReplacing(const string& path, const string& text, mode_t mode, string* reason) {
    if (WriteFileReplacing(path.c_str(), text.c_str(), text.Length(), mode)) return true;
    *reason = strerror(errno);
    return false;
}

// An empty value counts as success and adds nothing, which makes the subject's fields optional. A
// length of -1 reads up to the terminating NUL; the last two arguments append the entry as a name
// component of its own.
bool AddEntry(X509_NAME* name, int nid, const string& value) {
    if (value.IsEmpty()) return true;
    return X509_NAME_add_entry_by_NID(name, nid, MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                      0) == 1;
}

// The context names issuer and subject because some values are computed from them: "hash" needs
// the subject's public key and "keyid:always" the issuer's key identifier. Both certificates must
// therefore hold that data before the call. X509_add_ext stores a copy, so the extension is freed
// here on success as well as on failure.
bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    const bool ok = extension && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// With a null buffer X509_NAME_oneline allocates the text itself, which is why it is released with
// OPENSSL_free. A failed allocation gives an empty string.
string OneLine(const X509_NAME* name) {
    char* text = X509_NAME_oneline(name, nullptr, 0);
    string line(text ? text : "");
    OPENSSL_free(text);
    return line;
}

// A name without a common name leaves the buffer as initialised, so the result is an empty string.
string CommonNameOf(const X509_NAME* name) {
    char text[256] = "";
    X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(name), NID_commonName, text, sizeof(text));
    return string(text);
}

}  // namespace

CertAuthControl::~CertAuthControl() { Close(); }

string CertAuthControl::FilePath(const char* name) const {
    return string::Format("%s/%s", m_directory.c_str(), name);
}

// The key, its encrypted text and the certificate are all made in memory before the first file is
// written, so a failure in those steps leaves at most an empty new directory. An existing
// directory is used as it is, and files of the same names in it are replaced. Files are written in
// the order key, certificate, serial; Open insists on all three, so a directory where the first
// creation stopped between them does not open.
bool CertAuthControl::Create(const char* directory, const CertAuthSubject& subject,
                             const char* pass_phrase) {
    Close();
    const string dir = Normalised(directory);
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            m_error =
                string::Format("Cannot open directory \"%s\": %s", dir.c_str(), strerror(ENOTDIR));
            return false;
        }
    } else if (::mkdir(dir.c_str(), 0700) != 0) {
        m_error =
            string::Format("Failed to create directory \"%s\": %s", dir.c_str(), strerror(errno));
        return false;
    }
    // FilePath builds on this member, so it has to be set before the files are written.
    m_directory = dir;
    // Puts the object back to the closed state but keeps the message; m_open needs no reset, since
    // Close cleared it and it is set only at the end. Files already written stay on disk.
    auto fail = [&](const string& text) {
        m_error = text;
        m_key.Clear();
        m_certificate.Clear();
        m_directory = "";
        return false;
    };
    if (!m_key.GeneratePrivateKeypair())
        return fail(string::Format("Failed to generate keypair: %s", m_key.GetError().c_str()));
    string key_text;
    if (!m_key.FormatPrivateEncrypted(key_text, nullptr, pass_phrase))
        return fail(string::Format("Failed to encrypt keypair: %s", m_key.GetError().c_str()));
    // Needs the key pair generated above: the certificate carries its public half and is signed
    // with its private half.
    if (!CreateCertAuthority(subject)) return fail(m_error);
    string cert_text;
    if (!m_certificate.Format(cert_text))
        return fail(
            string::Format("Failed to format certificate: %s", m_certificate.GetError().c_str()));
    string reason;
    if (!WriteReplacing(FilePath(kCaPrivateKeyFile), key_text, 0600, &reason))
        return fail(string::Concat("Failed to save private key: ", reason.c_str()));
    // Sets the mode explicitly, so that the key file ends up readable and writable by its owner
    // alone even if the write left other permission bits.
    if (::chmod(FilePath(kCaPrivateKeyFile).c_str(), 0600) != 0)
        return fail(string::Concat("Failed to change file permission of the private key: ",
                                   strerror(errno)));
    if (!WriteReplacing(FilePath(kCaLocalCertFile), cert_text, 0644, &reason))
        return fail(string::Concat("Failed to save file ", kCaLocalCertFile));
    if (!WriteReplacing(FilePath(kCaSerialFile), kInitialSerial, 0644, &reason))
        return fail(string::Concat("Failed to save file ", kCaSerialFile));
    m_checker.Reset();
    m_open = true;
    return true;
}

// Builds the authority's own certificate from m_key and the subject, and leaves it in
// m_certificate. Issuer and subject are the same name and the key signs itself. The local x509 is
// released on each path, by the lambda on failure and after SetX509 otherwise.
bool CertAuthControl::CreateCertAuthority(const CertAuthSubject& subject) {
    const char* sig = "CertAuthControl::CreateCertAuthority";
    auto fail = [&](X509* x509, const char* text) {
        X509_free(x509);
        RecordCryptoError(sig, &m_error, text);
        return false;
    };
    X509* x509 = X509_new();
    if (!x509) return fail(nullptr, "failed to alloc x509");
    // The field counts from zero: 2 stands for X.509 version 3, which the extensions added below
    // require.
    if (X509_set_version(x509, 2) != 1) return fail(x509, "failed to set version");
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    if (!serial) return fail(x509, "failed to alloc ans1 integer");
    // X509_set_serialNumber copies the integer, so ours is freed whether or not the call worked.
    const bool serial_set = ASN1_INTEGER_set(serial, kCaCertificateSerial) == 1 &&
                            X509_set_serialNumber(x509, serial) == 1;
    ASN1_INTEGER_free(serial);
    if (!serial_set) return fail(x509, "failed to allocate memory");
    // This points into the certificate itself, so the entries added below land in it directly and
    // the name must not be freed.
    X509_NAME* name = X509_get_subject_name(x509);
    // The common name is the one mandatory field. It is tested here because AddEntry would let an
    // empty one pass.
    if (subject.m_common_name.IsEmpty() || !AddEntry(name, NID_commonName, subject.m_common_name))
        return fail(x509, "failed to add subject name to cert");
    if (!AddEntry(name, NID_countryName, subject.m_country))
        return fail(x509, "failed to add country name to cert");
    if (!AddEntry(name, NID_stateOrProvinceName, subject.m_state))
        return fail(x509, "failed to add state or province name to cert");
    if (!AddEntry(name, NID_organizationName, subject.m_organisation))
        return fail(x509, "failed to add organization name to cert");
    if (!AddEntry(name, NID_organizationalUnitName, subject.m_unit))
        return fail(x509, "failed to add orgnational-unit name to cert");
    if (!AddEntry(name, NID_dnQualifier, subject.m_dn_qualifier))
        return fail(x509, "failed to add distinguished name qualifier to cert");
    if (!AddEntry(name, NID_serialNumber, subject.m_serial_number))
        return fail(x509, "failed to add serial number to cert");
    if (!AddEntry(name, NID_pkcs9_emailAddress, subject.m_email))
        return fail(x509, "failed to add email address to cert");
    if (X509_set_issuer_name(x509, name) != 1 || !X509_gmtime_adj(X509_getm_notBefore(x509), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(x509), kAuthorityLifetime))
        return fail(x509, "failed to allocate memory");
    if (!m_key.GetKey()) return fail(x509, "failed to extract public portion of key");
    // Has to come before the extensions: the "hash" form of the subject key identifier is computed
    // from this public key.
    if (X509_set_pubkey(x509, m_key.GetKey()) != 1)
        return fail(x509, "failed to add prepared public key to evp");
    // Without these the library refuses every certificate the authority signs.
    if (!AddExtension(x509, x509, NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(x509, x509, NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !AddExtension(x509, x509, NID_subject_key_identifier, "hash"))
        return fail(x509, "failed to allocate memory");
    // The signature covers the whole body of the certificate, so no field may change after this
    // step.
    if (X509_sign(x509, m_key.GetKey(), EVP_sha512()) <= 0)
        return fail(x509, "failed to sign certificate");
    const bool set = m_certificate.SetX509(x509);
    X509_free(x509);
    if (!set) {
        m_error = m_certificate.GetError();
        return false;
    }
    return true;
}

// Loads everything and cross-checks it before the authority counts as open. The three basic files
// must exist, and the certificate must hold an RSA key that matches the private key. The
// revocation list is optional, but if its file is present it must parse, or the whole call fails.
bool CertAuthControl::Open(const char* directory, const char* pass_phrase) {
    Close();
    const string dir = Normalised(directory);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        m_error =
            string::Concat("Failed to open CA: ",
                           ::stat(dir.c_str(), &st) != 0 ? strerror(errno) : strerror(ENOTDIR));
        return false;
    }
    m_directory = dir;
    // Callers format the message before this runs, so details taken from m_key or m_certificate
    // are already in the text when Close clears those objects.
    auto fail = [&](const string& text) {
        m_error = text;
        Close();
        return false;
    };
    // Looking for all the files first lets the message name the missing one before any key is read
    // or decrypted.
    for (const char* name : {kCaSerialFile, kCaLocalCertFile, kCaPrivateKeyFile}) {
        if (!Exists(FilePath(name)))
            return fail(string::Format("Failed to open CA: %s: %s", name, strerror(ENOENT)));
    }
    string text;
    string reason;
    if (!ReadAll(FilePath(kCaPrivateKeyFile), &text, &reason))
        return fail(string::Format("Failed to open private keypair: %s", reason.c_str()));
    // A null pass phrase is passed on as an empty string.
    const bool parsed =
        m_key.LoadPrivate(text, nullptr, const_cast<char*>(pass_phrase ? pass_phrase : ""));
    if (!parsed)
        return fail(
            string::Format("Failed to parse private keypair: %s", m_key.GetError().c_str()));
    if (!ReadAll(FilePath(kCaLocalCertFile), &text, &reason))
        return fail(string::Format("Failed to load CA certificate: %s", reason.c_str()));
    if (!m_certificate.Load(text))
        return fail(
            string::Format("Failed to parse CA certificate: %s", m_certificate.GetError().c_str()));
    // Parsed into a local; m_crl and m_checker receive it only after the key has been matched with
    // the certificate.
    RevocationList list;
    const bool has_list = Exists(FilePath(kCaCrlFile));
    if (has_list) {
        if (!ReadAll(FilePath(kCaCrlFile), &text, &reason))
            return fail(string::Format("Failed to open revokation list: %s", reason.c_str()));
        if (!list.Load(text))
            return fail(
                string::Format("Failed to parse revokation list: %s", list.GetError().c_str()));
    }
    EVP_PKEY* public_key = m_certificate.GetRsaPublicKey();
    if (!public_key)
        return fail(string::Format("Failed to extract RSA key from cert: %s",
                                   m_certificate.GetError().c_str()));
    // The key was fetched just to prove that the certificate has an RSA key. The reference belongs
    // to this function and has to be given back.
    EVP_PKEY_free(public_key);
    if (!m_key.HasPrivateKey()) return fail("signing key is not available");
    if (!m_certificate.MatchesRsaKey(m_key.GetKey()))
        return fail("Private Key does not match certificate!");
    if (has_list) {
        // m_crl gets its own copy because RevokeCertificate edits it later, while the local list
        // ends with this function. If the checker refuses the list, the lambda's Close frees the
        // copy.
        m_crl = X509_CRL_dup(list.GetCrl());
        if (!m_crl || !m_checker.AddRevocationList(list))
            return fail(
                string::Format("Failed to add revocation list: %s", m_checker.GetError().c_str()));
    }
    m_open = true;
    return true;
}

// Can be called repeatedly and on an object that was never opened. m_error is left alone, so the
// reason for a failed Open can still be read afterwards.
void CertAuthControl::Close() {
    m_directory = "";
    m_open = false;
    m_key.Clear();
    m_certificate.Clear();
    if (m_crl) X509_CRL_free(m_crl);
    // Null is more than protection from a second free: the other methods take it to mean that
    // there is no revocation list.
    m_crl = nullptr;
    m_checker.Reset();
}

void CertAuthControl::Scrub() {
    m_key.Scrub();
    m_certificate.Scrub();
    m_checker.Scrub();
    // Passed by address, so that the helper can change the member itself.
    ScrubRevocationList(&m_crl);
}

// Works from its arguments alone and needs no open authority. The request takes its subject from
// the certificate, but its public key and signature from the key. The caller owns the result and
// frees it with X509_REQ_free; error may be null.
X509_REQ* CertAuthControl::CreateCertRequest(const RSAkey& key, const Certificate& certificate,
                                             string* error) {
    if (!key.GetKey()) {
        if (error) *error = "invalid key";
        return nullptr;
    }
    if (!key.HasPrivateKey()) {
        if (error) *error = "Must have a private keypair to create a certificate request";
        return nullptr;
    }
    X509_REQ* request = X509_REQ_new();
    // The chain stops at the first failure, so a failed allocation or a certificate without
    // content never reaches the calls that would use it. Version 0 is the encoding of version 1,
    // the one PKCS #10 defines.
    const bool ok =
        request && certificate.GetX509() && X509_REQ_set_version(request, 0) == 1 &&
        X509_REQ_set_subject_name(request, X509_get_subject_name(certificate.GetX509())) == 1 &&
        X509_REQ_set_pubkey(request, key.GetKey()) == 1 &&
        X509_REQ_sign(request, key.GetKey(), EVP_sha512()) > 0;
    if (!ok) {
        if (error)
            RecordCryptoError("CertAuthControl::CreateCertRequest", error,
                              "failed to make certificate request");
        X509_REQ_free(request);
        return nullptr;
    }
    return request;
}

// Only the subject name and the public key are carried over from the request; IssueX509 supplies
// the rest. The output certificate is touched only after signing has worked.
bool CertAuthControl::SignCertificateRequest(X509_REQ* request, Certificate& out) {
    const char* sig = "CertAuthControl::SignCertificateRequest";
    // A borrowed pointer that lives as long as the request, so it is not freed here.
    EVP_PKEY* key = request ? X509_REQ_get0_pubkey(request) : nullptr;
    if (!key) {
        RecordCryptoError(sig, &m_error, "failed to get pubkey from request");
        return false;
    }
    // The request is signed with the key it contains, so this check shows that the requester holds
    // the matching private key.
    if (X509_REQ_verify(request, key) != 1) {
        RecordCryptoError(sig, &m_error, "failed verify X509_REQ");
        return false;
    }
    X509* x509 = X509_new();
    const bool ok = x509 &&
                    X509_set_version(x509, X509_REQ_get_attr_count(request) > 0 ? 2 : 0) == 1 &&
                    X509_set_subject_name(x509, X509_REQ_get_subject_name(request)) == 1 &&
                    X509_set_pubkey(x509, key) == 1;
    if (!ok) {
        X509_free(x509);
        RecordCryptoError(sig, &m_error, "failed to allocate memory");
        return false;
    }
    const bool issued = IssueX509(x509);
    const bool set = issued && out.SetX509(x509);
    X509_free(x509);
    // When issuing failed, IssueX509 has already left its reason in m_error; only a failure of
    // SetX509 still has to be copied.
    if (issued && !set) m_error = out.GetError();
    return set;
}

// Reads the last number used, adds one, stores the result and only then hands it out. With "10" in
// the file the caller gets 11 and the file then reads "11". If the write fails, *serial stays
// unset and nothing is issued.
bool CertAuthControl::NextSerial(uint32_t* serial) {
    const string path = FilePath(kCaSerialFile);
    string text;
    string reason;
    if (!ReadAll(path, &text, &reason)) {
        m_error = string::Format("Failed to open file %s: %s", path.c_str(), reason.c_str());
        return false;
    }
    // Decimal, hexadecimal after "0x", octal after a leading 0; empty is 0.
    const uint32_t next = static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 0)) + 1u;
    // The signed view gives both limits in one test. Empty or non-numeric text parses as 0,
    // becomes 1 and is refused; 2147483647 becomes 2147483648, which is negative as int32_t, and
    // is refused too. The largest number handed out is 2147483647.
    if (static_cast<int32_t>(next) < kLowestSerial) {
        m_error = string::Concat("Invalid serial number stored in ", path.c_str());
        return false;
    }
    // Written back in decimal whatever the base was: "0x10" is read as 16 and replaced by "17".
    if (!WriteReplacing(path, string::Format("%u\n", next), 0644, &reason)) {
        m_error = string::Format("Failed to save %s.txt: %s", path.c_str(), reason.c_str());
        return false;
    }
    *serial = next;
    return true;
}

// Works on the X509 inside the caller's certificate, which is changed in place.
bool CertAuthControl::Issue(Certificate& certificate) { return IssueX509(certificate.GetX509()); }

// Sets issuer, validity, serial number and authority key identifier, then signs. Subject, public
// key and other extensions stay as the caller prepared them. The validity starts now and runs for
// m_validity days. A failure after the serial has been taken can leave x509 partly changed.
bool CertAuthControl::IssueX509(X509* x509) {
    const char* sig = "CertAuthControl::Issue";
    X509* authority = m_certificate.GetX509();
    if (!x509 || !authority || !m_key.HasPrivateKey()) {
        RecordCryptoError(sig, &m_error, "failed to setup rsa key for signing");
        return false;
    }
    uint32_t serial = 0;
    // The number is stored as used before the certificate is signed. If a later step fails, that
    // leaves a gap in the sequence rather than a number that could be given out twice.
    if (!NextSerial(&serial)) return false;
    // A certificate issued before may still carry the identifier of its former issuer, which would
    // otherwise stand beside the new one. X509_delete_ext only detaches the extension and passes
    // ownership to the caller, hence the free around it.
    const int old_identifier = X509_get_ext_by_NID(x509, NID_authority_key_identifier, -1);
    if (old_identifier >= 0) X509_EXTENSION_free(X509_delete_ext(x509, old_identifier));
    // The authority key identifier is an extension: version 3.
    const bool ok = X509_set_version(x509, 2) == 1 &&
                    X509_set_issuer_name(x509, X509_get_subject_name(authority)) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(x509), 0) &&
                    X509_time_adj_ex(X509_getm_notAfter(x509), m_validity, 0, nullptr) &&
                    ASN1_INTEGER_set_uint64(X509_get_serialNumber(x509), serial) == 1 &&
                    AddExtension(x509, authority, NID_authority_key_identifier, "keyid:always");
    // One cause of failure is an authority certificate without a subject key identifier:
    // "keyid:always" demands one. CreateCertAuthority adds it for that purpose.
    if (!ok) {
        RecordCryptoError(sig, &m_error, "failed to setup rsa key for signing");
        return false;
    }
    if (X509_sign(x509, m_key.GetKey(), EVP_sha512()) <= 0) {
        RecordCryptoError(sig, &m_error, "failed to sign certificate");
        return false;
    }
    return true;
}

// Adds an entry to the list in memory only. IsCertificateRevoked sees it at once, but the file and
// m_checker learn of it through SignRevocationList, and Close drops whatever has not been signed
// by then.
bool CertAuthControl::RevokeCertificate(const Certificate& certificate) {
    const char* sig = "CertAuthControl::RevokeCertificate";
    if (!m_open) {
        m_error = "No authority open";
        return false;
    }
    X509* authority = m_certificate.GetX509();
    if (!authority) {
        RecordCryptoError(sig, &m_error, "Failed to get CA cert issuer");
        return false;
    }
    if (!certificate.GetX509()) {
        RecordCryptoError(sig, &m_error, "Failed to get cert issuer");
        return false;
    }
    // Compares the names as text, so the same entries in another order count as a different
    // issuer.
    if (strcmp(OneLine(X509_get_subject_name(authority)).c_str(),
               OneLine(X509_get_issuer_name(certificate.GetX509())).c_str()) != 0) {
        m_error = "The certificate does not appear to have been issued by this Authority";
        return false;
    }
    // Remembers whether the list was made by this call, so that a failed first revocation can take
    // the empty list away again.
    bool created = false;
    if (!m_crl) {
        m_crl = X509_CRL_new();
        if (!m_crl) {
            m_error = "Failed to allocate revokation list";
            return false;
        }
        created = true;
    }
    X509_REVOKED* revoked = X509_REVOKED_new();
    if (!revoked) {
        m_error = "Failed to allocate revokation";
        return false;
    }
    ASN1_TIME* now = ASN1_TIME_set(nullptr, time(nullptr));
    const bool set =
        now &&
        X509_REVOKED_set_serialNumber(revoked, X509_get_serialNumber(certificate.GetX509())) == 1 &&
        X509_REVOKED_set_revocationDate(revoked, now) == 1;
    // The setters store copies, so the local time is freed in either case.
    ASN1_TIME_free(now);
    // May be used only while the entry still belongs to this function, that is, before
    // X509_CRL_add0_revoked has succeeded.
    auto drop = [&](const char* text) {
        X509_REVOKED_free(revoked);
        if (created) {
            X509_CRL_free(m_crl);
            m_crl = nullptr;
        }
        m_error = text;
        return false;
    };
    if (!set) return drop("failet to setup revokation attributes");
    // Keeps each serial number from being entered twice by this method.
    if (IsRevoked(X509_get_serialNumber(certificate.GetX509())))
        return drop("Certificate has been revoked before");
    // On success the list takes ownership of the entry, so it must not be freed after this.
    if (X509_CRL_add0_revoked(m_crl, revoked) != 1) return drop("failed to add Revocation to CRL");
    return true;
}

// Walks the list in memory and compares serial numbers alone; any check of the issuer is up to the
// caller. m_crl must not be null.
bool CertAuthControl::IsRevoked(const ASN1_INTEGER* serial) {
    STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(m_crl);
    // A list without entries may give a null stack, for which the count is -1, so the loop does
    // not run and the answer is false.
    for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
        const X509_REVOKED* entry = sk_X509_REVOKED_value(entries, i);
        if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(entry), serial) == 0) return true;
    }
    return false;
}

// False can mean "not on the list" as well as "could not tell". Only the second case writes
// m_error, and a plain no does not clear an older message.
bool CertAuthControl::IsCertificateRevoked(int64_t serial) {
    if (!m_open) {
        m_error = "No authority open";
        return false;
    }
    if (!m_crl) {
        m_error = "No revokation list";
        return false;
    }
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    if (!number) {
        m_error = "Failed to allocate ASN1_INTEGER";
        return false;
    }
    if (ASN1_INTEGER_set_int64(number, serial) != 1) {
        ASN1_INTEGER_free(number);
        m_error = "failet to setup revokation attributes";
        return false;
    }
    const bool revoked = IsRevoked(number);
    ASN1_INTEGER_free(number);
    return revoked;
}

// Unlike the overload for a bare number, this one also compares the issuer. A missing certificate
// or a foreign issuer gives false without touching m_error.
bool CertAuthControl::IsCertificateRevoked(const Certificate& certificate) {
    if (!m_open) {
        m_error = "No authority open";
        return false;
    }
    if (!m_crl) {
        m_error = "No revokation list";
        return false;
    }
    if (!certificate.GetX509() || !m_certificate.GetX509()) return false;
    // A certificate of another issuer is not ours to call revoked.
    if (strcmp(CommonNameOf(X509_get_issuer_name(certificate.GetX509())).c_str(),
               CommonNameOf(X509_get_subject_name(m_certificate.GetX509())).c_str()) != 0)
        return false;
    return IsRevoked(X509_get_serialNumber(certificate.GetX509()));
}

// Stamps, sorts, signs and saves the list, in that order. It needs a list from Open or
// RevokeCertificate, and may be called again after a failure because m_crl stays in place.
bool CertAuthControl::SignRevocationList() {
    if (!m_open) {
        m_error = "No authority open";
        return false;
    }
    if (!m_crl) {
        m_error = "No revoked certificates";
        return false;
    }
    ASN1_TIME* now = ASN1_TIME_set(nullptr, time(nullptr));
    // Version 0 encodes a version 1 list.
    bool ok =
        now && X509_CRL_set_version(m_crl, 0) == 1 && X509_CRL_set1_lastUpdate(m_crl, now) == 1;
    if (ok && X509_CRL_get0_nextUpdate(m_crl)) {
        ASN1_TIME* zero = ASN1_TIME_set(nullptr, 0);
        ok = zero && X509_CRL_set1_nextUpdate(m_crl, zero) == 1;
        ASN1_TIME_free(zero);
    }
    ASN1_TIME_free(now);
    ok = ok && X509_CRL_set_issuer_name(m_crl, X509_get_subject_name(m_certificate.GetX509())) == 1;
    if (!ok) {
        RecordCryptoError("CertAuthControl::SignRevocationList", &m_error,
                          "failet to setup CRL attributes");
        return false;
    }
    // The order of the entries is part of what gets signed, so sorting has to come before the
    // signature.
    X509_CRL_sort(m_crl);
    if (!m_key.HasPrivateKey()) {
        m_error = "failet to setup rsa key for signing";
        return false;
    }
    if (X509_CRL_sign(m_crl, m_key.GetKey(), EVP_sha512()) <= 0) {
        RecordCryptoError("CertAuthControl::SignRevocationList", &m_error,
                          "failet to sign certificate");
        return false;
    }
    RevocationList list(m_crl);
    string text;
    if (!list.Format(text)) {
        m_error = string::Format("Failed to format revokation list: %s", list.GetError().c_str());
        return false;
    }
    string reason;
    if (!WriteReplacing(FilePath(kCaCrlFile), text, 0644, &reason)) {
        m_error = string::Format("Failed to save revokation list: %s", reason.c_str());
        return false;
    }
    // Reached only once the file is in place, so the checker is not given a list that failed to be
    // saved.
    m_checker.AddRevocationList(list);
    return true;
}

}  // namespace Morvane
