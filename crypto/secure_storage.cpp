/*
 * Seals a secret into one file and opens it again, under keys derived from a device secret and a
 * device id. GenerateAesKey reads or creates the device secret and loads the cipher's keys; this
 * has to come before Save or Load, since Seal and Open refuse to work without them. Save seals in
 * memory, links the old file as the backup and then swaps in a new one. Load reads the file whole
 * and hands it to Open, which checks the MAC before decrypting. Erase and EraseDeviceSecret share
 * one helper that writes zeros before unlinking.
 */
#include "crypto/secure_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "foundation/core/sys_path.h"
#include "foundation/options/file_options.h"

namespace {

constexpr char kMagic[] = "MRVSS001";
constexpr uint32_t kMagicLength = 8;
constexpr uint32_t kIvLength = 16;
constexpr uint32_t kMacLength = 32;
constexpr char kHkdfLabel[] = "morvane secure storage";

// fmt must take exactly two strings. Longer text is cut to 1023 characters, as snprintf keeps room
// for the NUL.
Morvane::string Format(const char* fmt, const char* a, const char* b) {
    char text[1024];
    std::snprintf(text, sizeof text, fmt, a, b);
    return Morvane::string(text);
}

void SetError(Morvane::string* error, const char* text) {
    if (error) *error = text;
}

// write may take fewer bytes than asked, so the loop moves on by what was taken and retries when a
// signal interrupts it. On false, part of the data may already be in the file.
bool WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Reads a whole regular file; -1 when missing, 0 on another failure, 1 read.
int ReadAll(const char* path, std::vector<uint8_t>* bytes) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? -1 : 0;
    bytes->clear();
    uint8_t piece[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        // An error and the end of the file both leave the loop; ok tells them apart, so a partial
        // read is not reported as a whole file.
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes->insert(bytes->end(), piece, piece + n);
    }
    close(fd);
    // The piece may have held the device secret, which would otherwise stay on the stack.
    OPENSSL_cleanse(piece, sizeof piece);
    return ok ? 1 : 0;
}

// The bytes are overwritten first because clear() only sets the size to 0 and leaves the contents
// in the buffer.
void Wipe(std::vector<uint8_t>* bytes) {
    if (!bytes->empty()) OPENSSL_cleanse(bytes->data(), bytes->size());
    bytes->clear();
}

// Zeros over the file in place (so every hard link sees them), then unlink.
void ZeroAndUnlink(const char* path) {
    // No O_TRUNC here: truncating would drop the old contents instead of overwriting them. With
    // O_NOFOLLOW a symbolic link fails to open, so its target is left alone and only the link is
    // unlinked below.
    const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            static const uint8_t kZeros[4096] = {};
            off_t left = st.st_size;
            while (left > 0) {
                // Whole blocks of zeros, then the rest: a 5000-byte file takes 4096 and then 904.
                const size_t n = left < static_cast<off_t>(sizeof kZeros)
                                     ? static_cast<size_t>(left)
                                     : sizeof kZeros;
                if (!WriteAll(fd, kZeros, n)) break;
                left -= static_cast<off_t>(n);
            }
            // The zeros have to be flushed before the name goes; after the unlink the system may
            // drop unwritten pages of a file nobody holds.
            fsync(fd);
        }
        close(fd);
    }
    unlink(path);
}

// Creates each prefix of dir in turn: for /a/b/c it makes /a and /a/b with 0755, then /a/b/c with
// last_mode. Folders that already exist are accepted.
bool MakeDirectories(const std::string& dir, mode_t last_mode) {
    std::string at;
    size_t from = 0;
    while (from < dir.size()) {
        size_t slash = dir.find('/', from + 1);
        if (slash == std::string::npos) slash = dir.size();
        at = dir.substr(0, slash);
        from = slash;
        const bool last = slash == dir.size();
        if (at.empty()) continue;
        if (mkdir(at.c_str(), last ? last_mode : 0755) != 0 && errno != EEXIST) return false;
    }
    // mkdir's mode is reduced by the umask and does not touch an existing folder, so the last
    // folder's mode is set explicitly.
    return chmod(dir.c_str(), last_mode) == 0;
}

