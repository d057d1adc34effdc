// The control messages a hub must prove it sent: its time, the network key
// and the reset of a device's critical security parameters. Each carries an
// RSA signature over a few of its fields and the signer's certificate.
//
// Signature and certificate travel, and are checked, only in FIPS mode, read
// on every call: outside it these classes code their plain fields and every
// check passes, as the hub then sends them unsigned. Both ends must share the
// mode, or the fields after the header are read from the wrong bytes.
#pragma once

#include <cstdint>

#include "crypto/asym_if.h"
#include "crypto/key_record.h"
#include "foundation/core/string.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"
#include "pki/x509/certificate.h"

struct ByteRange;

class CertifiedMessage : public Message {
  public:
    CertifiedMessage(uint16_t type, uint16_t version) : Message(type, version) {}
    ~CertifiedMessage() override = default;

    // The header, then in FIPS mode the signature record and the certificate's
    // DER bytes.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    // Copies the certificate in, then signs the signed bytes with the private
    // key held by key.
    virtual bool Sign(Morvane::AsymIf* key, const Morvane::Certificate& certificate) = 0;
    // Checks the signature with the public key held by key.
    virtual bool VerifySignature(Morvane::AsymIf* key) = 0;
    // The time the signer's certificate is checked at, in Unix seconds; 0 is
    // the current time.
    virtual uint32_t Timestamp() { return 0; }

    // Outside FIPS mode true; else the certificate must verify against the
    // customer chain at Timestamp, then the signature with its public key.
    bool CheckSignature();
    static bool IsSigned();

    const Morvane::Certificate& GetCertificate() const { return m_certificate; }
    const Morvane::SignatureRecord& GetSignature() const { return m_signature; }

    // What checks a signer's certificate at a time (0 = now); a refusal
    // leaves the two texts that are logged. The program's is the customer
    // chain (VerifyWithCustomerCerts, with the chain's status and error);
    // tests replace it, and null puts it back.
    using SignerCheck = bool (*)(const Morvane::Certificate& certificate, uint32_t time,
                                 Morvane::string* first, Morvane::string* second);
    static void SetSignerCheckForTest(SignerCheck check);

  protected:
    bool SignRanges(Morvane::AsymIf* key, const Morvane::Certificate& certificate,
                    const ByteRange* ranges, size_t count);
    bool VerifyRanges(Morvane::AsymIf* key, const ByteRange* ranges, size_t count,
                      const char* className);

    Morvane::Certificate m_certificate;
    Morvane::SignatureRecord m_signature;
};

// The hub's time, in Unix seconds; type 53.
class TimestampMsg : public CertifiedMessage {
  public:
    static constexpr uint16_t kType = 53;
    static constexpr uint16_t kVersion = 0;

    // Timestamp -1: not set.
    explicit TimestampMsg(uint16_t type = kType) : CertifiedMessage(type, kVersion) {}
    TimestampMsg(uint16_t type, uint32_t high, uint32_t low);
    MRV_RECEIVED_CONSTRUCTOR(TimestampMsg, CertifiedMessage(kType, kVersion))

    // The certified part, then the timestamp.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    // Signed: the timestamp's 8 bytes, big endian.
    bool Sign(Morvane::AsymIf* key, const Morvane::Certificate& certificate) override;
    bool VerifySignature(Morvane::AsymIf* key) override;
    // The timestamp's low 32 bits.
    uint32_t Timestamp() override { return static_cast<uint32_t>(m_timestamp); }

    int64_t GetTimestamp() const { return m_timestamp; }
    void SetTimestamp(int64_t timestamp) { m_timestamp = timestamp; }

  protected:
    int64_t m_timestamp = -1;
};

// The network key text, stamped; type 254.
class NetKeyMsg : public TimestampMsg {
  public:
    static constexpr uint16_t kType = 254;

    NetKeyMsg() : TimestampMsg(kType) {}
    NetKeyMsg(uint32_t high, uint32_t low, const Morvane::string& key);
    MRV_RECEIVED_CONSTRUCTOR(NetKeyMsg, TimestampMsg(kType))

    // The stamped part, then the key text.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    // Signed: the timestamp's 8 bytes, then the key text's bytes.
    bool Sign(Morvane::AsymIf* key, const Morvane::Certificate& certificate) override;
    bool VerifySignature(Morvane::AsymIf* key) override;

    const Morvane::string& GetKey() const { return m_key; }
    void SetKey(const Morvane::string& key) { m_key = key; }

  private:
    Morvane::string m_key;
};

namespace Morvane {

// A request to erase the critical security parameters of one device; type
// 969, like its acknowledgement (the direction tells them apart). Its
// certificate is checked at the current time.
class CSPResetMsg : public CertifiedMessage {
  public:
    static constexpr uint16_t kType = 969;
    static constexpr uint16_t kVersion = 0;

    explicit CSPResetMsg(uint32_t did) : CertifiedMessage(kType, kVersion), m_did(did) {}
    MRV_RECEIVED_CONSTRUCTOR(CSPResetMsg, CertifiedMessage(kType, kVersion))

    // The certified part, then the device id, the flag and the timestamp.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    // Signed: the device id's 4 bytes, the flag's byte and the timestamp's 8
    // bytes, big endian.
    bool Sign(AsymIf* key, const Certificate& certificate) override;
    bool VerifySignature(AsymIf* key) override;

    // The current time, its 32 bits sign-extended.
    void SetTimestampNow();

    uint32_t GetDid() const { return m_did; }
    uint8_t GetFlag() const { return m_flag; }
    void SetFlag(uint8_t flag) { m_flag = flag; }
    int64_t GetTimestamp() const { return m_timestamp; }
    void SetTimestamp(int64_t timestamp) { m_timestamp = timestamp; }

  private:
    uint32_t m_did = 0;
    uint8_t m_flag = 0;
    int64_t m_timestamp = 0;
};

// The remote's acknowledgement of a reset, naming the device.
class CSPResetAckMsg : public Message {
  public:
    static constexpr uint16_t kType = 969;
    static constexpr uint16_t kVersion = 0;

    explicit CSPResetAckMsg(uint32_t did) : Message(kType, kVersion), m_did(did) {}
    MRV_RECEIVED_CONSTRUCTOR(CSPResetAckMsg, Message(kType, kVersion))

    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    uint32_t GetDid() const { return m_did; }

  private:
    uint32_t m_did = 0;
};

}  // namespace Morvane
