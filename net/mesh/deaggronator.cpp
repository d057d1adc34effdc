#include "net/mesh/deaggronator.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "net/mesh/aggronator_header.h"

namespace Morvane {

namespace {

constexpr const char* kOwner = "Deaggronator::PushUp";
constexpr uint32_t kCopyHeadroom = 128;

const ParamDef kStatDefs[Deaggronator::kStatCount] = {
    {"NumNoAggronation", Value(0)}, {"NumDeaggronated", Value(0)}, {"DropInvalidLen", Value(0)},
    {"DropOutOfMemory", Value(0)},  {"DropFailCopy", Value(0)},
};

}  // namespace

Deaggronator::Deaggronator()
    : Protocol("DeAggronator"), m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_stats.Reset();
}

Deaggronator::~Deaggronator() = default;

bool Deaggronator::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    bool split = false;
    for (;;) {
        if (buffer->m_length < AggronatorHeader::kSize) break;
        const uint32_t length = AggronatorHeader::GetLength(buffer->Data());
        const uint32_t total = length + AggronatorHeader::GetPadding(buffer->Data());
        // Cannot fail: the buffer holds the header.
        static_cast<void>(buffer->StripFront(AggronatorHeader::kSize));
        if (total == 0 || total > buffer->m_length) break;

        if (total == buffer->m_length) {
            static_cast<void>(buffer->Shorten(length));
            m_stats.IncInt(split ? kNumDeaggronated : kNumNoAggronation);
            if (m_upper == nullptr || !m_upper->PushUp(buffer)) MssgBuf::Release(buffer, kOwner);
            return true;
        }

        MssgBuf* packet = MssgBuf::Allocate(kOwner, kCopyHeadroom);
        if (packet == nullptr) {
            m_stats.IncInt(kDropOutOfMemory);
            MssgBuf::Release(buffer, kOwner);
            return true;
        }
        MssgBuf::CopyMeta(packet, buffer);
        if (!packet->Append(length, buffer->Data())) {
            m_stats.IncInt(kDropFailCopy);
            MssgBuf::Release(packet, kOwner);
            MssgBuf::Release(buffer, kOwner);
            return true;
        }
        split = true;
        static_cast<void>(buffer->StripFront(total));
        m_stats.IncInt(kNumDeaggronated);
        if (m_upper == nullptr || !m_upper->PushUp(packet)) MssgBuf::Release(packet, kOwner);
    }
    m_stats.IncInt(kDropInvalidLen);
    MssgBuf::Release(buffer, kOwner);
    return true;
}

int Deaggronator::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (argc > 1 && strcmp(argv[1], "stats") == 0) {
        m_stats.HandleCommand(session, argc - 2, argv + 2);
    } else {
        session->Printf("Usage:\tstats");
    }
    return 0;
}

int Deaggronator::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<Deaggronator*>(context);
    if (layer == nullptr) return 0;
    return layer->HandleCommand(session, argc, argv);
}

}  // namespace Morvane
