#include "messages/session/session_decoders.h"

#include "messages/session/session_messages.h"

std::span<const MessageDecoder> SessionMessageDecoders() {
    using Morvane::CCDPMsg;
    using Morvane::ServiceActionRequest;
    using Morvane::ServiceActionResponse;
    static const MessageDecoder kRows[] = {
        {PasswordChallengeReqMsg::kType, "PasswordChallengeReqMsg",
         DecodeReceivedAs<PasswordChallengeReqMsg>},
        {PasswordChallengeRspMsg::kType, "PasswordChallengeRspMsg",
         DecodeReceivedAs<PasswordChallengeRspMsg>},
        {SecureStatusMsg::kType, "SecureStatusMsg", DecodeReceivedAs<SecureStatusMsg>},
        {TCPConnectionKeepAliveMsg::kType, "TCPConnectionKeepAliveMsg",
         DecodeReceivedAs<TCPConnectionKeepAliveMsg>},
        {ApplicationVersionRequest::kType, "ApplicationVersionRequest",
         DecodeReceivedAs<ApplicationVersionRequest>},
        {ApplicationVersionResponse::kType, "ApplicationVersionResponse",
         DecodeReceivedAs<ApplicationVersionResponse>},
        {TalvorVersionsRequest::kType, "TalvorVersionsRequest",
         DecodeReceivedAs<TalvorVersionsRequest>},
        {TalvorVersionsResponse::kType, "TalvorVersionsResponse",
         DecodeReceivedAs<TalvorVersionsResponse>},
        {RoleChangeReqMsg::kType, "RoleChangeReqMsg", DecodeReceivedAs<RoleChangeReqMsg>},
        {RoleChangeRspMsg::kType, "RoleChangeRspMsg", DecodeReceivedAs<RoleChangeRspMsg>},
        {ServiceActionRequest::kType, "ServiceActionRequest",
         DecodeReceivedAs<ServiceActionRequest>},
        {ServiceActionResponse::kType, "ServiceActionResponse",
         DecodeReceivedAs<ServiceActionResponse>},
        {VariableResetRequestMsg::kType, "VariableResetRequestMsg",
         DecodeReceivedAs<VariableResetRequestMsg>},
        {OfflineReqMsg::kType, "OfflineReqMsg", DecodeReceivedAs<OfflineReqMsg>},
        {OfflineRspMsg::kType, "OfflineRspMsg", DecodeReceivedAs<OfflineRspMsg>},
        {CCDPMsg::kType, "CCDPMsg", DecodeReceivedAs<CCDPMsg>},
    };
    return kRows;
}
