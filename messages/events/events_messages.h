// Event reports, notification subscriptions and line-card diagnostics.
//
// EventMsg, DiagnosticMsg and Morvane::RemoteExternalDeviceRsp go out as
// datagrams to every registered event receiver; the notification messages
// travel on the NMS management link and manage those registrations. All are
// version 0 and code the same fields at every version.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/dlist.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/string.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

class EventMsg : public Message {
  public:
    static constexpr uint16_t kType = 30;
    static constexpr uint16_t kVersion = 0;
    // The longest text the event report sender formats.
    static constexpr uint32_t kMaxText = 1024;

    EventMsg();
    MRV_RECEIVED_CONSTRUCTOR(EventMsg, Message(kType, kVersion))
    EventMsg(const EventMsg&) = delete;
    // The four numbers and the text; the header stays.
    EventMsg& operator=(const EventMsg& other);

    bool XdrProc(CXDR* xdr) override;

    int32_t GetSeverity() const { return m_severity; }
    void SetSeverity(int32_t severity) { m_severity = severity; }
    int32_t GetCategory() const { return m_category; }
    void SetCategory(int32_t category) { m_category = category; }
    uint32_t GetDevice() const { return m_device; }
    void SetDevice(uint32_t device) { m_device = device; }
    uint32_t GetTime() const { return m_time; }
    void SetTime(uint32_t time) { m_time = time; }
    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text) { m_text = text; }

  private:
    // Zero rather than unset, so an unfilled report never puts stray memory
    // on the wire.
    int32_t m_severity = 0;  // chosen by the reporting module
    int32_t m_category = 0;  // chosen by the reporting module
    uint32_t m_device = 0;   // packed id of the reporting modem, or 0
    uint32_t m_time = 0;     // milliseconds of the sending moment, modulo 2^32
    std::string m_text;
};

class EventSettingsMsg : public Message {
  public:
    static constexpr uint16_t kType = 31;
    static constexpr uint16_t kVersion = 0;

    EventSettingsMsg();
    MRV_RECEIVED_CONSTRUCTOR(EventSettingsMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    bool GetFirstFlag() const { return m_firstFlag; }
    void SetFirstFlag(bool flag) { m_firstFlag = flag; }
    bool GetSecondFlag() const { return m_secondFlag; }
    void SetSecondFlag(bool flag) { m_secondFlag = flag; }
    int32_t GetFirstSetting() const { return m_firstSetting; }
    void SetFirstSetting(int32_t setting) { m_firstSetting = setting; }
    int32_t GetSecondSetting() const { return m_secondSetting; }
    void SetSecondSetting(int32_t setting) { m_secondSetting = setting; }

  private:
    bool m_firstFlag = false;
    bool m_secondFlag = false;
    int32_t m_firstSetting = 0;
    int32_t m_secondSetting = 0;
};

class NotificationsQryMsg : public Message {
  public:
    static constexpr uint16_t kType = 395;
    static constexpr uint16_t kVersion = 0;

    NotificationsQryMsg();
    MRV_RECEIVED_CONSTRUCTOR(NotificationsQryMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;
};

class NotificationMgmtMsg : public Message {
  public:
    static constexpr uint16_t kType = 396;
    static constexpr uint16_t kVersion = 0;

    // The notifications a connection may receive.
    static constexpr int32_t kEventReports = 30;
    static constexpr int32_t kSystemTray = 74;

    NotificationMgmtMsg();
    MRV_RECEIVED_CONSTRUCTOR(NotificationMgmtMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetNotification() const { return m_notification; }
    void SetNotification(int32_t notification) { m_notification = notification; }
    bool GetEnable() const { return m_enable; }
    void SetEnable(bool enable) { m_enable = enable; }

  private:
    int32_t m_notification = 0;  // kEventReports or kSystemTray
    bool m_enable = false;       // true subscribes, false unsubscribes
};

class NotificationsStatusRsp : public Message {
  public:
    static constexpr uint16_t kType = 397;
    static constexpr uint16_t kVersion = 0;

    struct NotificationInfo {
        int32_t m_notification = 0;  // NotificationMgmtMsg::kEventReports or kSystemTray
        bool m_enabled = false;      // whether the connection receives it
    };

    NotificationsStatusRsp();
    MRV_RECEIVED_CONSTRUCTOR(NotificationsStatusRsp, Message(kType, kVersion))

    // A count of 0 or less decodes as an empty list. Decoding replaces the
    // list; entries decoded before a failure stay.
    bool XdrProc(CXDR* xdr) override;

    void AddNotification(int32_t notification, bool enabled);
    void ClearNotifications();
    const Dlist<NotificationInfo>& GetNotifications() const { return m_notifications; }

  private:
    Dlist<NotificationInfo> m_notifications;  // in coding order
};

class DebugDestRequestMsg : public Message {
  public:
    static constexpr uint16_t kType = 54;
    static constexpr uint16_t kVersion = 0;

    DebugDestRequestMsg();
    MRV_RECEIVED_CONSTRUCTOR(DebugDestRequestMsg, Message(kType, kVersion))
    DebugDestRequestMsg(const DebugDestRequestMsg& other);
    DebugDestRequestMsg& operator=(const DebugDestRequestMsg& other);

