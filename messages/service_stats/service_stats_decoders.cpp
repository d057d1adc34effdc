#include "messages/service_stats/service_stats_decoders.h"

#include "messages/service_stats/service_stats_messages.h"

std::span<const MessageDecoder> ServiceStatsMessageDecoders() {
    static const MessageDecoder kRows[] = {
        {Morvane::ServiceLevelStatsMsg::kType, "ServiceLevelStatsMsg",
         DecodeReceivedAs<Morvane::ServiceLevelStatsMsg>},
    };
    return kRows;
}
