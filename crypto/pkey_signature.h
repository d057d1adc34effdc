// Signatures over an AsymIf: a digest of the data encrypted with the private
// key, checked by recovering it with the public key. One sign and one verify
// routine per digest kind; the record names the kind in its type text.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

#include "crypto/asym_if.h"
#include "crypto/digest.h"
#include "crypto/key_record.h"
#include "foundation/core/string.h"

namespace Morvane {

inline constexpr const char kSigTypeRsaSha256[] = "MORVANE_SIG_RSA_SHA256";
inline constexpr const char kSigTypeRsaSha512[] = "MORVANE_SIG_RSA_SHA512";

// Loads the certificate's RSA public key into the interface (key state 1).
bool ApplyCertificatetoAsymIf(AsymIf* asym, const X509* certificate, string* error);

// Each leaves its reason in the record's error text.
bool PkeySignSha256(SignatureRecord* record, const void* data, size_t length, AsymIf* asym);
bool PkeyVerifySha256(SignatureRecord* record, const void* data, size_t length, AsymIf* asym);
bool PkeySignSha512V(SignatureRecord* record, const ByteRange* ranges, size_t count, AsymIf* asym);
bool PkeyVerifySha512V(SignatureRecord* record, const ByteRange* ranges, size_t count,
                       AsymIf* asym);
bool PkeyVerifySha512(SignatureRecord* record, const void* data, size_t length, AsymIf* asym);
bool PkeyVerifySha1(SignatureRecord* record, const void* data, size_t length, AsymIf* asym);
bool PkeyVerifySha1File(SignatureRecord* record, const char* path, AsymIf* asym);

}  // namespace Morvane
