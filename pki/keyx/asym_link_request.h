// The link key-exchange requests: one class per 32-bit type id, each coded in
// the packed XDR form (nothing aligned or padded) behind its type id.
//
// The older channel requests (1001 to 1009) open with an 18-byte name field
// that holds their type name, cut to 18 bytes and NUL-filled; the V3 family
// (solicitation, certificate presentation, key-roll command) has none.
// Every length and count on the wire is checked against the bytes left before
// anything is allocated, and a decoded list or array replaces what was held.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/encryption_key.h"
#include "crypto/key_roll.h"
#include "foundation/core/dlist.h"
#include "foundation/core/range_set.h"
#include "foundation/core/string.h"
#include "messages/xdr/shared_array.h"
#include "messages/xdr/xdr.h"
#include "pki/x509/certificate.h"

namespace Morvane::AsymLink {

enum RequestType : int32_t {
    kChannelOpenSolc = 1001,
    kChannelOpenReq = 1002,
    kChannelOpenResp = 1003,
    kChannelCloseCmmd = 1004,
    kChannelUpdtReq = 1005,
    kChannelUpdtCmmd = 1006,
    kChannelRotateNoti = 1007,
    kChannelRotateUprq = 1008,
    kChannelRotateUpcm = 1009,
    kV3Solicitation = 1010,
    kV3CertificatePresentation = 1011,
    kV3KeyrollCommand = 1012,
};

inline constexpr uint32_t kNameFieldLength = 18;
inline constexpr const char kUnknownReqType[] = "UnknownReqType   ";

// The name of a type id; kUnknownReqType for any other id.
const char* RequestTypeName(int32_t type);

class Request {
  public:
    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    virtual ~Request() = default;

    virtual int32_t GetType() const = 0;
    [[nodiscard]] virtual bool XdrProc(CXDR* xdr) = 0;
    virtual string GetError() const { return string(); }

    // The type id, then the fields, into a fixed buffer: the bytes written,
    // or 0 when a field fails or the buffer is too small.
    uint32_t Encode(uint8_t* buffer, uint32_t capacity);
    // The bytes behind the type id: the bytes consumed, or 0 on failure.
    uint32_t Decode(const uint8_t* data, uint32_t length);
};

// A new, empty request of an older type id (1001 to 1009); null for any other.
std::unique_ptr<Request> CreateRequest(int32_t type);

struct TransportCmmd {
    int32_t m_transport = 0;
    KeyRollCommandMssg m_command;

    [[nodiscard]] bool XdrProc(CXDR* xdr);
    // The fewest bytes one element takes on the wire.
    static constexpr uint32_t kMinWireLength = 4 + 10;
};

struct V3TransportCmmd {
    int32_t m_transport = 0;
    int32_t m_algorithm = 0;
    KeyRollCommandMssg m_command;

    [[nodiscard]] bool XdrProc(CXDR* xdr);
    static constexpr uint32_t kMinWireLength = 4 + 4 + 10;
};

// The list codings shared by the requests and the key-roll payload: a 4-byte
// signed count (0 or less: empty), then the elements; decoding empties the
// list first and refuses a count the bytes left cannot hold.
[[nodiscard]] bool XdrTransportList(CXDR* xdr, Dlist<TransportCmmd>* list);
[[nodiscard]] bool XdrV3TransportList(CXDR* xdr, Dlist<V3TransportCmmd>* list);
[[nodiscard]] bool XdrIntList(CXDR* xdr, Dlist<int32_t>* list);
// Each range as two bytes, the low 8 bits of each bound.
[[nodiscard]] bool XdrRangeList(CXDR* xdr, Dlist<range_t<int>>* list);
// A 4-byte unsigned count, then 4 bytes per value.
[[nodiscard]] bool XdrIntArray(CXDR* xdr, SharedArray<int32_t>* array);

// The base of the older requests: the name field first.
class NamedRequest : public Request {
  public:
    explicit NamedRequest(int32_t type);
    int32_t GetType() const override { return m_type; }
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    // The field as received (or as the constructor filled it), NUL-terminated.
    const char* GetNameField() const { return m_name; }

