/*
 * Manages key buffers by sending copying, decoding and SetBytes through the virtual Resize before
 * a byte is written, so an owning key swaps its buffer while a view accepts just its present
 * length. In an owning key m_data and m_length change together, and length zero goes with a null
 * pointer. Old bytes are wiped with OPENSSL_cleanse, which the optimiser cannot drop as it might a
 * memset.
 */
#include "crypto/encryption_key.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <new>

EncryptionKey::EncryptionKey(const EncryptionKey& other) : CEncodableItem() { Copy(other); }

EncryptionKey& EncryptionKey::operator=(const EncryptionKey& other) {
    if (this != &other) Copy(other);
    return *this;
}

EncryptionKey::~EncryptionKey() {
    if (m_data) {
        OPENSSL_cleanse(m_data, m_length);
        delete[] m_data;
    }
}

bool EncryptionKey::Resize(uint32_t length) {
    if (length == m_length) return true;
    if (m_data) {
        OPENSSL_cleanse(m_data, m_length);
        delete[] m_data;
    }
    // Emptied before allocating, so a failed new leaves a valid empty key and no stale pointer to
    // free twice.
    m_data = nullptr;
    m_length = 0;
    if (length == 0) return true;
    m_data = new (std::nothrow) uint8_t[length]();
    if (!m_data) return false;
    m_length = length;
    return true;
}

bool EncryptionKey::XdrProc(CXDR* xdr) {
    // Encoding writes this local copy; decoding fills it with the new length, and m_length itself
    // changes only in Resize.
    uint32_t length = m_length;
    if (!xdr->XdrUInt(&length)) return false;
    if (xdr->IsDecoding()) {
        if (length > xdr->GetRemaining() || !Resize(length)) return false;
    }
    return length == 0 || xdr->XdrBytes(m_data, length);
}

bool EncryptionKey::Copy(const EncryptionKey& other) {
    if (!Resize(other.m_length)) return false;
    if (m_length) std::memcpy(m_data, other.m_data, m_length);
    return true;
}

bool EncryptionKey::SetBytes(const void* data, uint32_t length) {
    if (!Resize(length)) return false;
    if (length) std::memcpy(m_data, data, length);
    return true;
}

bool EncryptionKey::Equals(const EncryptionKey& other) const {
    return m_length == other.m_length &&
           (m_length == 0 || CRYPTO_memcmp(m_data, other.m_data, m_length) == 0);
}

StaticEncryptionKey::StaticEncryptionKey(uint8_t* data, uint32_t length) {
    m_data = data;
    m_length = length;
}

// The base destructor runs next and would cleanse and delete m_data, so it must find null here.
StaticEncryptionKey::~StaticEncryptionKey() {
    // The caller owns the bytes.
    m_data = nullptr;
    m_length = 0;
}

SAESeKey::~SAESeKey() {
    OPENSSL_cleanse(m_encrypt, sizeof m_encrypt);
    OPENSSL_cleanse(m_decrypt, sizeof m_decrypt);
}
