/*
 * Makes and checks stored password hashes of the form "$tag$salt$hash". CheckPasswordHash takes
 * tag and salt from the stored text, hashes the offered password with them, composes the whole
 * text again and compares the two. HashNewPassword builds its text with the same HashV3 and
 * Compose, so the check can repeat it. MakeOsPasswordHash stands apart: it returns the crypt
 * library's own form, which ParseStored does not accept. Failures come back as false or as an
 * empty string.
 */
#include "crypto/password_hash.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>

#include "crypto/random.h"
#include "crypto/six_bit_text.h"

namespace {

constexpr uint32_t kV3HashBytes = 64;
constexpr uint32_t kNewSaltBytes = 16;

// Wipes a text that held a secret before its memory goes back to the heap.
struct WipedText {
    std::string text;
    ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

struct StoredForm {
    std::string tag;
    std::string salt;
};

// Splits "$<tag>$<salt>$<hash>"; false for any other shape.
bool ParseStored(const char* stored, StoredForm* form) {
    // "$mrv3$ab$xyz" gives tag "mrv3" and salt "ab". The hash part is not kept, because the caller
    // compares the whole stored text.
    if (stored == nullptr || stored[0] != '$') return false;
    const char* tagEnd = std::strchr(stored + 1, '$');
    if (tagEnd == nullptr) return false;
    const char* saltEnd = std::strchr(tagEnd + 1, '$');
    if (saltEnd == nullptr) return false;
    if (static_cast<size_t>(saltEnd - (tagEnd + 1)) > kPasswordSaltMax) return false;
    form->tag.assign(stored + 1, tagEnd);
    form->salt.assign(tagEnd + 1, saltEnd);
    // The form is already filled in when an unknown tag is refused, so callers must go by the
    // return value.
    return form->tag == "mrv2" || form->tag == "mrv3";
}

bool HashV3(const char* password, const std::string& salt, std::string* hash) {
    uint8_t derived[kV3HashBytes];
    // PKCS5_PBKDF2_HMAC answers 1 on success; 64 bytes is exactly one SHA-512 output.
    const bool derivedOk =
        PKCS5_PBKDF2_HMAC(password, static_cast<int>(std::strlen(password)),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), kPasswordHashV3Iterations, EVP_sha512(),
                          sizeof derived, derived) == 1;
    char text[SixBitTextLength(kV3HashBytes) + 1];
    const bool encoded = derivedOk && EncodeSixBitText(text, derived, sizeof text, sizeof derived);
    // Comes before the early return, so the derived bytes are wiped on failure as well.
    OPENSSL_cleanse(derived, sizeof derived);
    if (!encoded) return false;
    hash->assign(text);
    return true;
}

bool HashV2(const char* password, const std::string& salt, std::string* hash) {
    // crypt_data is too large to put on the stack lightly, and make_unique hands it over zeroed.
    auto data = std::make_unique<crypt_data>();
    const std::string setting = "$6$" + salt;
    const char* result = crypt_rn(password, setting.c_str(), data.get(), sizeof *data);
    bool ok = false;
    if (result != nullptr && std::strncmp(result, "$6$", 3) == 0) {
        // The result reads "$6$salt$hash"; only the part after the last '$' is kept, since Compose
        // adds this code's own tag and salt.
        const char* last = std::strrchr(result, '$');
        hash->assign(last + 1);
        ok = !hash->empty();
    }
    // result points into data, so the hash has to be copied out before this.
    OPENSSL_cleanse(data.get(), sizeof *data);
    return ok;
}

std::string Compose(const std::string& tag, const std::string& salt, const std::string& hash) {
    return "$" + tag + "$" + salt + "$" + hash;
}

}  // namespace

bool CheckPasswordHash(const char* password, const char* stored) {
    StoredForm form;
    if (password == nullptr || !ParseStored(stored, &form)) return false;
    WipedText hash;
    const bool hashed = form.tag == "mrv3" ? HashV3(password, form.salt, &hash.text)
                                           : HashV2(password, form.salt, &hash.text);
    if (!hashed) return false;
    WipedText expected{Compose(form.tag, form.salt, hash.text)};
    const size_t storedLength = std::strlen(stored);
    // Equal lengths are checked first because CRYPTO_memcmp reads the same count from both sides;
    // its time does not depend on where they differ.
    return storedLength == expected.text.size() &&
           CRYPTO_memcmp(expected.text.data(), stored, storedLength) == 0;
}

Morvane::string HashNewPassword(const char* password, int form) {
    // New hashes are made in the V3 form only; "mrv2" is still accepted by CheckPasswordHash.
    if (password == nullptr || form != kPasswordHashV3) return Morvane::string();
    uint8_t random[kNewSaltBytes];
    if (!RandomBytes(random, sizeof random)) return Morvane::string();
    char saltText[SixBitTextLength(kNewSaltBytes) + 1];
    const bool encoded = EncodeSixBitText(saltText, random, sizeof saltText, sizeof random);
    OPENSSL_cleanse(random, sizeof random);
    WipedText hash;
    // The salt goes in as its text, not as the random bytes, because that text is all a later
    // check finds in the stored form.
    if (!encoded || !HashV3(password, saltText, &hash.text)) return Morvane::string();
    const std::string stored = Compose("mrv3", saltText, hash.text);
    return Morvane::string(stored.c_str(), static_cast<uint32_t>(stored.size()));
}

Morvane::string MakeOsPasswordHash(const char* password) {
    if (password == nullptr) return Morvane::string();
    uint8_t random[16];
    if (!RandomBytes(random, sizeof random)) return Morvane::string();
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // The prefix picks the crypt method, and a count of 0 leaves the cost at the library's
    // default.
    const char* made = crypt_gensalt_rn("$1$", 0, reinterpret_cast<const char*>(random),
                                        sizeof random, setting, sizeof setting);
    OPENSSL_cleanse(random, sizeof random);
    if (made == nullptr) return Morvane::string();
    auto data = std::make_unique<crypt_data>();
    const char* hashed = crypt_rn(password, setting, data.get(), sizeof *data);
    Morvane::string result;
    // A crypt hash starts with '$', while the library's failure texts start with '*'. It is taken
    // over before data is wiped, as hashed points into it.
    if (hashed != nullptr && hashed[0] == '$') result = hashed;
    OPENSSL_cleanse(data.get(), sizeof *data);
    return result;
}
