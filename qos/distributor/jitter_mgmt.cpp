#include "qos/distributor/jitter_mgmt.h"

#include <cstring>

#include "foundation/core/dlist.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/loop/ms_timer.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

const ParamDef kStatDefs[JitterMgmt::kStatCount] = {
    {"packets_buf_id_0", Value(0u)}, {"packets_buf_id_1", Value(0u)},
    {"packets_buf_id_2", Value(0u)}, {"packets_buf_id_3", Value(0u)},
    {"pkt_out_of_order", Value(0u)},
};

const ParamDef kParamDefs[JitterMgmt::kParamCount] = {
    {"enable", Value(0)},
    {"timestamp_granularity_ms", Value(4)},
};

constexpr int32_t kNoBuffer = -1;
constexpr int32_t kMaxServiceLevel = 31;
constexpr int32_t kMaxBuffer = 3;
constexpr uint32_t kVersionOffset = 4;
constexpr uint32_t kTrailerSize = 2;

struct Shared {
    std::map<int32_t, int32_t> map;
    uint32_t last_timestamp = 0;
};

Shared& TheShared() {
    static Shared* shared = new Shared();
    return *shared;
}

}  // namespace

JitterMgmt::JitterMgmt()
    : Protocol("jittermanagement"),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_params(kParamCount, m_param_values, kParamDefs) {
    m_stats.Reset();
    m_params.Reset();
}

void JitterMgmt::AddToMap(int32_t service_level, int32_t buffer_id) {
    if (service_level < 0) {
        TracePrintf("ERROR: %s:%d Service Level ID is negative\n", "AddToMap", 132);
        return;
    }
    TheShared().map[service_level] = buffer_id;
}

const std::map<int32_t, int32_t>& JitterMgmt::GetMap() { return TheShared().map; }

uint32_t JitterMgmt::GetLastTimestamp() { return TheShared().last_timestamp; }

void JitterMgmt::ResetShared() {
    TheShared().map.clear();
    TheShared().last_timestamp = 0;
}

bool JitterMgmt::Reload(Options* options) {
    m_params.Reset();
    m_stats.Reset();
    Shared& shared = TheShared();
    shared.map.clear();
    if (options != nullptr) {
        Dlist<Group*> groups;
        options->ListSubGroups("SERVICE_LEVEL", groups);
        for (auto* node = groups.First(); node; node = groups.Next(node)) {
            Group* group = node->m_value;
            if (group == nullptr) {
                TraceLevelPrintf(2, "JitterMgmt::Reload(), options group is null!\n");
                continue;
            }
            int32_t service_level = 0;
            if (!GroupGetInt(group, "service_level_id", &service_level, 0)) {
                TraceLevelPrintf(2, "JitterMgmt::Reload(), service_level_id missing!\n");
                continue;
            }
            if (service_level < 0 || service_level > kMaxServiceLevel) {
                TraceLevelPrintf(2, "JitterMgmt::Reload(), invalid service_level_id = %d\n",
                                 service_level);
                continue;
            }
            int32_t buffer_id = kNoBuffer;
            GroupGetInt(group, "jitter_buffer_id", &buffer_id, kNoBuffer);
            if (buffer_id < kNoBuffer || buffer_id > kMaxBuffer) {
                TraceLevelPrintf(2,
                                 "JitterMgmt::Reload(), invalid buf_id [%d] for service level "
                                 "[%d]. Setting to -1\n",
                                 buffer_id, service_level);
                buffer_id = kNoBuffer;
            }
            AddToMap(service_level, buffer_id);
        }
        if (Group* jitter = options->FindGroup("JITTER")) m_params.Load(jitter);
    }
    SetMsTimerTick(m_params.GetInt(kTimestampGranularityMs));
    return true;
}

bool JitterMgmt::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr || m_params.GetInt(kEnable) == 0) return Protocol::PushDown(buffer);
    Shared& shared = TheShared();
    const auto entry = shared.map.find(static_cast<int32_t>(buffer->m_service_level));
    if (entry == shared.map.end() || entry->second < 0 || entry->second > kMaxBuffer)
        return Protocol::PushDown(buffer);
    if (buffer->m_length <= kVersionOffset ||
        uint64_t{buffer->m_headroom} + buffer->m_length + kTrailerSize > MssgBuf::kDataSize)
        return Protocol::PushDown(buffer);
    const uint32_t id = static_cast<uint32_t>(entry->second);
    if (buffer->m_rx_time == 0) {
        buffer->m_rx_time = shared.last_timestamp;
        m_stats.IncUInt(kPktOutOfOrder);
    }
    shared.last_timestamp = buffer->m_rx_time;
    const uint32_t word = id << 14 | (buffer->m_rx_time & 0xFFF);
    const uint8_t trailer[kTrailerSize] = {static_cast<uint8_t>(word >> 8),
                                           static_cast<uint8_t>(word)};
    (void)buffer->Append(kTrailerSize, trailer);
    uint8_t* version = buffer->Data() + kVersionOffset;
    *version = static_cast<uint8_t>(0xE0 | (*version & 0x0F));
    m_stats.IncUInt(kPacketsBufId0 + static_cast<int>(id));
    return Protocol::PushDown(buffer);
}

void JitterMgmt::PrintStats(Writable* session) const {
    if (session == nullptr) return;
    session->Printf("SL ID\t\tBUF ID\t\tCOUNT\n");
    for (const auto& [service_level, buffer_id] : TheShared().map) {
        if (buffer_id == kNoBuffer) continue;
        session->Printf("%d\t\t%d\t\t%d\n", service_level, buffer_id,
                        static_cast<int>(m_stats.GetUInt(kPacketsBufId0 + buffer_id)));
    }
    session->Printf("Out of order packet: %d\n", static_cast<int>(m_stats.GetUInt(kPktOutOfOrder)));
}

int JitterMgmtCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    auto* layer = static_cast<JitterMgmt*>(context);
    if (layer == nullptr) {
        session->Printf("Invalid jitter management\r\n");
        return 0;
    }
    const char* word = argc >= 2 && argv != nullptr ? argv[1] : "";
    if (std::strcmp(word, "params") == 0) {
        if (argc == 2) return layer->GetParams().HandleCommand(session, 0, nullptr);
        if (std::strcmp(argv[2], "show") == 0)
            return layer->GetParams().HandleCommand(session, argc - 2, argv + 2);
        session->Printf("%s: unknown command\n", argv[2]);
        return 0;
    }
    if (std::strcmp(word, "stats") == 0) {
        if (argc >= 3 && std::strcmp(argv[2], "reset") == 0)
            layer->ResetStats();
        else
            layer->PrintStats(session);
        return 0;
    }
    session->Printf("Usage: jittermgmt params|stats\r\n");
    return 0;
}

}  // namespace Morvane
