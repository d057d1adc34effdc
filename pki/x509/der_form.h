// Whether the crypto library writes an object back as exactly the bytes it
// was read from. The library accepts lax encodings that it then writes
// otherwise, some in a form it refuses to read again; a certificate or list
// that is passed on, stored or copied must come back as it arrived, so one
// that would not is refused when it is read.
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>

namespace Morvane {

// Follows the library's reasons in the error text of such a refusal.
inline constexpr char kNotDerReason[] = ": not DER-encoded";

template <typename T>
bool WritesBackAs(const T* object, int (*encode)(const T*, unsigned char**),
                  const unsigned char* bytes, long length) {
    unsigned char* written = nullptr;
    const int count = encode(object, &written);
    const bool same = count > 0 && count == length && std::memcmp(written, bytes, count) == 0;
    OPENSSL_free(written);
    return same;
}

// Reads the first PEM block of the kind name, as the library's PEM readers
// do, and decodes one object from it. Null when there is none or it does not
// decode (the library's reasons queued), and null with *lax set when it
// decodes but would not be written back as read.
template <typename T>
T* ReadPemAsWritten(BIO* bio, const char* name, T* (*decode)(T**, const unsigned char**, long),
                    int (*encode)(const T*, unsigned char**), void (*release)(T*), bool* lax) {
    *lax = false;
    unsigned char* bytes = nullptr;
    long length = 0;
    if (PEM_bytes_read_bio(&bytes, &length, nullptr, name, bio, nullptr, nullptr) != 1) {
        return nullptr;
    }
    const unsigned char* end = bytes;
    T* object = decode(nullptr, &end, length);
    if (!object) {
        ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    } else if (!WritesBackAs(object, encode, bytes, end - bytes)) {
        release(object);
        object = nullptr;
        *lax = true;
    }
    OPENSSL_free(bytes);
    return object;
}

}  // namespace Morvane
