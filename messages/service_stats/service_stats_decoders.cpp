#include "messages/service_stats/service_stats_decoders.h"

#include "messages/service_stats/service_stats_messages.h"

std::span<const MessageDecoder> ServiceStatsMessageDecoders() {
    using Morvane::ServiceLevelStatsMsg;
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(ServiceLevelStatsMsg),
    };
    return kRows;
}
