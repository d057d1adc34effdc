// The error texts of the certificate, revocation-list and key objects.
#pragma once

#include <openssl/types.h>

#include "foundation/core/string.h"

namespace Morvane {

// With a prefix the error text becomes "<prefix>: <message>", without one the
// message is appended to it; then ": <reason>" per error queued in the crypto
// library (the queue is emptied), and with a verification context the subject
// and depth of its current certificate and the text of its error code.
void RecordCryptoError(const char* prefix, string* error, const char* message,
                       X509_STORE_CTX* context = nullptr);

}  // namespace Morvane