// Reads the device secret, drawing and writing it whole when there is none.
bool DeviceSecret(uint8_t* secret, Morvane::string* error) {
    const Morvane::string path = Morvane::SysPath(kDeviceSecretPath);
    std::vector<uint8_t> bytes;
    const int read = ReadAll(path.c_str(), &bytes);
    if (read == 1) {
        // A secret of the wrong length is an error and is not redrawn: a new secret would derive
        // other keys, and files sealed under the old ones would no longer open. A failed read
        // below stops for the same reason; only a missing file leads to a new secret.
        const bool ok = bytes.size() == kDeviceSecretLength;
        if (ok) std::memcpy(secret, bytes.data(), kDeviceSecretLength);
        Wipe(&bytes);
        if (!ok) SetError(error, "the device secret is damaged");
        return ok;
    }
    if (read == 0) {
        SetError(error, "failed to read the device secret");
        return false;
    }
    std::string dir = path.c_str();
    dir.erase(dir.rfind('/'));
    if (!MakeDirectories(dir, 0700)) {
        SetError(error, "failed to create the device secret's folder");
        return false;
    }
    if (!RandomBytes(secret, kDeviceSecretLength)) {
        SetError(error, "failed to draw the device secret");
        return false;
    }
    Morvane::string temp;
    const int fd = Morvane::OpenReplacement(path.c_str(), temp, 0);
    // secret is used only once it is committed to disk, as keys from a secret that was not stored
    // could not be derived again.
    bool ok = fd >= 0 && WriteAll(fd, secret, kDeviceSecretLength) &&
              Morvane::CommitReplacement(fd, temp, path.c_str());
    if (fd >= 0) {
        if (!ok) unlink(temp.c_str());
        close(fd);
    }
    if (!ok) {
        // The caller gets no usable secret on failure, so nothing can be sealed under one that was
        // never saved.
        OPENSSL_cleanse(secret, kDeviceSecretLength);
        SetError(error, "failed to write the device secret");
    }
    return ok;
}

// mac must have room for kMacLength bytes. The length check ties the digest's output to the file
// layout.
bool Hmac(const EncryptionKey& key, const uint8_t* data, size_t length, uint8_t* mac) {
    unsigned int out = 0;
    return HMAC(EVP_sha256(), key.GetData(), static_cast<int>(key.GetLength()), data, length, mac,
                &out) != nullptr &&
           out == kMacLength;
}

}  // namespace

// Without this secret the storage keys cannot be derived again, so existing sealed files stay
// closed to any cipher set up later. The next GenerateAesKey draws a new secret. A cipher that
// already has its keys keeps them.
void EraseDeviceSecret() { ZeroAndUnlink(Morvane::SysPath(kDeviceSecretPath).c_str()); }

bool AESCipherOP::SetKeys(const uint8_t* aes_key, const uint8_t* mac_key, uint32_t length) {
    if (length != kKeyLength || !aes_key || !mac_key) return false;
    return m_aes_key.SetBytes(aes_key, length) && m_mac_key.SetBytes(mac_key, length);
}

bool AESCipherOP::Seal(const uint8_t* data, uint32_t length, EncryptionKey* sealed,
                       Morvane::string* error) {
    if (!HasKeys()) {
        SetError(error, "no storage key");
        return false;
    }
    // PKCS #7 adds 1 to 16 bytes, a full block when the data already fits: 34 bytes become 48 and
    // 16 become 32. With 34 bytes the file is 8 + 16 + 48 + 32 = 104 bytes.
    const uint64_t total = uint64_t{kMagicLength} + kIvLength + (length / 16 + 1) * 16 + kMacLength;
    if (total > UINT32_MAX || !sealed->Resize(static_cast<uint32_t>(total))) {
        SetError(error, "out of memory");
        return false;
    }
    uint8_t* out = sealed->GetData();
    std::memcpy(out, kMagic, kMagicLength);
    uint8_t* iv = out + kMagicLength;
    // A fresh IV for each call makes equal data seal to different bytes.
    if (!RandomBytes(iv, kIvLength)) {
        SetError(error, "failed to draw the IV");
        return false;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n1 = 0;
    int n2 = 0;
    uint8_t* body = iv + kIvLength;
    // Each step runs only if the one before it succeeded, and the last term checks that the
    // ciphertext fills exactly the space reserved for it, so the MAC lands right behind it.
    bool ok = ctx &&
              EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, m_aes_key.GetData(), iv) == 1 &&
              EVP_EncryptUpdate(ctx, body, &n1, data, static_cast<int>(length)) == 1 &&
              EVP_EncryptFinal_ex(ctx, body + n1, &n2) == 1 &&
              static_cast<uint64_t>(n1 + n2) + kMagicLength + kIvLength + kMacLength == total;
    EVP_CIPHER_CTX_free(ctx);
    // The MAC comes last because it covers the magic, the IV and the finished ciphertext.
    ok = ok && Hmac(m_mac_key, out, total - kMacLength, out + total - kMacLength);
    if (!ok) {
        sealed->Clear();
        SetError(error, "failed to encrypt");
    }
    return ok;
}

