/*
 * Empties the calling thread's OpenSSL error queue on construction and destruction.
 */
#include "crypto/crypto_error_scope.h"

#include <openssl/err.h>

namespace Morvane {

CryptoErrorScope::CryptoErrorScope() { ERR_clear_error(); }

CryptoErrorScope::~CryptoErrorScope() { ERR_clear_error(); }

}  // namespace Morvane
