// Control messages of the satellite pseudowire protocol between remote and
// hub, the layer-2 forwarding-table exchange, and the peer trap that the
// outside packet manager sends to the modem.
//
// Most fields are single packed bytes, so after the header nothing is
// word-aligned. The pseudowire layer builds, decodes and acts on these; the
// classes here only hold and code the fields. A PW ID of 16 and a connection
// id of 255 stand for "no pseudowire" and "no connection".
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

constexpr uint8_t kNoPseudowireId = 16;
constexpr uint8_t kNoPseudowireConnection = 255;
constexpr uint32_t kPseudowireMacLength = 6;

class PWRequest : public Message {
  public:
    static constexpr uint16_t kType = 1450;
    static constexpr uint16_t kVersion = 0;

    // Answer codes of the checks of a received request.
    static constexpr uint8_t kCodeAccepted = 0;
    static constexpr uint8_t kCodeBadVersion = 3;
    static constexpr uint8_t kCodeBadHardwareType = 4;
    static constexpr uint8_t kCodeBadPwId = 5;
    static constexpr uint8_t kCodeBadPwType = 6;
    static constexpr uint8_t kCodeBadCompressionType = 7;

    static constexpr uint8_t kFlagOption = 0x01;

    PWRequest();
    MRV_RECEIVED_CONSTRUCTOR(PWRequest, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // Takes every field of other; the header stays.
    void Copy(const PWRequest& other);

    // The checks a receiver makes, one per field.
    bool CompressionTypeValid() const { return m_compressionType <= 2; }
    bool PwTypeValid() const { return m_pwType <= 3; }
    bool HardwareTypeValid() const { return m_hardwareType == 1; }
    bool VersionValid() const { return m_pwVersion == 0; }
    // The code a receiver answers with: the checks run in the order
    // compression type, PW type, hardware type, version, PW ID, and the last
    // one that fails decides. kCodeAccepted when all pass.
    uint8_t CheckCode(uint8_t ownPwId) const;

    uint8_t GetPwVersion() const { return m_pwVersion; }
    void SetPwVersion(uint8_t version) { m_pwVersion = version; }
    uint16_t GetHardwareType() const { return m_hardwareType; }
    void SetHardwareType(uint16_t type) { m_hardwareType = type; }
    uint8_t GetPwId() const { return m_pwId; }
    void SetPwId(uint8_t pwId) { m_pwId = pwId; }
    uint32_t GetSvn() const { return m_svn; }
    void SetSvn(uint32_t svn) { m_svn = svn; }
    uint8_t GetPwType() const { return m_pwType; }
    void SetPwType(uint8_t type) { m_pwType = type; }
    uint8_t GetCompressionType() const { return m_compressionType; }
    void SetCompressionType(uint8_t type) { m_compressionType = type; }
    uint8_t GetFlags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    bool GetOptionFlag() const { return (m_flags & kFlagOption) != 0; }
    void SetOptionFlag(bool on) {
        m_flags = static_cast<uint8_t>(on ? (m_flags | kFlagOption) : (m_flags & ~kFlagOption));
    }

  private:
    uint8_t m_pwVersion = 0;
    uint16_t m_hardwareType = 0;
    uint8_t m_pwId = kNoPseudowireId;
    uint32_t m_svn = 0;
    uint8_t m_pwType = 4;
    uint8_t m_compressionType = 255;
    uint8_t m_flags = 0;
};

class PWReply : public Message {
  public:
    static constexpr uint16_t kType = 1451;
    static constexpr uint16_t kVersion = 0;

    PWReply();
    MRV_RECEIVED_CONSTRUCTOR(PWReply, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // Takes the three fields of other; the header stays.
    void Copy(const PWReply& other);

    uint8_t GetVersionSupported() const { return m_versionSupported; }
    void SetVersionSupported(uint8_t version) { m_versionSupported = version; }
    uint8_t GetPwId() const { return m_pwId; }
    void SetPwId(uint8_t pwId) { m_pwId = pwId; }
    uint8_t GetCode() const { return m_code; }
    void SetCode(uint8_t code) { m_code = code; }

  private:
    uint8_t m_versionSupported = 0;
    uint8_t m_pwId = kNoPseudowireId;
    uint8_t m_code = 8;
};

class PWConnected : public Message {
  public:
    static constexpr uint16_t kType = 1452;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint8_t kCodeSuccess = 0;