bool AESCipherOP::Open(const uint8_t* sealed, uint32_t length, EncryptionKey* data,
                       Morvane::string* error) {
    if (!HasKeys()) {
        SetError(error, "no storage key");
        return false;
    }
    const uint32_t head = kMagicLength + kIvLength;
    // The shortest valid file is 8 + 16 + 16 + 32 = 72 bytes, as even empty data pads to one
    // block. The length is tested first, so memcmp and the subtractions below stay within the
    // buffer.
    if (length < head + 16 + kMacLength || (length - head - kMacLength) % 16 != 0 ||
        std::memcmp(sealed, kMagic, kMagicLength) != 0) {
        SetError(error, "not a secure storage file");
        return false;
    }
    uint8_t mac[kMacLength];
    // CRYPTO_memcmp takes the same time wherever the bytes differ. A wrong key ends here too, with
    // the same text as a damaged file.
    if (!Hmac(m_mac_key, sealed, length - kMacLength, mac) ||
        CRYPTO_memcmp(mac, sealed + length - kMacLength, kMacLength) != 0) {
        SetError(error, "the file fails its check");
        return false;
    }
    // The ciphertext length is an upper bound for the data; the real length is known only after
    // the padding is removed. A 48-byte body that holds 34 bytes gives n1 + n2 = 34.
    const uint32_t body = length - head - kMacLength;
    EncryptionKey plain;
    if (!plain.Resize(body)) {
        SetError(error, "out of memory");
        return false;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n1 = 0;
    int n2 = 0;
    bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, m_aes_key.GetData(),
                           sealed + kMagicLength) == 1 &&
        EVP_DecryptUpdate(ctx, plain.GetData(), &n1, sealed + head, static_cast<int>(body)) == 1 &&
        EVP_DecryptFinal_ex(ctx, plain.GetData() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // data is written only after the whole decryption succeeded, so a failure leaves the caller's
    // old value in place.
    ok = ok && data->SetBytes(plain.GetData(), static_cast<uint32_t>(n1 + n2));
    if (!ok) SetError(error, "failed to decrypt");
    return ok;
}

bool GenerateAesKey(AESCipherOP* cipher, Morvane::string* error, unsigned device_id) {
    if (!cipher) return false;
    uint8_t secret[kDeviceSecretLength];
    if (!DeviceSecret(secret, error)) return false;
    uint8_t info[sizeof kHkdfLabel - 1 + 4];
    std::memcpy(info, kHkdfLabel, sizeof kHkdfLabel - 1);
    // The id goes in big-endian, the same on every platform: 1234 becomes 00 00 04 D2. Changing
    // the label or this order changes the keys, and existing files would no longer open.
    for (int i = 0; i < 4; ++i) {
        info[sizeof kHkdfLabel - 1 + i] = static_cast<uint8_t>(device_id >> (24 - 8 * i));
    }
    // One 64-byte output is split in two, the first half for AES and the second for the MAC, so
    // the two uses do not share a key.
    uint8_t keys[2 * AESCipherOP::kKeyLength];
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The context holds its own reference to the KDF, so this one can go now. Both free calls
    // accept null.
    EVP_KDF_free(kdf);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret, sizeof secret),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, sizeof info),
        OSSL_PARAM_construct_end(),
    };
    bool ok = ctx && EVP_KDF_derive(ctx, keys, sizeof keys, params) == 1;
    EVP_KDF_CTX_free(ctx);
    ok = ok && cipher->SetKeys(keys, keys + AESCipherOP::kKeyLength, AESCipherOP::kKeyLength);
    // Reached on success and on failure alike, so neither the secret nor the derived keys stay on
    // the stack.
    OPENSSL_cleanse(secret, sizeof secret);
    OPENSSL_cleanse(keys, sizeof keys);
    if (!ok) SetError(error, "failed to derive the storage key");
    return ok;
}

