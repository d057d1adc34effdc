/*
 * Serves the PEM text of the corporate root from one of two places: the compiled-in array or a
 * single process-wide replacement string. The setter writes that string and the getter looks at it
 * on each call, with emptiness as the sign that no replacement is in force. Nothing here parses
 * the text or takes a lock, so a malformed replacement is handed out as it stands.
 */
#include "pki/store/corporate_certificate.h"

#include <string>

namespace Morvane {

// O = Morvane, OU = Corporate PKI, CN = Morvane Corporate Root CA.
const char kBuiltInCorporateCertificatePem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDWzCCAkOgAwIBAgIBATANBgkqhkiG9w0BAQ0FADBOMRAwDgYDVQQKDAdNb3J2\n"
    "YW5lMRYwFAYDVQQLDA1Db3Jwb3JhdGUgUEtJMSIwIAYDVQQDDBlNb3J2YW5lIENv\n"
    "cnBvcmF0ZSBSb290IENBMCAXDTI2MTIyNzA5MTkwNloYDzIwNTYxMjI2MDkxOTA2\n"
    "WjBOMRAwDgYDVQQKDAdNb3J2YW5lMRYwFAYDVQQLDA1Db3Jwb3JhdGUgUEtJMSIw\n"
    "IAYDVQQDDBlNb3J2YW5lIENvcnBvcmF0ZSBSb290IENBMIIBIjANBgkqhkiG9w0B\n"
    "AQEFAAOCAQ8AMIIBCgKCAQEAq2W3L+NenZuhcF8oO5m2a9O5UN1jENCYLIt+6cgJ\n"
    "kZpvHnLEA/G0otnBLMfyYOk7c5e13YPqnjYqQPeta4eN6jyE4nz5B8LoYFTnV+Kw\n"
    "7gI5OuifBy3OQnVoTidvlfLk7g5PSnGABDlJVcuCOx0uUNGkaod3dRXY6AT2Y6N3\n"
    "F4N1ksnD8HrcwXkA+1KgqO88DAPULzXtMbNiA1C8ZjWgKuuidvnj9WIfc9rupB/E\n"
    "s2atisUi3fQMLndJSuCEp0/QG6pw8WeWkGcXpHJY7+FuHR4Vw7oABzslyUgRpaRC\n"
    "5Sja6nlHc/uFFx5xqfsgkEpLjFBnugbw5DMWbeJs5jn+HQIDAQABo0IwQDAPBgNV\n"
    "HRMBAf8EBTADAQH/MA4GA1UdDwEB/wQEAwIBBjAdBgNVHQ4EFgQUoMx9uLc8Fn6V\n"
    "ykB/MOlfLG1z9kUwDQYJKoZIhvcNAQENBQADggEBADPnKyZL6/WIIVmIAGEujSl6\n"
    "SfUsr/WW4ar1V6sefiSolmCMB3OBynig+Hu7x0yjwr9xyK2A1s8WAz5SgqxK9nkj\n"
    "ClTovlmo4mla9rv9ZKwxxzcU7fOMl/Nftv8GnXSlqZ1Ak4mfYW9iZxX0gmwe6GeU\n"
    "0eReZvgMUEW6kByAmp9Sp7LxJ6R+FoaDjXb+rbOWCoRomQWDitDQl09X7W8foELV\n"
    "pFUnxuYtmMawZvHRES2vlKlXZPEXLW7aUZTdoCm70NctSpuTzz4HJ1XHnKVwovZ1\n"
    "CMxufcMYnl/EJ5FEr6kbC2PzSt5qZ558DBtmWCR15TZ+3apZAHnOaUcvYFf6qrQ=\n"
    "-----END CERTIFICATE-----\n";

namespace {

std::string& Replacement() {
    static std::string pem;
    return pem;
}

}  // namespace

const char* CorporateCertificatePem() {
    const std::string& pem = Replacement();
    // A pointer into the replacement lasts only until the next SetCorporateCertificatePem, which
    // may overwrite or free that buffer.
    return pem.empty() ? kBuiltInCorporateCertificatePem : pem.c_str();
}

// Null is turned into "" first, since assigning a null pointer to a std::string is undefined
// behaviour.
void SetCorporateCertificatePem(const char* pem) { Replacement() = pem ? pem : ""; }

}  // namespace Morvane
