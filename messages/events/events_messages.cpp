/*
 * Moves the event, notification and diagnostic messages through an XDR stream, with one XdrProc
 * per class for both encoding and decoding. The header is coded before the fields, and the order
 * of the calls is the layout on the wire, so reordering them breaks the exchange with peers. The
 * first step that fails ends the coding with false, which can leave a decoded message partly
 * filled. Two of the messages also own lists of heap nodes, which decoding empties and builds
 * anew.
 */
#include "messages/events/events_messages.h"

#include "messages/xdr/xdr_helpers.h"

// ---------------------------------------------------------------- EventMsg

EventMsg::EventMsg() : Message(kType, kVersion) {}

EventMsg& EventMsg::operator=(const EventMsg& other) {
    if (this != &other) {
        m_severity = other.m_severity;
        m_category = other.m_category;
        m_device = other.m_device;
        m_time = other.m_time;
        m_text = other.m_text;
    }
    return *this;
}

// The && chain stops at the first failure: if the time cannot be decoded, severity, category and
// device are already new while time and text are not reached, so the result must be checked before
// the fields are used.
bool EventMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_severity) && xdr->XdrInt(&m_category) &&
           xdr->XdrUInt(&m_device) && xdr->XdrUInt(&m_time) && xdr->XdrStringPadded(&m_text);
}

// ---------------------------------------------------------------- EventSettingsMsg

EventSettingsMsg::EventSettingsMsg() : Message(kType, kVersion) {}

bool EventSettingsMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_firstFlag) && xdr->XdrBool(&m_secondFlag) &&
           xdr->XdrInt(&m_firstSetting) && xdr->XdrInt(&m_secondSetting);
}

// ---------------------------------------------------------------- NotificationsQryMsg

NotificationsQryMsg::NotificationsQryMsg() : Message(kType, kVersion) {}

// The query has no fields of its own; the header is the whole message.
bool NotificationsQryMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr); }

// ---------------------------------------------------------------- NotificationMgmtMsg

NotificationMgmtMsg::NotificationMgmtMsg() : Message(kType, kVersion) {}

bool NotificationMgmtMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_notification) && xdr->XdrBool(&m_enable);
}

// ---------------------------------------------------------------- NotificationsStatusRsp

NotificationsStatusRsp::NotificationsStatusRsp() : Message(kType, kVersion) {}

// Entries are appended without a search, so adding the same notification twice sends it twice.
void NotificationsStatusRsp::AddNotification(int32_t notification, bool enabled) {
    m_notifications.PushBack(
        new Dlist<NotificationInfo>::Node(NotificationInfo{notification, enabled}));
}

// The loop relies on a node leaving its list when it is deleted; otherwise First() would return
// the freed node again.
void NotificationsStatusRsp::ClearNotifications() {
    while (auto* node = m_notifications.First()) delete node;
}

bool NotificationsStatusRsp::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr)) return false;
    // Encoding walks nodes that exist while decoding has to make them, so the two directions part
    // after the header.
    if (xdr->IsEncoding()) {
        int32_t count = static_cast<int32_t>(m_notifications.Count());
        if (!xdr->XdrInt(&count)) return false;
        for (auto* node = m_notifications.First(); node != nullptr;
             node = m_notifications.Next(node)) {
            if (!xdr->XdrInt(&node->m_value.m_notification) ||
                !xdr->XdrBool(&node->m_value.m_enabled)) {
                return false;
            }
        }
        return true;
    }
    // A stream that is neither encoding nor decoding fails here, with the list untouched.
    if (!xdr->IsDecoding()) return false;
    // Cleared only once the header is decoded, so a bad header leaves the old list in place, while
    // a bad count leaves it empty.
    ClearNotifications();
    int32_t count = 0;
    if (!xdr->XdrInt(&count)) return false;
    // This test must come before the cast below, where a count of -1 would turn into 4294967295.
    if (count <= 0) return true;
    // Each entry takes at least a word, so a larger count cannot be met and
    // fails before anything is made.
    if (!CountFits(xdr, static_cast<uint32_t>(count))) return false;
    for (int32_t i = 0; i < count; ++i) {
        NotificationInfo info;
        // Decoded into a local first, so a half-read entry never joins the list: with a count of 3
        // and a failure in the third, two entries remain.
        if (!xdr->XdrInt(&info.m_notification) || !xdr->XdrBool(&info.m_enabled)) return false;
        m_notifications.PushBack(new Dlist<NotificationInfo>::Node(info));
    }
    return true;
}

// ---------------------------------------------------------------- DebugDestRequestMsg

DebugDestRequestMsg::DebugDestRequestMsg() : Message(kType, kVersion) {}

DebugDestRequestMsg::DebugDestRequestMsg(const DebugDestRequestMsg& other)
    : Message(kType, kVersion),
      m_flag(other.m_flag),
      m_firstValue(other.m_firstValue),
      m_secondValue(other.m_secondValue) {
    // The base was built from kType and kVersion alone, so the source's header has to be brought
    // over separately.
    CopyHeader(other);
}