SecureStorage::SecureStorage(AESCipherOP* cipher, const char* path)
    : m_cipher(cipher), m_path(path ? path : "") {
    // The callback is bound to this object's address. m_zeroize is declared last and therefore
    // destroyed first, while m_path is still alive.
    m_zeroize =
        std::make_unique<ZeroizeEntry>("SecureStorage", MakeCallback(this, &SecureStorage::Erase));
}

bool SecureStorage::Save(const uint8_t* data, uint32_t length, Morvane::string* error) {
    EncryptionKey sealed;
    // Sealing comes first, so a missing key or a failed encryption leaves the file and its backup
    // untouched.
    if (!m_cipher || !m_cipher->Seal(data, length, &sealed, error)) return false;
    const std::string backup = std::string(m_path.c_str()) + ".bak";
    // A hard link keeps the current file under its own name while the backup appears, so there is
    // no moment without it. link refuses an existing name, hence the unlink first; ENOENT there
    // only means there was no backup yet. The first save has nothing to back up.
    if (access(m_path.c_str(), F_OK) == 0) {
        if ((unlink(backup.c_str()) != 0 && errno != ENOENT) ||
            link(m_path.c_str(), backup.c_str()) != 0) {
            if (error)
                *error = Format("failed to backup the old file %s : %s\n", m_path.c_str(),
                                std::strerror(errno));
            return false;
        }
    }
    Morvane::string temp;
    const int fd = Morvane::OpenReplacement(m_path.c_str(), temp, 0);
    if (fd < 0) {
        if (error)
            *error = Format("failed to rename the tmp file %s : %s\n", m_path.c_str(),
                            std::strerror(errno));
        return false;
    }
    if (!WriteAll(fd, sealed.GetData(), sealed.GetLength())) {
        // close and unlink may change errno, so it is kept for the message.
        const int saved = errno;
        close(fd);
        unlink(temp.c_str());
        if (error)
            *error = Format("failed to rename the tmp file %s : %s\n", temp.c_str(),
                            std::strerror(saved));
        return false;
    }
    const bool ok = Morvane::CommitReplacement(fd, temp, m_path.c_str());
    const int saved = errno;
    close(fd);
    if (!ok && error) {
        *error =
            Format("failed to rename the tmp file %s : %s\n", temp.c_str(), std::strerror(saved));
    }
    return ok;
}

bool SecureStorage::Load(EncryptionKey* data, Morvane::string* error, bool* existed) {
    if (existed) *existed = false;
    std::vector<uint8_t> bytes;
    const int read = ReadAll(m_path.c_str(), &bytes);
    if (read < 0) {
        SetError(error, "file does not exist");
        return false;
    }
    // Set before the read result is judged: a file that is there but cannot be read or opened
    // still counts as existing.
    if (existed) *existed = true;
    if (read == 0) {
        SetError(error, "failed to read the file");
        return false;
    }
    const bool ok =
        m_cipher && m_cipher->Open(bytes.data(), static_cast<uint32_t>(bytes.size()), data, error);
    Wipe(&bytes);
    return ok;
}

void SecureStorage::Erase() {
    const std::string path = m_path.c_str();
    ZeroAndUnlink(path.c_str());
    ZeroAndUnlink((path + ".bak").c_str());
    // Temporaries a save left behind: "<name>.XXXXXX" beside the file.
    const size_t slash = path.rfind('/');
    // A path without a slash is looked up in the current folder, and "/name" in "/" rather than in
    // an empty string.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    // Names are collected first and unlinked after closedir, because readdir may or may not return
    // entries that change during the walk.
    std::vector<std::string> temps;
    while (dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        // The suffix is a dot and six characters, so for "acc_roll" a name must be 8 + 7 = 15
        // long, as "acc_roll.AbC123" is.
        if (entry.size() == name.size() + 7 && entry.compare(0, name.size(), name) == 0 &&
            entry[name.size()] == '.' && entry.compare(name.size(), 4, ".bak") != 0) {
            temps.push_back(dir + "/" + entry);
        }
    }
    closedir(d);
    for (const std::string& temp : temps) ZeroAndUnlink(temp.c_str());
}
