#include "messages/session/session_decoders.h"

#include "messages/session/session_messages.h"

std::span<const MessageDecoder> SessionMessageDecoders() {
    using Morvane::CCDPMsg;
    using Morvane::ServiceActionRequest;
    using Morvane::ServiceActionResponse;
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(PasswordChallengeReqMsg),
        MRV_DECODER_ROW(PasswordChallengeRspMsg),
        MRV_DECODER_ROW(SecureStatusMsg),
        MRV_DECODER_ROW(TCPConnectionKeepAliveMsg),
        MRV_DECODER_ROW(ApplicationVersionRequest),
        MRV_DECODER_ROW(ApplicationVersionResponse),
        MRV_DECODER_ROW(TalvorVersionsRequest),
        MRV_DECODER_ROW(TalvorVersionsResponse),
        MRV_DECODER_ROW(RoleChangeReqMsg),
        MRV_DECODER_ROW(RoleChangeRspMsg),
        MRV_DECODER_ROW(ServiceActionRequest),
        MRV_DECODER_ROW(ServiceActionResponse),
        MRV_DECODER_ROW(VariableResetRequestMsg),
        MRV_DECODER_ROW(OfflineReqMsg),
        MRV_DECODER_ROW(OfflineRspMsg),
        MRV_DECODER_ROW(CCDPMsg),
    };
    return kRows;
}
