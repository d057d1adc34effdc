#include "pki/certified/certified_messages.h"

#include <ctime>

#include "crypto/digest.h"
#include "crypto/fips/fips_mode.h"
#include "crypto/pkey_signature.h"
#include "foundation/core/trace.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/cert_stores.h"

using Morvane::AsymIf;
using Morvane::Certificate;
using Morvane::string;

namespace {

bool CustomerChainCheck(const Certificate& certificate, uint32_t time, string* first,
                        string* second) {
    if (VerifyWithCustomerCerts(certificate, time)) return true;
    *first = GetCustomerCert().GetStatus();
    *second = GetCustomerCert().GetError();
    return false;
}

CertifiedMessage::SignerCheck& CurrentSignerCheck() {
    static CertifiedMessage::SignerCheck check = CustomerChainCheck;
    return check;
}

void PutBE(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

bool CertifiedMessage::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr)) return false;
    if (!IsFipsMode()) return true;
    return m_signature.XdrProc(xdr) && m_certificate.XdrProc(xdr);
}

bool CertifiedMessage::IsSigned() { return IsFipsMode(); }

void CertifiedMessage::SetSignerCheckForTest(SignerCheck check) {
    CurrentSignerCheck() = check != nullptr ? check : CustomerChainCheck;
}

bool CertifiedMessage::CheckSignature() {
    if (!IsFipsMode()) return true;

    string first;
    string second;
    if (!CurrentSignerCheck()(m_certificate, Timestamp(), &first, &second)) {
        TracePrintf("failed CustomerCert::Check : %s, %s\n", first.c_str(), second.c_str());
        return false;
    }
    Morvane::RsaIf rsa;
    if (!rsa.Init()) {
        TracePrintf("failed to initialize RsaIf [%s]\n", rsa.GetError());
        return false;
    }
    string error;
    if (!Morvane::ApplyCertificatetoAsymIf(&rsa, m_certificate.GetX509(), &error)) {
        TracePrintf("Failed to ApplyCertificatetoAsymIf [%s]\n", error.c_str());
        return false;
    }
    if (!VerifySignature(&rsa)) {
        TracePrintf("Invalid signature\n");
        return false;
    }
    return true;
}

bool CertifiedMessage::SignRanges(AsymIf* key, const Certificate& certificate,
                                  const ByteRange* ranges, size_t count) {
    m_certificate = certificate;
    if (!Morvane::PkeySignSha512V(&m_signature, ranges, count, key)) {
        TracePrintf("[%s]\n", m_signature.GetError().c_str());
        return false;
    }
    return true;
}

bool CertifiedMessage::VerifyRanges(AsymIf* key, const ByteRange* ranges, size_t count,
                                    const char* className) {
    if (!Morvane::PkeyVerifySha512V(&m_signature, ranges, count, key)) {
        TracePrintf("Failed %s::VerifySignature [%s]\n", className, m_signature.GetError().c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- TimestampMsg

TimestampMsg::TimestampMsg(uint16_t type, uint32_t high, uint32_t low)
    : CertifiedMessage(type, kVersion),
      m_timestamp(static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low)) {}

bool TimestampMsg::XdrProc(CXDR* xdr) {
    return CertifiedMessage::XdrProc(xdr) && xdr->XdrHyper(&m_timestamp);
}

bool TimestampMsg::Sign(AsymIf* key, const Certificate& certificate) {
    uint8_t stamp[8];
    PutBE(stamp, static_cast<uint64_t>(m_timestamp), 8);
    const ByteRange ranges[] = {{stamp, sizeof stamp}};
    return SignRanges(key, certificate, ranges, 1);
}

bool TimestampMsg::VerifySignature(AsymIf* key) {
    uint8_t stamp[8];
    PutBE(stamp, static_cast<uint64_t>(m_timestamp), 8);
    const ByteRange ranges[] = {{stamp, sizeof stamp}};
    return VerifyRanges(key, ranges, 1, "TimestampMsg");
}

// ---------------------------------------------------------------- NetKeyMsg

NetKeyMsg::NetKeyMsg(uint32_t high, uint32_t low, const string& key)
    : TimestampMsg(kType, high, low), m_key(key) {}

bool NetKeyMsg::XdrProc(CXDR* xdr) {
    return TimestampMsg::XdrProc(xdr) && xdr->XdrStringPadded(&m_key);
}

bool NetKeyMsg::Sign(AsymIf* key, const Certificate& certificate) {
    uint8_t stamp[8];
    PutBE(stamp, static_cast<uint64_t>(m_timestamp), 8);
    const ByteRange ranges[] = {{stamp, sizeof stamp}, {m_key.c_str(), m_key.Length()}};
    return SignRanges(key, certificate, ranges, 2);
}

bool NetKeyMsg::VerifySignature(AsymIf* key) {
    // Without a key text the signed bytes are those of the hub's signed time
    // of the same moment: that signature must not pass for a network key.
    if (m_key.IsEmpty()) {
        TracePrintf("Failed NetKeyMsg::VerifySignature [empty network key]\n");
        return false;
    }
    uint8_t stamp[8];
    PutBE(stamp, static_cast<uint64_t>(m_timestamp), 8);
    const ByteRange ranges[] = {{stamp, sizeof stamp}, {m_key.c_str(), m_key.Length()}};
    return VerifyRanges(key, ranges, 2, "NetKeyMsg");
}

namespace Morvane {

// ---------------------------------------------------------------- CSPResetMsg

namespace {

// The device id, the flag and the timestamp, as they are signed.
void ResetSignedBytes(uint32_t did, uint8_t flag, int64_t timestamp, uint8_t out[13]) {
    PutBE(out, did, 4);
    out[4] = flag;
    PutBE(out + 5, static_cast<uint64_t>(timestamp), 8);
}

}  // namespace

bool CSPResetMsg::XdrProc(CXDR* xdr) {
    return CertifiedMessage::XdrProc(xdr) && xdr->XdrUInt(&m_did) && xdr->XdrUChar(&m_flag) &&
           xdr->XdrHyper(&m_timestamp);
}

bool CSPResetMsg::Sign(AsymIf* key, const Certificate& certificate) {
    uint8_t bytes[13];
    ResetSignedBytes(m_did, m_flag, m_timestamp, bytes);
    const ByteRange ranges[] = {{bytes, sizeof bytes}};
    return SignRanges(key, certificate, ranges, 1);
}

bool CSPResetMsg::VerifySignature(AsymIf* key) {
    uint8_t bytes[13];
    ResetSignedBytes(m_did, m_flag, m_timestamp, bytes);
    const ByteRange ranges[] = {{bytes, sizeof bytes}};
    return VerifyRanges(key, ranges, 1, "CSPResetMsg");
}

void CSPResetMsg::SetTimestampNow() {
    m_timestamp = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
}

// ---------------------------------------------------------------- CSPResetAckMsg

bool CSPResetAckMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrUInt(&m_did); }

}  // namespace Morvane