DebugDestRequestMsg& DebugDestRequestMsg::operator=(const DebugDestRequestMsg& other) {
    if (this != &other) {
        CopyHeader(other);
        m_flag = other.m_flag;
        m_firstValue = other.m_firstValue;
        m_secondValue = other.m_secondValue;
    }
    return *this;
}

bool DebugDestRequestMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_flag) && xdr->XdrUInt(&m_firstValue) &&
           xdr->XdrUInt(&m_secondValue);
}

// ---------------------------------------------------------------- DiagnosticMsg::DiagnosticInfo

DiagnosticMsg::DiagnosticInfo::DiagnosticInfo() : Message(kType, kVersion) {}

DiagnosticMsg::DiagnosticInfo::DiagnosticInfo(int32_t kind, bool ok)
    : Message(kType, kVersion), m_kind(kind), m_ok(ok) {}

bool DiagnosticMsg::DiagnosticInfo::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_kind) && xdr->XdrBool(&m_ok);
}

// ---------------------------------------------------------------- DiagnosticMsg

DiagnosticMsg::DiagnosticMsg() : Message(kType, kVersion) {}

// m_entries starts empty and gets its own nodes in the source's order, so each message can delete
// its list without touching the other's.
DiagnosticMsg::DiagnosticMsg(const DiagnosticMsg& other)
    : Message(kType, kVersion), m_cardType(other.m_cardType), m_device(other.m_device) {
    CopyHeader(other);
    for (auto* node = other.m_entries.First(); node != nullptr; node = other.m_entries.Next(node)) {
        AddEntry(node->m_value);
    }
}

// The node is filled field by field, so a field added to DiagnosticInfo must be copied here too,
// or it is lost both here and in the copy constructor.
void DiagnosticMsg::AddEntry(const DiagnosticInfo& entry) {
    auto* node = new Dlist<DiagnosticInfo>::Node();
    node->m_value.CopyHeader(entry);
    node->m_value.SetKind(entry.GetKind());
    node->m_value.SetOk(entry.GetOk());
    m_entries.PushBack(node);
}

void DiagnosticMsg::ClearEntries() {
    while (auto* node = m_entries.First()) delete node;
}

// One failed entry is enough: (3, true) followed by (3, false) gives true for kind 3. False can
// also mean that the list has no entry of that kind.
bool DiagnosticMsg::HasFailed(int32_t kind) const {
    for (auto* node = m_entries.First(); node != nullptr; node = m_entries.Next(node)) {
        if (node->m_value.GetKind() == kind && !node->m_value.GetOk()) return true;
    }
    return false;
}

bool DiagnosticMsg::XdrProc(CXDR* xdr) {
    // Done before the header, so no entries of an earlier message survive even when the header or
    // card type fails to decode.
    if (xdr->IsDecoding()) ClearEntries();
    if (!Message::XdrProc(xdr) || !xdr->XdrStringPadded(&m_cardType)) return false;
    // The id passes through a signed local because XdrInt codes it; the casts keep the bits, so
    // 0x80000001 travels as -2147483647 and comes back unchanged.
    int32_t device = static_cast<int32_t>(m_device.GetDID());
    if (!xdr->XdrInt(&device)) return false;
    // Only decoding writes the id back; encoding leaves m_device as it was.
    if (xdr->IsDecoding()) m_device.SetPackedRaw(static_cast<uint32_t>(device));

    // Each entry takes at least a word, so a larger count cannot be met and
    // fails before anything is made.
    return XdrList(xdr, &m_entries,
                   [](CXDR* stream, DiagnosticInfo* entry) { return entry->XdrProc(stream); });
}

// ---------------------------------------------------------------- RemoteExternalDeviceRsp

RemoteExternalDeviceRsp::RemoteExternalDeviceRsp() : Message(kType, kVersion) {}

// messageId fills a field of the body only; the header is built from kType whatever is passed.
RemoteExternalDeviceRsp::RemoteExternalDeviceRsp(uint32_t messageId, uint32_t device,
                                                 uint32_t hostStatus)
    : Message(kType, kVersion),
      m_messageId(messageId),
      m_device(device),
      m_hostStatus(hostStatus) {}

bool RemoteExternalDeviceRsp::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_messageId) && xdr->XdrUInt(&m_device) &&
           xdr->XdrUInt(&m_hostStatus);
}

// ---------------------------------------------------------------- Morvane::RemoteExternalDeviceRsp

namespace Morvane {

RemoteExternalDeviceRsp::RemoteExternalDeviceRsp() : Message(kType, kVersion) {}

RemoteExternalDeviceRsp::RemoteExternalDeviceRsp(uint32_t messageId, uint32_t device,
                                                 uint32_t hostStatus)
    : Message(kType, kVersion),
      m_messageId(messageId),
      m_device(device),
      m_hostStatus(hostStatus) {}

// Field order must stay in step with the global class: both are type 126, so the type number alone
// does not tell which layout was written.
bool RemoteExternalDeviceRsp::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_messageId) && xdr->XdrUInt(&m_device) &&
           xdr->XdrUInt(&m_hostStatus);
}

}  // namespace Morvane
