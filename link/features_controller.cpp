#include "link/features_controller.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "crypto/random.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "link/dfoe_layer.h"
#include "link/dfoe_messages.h"

namespace Morvane {

uint32_t RandomVersion() {
    uint8_t bytes[4] = {};
    if (!RandomBytes(bytes, sizeof bytes)) return 0;
    return LoadBe32(bytes);
}

// ---- FeaturesRequester

FeaturesRequester::~FeaturesRequester() { SetController(nullptr); }

void FeaturesRequester::SetController(FeaturesController* controller) {
    if (controller == m_controller) return;
    FeaturesController* old = m_controller;
    m_controller = nullptr;
    if (old != nullptr) old->RemoveFeaturesRequester(this);
    m_controller = controller;
    if (controller != nullptr) controller->AddFeaturesRequester(this);
}

uint8_t FeaturesRequester::GetFeatureState(uint32_t category, uint32_t module, uint32_t version) {
    if (m_controller == nullptr) return kFeatureDisabled;
    return m_controller->GetState(FeatureKey(static_cast<uint8_t>(category & 0xFF),
                                             static_cast<uint16_t>(module & 0xFFFF),
                                             static_cast<uint16_t>(version & 0xFFFF)));
}

// ---- FeaturesController

FeaturesController::FeaturesController(const Morvane::string& name, DfoeLayer* layer,
                                       FeaturesMapNode* parent)
    : FeaturesMapNode(name, parent), m_fsm(name.c_str()) {
    m_peer_features_map_ver = RandomVersion();
    m_options_file_ver = RandomVersion();
    SetLayer(layer);
    for (auto& entry : m_features) entry.second.m_state = kFeatureOff;
    m_changed = true;
}

FeaturesController::~FeaturesController() { FeaturesController::Clear(); }

void FeaturesController::ReleaseLists() {
    for (auto& entry : m_lists)
        if (entry.second != nullptr) MssgBuf::Release(entry.second, "FeaturesController");
    m_lists.clear();
}

void FeaturesController::Clear() {
    ReleaseLists();
    m_fsm.Clear();
    while (!m_requesters.empty()) RemoveFeaturesRequester(m_requesters.front());
    FeaturesMapNode::Detach();
    m_changed = true;
}

void FeaturesController::SetLayer(DfoeLayer* layer) {
    m_layer = layer;
    if (layer != nullptr) SetTimerManager(layer->GetTimerManager());
}

void FeaturesController::SetTimerManager(Timer::Manager* manager) { m_fsm.SetManager(manager); }

bool FeaturesController::Reload(Options* options) { return options != nullptr; }

bool FeaturesController::OnMessage(MssgBuf* buffer) {
    ChannelLevelPrintf(&m_trace, 5, "DFOE:CTRL -- Recvd Mssg from peer\n");
    return buffer != nullptr;
}

void FeaturesController::OnRemoteAcquired() {
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Remote Acquired!\n");
}

void FeaturesController::OnRemoteOutOfNetwork() {
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Remote out of network!\n");
}

void FeaturesController::Bounce() {
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Bounce\n");
    FeaturesController::OnChanged();
    m_fsm.Start(DFOE::kNoEvent);
    RestartExchange();
    FeaturesMapNode::Bounce();
}

void FeaturesController::OnChanged() {
    FeaturesMapNode::OnChanged();
    m_changed = true;
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Local FeaturesMap Sequence Number inreased\n");
}

int FeaturesController::Insert(const Feature& feature) {
    const int r = FeaturesMapNode::Insert(feature);
    if (r >= 1) {
        FeatureData* own = FindOwn(feature);
        if (own != nullptr) own->m_state = kFeatureOff;
    }
    return r;
}

bool FeaturesController::AddFeaturesRequester(FeaturesRequester* requester) {
    if (requester == nullptr ||
        std::find(m_requesters.begin(), m_requesters.end(), requester) != m_requesters.end())
        return false;
    m_requesters.push_back(requester);
    requester->SetController(this);
    return true;
}

bool FeaturesController::RemoveFeaturesRequester(FeaturesRequester* requester) {
    auto it = std::find(m_requesters.begin(), m_requesters.end(), requester);
    if (requester == nullptr || it == m_requesters.end()) return false;
    m_requesters.erase(it);
    requester->SetController(nullptr);
    return true;
}

void FeaturesController::NotifyFeaturesRequesters() {
    ChannelLevelPrintf(&m_trace, 5,
                       "DFOE:CTRL -- Features exchanged, notify all the features requesters\n");
    // A copy: a requester may unregister while it is told.
    const std::vector<FeaturesRequester*> requesters = m_requesters;
    for (FeaturesRequester* requester : requesters)
        if (std::find(m_requesters.begin(), m_requesters.end(), requester) != m_requesters.end())
            requester->FeaturesUpdated();
}

MssgBuf* FeaturesController::CreateSolicit(uint8_t type) {
    MssgBuf* buffer = MssgBuf::Allocate("FeaturesController", Dfoe::kHeadroom);
    uint8_t bytes[Dfoe::kSolicitSize];
    Dfoe::WriteSolicit(
        bytes, {type, GetLocalFeaturesMapVer(), m_peer_features_map_ver, m_options_file_ver});
    if (buffer == nullptr || !buffer->Append(sizeof bytes, bytes)) {
        if (buffer != nullptr) MssgBuf::Release(buffer, "FeaturesController");
        TraceLevelPrintf(0, "Featurescontroller:CreateSolicit() -- failed to allocate MssgBuf\n");
        return nullptr;
    }
    return buffer;
}

bool FeaturesController::SendMessage(MssgBuf* buffer) {
    if (buffer == nullptr || m_layer == nullptr) {
        ChannelLevelPrintf(&m_trace, 2, "DFOE:CTRL -- Protocol not set, can not sent out mssg\n");
        if (buffer != nullptr) MssgBuf::Release(buffer, "FeaturesController");
        return false;
    }
    ChannelLevelPrintf(&m_trace, 5, "DFOE:CTRL -- Sent out mssg type=%u\n",
                       buffer->m_length > 0 ? buffer->Data()[0] : 0u);
    buffer->m_service_level = Dfoe::kControlServiceLevel;
    return m_layer->SendDfoeMssg(buffer);
}

bool FeaturesController::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (argc < 1) return false;
    const char* word = argv[0];
    if (std::strcmp(word, "debug") == 0) {
        if (argc < 2) {
            if (session != nullptr) session->Printf("Usage: debug [on|off|level]\n");
        } else if (strcasecmp(argv[1], "off") == 0) {
            m_trace.RemoveMember(session);
            m_fsm.Trace().RemoveMember(session);
        } else {
            const int level = strcasecmp(argv[1], "on") == 0
                                  ? 3
                                  : static_cast<int>(std::strtol(argv[1], nullptr, 10));
            m_trace.AddMember(level, session);
            m_fsm.Trace().AddMember(level, session);
        }
        return true;
    }
    if (std::strcmp(word, "bounce") == 0) {
        Bounce();
        return true;
    }
    if (std::strcmp(word, "features") == 0) {
        FeaturesMap::HandleCommand(session, argc - 1, argv + 1);
        return true;
    }
    if (std::strcmp(word, "state") == 0) {
        m_fsm.HandleCommand(session, argc - 1, argv + 1);
        return true;
    }
    if (std::strcmp(word, "status") == 0) {
        if (session != nullptr) {
            session->Printf("local_features_map_ver = %u\n", GetLocalFeaturesMapVer());
            session->Printf("peer_features_map_ver = %u\n", m_peer_features_map_ver);
            session->Printf("options_file_ver = %u\n", m_options_file_ver);
        }
        m_fsm.HandleCommand(session, argc, argv);
        return true;
    }
    return false;
}

}  // namespace Morvane