    PWConnected();
    MRV_RECEIVED_CONSTRUCTOR(PWConnected, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // Takes the three fields of other; the header stays.
    void Copy(const PWConnected& other);

    uint8_t GetVersionSelected() const { return m_versionSelected; }
    void SetVersionSelected(uint8_t version) { m_versionSelected = version; }
    uint8_t GetPwId() const { return m_pwId; }
    void SetPwId(uint8_t pwId) { m_pwId = pwId; }
    uint8_t GetCode() const { return m_code; }
    void SetCode(uint8_t code) { m_code = code; }

  private:
    uint8_t m_versionSelected = 0;
    uint8_t m_pwId = kNoPseudowireId;
    uint8_t m_code = 3;
};

class PWTerminate : public Message {
  public:
    static constexpr uint16_t kType = 1453;
    static constexpr uint16_t kVersion = 0;

    static constexpr uint8_t kErrorBadVersion = 1;
    static constexpr uint8_t kErrorBadPwId = 2;
    static constexpr uint8_t kErrorStateMismatch = 3;

    PWTerminate();
    MRV_RECEIVED_CONSTRUCTOR(PWTerminate, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint8_t GetPwId() const { return m_pwId; }
    void SetPwId(uint8_t pwId) { m_pwId = pwId; }
    uint8_t GetErrorCode() const { return m_errorCode; }
    void SetErrorCode(uint8_t code) { m_errorCode = code; }

  private:
    uint8_t m_pwId = kNoPseudowireId;
    uint8_t m_errorCode = 4;
};

class ConnectionRequest : public Message {
  public:
    static constexpr uint16_t kType = 1454;
    static constexpr uint16_t kVersion = 0;

    ConnectionRequest();
    MRV_RECEIVED_CONSTRUCTOR(ConnectionRequest, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint8_t GetConnectionId() const { return m_connectionId; }
    void SetConnectionId(uint8_t id) { m_connectionId = id; }
    // Six bytes each; a null address leaves the field as it is.
    const uint8_t* GetDestinationMac() const { return m_destinationMac; }
    void SetDestinationMac(const uint8_t* mac);
    const uint8_t* GetSourceMac() const { return m_sourceMac; }
    void SetSourceMac(const uint8_t* mac);
    uint8_t GetCeId() const { return m_ceId; }
    void SetCeId(uint8_t id) { m_ceId = id; }

  private:
    uint8_t m_connectionId = kNoPseudowireConnection;
    uint8_t m_destinationMac[kPseudowireMacLength] = {};
    uint8_t m_sourceMac[kPseudowireMacLength] = {};
    uint8_t m_ceId = 0;
};

class ConnectionReply : public Message {
  public:
    static constexpr uint16_t kType = 1455;
    static constexpr uint16_t kVersion = 0;

    ConnectionReply();
    MRV_RECEIVED_CONSTRUCTOR(ConnectionReply, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint8_t GetConnectionId() const { return m_connectionId; }
    void SetConnectionId(uint8_t id) { m_connectionId = id; }
    uint8_t GetCode() const { return m_code; }
    void SetCode(uint8_t code) { m_code = code; }

  private:
    uint8_t m_connectionId = kNoPseudowireConnection;
    uint8_t m_code = 6;
};

class ConnectionConnected : public Message {
  public:
    static constexpr uint16_t kType = 1456;
    static constexpr uint16_t kVersion = 0;