  protected:
    // The fields after the name.
    [[nodiscard]] virtual bool XdrFields(CXDR* xdr) = 0;
    // 1005 and 1006 take any name.
    virtual bool AcceptsAnyName() const { return false; }

  private:
    int32_t m_type;
    char m_name[kNameFieldLength + 1] = {};
};

class OpenSolicitation : public NamedRequest {
  public:
    OpenSolicitation() : NamedRequest(kChannelOpenSolc) {}
    int32_t m_value = 0;

  protected:
    bool XdrFields(CXDR* xdr) override;
};

class OpenReq : public NamedRequest {
  public:
    OpenReq() : NamedRequest(kChannelOpenReq) {}
    int32_t m_value1 = 0;
    int32_t m_value2 = 0;
    int32_t m_value3 = 0;
    uint32_t m_value4 = 0;
    EncryptionKey m_key;

  protected:
    bool XdrFields(CXDR* xdr) override;
};

class OpenResp : public NamedRequest {
  public:
    OpenResp() : NamedRequest(kChannelOpenResp) {}
    int32_t m_value1 = 0;
    int32_t m_value2 = 0;
    int32_t m_value3 = 0;
    uint32_t m_value4 = 0;
    Dlist<TransportCmmd> m_commands;

  protected:
    bool XdrFields(CXDR* xdr) override;
};

class CloseCommand : public NamedRequest {
  public:
    CloseCommand() : NamedRequest(kChannelCloseCmmd) {}
    int32_t m_value = 0;

  protected:
    bool XdrFields(CXDR* xdr) override;
};

class UpdateRequest : public NamedRequest {
  public:
    UpdateRequest() : NamedRequest(kChannelUpdtReq) {}
    int32_t m_value1 = 0;
    int32_t m_value2 = 0;
    Dlist<int32_t> m_values;

  protected:
    bool XdrFields(CXDR* xdr) override;
    bool AcceptsAnyName() const override { return true; }
};

class UpdateCommand : public NamedRequest {
  public:
    UpdateCommand() : NamedRequest(kChannelUpdtCmmd) {}
    int32_t m_value1 = 0;
    int32_t m_value2 = 0;
    Dlist<TransportCmmd> m_commands;

  protected:
    bool XdrFields(CXDR* xdr) override;
    bool AcceptsAnyName() const override { return true; }
};

class RotateNotification : public NamedRequest {
  public:
    RotateNotification() : NamedRequest(kChannelRotateNoti) {}
    int32_t m_value1 = 0;
    int32_t m_value2 = 0;

  protected:
    bool XdrFields(CXDR* xdr) override;
};

class RotateUpdateRequest : public NamedRequest {
  public:
    RotateUpdateRequest() : NamedRequest(kChannelRotateUprq) {}
    int32_t m_value1 = 0;
    int32_t m_value2 = 0;
    EncryptionKey m_key;

  protected:
    bool XdrFields(CXDR* xdr) override;
};

class RotateUpdateCommand : public NamedRequest {
  public:
    RotateUpdateCommand() : NamedRequest(kChannelRotateUpcm) {}
    int32_t m_value1 = 0;
    int32_t m_value2 = 0;
    Dlist<TransportCmmd> m_commands;

