// Morvane::RevocationList: an X.509 certificate revocation list with the text
// of its last error. Holds one library list or none; a load first discards
// what was held.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <ctime>

#include "foundation/core/string.h"

namespace Morvane {

class RevocationList {
  public:
    RevocationList() = default;
    RevocationList(const RevocationList& other);
    // A duplicate of list; null gives an empty list.
    explicit RevocationList(const X509_CRL* list);
    RevocationList& operator=(const RevocationList&) = delete;
    ~RevocationList();

    // The first PEM revocation list of the text; refused when the library
    // would not write it back as it was read.
    bool Load(string text);
    bool Format(string& text) const;
    bool GetIssuerCommonName(string& name) const;
    bool GetLastUpdateText(string& text) const;
    // The result text says why; t 0 is now. The last-update time may lie up
    // to slack seconds ahead of t; the next-update time is not examined.
    bool CheckValidity(string& result, time_t t, int32_t slack) const;
    // Equal issuer names.
    bool operator==(const RevocationList& other) const;
    void Scrub();
    void Clear();
    string GetError() const { return m_error; }

    // The held list (null when empty), for the library's functions.
    X509_CRL* GetCrl() const { return m_crl; }

  private:
    X509_CRL* m_crl = nullptr;
    mutable string m_error;
};

}  // namespace Morvane
