/*
 * Makes or loads P-256 keys through OpenSSL and derives the raw shared secret from an own and a
 * peer key. Generate and the two loaders first drop the old key, then store the new one in m_key
 * and let TakePublic fill m_compressed through Reencode. When any of these steps fails, both
 * members end up empty, so a refused peer never leaves the previous one in use.
 * ComputeSharedSecret therefore succeeds only after an own key was generated and the last peer
 * load went through.
 */
#include "pki/rsa/ecdh.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "crypto/crypto_error_scope.h"

namespace Morvane {

namespace {

// Has to name the same curve as ECkey::kCurveNid: Reencode builds its group from the number, while
// generation, the certificate check and the key import go by this name.
constexpr char kCurveName[] = "prime256v1";

void SetError(string* error, const string& text) {
    if (error) *error = text;
}

// Whether a decoded point may stand as a public key: a point of the curve other
// than the identity, of the group's full order. A refusal is queued as a library
// error so that the caller's text names the reason.
bool IsFullOrderPoint(const EC_GROUP* group, const EC_POINT* point) {
    // Tested on its own because the library counts the identity as a point on the curve, so the
    // next check would let it pass.
    if (EC_POINT_is_at_infinity(group, point) == 1) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_AT_INFINITY);
        return false;
    }
    if (EC_POINT_is_on_curve(group, point, nullptr) != 1) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE);
        return false;
    }
    // With cofactor 1 the group's order is prime, so every point but the
    // identity has that full order; only a curve with a cofactor needs the
    // multiplication by the order.
    const BIGNUM* cofactor = EC_GROUP_get0_cofactor(group);
    if (cofactor && BN_is_one(cofactor)) return true;
    // Computes order times point, with no generator term. The identity as result shows that the
    // point's order divides the group's. If the allocation fails, full stays false and the point
    // is refused.
    EC_POINT* product = EC_POINT_new(group);
    const bool full =
        product &&
        EC_POINT_mul(group, product, nullptr, point, EC_GROUP_get0_order(group), nullptr) == 1 &&
        EC_POINT_is_at_infinity(group, product) == 1;
    EC_POINT_free(product);
    if (!full) ERR_raise(ERR_LIB_EC, EC_R_WRONG_ORDER);
    return full;
}

// The point re-encoded in the asked form; empty when it is not a point of full
// order on the curve.
std::vector<uint8_t> Reencode(const uint8_t* data, size_t length, point_conversion_form_t form) {
    std::vector<uint8_t> out;
    EC_GROUP* group = EC_GROUP_new_by_curve_name(ECkey::kCurveNid);
    EC_POINT* point = group ? EC_POINT_new(group) : nullptr;
    // The first byte of the data tells the decoder which form it is reading, so form governs only
    // the output. On a refusal the reason stays in the library's queue for CryptoErrorText.
    if (point && EC_POINT_oct2point(group, point, data, length, nullptr) == 1 &&
        IsFullOrderPoint(group, point)) {
        // A call without a buffer only reports the size: for P-256 it is 33 bytes compressed (tag
        // and x) and 65 uncompressed (tag, x and y).
        const size_t size = EC_POINT_point2oct(group, point, form, nullptr, 0, nullptr);
        out.resize(size);
        if (size == 0 || EC_POINT_point2oct(group, point, form, out.data(), size, nullptr) != size)
            out.clear();
    }
    EC_POINT_free(point);
    EC_GROUP_free(group);
    return out;
}

}  // namespace

string CryptoErrorText() {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) {
        // Without a BIO the text is lost, but the queue is still emptied, so old errors do not
        // turn up in a later message.
        ERR_clear_error();
        return string("");
    }
    ERR_print_errors(bio);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // data points into memory owned by the BIO, so the text has to be built before BIO_free.
    string text(data ? data : "", static_cast<uint32_t>(length > 0 ? length : 0));
    BIO_free(bio);
    return text;
}

ECkey::~ECkey() { Drop(); }

// Can be called repeatedly: freeing null does nothing, and clearing m_key keeps the destructor
// from releasing the same reference twice.
void ECkey::Drop() {
    EVP_PKEY_free(m_key);
    m_key = nullptr;
    m_compressed.Clear();
}

