// Morvane::HMACStream: passes bytes to or from an attached stream and keeps a
// copy of exactly what that stream took or gave, so that the HMAC-SHA1 of an
// archive can be appended once it has been written through.
#pragma once

#include <cstdint>

#include "mgmt/package/stream.h"

namespace Morvane {

class HMACStream : public Stream {
  public:
    static constexpr uint32_t kDigestLength = 20;
    static constexpr uint32_t kCopyStep = 65536;

    // The key is used where it is, not copied: it must outlive the stream.
    HMACStream(const uint8_t* key, uint32_t key_length);
    // Frees the copy; the attached stream is left alone.
    ~HMACStream() override;

    // The attached stream's Flush; -1 without one.
    int Flush() override;
    // Bytes passed; -1 without an attached stream or when the copy cannot grow
    // (the copy is gone then).
    int Read(void* buffer, uint32_t count) override;
    int Write(const void* buffer, uint32_t count) override;
    // -1 without an attached stream; else detaches it unclosed and drops the
    // copy.
    virtual int Close();
    // -1 when a stream is already attached.
    virtual int Attach(Stream* target);
    // The HMAC-SHA1 of the copy, valid until the next call.
    virtual const uint8_t* Digest();

  private:
    int Transfer(uint8_t* read_into, const uint8_t* write_from, uint32_t count);
    void DropCopy();

    Stream* m_attached = nullptr;
    const uint8_t* m_key;
    uint32_t m_key_length;
    uint8_t* m_copy = nullptr;  // malloc'd, so that it can grow in place
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;  // at most m_capacity
    uint8_t m_digest[kDigestLength] = {};
};

}  // namespace Morvane
