// Key bytes that are zeroed whenever they are freed or replaced.
//
// EncryptionKey owns its bytes; StaticEncryptionKey is a view over bytes the
// caller owns (a working copy of an IV) and never frees or zeroes them;
// SAESeKey holds an AES-256 key with its two round-key schedules, the form
// the TRANSEC firmware is given.
#pragma once

#include <cstdint>

#include "messages/xdr/xdr.h"

class EncryptionKey : public CEncodableItem {
  public:
    EncryptionKey() = default;
    EncryptionKey(const EncryptionKey& other);
    EncryptionKey& operator=(const EncryptionKey& other);
    ~EncryptionKey() override;

    // Frees (zeroing) the old bytes and allocates length zero bytes; no
    // change when the length is the same; false when memory runs out.
    virtual bool Resize(uint32_t length);
    // A u32 length then the raw bytes. A decoded length must fit the bytes
    // left in the stream before anything is allocated.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    uint8_t* GetData() const { return m_data; }
    uint32_t GetLength() const { return m_length; }
    // False when memory runs out (this key is then empty).
    bool Copy(const EncryptionKey& other);
    // Copies length bytes in; false when memory runs out.
    bool SetBytes(const void* data, uint32_t length);
    // Constant time over the bytes.
    bool Equals(const EncryptionKey& other) const;
    void Clear() { Resize(0); }

  protected:
    uint8_t* m_data = nullptr;
    uint32_t m_length = 0;  // bytes at m_data
};

class StaticEncryptionKey : public EncryptionKey {
  public:
    StaticEncryptionKey(uint8_t* data, uint32_t length);
    ~StaticEncryptionKey() override;
    // A view cannot change its length.
    bool Resize(uint32_t length) override { return length == m_length; }
};

class SAESeKey : public EncryptionKey {
  public:
    static constexpr uint32_t kKeyLength = 32;
    // 15 round keys of 16 bytes: AES-256's schedule.
    static constexpr uint32_t kScheduleLength = 240;

    SAESeKey() = default;
    ~SAESeKey() override;
    // 32 key bytes; builds both schedules. False for another length.
    bool SetData(const uint8_t* data, uint32_t length);
    const uint8_t* GetEncryptSchedule() const { return m_encrypt; }
    const uint8_t* GetDecryptSchedule() const { return m_decrypt; }

  private:
    uint8_t m_encrypt[kScheduleLength] = {};
    uint8_t m_decrypt[kScheduleLength] = {};
};
