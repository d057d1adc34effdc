// The option messages of the NMS management link: a whole option file as text
// (OptionsDataMsg) with its answer, and the rest of the family that shares the
// channel (VKB change records, the Quarn option exchange and the heartbeats),
// which nothing here sends or handles but which peers may put on the wire.
//
// Each class codes its header first and then its fields in the order declared
// below; a field that depends on the version reads the header's version at
// coding time. Texts marked "never coded" are held by the object only.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

// A complete option file downloaded from or uploaded to the NMS.
class OptionsDataMsg : public Message {
  public:
    static constexpr uint16_t kType = 25;
    static constexpr uint16_t kVersion = 1;
    static constexpr uint32_t kMaxTextLength = 0x20000;

    OptionsDataMsg();
    MRV_RECEIVED_CONSTRUCTOR(OptionsDataMsg, Message(kType, kVersion))
    // The option text is one heap block owned by the message.
    OptionsDataMsg(const OptionsDataMsg&) = delete;
    OptionsDataMsg& operator=(const OptionsDataMsg&) = delete;
    ~OptionsDataMsg() override;

    // Logs the failing step at trace level 0.
    bool XdrProc(CXDR* xdr) override;

    // Keeps a heap copy of text (null unsets it).
    void SetText(const char* text);
    // Null while unset.
    const char* GetText() const { return m_text; }
    void SetVersionText(const char* text);
    const char* GetVersionText() const { return m_versionText.c_str(); }

  private:
    char* m_text = nullptr;         // malloc'ed, or null
    Morvane::string m_versionText;  // coded only when the header's version is not 0
};

// The modem's answer to a downloaded OptionsDataMsg.
class OptionsDownloadRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 26;
    static constexpr uint16_t kVersion = 0;
    static constexpr int32_t kWritten = 3;
    static constexpr int32_t kNotWritten = 4;

    explicit OptionsDownloadRspMsg(int32_t result);
    MRV_RECEIVED_CONSTRUCTOR(OptionsDownloadRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetResult() const { return m_result; }
    void SetResult(int32_t result) { m_result = result; }

  private:
    int32_t m_result = 0;
};

class NmsOptionsReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 101;
    static constexpr uint16_t kVersion = 0;

    NmsOptionsReqMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsOptionsReqMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetFirstValue() const { return m_firstValue; }
    void SetFirstValue(int32_t value) { m_firstValue = value; }
    int32_t GetSecondValue() const { return m_secondValue; }
    void SetSecondValue(int32_t value) { m_secondValue = value; }

  private:
    int32_t m_firstValue = 0;
    int32_t m_secondValue = 0;
};

// One configuration change: what changed, in which network, for which remote.
class VKBOptionsDataMsg : public MessageTimeStamp {
  public:
    static constexpr uint16_t kType = 111;
    static constexpr uint16_t kVersion = 1;

