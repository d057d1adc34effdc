#include "messages/events/events_decoders.h"

#include "messages/events/events_messages.h"

std::span<const MessageDecoder> EventMessageDecoders() {
    // The two classes of type 126 share a layout; the global one comes first.
    static const MessageDecoder kRows[] = {
        {EventMsg::kType, "EventMsg", DecodeReceivedAs<EventMsg>},
        {EventSettingsMsg::kType, "EventSettingsMsg", DecodeReceivedAs<EventSettingsMsg>},
        {NotificationsQryMsg::kType, "NotificationsQryMsg", DecodeReceivedAs<NotificationsQryMsg>},
        {NotificationMgmtMsg::kType, "NotificationMgmtMsg", DecodeReceivedAs<NotificationMgmtMsg>},
        {NotificationsStatusRsp::kType, "NotificationsStatusRsp",
         DecodeReceivedAs<NotificationsStatusRsp>},
        {DebugDestRequestMsg::kType, "DebugDestRequestMsg", DecodeReceivedAs<DebugDestRequestMsg>},
        {DiagnosticMsg::kType, "DiagnosticMsg", DecodeReceivedAs<DiagnosticMsg>},
        {DiagnosticMsg::DiagnosticInfo::kType, "DiagnosticMsg::DiagnosticInfo",
         DecodeReceivedAs<DiagnosticMsg::DiagnosticInfo>},
        {RemoteExternalDeviceRsp::kType, "RemoteExternalDeviceRsp",
         DecodeReceivedAs<RemoteExternalDeviceRsp>},
        {Morvane::RemoteExternalDeviceRsp::kType, "Morvane::RemoteExternalDeviceRsp",
         DecodeReceivedAs<Morvane::RemoteExternalDeviceRsp>},
    };
    return kRows;
}
