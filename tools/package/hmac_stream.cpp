#include "tools/package/hmac_stream.h"

#include <cstdlib>
#include <cstring>

#include "crypto/digest.h"

namespace Morvane {

HMACStream::HMACStream(const uint8_t* key, uint32_t key_length)
    : m_key(key), m_key_length(key_length) {}

HMACStream::~HMACStream() { DropCopy(); }

void HMACStream::DropCopy() {
    free(m_copy);
    m_copy = nullptr;
    m_capacity = 0;
    m_used = 0;
}

int HMACStream::Flush() { return m_attached != nullptr ? m_attached->Flush() : -1; }

int HMACStream::Read(void* buffer, uint32_t count) {
    return Transfer(static_cast<uint8_t*>(buffer), nullptr, count);
}

int HMACStream::Write(const void* buffer, uint32_t count) {
    return Transfer(nullptr, static_cast<const uint8_t*>(buffer), count);
}

int HMACStream::Transfer(uint8_t* read_into, const uint8_t* write_from, uint32_t count) {
    if (m_attached == nullptr) return -1;
    uint32_t done = 0;
    while (done < count) {
        if (m_used == m_capacity) {
            if (m_capacity > UINT32_MAX - kCopyStep) {
                DropCopy();
                return -1;
            }
            auto* grown = static_cast<uint8_t*>(realloc(m_copy, m_capacity + kCopyStep));
            if (grown == nullptr) {
                DropCopy();
                return -1;
            }
            m_copy = grown;
            m_capacity += kCopyStep;
        }
        uint32_t room = m_capacity - m_used;
        uint32_t chunk = count - done < room ? count - done : room;
        int handled = read_into != nullptr ? m_attached->Read(read_into + done, chunk)
                                           : m_attached->Write(write_from + done, chunk);
        if (handled <= 0) break;
        // A stream that claims more than it was handed took no more than that.
        uint32_t n =
            static_cast<uint32_t>(handled) < chunk ? static_cast<uint32_t>(handled) : chunk;
        memcpy(m_copy + m_used, read_into != nullptr ? read_into + done : write_from + done, n);
        m_used += n;
        done += n;
    }
    return static_cast<int>(done);
}

int HMACStream::Close() {
    if (m_attached == nullptr) return -1;
    m_attached = nullptr;
    DropCopy();
    return 0;
}

int HMACStream::Attach(Stream* target) {
    if (m_attached != nullptr) return -1;
    m_attached = target;
    return 0;
}

const uint8_t* HMACStream::Digest() {
    static const uint8_t kNothing = 0;
    HmacSha1(m_copy != nullptr ? m_copy : &kNothing, m_used, m_key != nullptr ? m_key : &kNothing,
             m_key_length, m_digest);
    return m_digest;
}

}  // namespace Morvane
