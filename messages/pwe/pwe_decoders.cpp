#include "messages/pwe/pwe_decoders.h"

#include "messages/pwe/pwe_messages.h"

std::span<const MessageDecoder> PweMessageDecoders() {
    static const MessageDecoder kRows[] = {
        {PWRequest::kType, "PWRequest", DecodeReceivedAs<PWRequest>},
        {PWReply::kType, "PWReply", DecodeReceivedAs<PWReply>},
        {PWConnected::kType, "PWConnected", DecodeReceivedAs<PWConnected>},
        {PWTerminate::kType, "PWTerminate", DecodeReceivedAs<PWTerminate>},
        {ConnectionRequest::kType, "ConnectionRequest", DecodeReceivedAs<ConnectionRequest>},
        {ConnectionReply::kType, "ConnectionReply", DecodeReceivedAs<ConnectionReply>},
        {ConnectionConnected::kType, "ConnectionConnected", DecodeReceivedAs<ConnectionConnected>},
        {ConnectionTerminate::kType, "ConnectionTerminate", DecodeReceivedAs<ConnectionTerminate>},
        {L2Request::kType, "L2Request", DecodeReceivedAs<L2Request>},
        {L2Response::kType, "L2Response", DecodeReceivedAs<L2Response>},
        {Morvane::TrapMessage::kType, "TrapMessage", DecodeReceivedAs<Morvane::TrapMessage>},
    };
    return kRows;
}
