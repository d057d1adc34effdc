/*
 * Keeps one static table of decoder rows for the event, notification and diagnostic messages and
 * returns a view of it; the static storage keeps the span valid after the return, and a new
 * message class needs a row here.
 */
#include "messages/events/events_decoders.h"

#include "messages/events/events_messages.h"

std::span<const MessageDecoder> EventMessageDecoders() {
    // The two classes of type 126 share a layout; the global one comes first.
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(EventMsg),
        MRV_DECODER_ROW(EventSettingsMsg),
        MRV_DECODER_ROW(NotificationsQryMsg),
        MRV_DECODER_ROW(NotificationMgmtMsg),
        MRV_DECODER_ROW(NotificationsStatusRsp),
        MRV_DECODER_ROW(DebugDestRequestMsg),
        MRV_DECODER_ROW(DiagnosticMsg),
        MRV_DECODER_ROW(DiagnosticMsg::DiagnosticInfo),
        MRV_DECODER_ROW(RemoteExternalDeviceRsp),
        MRV_DECODER_ROW(Morvane::RemoteExternalDeviceRsp),
    };
    return kRows;
}
