#include "messages/catalog/message_catalog.h"

#include <initializer_list>
#include <span>

#include "messages/dvbrcs/dvbrcs_decoders.h"
#include "messages/link_stats/link_stats_decoders.h"
#include "messages/mesh/mesh_decoders.h"
#include "messages/mesh_debug/mesh_debug_decoders.h"
#include "messages/options/options_decoders.h"
#include "messages/pwe/pwe_decoders.h"
#include "messages/remote_status/remote_status_decoders.h"
#include "messages/service_stats/service_stats_decoders.h"
#include "messages/traffic_stats/traffic_stats_decoders.h"

namespace {

std::vector<MessageDecoder> Gather() {
    std::vector<MessageDecoder> rows;
    using Area = std::span<const MessageDecoder>;
    // The options area comes first: its compressed message, which has no
    // header, claims the first rows of types 0 and 1.
    const std::initializer_list<Area> areas = {
        OptionsMessageDecoders(),
        TrafficStatsMessageDecoders(),
        ServiceStatsMessageDecoders(),
        MeshDebugMessageDecoders(),
        RemoteStatusMessageDecoders(),
        LinkStatsMessageDecoders(),
        PweMessageDecoders(),
        DvbRcsMessageDecoders(),
        MeshMessageDecoders(),
    };
    for (Area area : areas) {
        rows.insert(rows.end(), area.begin(), area.end());
    }
    return rows;
}

}  // namespace

const std::vector<MessageDecoder>& AllMessageDecoders() {
    static const std::vector<MessageDecoder> rows = Gather();
    return rows;
}

bool DecodeCatalogInput(const uint8_t* data, uint32_t size, const MessageDecoder** rowOut) {
    if (rowOut != nullptr) *rowOut = nullptr;
    const std::vector<MessageDecoder>& rows = AllMessageDecoders();
    if (data == nullptr || size == 0 || rows.empty()) return false;
    const uint8_t selector = data[0];
    const uint8_t* message = data + 1;
    const uint32_t length = size - 1;

    const int32_t type = Message::PeekType(message, length);
    uint32_t matching = 0;
    for (const MessageDecoder& row : rows) matching += row.type == type;
    const MessageDecoder* chosen = nullptr;
    if (matching == 0) {
        chosen = &rows[selector % rows.size()];
    } else {
        uint32_t wanted = selector % matching;
        for (const MessageDecoder& row : rows) {
            if (row.type != type) continue;
            if (wanted-- == 0) {
                chosen = &row;
                break;
            }
        }
    }
    if (rowOut != nullptr) *rowOut = chosen;
    return chosen->decode(message, length);
}