    // optionText is shared with the caller's handle, not copied.
    VKBOptionsDataMsg(int32_t changeType, int32_t network, int32_t remote,
                      const Morvane::string& optionText, int32_t extraValue);
    MRV_RECEIVED_CONSTRUCTOR(VKBOptionsDataMsg, MessageTimeStamp(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // remote is a packed device id, shown in its "<type name>.<number>" form.
    static Morvane::string ChangeTypeText(int32_t type, int32_t network, int32_t remote);

    int32_t GetChangeType() const { return m_changeType; }
    int32_t GetNetwork() const { return m_network; }
    int32_t GetRemote() const { return m_remote; }
    const Morvane::string& GetOptionText() const { return m_optionText; }
    int32_t GetExtraValue() const { return m_extraValue; }
    const Morvane::string& GetLocalText() const { return m_localText; }
    void SetLocalText(const Morvane::string& text) { m_localText = text; }

  private:
    int32_t m_changeType = 0;
    int32_t m_network = 0;  // the VLAN id for the VLAN change types
    int32_t m_remote = 0;   // packed device id
    Morvane::string m_optionText;
    int32_t m_extraValue = 0;     // coded only when the header's version is not 0
    Morvane::string m_localText;  // never coded
};

class VKBOptionsRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 112;
    static constexpr uint16_t kVersion = 0;

    explicit VKBOptionsRspMsg(int32_t status);
    MRV_RECEIVED_CONSTRUCTOR(VKBOptionsRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    static Morvane::string StatusText(int32_t status);

    int32_t GetStatus() const { return m_status; }

  private:
    int32_t m_status = 0;
};

class QuarnOptUpdateMsg : public Message {
  public:
    static constexpr uint16_t kType = 927;
    static constexpr uint16_t kVersion = 0;

    // optionText is shared with the caller's handle, not copied.
    QuarnOptUpdateMsg(int32_t node, const Morvane::string& optionText);
    MRV_RECEIVED_CONSTRUCTOR(QuarnOptUpdateMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // kind 0 is an INI node, 1 and -1 a JSON node.
    static Morvane::string NodeText(int32_t kind, int32_t node);

    int32_t GetNode() const { return m_node; }
    const Morvane::string& GetOptionText() const { return m_optionText; }

  private:
    int32_t m_node = 0;
    Morvane::string m_optionText;
};

// Success is 1 here, unlike the request family's statuses.
class QuarnOptUpdateRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 928;
    static constexpr uint16_t kVersion = 0;

    explicit QuarnOptUpdateRspMsg(int32_t status);
    MRV_RECEIVED_CONSTRUCTOR(QuarnOptUpdateRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    static Morvane::string StatusText(int32_t status);

    int32_t GetStatus() const { return m_status; }
    const Morvane::string& GetLocalText() const { return m_localText; }
    void SetLocalText(const Morvane::string& text) { m_localText = text; }

  private:
    int32_t m_status = 0;
    Morvane::string m_localText;  // never coded
};

class QuarnOptRequestMsg : public Message {
  public:
    static constexpr uint16_t kType = 929;
    static constexpr uint16_t kVersion = 0;

    explicit QuarnOptRequestMsg(int32_t node);
    MRV_RECEIVED_CONSTRUCTOR(QuarnOptRequestMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // Success is 0 here.
    static Morvane::string StatusText(int32_t status);

    int32_t GetNode() const { return m_node; }

  private:
    int32_t m_node = 0;
};

class QuarnOptRequestRspMsg : public Message {
  public:
    // No peer's id is known; the one id of the family's range no other class takes.
    static constexpr uint16_t kType = 930;
    static constexpr uint16_t kVersion = 0;

    // optionText is shared with the caller's handle, not copied.
    explicit QuarnOptRequestRspMsg(bool success = false,
                                   const Morvane::string& optionText = Morvane::string());
    MRV_RECEIVED_CONSTRUCTOR(QuarnOptRequestRspMsg, Message(kType, kVersion))

    // False at once for a null stream.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    bool GetSuccess() const { return m_success; }
    const Morvane::string& GetOptionText() const { return m_optionText; }

  private:
    bool m_success = false;
    Morvane::string m_optionText;
};

class QuarnNmsHeartbeatMsg : public Message {
  public:
    static constexpr uint16_t kType = 931;
    static constexpr uint16_t kVersion = 0;

    QuarnNmsHeartbeatMsg();
    MRV_RECEIVED_CONSTRUCTOR(QuarnNmsHeartbeatMsg, Message(kType, kVersion))
    // Starts from type 0 and version 0, then assigns.
    QuarnNmsHeartbeatMsg(const QuarnNmsHeartbeatMsg& other);
    // The header through CopyHeader, then every field.
    QuarnNmsHeartbeatMsg& operator=(const QuarnNmsHeartbeatMsg& other);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }
    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }

  private:
    int32_t m_value = 0;
    bool m_flag = false;
};

class ZEVNmsHeartbeatMsg : public Message {
  public:
    static constexpr uint16_t kType = 942;
    static constexpr uint16_t kVersion = 0;

    // Only the low 8 bits of flag count.
    ZEVNmsHeartbeatMsg(int32_t firstValue, uint32_t secondValue, int32_t flag);
    MRV_RECEIVED_CONSTRUCTOR(ZEVNmsHeartbeatMsg, Message(kType, kVersion))
    // Starts from type 0 and version 0, then assigns.
    ZEVNmsHeartbeatMsg(const ZEVNmsHeartbeatMsg& other);
    // The header through CopyHeader, then every field.
    ZEVNmsHeartbeatMsg& operator=(const ZEVNmsHeartbeatMsg& other);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetFirstValue() const { return m_firstValue; }
    uint32_t GetSecondValue() const { return m_secondValue; }
    bool GetFlag() const { return m_flag; }

  private:
    int32_t m_firstValue = 0;
    uint32_t m_secondValue = 0;
    bool m_flag = false;
};