  protected:
    bool XdrFields(CXDR* xdr) override;
};

// Session directions' states.
enum LinkEncState : int32_t { kLinkUp = 0, kLinkDown = 1, kLinkOpening = 2 };
// "UP", "DOWN", "OPENING", else "UNKNOWN".
const char* LinkEncStateName(int32_t state);

inline constexpr int32_t HAVE_RDX_CERT = 1;
inline constexpr const char kRxCertIdentTrace[] =
    "V3_Solicitation::GetRxCertSubjectIdent called when m_rx_cert_state!=HAVE_RDX_CERT\n";

class V3_Solicitation : public Request {
  public:
    V3_Solicitation() = default;
    int32_t GetType() const override { return kV3Solicitation; }
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    uint32_t GetDid() const { return m_did; }
    void SetDid(uint32_t did) { m_did = did; }
    // The third word: 1 while the sender still holds the keys it was given,
    // 0 when it asks for every key afresh.
    uint32_t GetKeysValid() const { return m_keys_valid; }
    void SetKeysValid(uint32_t valid) { m_keys_valid = valid; }

    void SetRxUp(uint32_t ptd) {
        m_rx_state = kLinkUp;
        m_ptd = ptd;
    }
    void SetRxOpening(uint32_t ptd) {
        m_rx_state = kLinkOpening;
        m_ptd = ptd;
    }
    void SetRxDown() { m_rx_state = kLinkDown; }
    int32_t GetRxState() const { return m_rx_state; }
    uint32_t GetRd() const { return m_rd; }
    void SetRd(uint32_t rd) { m_rd = rd; }
    uint32_t GetPtd() const { return m_ptd; }

    void SetTxUp(uint32_t td, uint32_t prd) {
        m_tx_state = kLinkUp;
        m_td = td;
        m_prd = prd;
    }
    void SetTxOpening(uint32_t td) {
        m_tx_state = kLinkOpening;
        m_td = td;
    }
    void SetTxDown() { m_tx_state = kLinkDown; }
    int32_t GetTxState() const { return m_tx_state; }
    uint32_t GetTd() const { return m_td; }

    void SetRxCert(uint32_t ident) {
        m_rx_cert_state = HAVE_RDX_CERT;
        m_rx_cert_ident = ident;
    }
    void ClearRxCert() { m_rx_cert_state = 0; }
    int32_t GetRxCertState() const { return m_rx_cert_state; }
    // The stored ident in every case; traced when no certificate is held.
    uint32_t GetRxCertSubjectIdent() const;

    uint32_t GetCertIdent() const { return m_cert_ident; }
    void SetCertIdent(uint32_t ident) { m_cert_ident = ident; }

    SharedArray<int32_t>& GetIdList() { return m_ids; }
    const SharedArray<int32_t>& GetIdList() const { return m_ids; }
    Dlist<range_t<int>>& GetRanges() { return m_ranges; }
    const Dlist<range_t<int>>& GetRanges() const { return m_ranges; }

    string GetMessage() const { return m_message; }
    void SetMessage(const string& message) { m_message = message; }

  private:
    friend string FormatLinkEncState(const V3_Solicitation& solicitation);

    uint32_t m_did = 0;
    uint32_t m_keys_valid = 0;
    int32_t m_rx_state = kLinkDown;
    uint32_t m_rd = 0;
    uint32_t m_ptd = 0;
    int32_t m_tx_state = kLinkDown;
    uint32_t m_td = 0;
    uint32_t m_prd = 0;
    int32_t m_rx_cert_state = 0;
    uint32_t m_rx_cert_ident = 0;
    uint32_t m_cert_ident = 0;
    SharedArray<int32_t> m_ids;
    Dlist<range_t<int>> m_ranges;
    string m_message;
};

// The one-line log text of a solicitation.
string FormatLinkEncState(const V3_Solicitation& solicitation);

class V3_Certificate_Presentation : public Request {
  public:
    int32_t GetType() const override { return kV3CertificatePresentation; }
    // The certificate's DER, raw: on decoding it takes every byte left.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    string GetError() const override {
        return m_outgoing ? m_outgoing->GetError() : m_certificate.GetError();
    }

    Certificate m_certificate;
    // When set, encoding writes this certificate instead of m_certificate, so
    // that a sender need not duplicate one it keeps (not owned).
    const Certificate* m_outgoing = nullptr;
};

}  // namespace Morvane::AsymLink
