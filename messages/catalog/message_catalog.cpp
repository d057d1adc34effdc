/*
 * Collects the decoder rows of the listed message areas into one table, built on first use and
 * then left unchanged, and decodes raw inputs against it. An input's first byte and the type found
 * in the bytes after it choose a row, and that row's function decodes those bytes. Row order is
 * part of the behaviour: the selector tells rows of one type apart by position, so moving an area
 * changes what a stored input means.
 */
#include "messages/catalog/message_catalog.h"

#include <initializer_list>
#include <span>

#include "messages/dvbrcs/dvbrcs_decoders.h"
#include "messages/events/events_decoders.h"
#include "messages/hub_control/hub_control_decoders.h"
#include "messages/hub_timing/hub_timing_decoders.h"
#include "messages/info_request/info_request_decoders.h"
#include "messages/link_stats/link_stats_decoders.h"
#include "messages/mesh/mesh_decoders.h"
#include "messages/mesh_debug/mesh_debug_decoders.h"
#include "messages/modem_control/modem_control_decoders.h"
#include "messages/options/options_decoders.h"
#include "messages/package_report/package_report_decoders.h"
#include "messages/pwe/pwe_decoders.h"
#include "messages/remote_status/remote_status_decoders.h"
#include "messages/service_stats/service_stats_decoders.h"
#include "messages/session/session_decoders.h"
#include "messages/test_signal/test_signal_decoders.h"
#include "messages/traffic_stats/traffic_stats_decoders.h"
#include "messages/vkb_query/vkb_query_decoders.h"

namespace {

std::vector<MessageDecoder> Gather() {
    std::vector<MessageDecoder> rows;
    using Area = std::span<const MessageDecoder>;
    // Rows that share a type id are told apart by their order here, which the
    // fuzz seeds rely on: add new areas at the end.
    // clang-format off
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
        ModemControlMessageDecoders(),
        HubTimingMessageDecoders(),
        HubControlMessageDecoders(),
        EventMessageDecoders(),
        TestSignalMessageDecoders(),
        SessionMessageDecoders(),
        InfoRequestMessageDecoders(),
        PackageReportMessageDecoders(),
        VkbQueryMessageDecoders(),
    };
    // clang-format on
    for (Area area : areas) {
        rows.insert(rows.end(), area.begin(), area.end());
    }
    return rows;
}

}  // namespace

// The function-local static runs Gather once, at the first call, and C++ guards that against
// concurrent first calls. The vector is const afterwards, so row pointers handed out by
// DecodeCatalogInput stay valid while it lives.
const std::vector<MessageDecoder>& AllMessageDecoders() {
    static const std::vector<MessageDecoder> rows = Gather();
    return rows;
}

bool DecodeCatalogInput(const uint8_t* data, uint32_t size, const MessageDecoder** rowOut) {
    // Cleared before the early return, so a caller does not read a stale row after a refused
    // input.
    if (rowOut != nullptr) *rowOut = nullptr;
    const std::vector<MessageDecoder>& rows = AllMessageDecoders();
    if (data == nullptr || size == 0 || rows.empty()) return false;
    const uint8_t selector = data[0];
    const uint8_t* message = data + 1;
    const uint32_t length = size - 1;

    // A class coded without a header is never chosen by type: the selector's
    // top bit asks for one of those.
    const bool headerless = (selector & 0x80) != 0;
    const int32_t type = headerless ? Message::kNoType : Message::PeekType(message, length);
    // For the bytes 83 00 00 00 19 the type is kNoType and 3 goes on as the index bits; with 03 in
    // front, the type is peeked from 00 00 00 19.
    const MessageDecoder* chosen = PickDecoderRow(rows, type, selector, selector & 0x7F);
    if (rowOut != nullptr) *rowOut = chosen;
    return chosen->decode(message, length);
}