    bool XdrProc(CXDR* xdr) override;

    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }
    uint32_t GetFirstValue() const { return m_firstValue; }
    void SetFirstValue(uint32_t value) { m_firstValue = value; }
    uint32_t GetSecondValue() const { return m_secondValue; }
    void SetSecondValue(uint32_t value) { m_secondValue = value; }

  private:
    bool m_flag = false;
    uint32_t m_firstValue = 0;
    uint32_t m_secondValue = 0;
};

class DiagnosticMsg : public Message {
  public:
    static constexpr uint16_t kType = 252;
    static constexpr uint16_t kVersion = 0;

    // Entry kinds as the line-card diagnostics use them.
    static constexpr int32_t kKindOverall = 0;  // the AND of every diagnostic control
    static constexpr int32_t kKindReset = 1;    // a diagnostic reset notice

    // One check of the report. It codes a header word of its own before its
    // fields, 0 as the program builds it.
    class DiagnosticInfo : public Message {
      public:
        static constexpr uint16_t kType = 0;
        static constexpr uint16_t kVersion = 0;

        DiagnosticInfo();
        DiagnosticInfo(int32_t kind, bool ok);
        MRV_RECEIVED_CONSTRUCTOR(DiagnosticInfo, Message(kType, kVersion))

        [[nodiscard]] bool XdrProc(CXDR* xdr) override;

        int32_t GetKind() const { return m_kind; }
        void SetKind(int32_t kind) { m_kind = kind; }
        bool GetOk() const { return m_ok; }
        void SetOk(bool ok) { m_ok = ok; }

      private:
        int32_t m_kind = kKindOverall;  // which check the entry reports
        bool m_ok = true;               // true when the check passed
    };

    DiagnosticMsg();
    MRV_RECEIVED_CONSTRUCTOR(DiagnosticMsg, Message(kType, kVersion))
    // Header, device id, card type and a new copy of every entry.
    DiagnosticMsg(const DiagnosticMsg& other);
    DiagnosticMsg& operator=(const DiagnosticMsg&) = delete;

    // Decoding replaces the entries and stops at the first that fails; those
    // decoded before it stay, but the message as a whole has failed.
    bool XdrProc(CXDR* xdr) override;

    const Morvane::string& GetCardType() const { return m_cardType; }
    void SetCardType(const Morvane::string& cardType) { m_cardType = cardType; }
    const NMDID& GetDevice() const { return m_device; }
    void SetDevice(const NMDID& device) { m_device = device; }

    // Appends a copy of the entry, its header included.
    void AddEntry(const DiagnosticInfo& entry);
    void ClearEntries();
    const Dlist<DiagnosticInfo>& GetEntries() const { return m_entries; }

    // Whether an entry of that kind reports a failed check.
    bool HasFailedKind0() const { return HasFailed(0); }
    bool HasFailedKind3() const { return HasFailed(3); }
    bool HasFailedKind4() const { return HasFailed(4); }
    bool HasFailedKind5() const { return HasFailed(5); }

  private:
    bool HasFailed(int32_t kind) const;

    Morvane::string m_cardType;       // the reporting line card's type text
    NMDID m_device;                   // coded as its packed value, kept as received
    Dlist<DiagnosticInfo> m_entries;  // in coding order
};

// The external-device poller's timeout report. Defined twice with the same
// type and layout: this one for the channels, unused by the program, and
// Morvane::RemoteExternalDeviceRsp, the one the poller sends.
class RemoteExternalDeviceRsp : public Message {
  public:
    static constexpr uint16_t kType = 126;
    static constexpr uint16_t kVersion = 0;

    RemoteExternalDeviceRsp();
    RemoteExternalDeviceRsp(uint32_t messageId, uint32_t device, uint32_t hostStatus);
    MRV_RECEIVED_CONSTRUCTOR(RemoteExternalDeviceRsp, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetMessageId() const { return m_messageId; }
    void SetMessageId(uint32_t id) { m_messageId = id; }
    uint32_t GetDevice() const { return m_device; }
    void SetDevice(uint32_t device) { m_device = device; }
    uint32_t GetHostStatus() const { return m_hostStatus; }
    void SetHostStatus(uint32_t status) { m_hostStatus = status; }

  private:
    uint32_t m_messageId = 0;  // the sender puts kType
    uint32_t m_device = 0;     // packed id of the modem
    uint32_t m_hostStatus = 0;
};

namespace Morvane {

class RemoteExternalDeviceRsp : public Message {
  public:
    static constexpr uint16_t kType = 126;
    static constexpr uint16_t kVersion = 0;

    RemoteExternalDeviceRsp();
    RemoteExternalDeviceRsp(uint32_t messageId, uint32_t device, uint32_t hostStatus);
    MRV_RECEIVED_CONSTRUCTOR(RemoteExternalDeviceRsp, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetMessageId() const { return m_messageId; }
    void SetMessageId(uint32_t id) { m_messageId = id; }
    uint32_t GetDevice() const { return m_device; }
    void SetDevice(uint32_t device) { m_device = device; }
    uint32_t GetHostStatus() const { return m_hostStatus; }
    void SetHostStatus(uint32_t status) { m_hostStatus = status; }

  private:
    uint32_t m_messageId = 0;  // the poller puts kType
    uint32_t m_device = 0;     // packed id of the modem
    uint32_t m_hostStatus = 0;
};

}  // namespace Morvane
