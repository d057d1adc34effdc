// The messages that open and keep the NMS management link (the password
// challenge and its verdict, the keep-alive), report the software versions, and
// carry the NMS's service requests: a role change of a redundant line card,
// start or stop of a system service, a reset at a chosen depth, going offline,
// and the certificate-authority exchange (CCDP).
//
// Every class is version 0, codes its header first and then its fields in the
// order declared below, stopping at the first field that fails. Fields held as
// char* are C texts: malloc'ed, owned by the message, null while unset (coded
// as empty), and decoded afresh into memory of length + 1 bytes.
#pragma once

#include <cstdint>

#include "foundation/core/nmdid.h"
#include "foundation/core/string.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

// The modem's first message on every NMS connection.
class PasswordChallengeReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 13;
    static constexpr uint16_t kVersion = 0;

    PasswordChallengeReqMsg() : Message(kType, kVersion) {}
    explicit PasswordChallengeReqMsg(int32_t challenge)
        : Message(kType, kVersion), m_challenge(challenge) {}
    MRV_RECEIVED_CONSTRUCTOR(PasswordChallengeReqMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetChallenge() const { return m_challenge; }
    void SetChallenge(int32_t challenge) { m_challenge = challenge; }

  private:
    int32_t m_challenge = 0;  // the modem sends 0
};

// The NMS's answer to the challenge. The password travels in plain text inside
// the encrypted link; the message keeps a private copy of it, never logs it,
// and overwrites that copy before its memory goes back to the heap (on
// destruction, on replacement and after decoding).
class PasswordChallengeRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 14;
    static constexpr uint16_t kVersion = 0;

    PasswordChallengeRspMsg() : Message(kType, kVersion) {}
    // The user name is shared with the caller's handle; the password is copied
    // so that the copy this message wipes is its own alone.
    PasswordChallengeRspMsg(const Morvane::string& userName, const Morvane::string& password);
    MRV_RECEIVED_CONSTRUCTOR(PasswordChallengeRspMsg, Message(kType, kVersion))
    PasswordChallengeRspMsg(const PasswordChallengeRspMsg&) = delete;
    PasswordChallengeRspMsg& operator=(const PasswordChallengeRspMsg&) = delete;
    ~PasswordChallengeRspMsg() override;

    bool XdrProc(CXDR* xdr) override;

    // Answers whether a password reproduces a stored hash. The hash forms
    // belong to the key layer above the messages, so the caller passes its
    // check in (the NMS link passes CheckPasswordHash).
    using PasswordCheck = bool (*)(const char* password, const char* storedHash);

    // True when the user name equals userName exactly (letter case counts) and
    // check accepts the password against storedHash; false for a null argument.
    bool Verify(const char* userName, const char* storedHash, PasswordCheck check) const;

    const Morvane::string& GetUserName() const { return m_userName; }
    void SetUserName(const Morvane::string& userName) { m_userName = userName; }
    // A plain pointer, so that no other handle comes to share the secret.
    const char* GetPassword() const { return m_password.c_str(); }
    void SetPassword(const char* password);

  private:
    Morvane::string m_userName;
    Morvane::string m_password;  // never shared with another handle
};

// The modem's verdict on the challenge answer.
class SecureStatusMsg : public Message {
  public:
    static constexpr uint16_t kType = 16;
    static constexpr uint16_t kVersion = 0;

    SecureStatusMsg() : Message(kType, kVersion) {}
    explicit SecureStatusMsg(bool accepted) : Message(kType, kVersion), m_accepted(accepted) {}
    MRV_RECEIVED_CONSTRUCTOR(SecureStatusMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    bool GetAccepted() const { return m_accepted; }
    void SetAccepted(bool accepted) { m_accepted = accepted; }

  private:
    bool m_accepted = false;
};

// Sent on the NMS server's keep-alive timer; receivers drop it unread.
class TCPConnectionKeepAliveMsg : public Message {
  public:
    static constexpr uint16_t kType = 9999;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kMaxTextLength = 131072;
    static constexpr const char* kDefaultText = "TCP KEEPALIVE";

    TCPConnectionKeepAliveMsg();
    MRV_RECEIVED_CONSTRUCTOR(TCPConnectionKeepAliveMsg, Message(kType, kVersion))
    TCPConnectionKeepAliveMsg(const TCPConnectionKeepAliveMsg&) = delete;
    TCPConnectionKeepAliveMsg& operator=(const TCPConnectionKeepAliveMsg&) = delete;
    ~TCPConnectionKeepAliveMsg() override;

    bool XdrProc(CXDR* xdr) override;

    // Null while unset.
    const char* GetText() const { return m_text; }
    // Keeps a heap copy (null unsets it).
    void SetText(const char* text);

  private:
    char* m_text = nullptr;  // C text, at most kMaxTextLength characters on the wire
};

class ApplicationVersionRequest : public Message {
  public:
    static constexpr uint16_t kType = 600;
    static constexpr uint16_t kVersion = 0;