// Expects the caller to have stored key in m_key already and to call Drop on false. Passing the
// point through Reencode gives generated and certificate keys the same curve and order checks as a
// received point. The buffer suffices for P-256, whose longest form here is 1 + 2 * 32 = 65 bytes.
bool ECkey::TakePublic(EVP_PKEY* key, string* error) {
    uint8_t encoded[133];
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded,
                                        &length) != 1) {
        SetError(error, "Failed to get compressed EC public key");
        return false;
    }
    const std::vector<uint8_t> compressed = Reencode(encoded, length, POINT_CONVERSION_COMPRESSED);
    if (compressed.empty() ||
        !m_compressed.SetBytes(compressed.data(), static_cast<uint32_t>(compressed.size()))) {
        SetError(error, "Failed to get compressed EC public key");
        return false;
    }
    return true;
}

bool ECkey::Generate(string* error) {
    const CryptoErrorScope errors;
    SetError(error, "");
    Drop();
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurveName);
    if (!key) {
        SetError(error, "Failed to generate a new EC key");
        return false;
    }
    m_key = key;
    if (!TakePublic(key, error)) {
        Drop();
        return false;
    }
    return true;
}

bool ECkey::LoadPublicFromCertificate(const X509* certificate, string* error) {
    const CryptoErrorScope errors;
    SetError(error, "");
    Drop();
    // This pointer is borrowed from the certificate. A reference of our own is taken only after
    // the type and curve checks, so the early returns have nothing to release.
    EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
    char group[64] = {};
    size_t length = 0;
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) {
        SetError(error, "Failed to load public EC key from certificate");
        return false;
    }
    // An EC key on another curve is refused here, before it could be paired with a P-256 key.
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                       &length) != 1 ||
        std::strcmp(group, kCurveName) != 0) {
        SetError(error, string::Format("Failed to set EC group for nid = %d", kCurveNid));
        return false;
    }
    EVP_PKEY_up_ref(key);
    m_key = key;
    if (!TakePublic(key, error)) {
        Drop();
        return false;
    }
    return true;
}

// A 33-byte compressed point is expanded to 65 bytes, imported as a key, and compressed again by
// TakePublic. Drop runs before the bytes are read, so point must not refer to this object's own
// m_compressed.
bool ECkey::LoadPublicFromCompressed(const EncryptionKey& point, string* error) {
    const CryptoErrorScope errors;
    Drop();
    const std::vector<uint8_t> plain =
        Reencode(point.GetData(), point.GetLength(), POINT_CONVERSION_UNCOMPRESSED);
    if (plain.empty()) {
        SetError(error,
                 string::Format("Error converting compressed public key to the curve point: %s\n",
                                CryptoErrorText().c_str()));
        return false;
    }
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    // The builder refers to the bytes in plain until OSSL_PARAM_BLD_to_param has run, so plain has
    // to live that long. A length of 0 for the curve name makes the library measure the string
    // itself.
    const bool ok =
        build && ctx &&
        OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, plain.data(),
                                         plain.size()) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    // These frees accept null, so the same cleanup serves wherever the chain stopped.
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        EVP_PKEY_free(key);
        SetError(error, string::Format("Error setting public key from point: %s\n",
                                       CryptoErrorText().c_str()));
        return false;
    }
    m_key = key;
    if (!TakePublic(key, error)) {
        Drop();
        return false;
    }
    return true;
}

bool ECDH::ComputeSharedSecret(string* error) {
    const CryptoErrorScope errors;
    SetError(error, "");
    EVP_PKEY_CTX* ctx = m_own.GetKey() ? EVP_PKEY_CTX_new(m_own.GetKey(), nullptr) : nullptr;
    size_t length = 0;
    // The first derive call only asks for the size, 32 bytes on P-256, and the second writes the
    // secret into the resized buffer. A missing peer stops the chain before the library is called.
    bool ok = ctx && m_peer.GetKey() && EVP_PKEY_derive_init(ctx) == 1 &&
              EVP_PKEY_derive_set_peer(ctx, m_peer.GetKey()) == 1 &&
              EVP_PKEY_derive(ctx, nullptr, &length) == 1 &&
              m_secret.Resize(static_cast<uint32_t>(length)) &&
              EVP_PKEY_derive(ctx, m_secret.GetData(), &length) == 1 &&
              length == m_secret.GetLength();
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        // Wipes a half-written result and also the secret of an earlier agreement, so a failed
        // call leaves nothing that could be taken for the new one.
        m_secret.Clear();
        SetError(error, string::Format("Failed to compute shared secret: %s\n",
                                       CryptoErrorText().c_str()));
    }
    return ok;
}

}  // namespace Morvane