    ConnectionConnected();
    MRV_RECEIVED_CONSTRUCTOR(ConnectionConnected, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint8_t GetConnectionId() const { return m_connectionId; }
    void SetConnectionId(uint8_t id) { m_connectionId = id; }
    uint8_t GetCode() const { return m_code; }
    void SetCode(uint8_t code) { m_code = code; }

  private:
    uint8_t m_connectionId = kNoPseudowireConnection;
    uint8_t m_code = 2;
};

class ConnectionTerminate : public Message {
  public:
    static constexpr uint16_t kType = 1457;
    static constexpr uint16_t kVersion = 0;

    ConnectionTerminate();
    MRV_RECEIVED_CONSTRUCTOR(ConnectionTerminate, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint8_t GetConnectionId() const { return m_connectionId; }
    void SetConnectionId(uint8_t id) { m_connectionId = id; }
    uint8_t GetCode() const { return m_code; }
    void SetCode(uint8_t code) { m_code = code; }

  private:
    uint8_t m_connectionId = kNoPseudowireConnection;
    uint8_t m_code = 3;
};

// Asks the peer for its layer-2 forwarding table. The meaning of the two
// bytes is the peer's; the modem sends them as built and never reads them.
class L2Request : public Message {
  public:
    static constexpr uint16_t kType = 1480;

    explicit L2Request(uint16_t version = 0);
    MRV_RECEIVED_CONSTRUCTOR(L2Request, Message(kType, 0), m_second(1))

    bool XdrProc(CXDR* xdr) override;

    uint8_t GetFirst() const { return m_first; }
    void SetFirst(uint8_t value) { m_first = value; }
    uint8_t GetSecond() const { return m_second; }
    void SetSecond(uint8_t value) { m_second = value; }

  private:
    uint8_t m_first = 0;
    uint8_t m_second = 0;
};

// The layer-2 forwarding table: SVN value (the SVN in the high 16 bits, the
// VLAN in the low 12 bits when one applies) and MAC address per entry.
class L2Response : public Message {
  public:
    static constexpr uint16_t kType = 1481;
    // What the table holds, received or built.
    static constexpr uint32_t kMaxEntries = 160;
    // What one message may send: a table above it does not encode, so a
    // builder that means to send stops adding here.
    static constexpr uint32_t kMaxSentEntries = 140;

    struct Entry {
        int32_t m_svnValue = 0;
        uint8_t m_mac[kPseudowireMacLength] = {};
    };

    explicit L2Response(uint16_t version = 0);
    MRV_RECEIVED_CONSTRUCTOR(L2Response, Message(kType, 0))

    bool XdrProc(CXDR* xdr) override;

    // The new entry's index, or -1 when the table is full or mac is null.
    int32_t AddEntry(int32_t svnValue, const uint8_t* mac);
    // Null beyond the count.
    const Entry* GetEntry(uint32_t index) const;
    uint32_t GetEntryCount() const { return m_count; }
    void ClearEntries() { m_count = 0; }

    uint8_t GetReturnCode() const { return m_returnCode; }
    void SetReturnCode(uint8_t code) { m_returnCode = code; }

  private:
    uint32_t m_count = 0;  // at most kMaxEntries
    uint8_t m_returnCode = 0;
    Entry m_entries[kMaxEntries];
};

namespace Morvane {

// The outside packet manager's report that a VLAN's peer went up or down.
class TrapMessage : public Message {
  public:
    static constexpr uint16_t kType = 1119;
    static constexpr uint16_t kVersion = 0;
    static constexpr int32_t kPeerUp = 1;  // any other state is down

    TrapMessage();
    MRV_RECEIVED_CONSTRUCTOR(TrapMessage, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetVlan() const { return m_vlan; }
    void SetVlan(int32_t vlan) { m_vlan = vlan; }
    int32_t GetPeerState() const { return m_peerState; }
    void SetPeerState(int32_t state) { m_peerState = state; }
    bool IsPeerUp() const { return m_peerState == kPeerUp; }
    const Morvane::string& GetPeerName() const { return m_peerName; }
    void SetPeerName(const Morvane::string& name) { m_peerName = name; }

  private:
    int32_t m_vlan = 0;
    int32_t m_peerState = 0;
    Morvane::string m_peerName;
};

}  // namespace Morvane