    ApplicationVersionRequest() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ApplicationVersionRequest, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;
};

class ApplicationVersionResponse : public Message {
  public:
    static constexpr uint16_t kType = 601;
    static constexpr uint16_t kVersion = 0;

    ApplicationVersionResponse() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ApplicationVersionResponse, Message(kType, kVersion))
    ApplicationVersionResponse(const ApplicationVersionResponse&) = delete;
    ApplicationVersionResponse& operator=(const ApplicationVersionResponse&) = delete;
    ~ApplicationVersionResponse() override;

    bool XdrProc(CXDR* xdr) override;

    // The C texts read null while unset; the setters keep heap copies (null
    // unsets).
    const char* GetBuildLabel() const { return m_buildLabel; }
    void SetBuildLabel(const char* text);
    const char* GetBuildType() const { return m_buildType; }
    void SetBuildType(const char* text);
    const char* GetBuildInformation() const { return m_buildInformation; }
    void SetBuildInformation(const char* text);
    const Morvane::string& GetSoftwareVersion() const { return m_softwareVersion; }
    void SetSoftwareVersion(const Morvane::string& text) { m_softwareVersion = text; }

  private:
    char* m_buildLabel = nullptr;        // the version with underscores and the build number
    char* m_buildType = nullptr;         // for example "Final_Build"
    char* m_buildInformation = nullptr;  // the program's one-line build banner
    Morvane::string m_softwareVersion;
};

class TalvorVersionsRequest : public Message {
  public:
    static constexpr uint16_t kType = 160;
    static constexpr uint16_t kVersion = 0;

    TalvorVersionsRequest() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(TalvorVersionsRequest, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;
};

class TalvorVersionsResponse : public Message {
  public:
    static constexpr uint16_t kType = 161;
    static constexpr uint16_t kVersion = 0;

    TalvorVersionsResponse() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(TalvorVersionsResponse, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    const Morvane::string& GetProgramName() const { return m_programName; }
    void SetProgramName(const Morvane::string& text) { m_programName = text; }
    const Morvane::string& GetSoftwareVersion() const { return m_softwareVersion; }
    void SetSoftwareVersion(const Morvane::string& text) { m_softwareVersion = text; }
    const Morvane::string& GetBuildLabel() const { return m_buildLabel; }
    void SetBuildLabel(const Morvane::string& text) { m_buildLabel = text; }
    const Morvane::string& GetBuildType() const { return m_buildType; }
    void SetBuildType(const Morvane::string& text) { m_buildType = text; }
    const Morvane::string& GetBuildInformation() const { return m_buildInformation; }
    void SetBuildInformation(const Morvane::string& text) { m_buildInformation = text; }
    const Morvane::string& GetFileName() const { return m_fileName; }
    void SetFileName(const Morvane::string& text) { m_fileName = text; }
    const Morvane::string& GetFpgaImages() const { return m_fpgaImages; }
    void SetFpgaImages(const Morvane::string& text) { m_fpgaImages = text; }
    // Appends "name:version", after ", " when an image is already listed.
    bool AddFpgaImage(const char* name, const char* version);

  private:
    Morvane::string m_programName;  // "talvor"
    Morvane::string m_softwareVersion;
    Morvane::string m_buildLabel;
    Morvane::string m_buildType;
    Morvane::string m_buildInformation;
    Morvane::string m_fileName;    // "filename" of the stack manager's option tree
    Morvane::string m_fpgaImages;  // empty when there is no image
};

// The NMS asks a redundant line card to change its role.
class RoleChangeReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 152;
    static constexpr uint16_t kVersion = 0;

    RoleChangeReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(RoleChangeReqMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetRole() const { return m_role; }
    void SetRole(int32_t role) { m_role = role; }
    int32_t GetRequestNumber() const { return m_requestNumber; }
    void SetRequestNumber(int32_t number) { m_requestNumber = number; }
    int32_t GetFailedDevice() const { return m_failedDevice; }
    NMDID GetFailedDid() const;
    void SetFailedDevice(int32_t packed) { m_failedDevice = packed; }
    void SetFailedDevice(const NMDID& id) { m_failedDevice = static_cast<int32_t>(id.GetDID()); }
    int32_t GetFourthValue() const { return m_fourthValue; }
    void SetFourthValue(int32_t value) { m_fourthValue = value; }
    int32_t GetStandbyDevice() const { return m_standbyDevice; }
    NMDID GetStandbyDid() const;
    void SetStandbyDevice(int32_t packed) { m_standbyDevice = packed; }
    void SetStandbyDevice(const NMDID& id) { m_standbyDevice = static_cast<int32_t>(id.GetDID()); }

  private:
    int32_t m_role = 0;  // an enumeration value the modem does not read
    int32_t m_requestNumber = 0;
    int32_t m_failedDevice = 0;   // packed device id
    int32_t m_fourthValue = 0;    // not read by the modem
    int32_t m_standbyDevice = 0;  // packed device id
};

class RoleChangeRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 153;
    static constexpr uint16_t kVersion = 0;

    RoleChangeRspMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(RoleChangeRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetRequestNumber() const { return m_requestNumber; }
    void SetRequestNumber(int32_t number) { m_requestNumber = number; }
    bool GetDone() const { return m_done; }
    void SetDone(bool done) { m_done = done; }

  private:
    int32_t m_requestNumber = 0;
    bool m_done = false;
};

namespace Morvane {

// The NMS asks the modem to start or stop a system service.
class ServiceActionRequest : public Message {
  public:
    static constexpr uint16_t kType = 158;
    static constexpr uint16_t kVersion = 0;

    ServiceActionRequest() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ServiceActionRequest, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    const string& GetService() const { return m_service; }
    void SetService(const string& service) { m_service = service; }
    const string& GetAction() const { return m_action; }
    void SetAction(const string& action) { m_action = action; }

  private:
    string m_service;  // "sshd" or "inet" are carried out
    string m_action;   // "start" or "stop"
};

class ServiceActionResponse : public Message {
  public:
    static constexpr uint16_t kType = 159;
    static constexpr uint16_t kVersion = 0;

    ServiceActionResponse() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ServiceActionResponse, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    bool GetSuccess() const { return m_success; }
    void SetSuccess(bool success) { m_success = success; }
    const string& GetMessage() const { return m_message; }
    void SetMessage(const string& message) { m_message = message; }

  private:
    bool m_success = false;
    string m_message;  // empty on success, else the reason
};

}  // namespace Morvane

// The NMS asks for a reset of a chosen depth; no answer is sent.
class VariableResetRequestMsg : public Message {
  public:
    static constexpr uint16_t kType = 151;
    static constexpr uint16_t kVersion = 0;
    static constexpr int32_t kOptionsLevel = 0;  // re-read and apply the options
    static constexpr int32_t kServiceLevel = 1;  // restart the program's service
    static constexpr int32_t kOsLevel = 2;       // reboot

    VariableResetRequestMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(VariableResetRequestMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetDevice() const { return m_device; }
    NMDID GetDid() const;
    void SetDevice(int32_t packed) { m_device = packed; }
    void SetDevice(const NMDID& id) { m_device = static_cast<int32_t>(id.GetDID()); }
    int32_t GetLevel() const { return m_level; }
    void SetLevel(int32_t level) { m_level = level; }

  private:
    int32_t m_device = 0;  // packed device id of the modem that is to reset
    int32_t m_level = 0;
};

class OfflineReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 65;
    static constexpr uint16_t kVersion = 0;

    OfflineReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(OfflineReqMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;
};

class OfflineRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 66;
    static constexpr uint16_t kVersion = 0;

    OfflineRspMsg() : Message(kType, kVersion) {}
    explicit OfflineRspMsg(bool done) : Message(kType, kVersion), m_done(done) {}
    MRV_RECEIVED_CONSTRUCTOR(OfflineRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    bool GetDone() const { return m_done; }
    void SetDone(bool done) { m_done = done; }

  private:
    bool m_done = false;  // the modem always answers true
};

namespace Morvane {

// One message of the certificate-authority protocol. Its code decides which
// of the texts and numbers follow the flags on the wire:
//   0, 1, 2, 22     name 0, number 0, payload
//   4               the four (name, number) pairs
//   5               name 0
//   6, 10, 20, 21   payload
//   any other code  nothing
class CCDPMsg : public Message {
  public:
    static constexpr uint16_t kType = 950;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kPairCount = 4;

    CCDPMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(CCDPMsg, Message(kType, kVersion))

    // False at once for a null stream.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    uint8_t GetCode() const { return m_code; }
    void SetCode(uint8_t code) { m_code = code; }
    uint32_t GetSequence() const { return m_sequence; }
    void SetSequence(uint32_t sequence) { m_sequence = sequence; }
    uint8_t GetFlags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    // Pair i of kPairCount; an index out of range reads as empty and 0 and
    // refuses to be set.
    const string& GetName(uint32_t i) const;
    bool SetName(uint32_t i, const string& name);
    int32_t GetNumber(uint32_t i) const { return i < kPairCount ? m_numbers[i] : 0; }
    bool SetNumber(uint32_t i, int32_t number);
    const string& GetPayload() const { return m_payload; }
    void SetPayload(const string& payload) { m_payload = payload; }
    uint32_t GetConnectionId() const { return m_connectionId; }
    void SetConnectionId(uint32_t id) { m_connectionId = id; }

  private:
    uint8_t m_code = 0;
    uint32_t m_sequence = 0;  // copied from a request into its answer
    uint8_t m_flags = 0;
    // Pair 0 doubles as the name and number of the certificate pushes and the
    // name of the solicitation.
    string m_names[kPairCount];
    int32_t m_numbers[kPairCount] = {};
    string m_payload;
    uint32_t m_connectionId = 0;  // never coded: the link that delivered the message
};

}  // namespace Morvane
