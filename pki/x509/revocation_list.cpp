/*
 * Holds one X509_CRL, or none, and reads, writes and queries it. Load replaces the held list and
 * leaves the object empty if it fails; the queries refuse an empty object and put their reason in
 * m_error, which const methods write too. CheckValidity gives its verdict in the caller's text
 * instead and uses GetLastUpdateText for the date in it.
 */
#include "pki/x509/revocation_list.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "crypto/crypto_error_scope.h"
#include "crypto/rsa_numbers.h"
#include "foundation/core/trace.h"
#include "pki/x509/bio_adaptors.h"
#include "pki/x509/crypto_error.h"
#include "pki/x509/der_form.h"
#include "pki/x509/time_text.h"

namespace Morvane {

namespace {

constexpr const char kLoadSig[] = "bool Morvane::RevocationList::Load(Morvane::string)";
constexpr const char kFormatSig[] = "bool Morvane::RevocationList::Format(Morvane::string&) const";

}  // namespace

// Each object owns its list, so copies are duplicates. If the duplication fails the new object is
// simply empty.
RevocationList::RevocationList(const RevocationList& other)
    : m_crl(other.m_crl ? X509_CRL_dup(other.m_crl) : nullptr) {}

// Duplicates the list too; the one passed in remains the caller's to free.
RevocationList::RevocationList(const X509_CRL* list) : m_crl(list ? X509_CRL_dup(list) : nullptr) {}

RevocationList::~RevocationList() { X509_CRL_free(m_crl); }

// Resetting the pointer matters: the destructor or a second Clear would otherwise free the same
// list again.
void RevocationList::Clear() {
    X509_CRL_free(m_crl);
    m_crl = nullptr;
}

bool RevocationList::Load(string text) {
    const CryptoErrorScope errors;
    // Comes before the parse, so no failure below can leave the previous list in place.
    Clear();
    // The BIO reads the text's own memory without copying it, so text has to live until BIO_free.
    BIO* bio = BIO_new_mem_buf(text.c_str(), -1);
    if (!bio) {
        m_error = "failed to create BIO";
        return false;
    }
    bool lax = false;
    m_crl =
        ReadPemAsWritten(bio, PEM_STRING_X509_CRL, d2i_X509_CRL, i2d_X509_CRL, X509_CRL_free, &lax);
    BIO_free(bio);
    if (!m_crl) {
        RecordCryptoError(kLoadSig, &m_error, "failed to parse PEM revocation list");
        // Added after RecordCryptoError, which replaces the whole text because it is given a
        // prefix.
        if (lax) m_error.Append(kNotDerReason);
        return false;
    }
    return true;
}

bool RevocationList::Format(string& text) const {
    const CryptoErrorScope errors;
    if (!m_crl) {
        m_error = "no list loaded";
        return false;
    }
    MorvaneStringBIO out(&text);
    if (!out.Get()) {
        m_error = "failed to alloc bio";
        return false;
    }
    if (PEM_write_bio_X509_CRL(out.Get(), m_crl) != 1) {
        RecordCryptoError(kFormatSig, &m_error, "failed to format crl");
        return false;
    }
    return true;
}

bool RevocationList::GetIssuerCommonName(string& name) const {
    const CryptoErrorScope errors;
    // Cleared first so that a failure never leaves an older name in the caller's string.
    name.Clear();
    const char* reason = nullptr;
    const char* point = nullptr;
    const X509_NAME* issuer = m_crl ? X509_CRL_get_issuer(m_crl) : nullptr;
    // Looks for the first common name; -1 as the start means from the beginning. A missing list or
    // issuer also gives -1, which is why the branches below test those two before the index.
    const int index = issuer ? X509_NAME_get_index_by_NID(issuer, NID_commonName, -1) : -1;
    if (!m_crl) {
        reason = "no list loaded";
        point = "point 2030 issuer= %s\n";
    } else if (!issuer) {
        reason = "failed to extract issuer name";
        point = "point 2020 issuer= %s\n";
    } else if (index < 0) {
        reason = "issuer name does not contain a common name";
        point = "point 2010 issuer= %s\n";
    } else {
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(issuer, index));
        const int length = ASN1_STRING_length(data);
        // The length is passed along because the data may contain NUL bytes; they are taken as
        // stored, with no conversion of the character set.
        if (length >= 0 && name.Assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                                       static_cast<uint32_t>(length))) {
            return true;
        }
        name.Clear();
        reason = "common name too long";
        point = "point 2040 issuer= %s\n";
    }
    m_error = reason;
    TracePrintf(point, name.c_str());
    return false;
}

bool RevocationList::GetLastUpdateText(string& text) const {
    const CryptoErrorScope errors;
    if (!m_crl) {
        m_error = "no list loaded";
        return false;
    }
    MorvaneStringBIO out(&text);
    if (!out.Get() || ASN1_TIME_print(out.Get(), X509_CRL_get0_lastUpdate(m_crl)) != 1) {
        m_error = "failed to alloc bio";
        return false;
    }
    return true;
}

bool RevocationList::CheckValidity(string& result, time_t t, int32_t slack) const {
    const CryptoErrorScope errors;
    if (!m_crl) {
        m_error = "no list loaded";
        return false;
    }
    if (t == 0) t = time(nullptr);
    const ASN1_TIME* last_update = X509_CRL_get0_lastUpdate(m_crl);
    // An unreadable time (-2) fails as well.
    const int ahead = last_update ? ASN1_TIME_cmp_time_t(last_update, t + slack) : -2;
    if (ahead != 1 && ahead != -2) {
        result = "CRL is valid";
        return true;
    }
    result = "CRL not yet valid";
    string last;
    // If the date cannot be printed, the short verdict above stands alone.
    if (GetLastUpdateText(last)) {
        result = string::Format("%s: CRL last update time is %s but the host's clock is %s GMT",
                                result.c_str(), last.c_str(), AsctimeGmt(t).c_str());
    }
    return false;
}

bool RevocationList::operator==(const RevocationList& other) const {
    // With at least one side empty, the pointers are equal only when both are null, so two empty
    // objects match.
    if (!m_crl || !other.m_crl) return m_crl == other.m_crl;
    return X509_CRL_cmp(m_crl, other.m_crl) == 0;
}

void RevocationList::Scrub() { ScrubRevocationList(&m_crl); }

}  // namespace Morvane
