// The NMS link's requests that act on the stack or the hardware: each decodes
// its message, calls the stack configuration and answers on the same link.
// Without a stack configuration a request is not acted on; where an answer is
// due it is answered false.
#include <cstdlib>

#include "foundation/core/nmdid.h"
#include "foundation/core/program_name.h"
#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/options/tree_options.h"
#include "foundation/options/version.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/info_request/info_request_messages.h"
#include "messages/mesh_debug/mesh_debug_messages.h"
#include "messages/modem_control/modem_control_messages.h"
#include "messages/modem_control/package_segment.h"
#include "messages/options/options_messages.h"
#include "messages/session/session_messages.h"
#include "messages/test_signal/test_signal_messages.h"
#include "mgmt/nms_texts.h"
#include "mgmt/nms_tls_link.h"
#include "mgmt/package_download.h"
#include "mgmt/package_jobs.h"

namespace Morvane {

namespace {

template <class M>
bool Decoded(const M& message, uint32_t link) {
    if (message.IsDecoded()) return true;
    TraceLevelPrintf(4, NmsTexts::kBadDecode, link, int(M::kType));
    return false;
}

// The mesh debug result codes the link itself gives.
constexpr uint32_t kMeshNoMeshDebugging = 1;
constexpr uint32_t kMeshNoStack = 6;

constexpr int32_t kReceiveOdu = 0;
constexpr int32_t kTransmitOdu = 1;

}  // namespace

void TalvorNmsTlsStreamClient::RegisterProcess(int32_t type, Process process) {
    Register(type, [this, process](const uint8_t* data, uint32_t length) {
        (this->*process)(data, length);
    });
}

NmsStackConfig* TalvorNmsTlsStreamClient::StackConfig() const {
    return m_server ? m_server->Stack() : nullptr;
}

void TalvorNmsTlsStreamClient::RegisterRequestHandlers() {
    using C = TalvorNmsTlsStreamClient;
    RegisterProcess(ModemEnableTxMsg::kType, &C::ProcessModemEnableTxMsg);
    RegisterProcess(ModemDisableTxMsg::kType, &C::ProcessModemDisableTxMsg);
    RegisterProcess(ModemEnableRxMsg::kType, &C::ProcessModemEnableRxMsg);
    RegisterProcess(ModemDisableRxMsg::kType, &C::ProcessModemDisableRxMsg);
    RegisterProcess(ModemResetMsg::kType, &C::ProcessModemResetMsg);
    RegisterProcess(OptionsUploadReqMsg::kType, &C::ProcessOptionsUploadReqMsg);
    RegisterProcess(DownloadPackageMsg::kType, &C::ProcessDownloadPackageMsg);
    RegisterProcess(ResetEthernetStatsReqMsg::kType, &C::ProcessResetEthernetStatsReqMsg);
    RegisterProcess(OfflineReqMsg::kType, &C::ProcessOfflineReqMsg);
    RegisterProcess(GeoLocationMsg::kType, &C::ProcessGeoLocationMsg);
    RegisterProcess(NmsNRDMeshDebugRequestMsg::kType, &C::ProcessNmsNRDMeshDebugRequestMsg);
    RegisterProcess(VariableResetRequestMsg::kType, &C::ProcessVariableResetRequestMsg);
    RegisterProcess(RoleChangeReqMsg::kType, &C::ProcessRoleChangeReqMsg);
    RegisterProcess(TalvorVersionsRequest::kType, &C::ProcessTalvorVersionsRequest);
    RegisterProcess(PointingMsg::kType, &C::ProcessPointingMsg);
    RegisterProcess(ContinuousWaveMsg::kType, &C::ProcessContinuousWaveMsg);
    RegisterProcess(ModulateCarrierMsg::kType, &C::ProcessModulateCarrierMsg);
    RegisterProcess(OduPowerRequestMsg::kType, &C::ProcessOduPowerRequestMsg);
    RegisterProcess(Odu10MRequestMsg::kType, &C::ProcessOdu10MRequestMsg);
    RegisterProcess(TxPowerMsg::kType, &C::ProcessTxPowerMsg);
    RegisterProcess(TxFrequencyMsg::kType, &C::ProcessTxFrequencyMsg);
    RegisterProcess(TxSymbolRateMsg::kType, &C::ProcessTxSymbolRateMsg);
    RegisterProcess(CCDPMsg::kType, &C::ProcessCCDPMsg);
}

void TalvorNmsTlsStreamClient::ProcessModemEnableTxMsg(const uint8_t*, uint32_t) {
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStack, m_id, int(ModemEnableTxMsg::kType));
        return;
    }
    stack->TxOn();
}

void TalvorNmsTlsStreamClient::ProcessModemDisableTxMsg(const uint8_t*, uint32_t) {
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStack, m_id, int(ModemDisableTxMsg::kType));
        return;
    }
    stack->TxOff();
}

void TalvorNmsTlsStreamClient::ProcessModemEnableRxMsg(const uint8_t*, uint32_t) {
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStackFalse, m_id, int(ModemEnableRxMsg::kType));
        CbSendData(ModemEnableRxRspMsg(false));
        return;
    }
    stack->RxOn();
    CbSendData(ModemEnableRxRspMsg(true));
}

void TalvorNmsTlsStreamClient::ProcessModemDisableRxMsg(const uint8_t*, uint32_t) {
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStackFalse, m_id, int(ModemDisableRxMsg::kType));
        CbSendData(ModemDisableRxRspMsg(false));
        return;
    }
    stack->RxOff();
    CbSendData(ModemDisableRxRspMsg(true));
}

void TalvorNmsTlsStreamClient::ProcessModemResetMsg(const uint8_t*, uint32_t) {
    TracePrintf("TalvorNmsTlsStreamClient::ProcessModemResetMsg\n");
    if (NmsStackConfig* stack = StackConfig())
        stack->OSLevelReset(false);
    else
        TraceLevelPrintf(4, NmsTexts::kNoStack, m_id, int(ModemResetMsg::kType));
    CloseLink();
}

void TalvorNmsTlsStreamClient::ProcessOptionsUploadReqMsg(const uint8_t*, uint32_t) {
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStack, m_id, int(OptionsUploadReqMsg::kType));
        return;
    }
    Options* applied = stack->AppliedOptions();
    char* text = applied ? applied->ToText() : nullptr;
    if (text == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoOptionsText, m_id);
        return;
    }
    OptionsDataMsg answer;
    answer.SetText(text);
    free(text);
    string version;
    GetSoftwareVersion(version);
    answer.SetVersionText(version.c_str());
    CbSendData(answer);
}

void TalvorNmsTlsStreamClient::ProcessDownloadPackageMsg(const uint8_t* data, uint32_t length) {
    DownloadPackageMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    PackageDownloadService* service = m_server ? m_server->DownloadService() : nullptr;
    if (service == nullptr) {
        TracePrintf(
            "TalvorNmsTlsStreamClient::ProcessDownloadPackageMsg() -- service not available\n");
        return;
    }
    std::unique_ptr<Segment> segment = request.TakeSegment();
    if (segment == nullptr) {
        TracePrintf("\tnull segment: ignore\n");
        return;
    }
    TracePrintf("\tpush segment\n");
    service->TakeSegment(std::move(segment));
}

void TalvorNmsTlsStreamClient::ProcessResetEthernetStatsReqMsg(const uint8_t*, uint32_t) {
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStack, m_id, int(ResetEthernetStatsReqMsg::kType));
        return;
    }
    ParamSet* stats = stack->TapLayerStats();
    if (stats == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoTapLayer, m_id);
        return;
    }
    stack->ResetTapLayerStats();
    NmsInfoRequestRspMsg answer(0, BuildInfoRequestEntries(*stats));
    CbSendData(answer);
}

void TalvorNmsTlsStreamClient::ProcessOfflineReqMsg(const uint8_t*, uint32_t) {
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStackFalse, m_id, int(OfflineReqMsg::kType));
        CbSendData(OfflineRspMsg(false));
        return;
    }
    ReportEvent(0, 11, "OFFLINE: initiated from MnCServer at time_tic=%u", unsigned(GetTickMs()));
    stack->SetOffline();
    CbSendData(OfflineRspMsg(true));
}

void TalvorNmsTlsStreamClient::ProcessGeoLocationMsg(const uint8_t* data, uint32_t length) {
    GeoLocationMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TracePrintf("TalvorNmsTlsStreamClient::ProcessGeoLocationMsg(), stackcfg is NULL\n");
        CbSendData(GeoLocationRspMsg(false));
        return;
    }
    CbSendData(
        GeoLocationRspMsg(stack->SetLocation(request.GetLatitude(), request.GetLongitude())));
}

void TalvorNmsTlsStreamClient::ProcessNmsNRDMeshDebugRequestMsg(const uint8_t* data,
                                                                uint32_t length) {
    NmsNRDMeshDebugRequestMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    NmsNRDMeshDebugRspMsg answer;
    answer.SetRequestTag(request.GetRequestTag());
    answer.SetDebugId(request.GetDebugId());
    answer.SetEnabled(false);
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TracePrintf(
            "TalvorNmsTlsStreamClient::ProcessNmsNRDMeshDebugRequestMsg(), stackcfg is NULL\n");
        answer.SetResult(kMeshNoStack);
        CbSendData(answer);
        return;
    }
    uint32_t result = 0;
    const int32_t watched =
        stack->SetMeshDebug(request.GetDebugId(), request.GetVlan(), request.GetPeerAddress(),
                            request.GetEnable(), &result);
    if (watched == -2) result = kMeshNoMeshDebugging;
    if (watched > 0 && result == 0) answer.SetEnabled(request.GetEnable());
    answer.SetResult(result);
    CbSendData(answer);
}

void TalvorNmsTlsStreamClient::ProcessVariableResetRequestMsg(const uint8_t* data,
                                                              uint32_t length) {
    VariableResetRequestMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    const int32_t own = int32_t(GetLocalNMDID().GetDID());
    if (request.GetDevice() != own) {
        TracePrintf("Incorrect DID in ProcessVariableResetRequestMsg: expected:%d got:%d\n", own,
                    request.GetDevice());
        return;
    }
    const int32_t level = request.GetLevel();
    switch (level) {
        case 0:
            TracePrintf("ProcessVariableResetRequestMsg: OPTIONS_LEVEL \n");
            break;
        case 1:
            TracePrintf("ProcessVariableResetRequestMsg: SERVICE_LEVEL  \n");
            break;
        case 2:
            TracePrintf("ProcessVariableResetRequestMsg: OS_LEVEL\n");
            break;
        default:
            TracePrintf("ProcessVariableResetRequestMsg: no action for level == %d\n", level);
            return;
    }
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStack, m_id, int(VariableResetRequestMsg::kType));
        return;
    }
    // A flashed package takes effect only through a reboot.
    if (level == 2 || WasPackageFlashed())
        stack->OSLevelReset(false);
    else if (level == 1)
        stack->ServiceLevelReset();
    else
        stack->ConfigLevelReset();
}

void TalvorNmsTlsStreamClient::ProcessRoleChangeReqMsg(const uint8_t* data, uint32_t length) {
    RoleChangeReqMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    RoleChangeRspMsg answer;
    answer.SetRequestNumber(request.GetRequestNumber());
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStackFalse, m_id, int(RoleChangeReqMsg::kType));
        answer.SetDone(false);
    } else {
        answer.SetDone(stack->OnRoleChange(request.GetFailedDevice(), request.GetStandbyDevice()));
    }
    CbSendData(answer);
}

void TalvorNmsTlsStreamClient::ProcessTalvorVersionsRequest(const uint8_t*, uint32_t) {
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStack, m_id, int(TalvorVersionsRequest::kType));
        return;
    }
    TalvorVersionsResponse answer;
    answer.SetProgramName(GetProgramName());
    string version;
    GetSoftwareVersion(version);
    answer.SetSoftwareVersion(version);
    answer.SetBuildLabel(GetBuildLabel());
    answer.SetBuildType(GetBuildType());
    answer.SetBuildInformation(GetBuildBanner());
    string images;
    if (const TreeOptions* tree = stack->VersionTree()) {
        answer.SetFileName(tree->GetValueAt("filename"));
        const uint32_t count = tree->CountChildren("fpga");
        for (uint32_t i = 0; i < count; ++i) {
            const TreeOptions* image = tree->FindChildNConst("fpga", i);
            if (image == nullptr) continue;
            if (!images.IsEmpty()) images.Append(", ");
            images.AppendFormat("%s:%s", image->GetValueAt("name").c_str(),
                                image->GetValueAt("version").c_str());
        }
    }
    answer.SetFpgaImages(images);
    CbSendData(answer);
}

void TalvorNmsTlsStreamClient::ProcessPointingMsg(const uint8_t* data, uint32_t length) {
    PointingMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStack, m_id, int(PointingMsg::kType));
        return;
    }
    stack->SetPointing(request.GetCommand() == kTestSignalStart);
}

void TalvorNmsTlsStreamClient::ProcessContinuousWaveMsg(const uint8_t* data, uint32_t length) {
    ContinuousWaveMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStackFalse, m_id, int(ContinuousWaveMsg::kType));
        CbSendData(ContinuousWaveRspMsg(false));
        return;
    }
    if (request.GetCommand() == kTestSignalStart)
        stack->SetCW();
    else
        stack->UnsetCW();
    CbSendData(ContinuousWaveRspMsg(true));
}

void TalvorNmsTlsStreamClient::ProcessModulateCarrierMsg(const uint8_t* data, uint32_t length) {
    ModulateCarrierMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStackFalse, m_id, int(ModulateCarrierMsg::kType));
        CbSendData(ModulateCarrierRspMsg(false));
        return;
    }
    if (request.GetCommand() == kTestSignalStart) {
        if (stack->IsSetCW()) stack->UnsetCW();
        stack->SetBER();
    } else {
        stack->UnsetBER();
    }
    CbSendData(ModulateCarrierRspMsg(true));
}

void TalvorNmsTlsStreamClient::ProcessOduPowerRequestMsg(const uint8_t* data, uint32_t length) {
    OduPowerRequestMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    NmsStackConfig* stack = StackConfig();
    const int32_t selector = request.GetSelector();
    bool done = false;
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStackFalse, m_id, int(OduPowerRequestMsg::kType));
    } else if (selector == kReceiveOdu) {
        stack->Odu_SetRxDc(request.IsOn());
        done = true;
    } else if (selector == kTransmitOdu) {
        stack->Odu_SetTxDc(request.IsOn());
        done = true;
    } else {
        TraceLevelPrintf(4, NmsTexts::kBadOduSelector, m_id, int(OduPowerRequestMsg::kType),
                         selector);
    }
    CbSendData(OduPowerRspMsg(done));
}

void TalvorNmsTlsStreamClient::ProcessOdu10MRequestMsg(const uint8_t* data, uint32_t length) {
    Odu10MRequestMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    NmsStackConfig* stack = StackConfig();
    const int32_t selector = request.GetSelector();
    bool done = false;
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStackFalse, m_id, int(Odu10MRequestMsg::kType));
    } else if (selector == kReceiveOdu) {
        stack->Odu_SetRx10Mhz(request.IsOn());
        done = true;
    } else if (selector == kTransmitOdu) {
        stack->Odu_SetTx10mhz(request.IsOn());
        done = true;
    } else {
        TraceLevelPrintf(4, NmsTexts::kBadOduSelector, m_id, int(Odu10MRequestMsg::kType),
                         selector);
    }
    CbSendData(Odu10MRspMsg(done));
}

void TalvorNmsTlsStreamClient::ProcessTxPowerMsg(const uint8_t* data, uint32_t length) {
    TxPowerMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStack, m_id, int(TxPowerMsg::kType));
        return;
    }
    stack->SetPwrLvl(request.GetPower(), true);
}

void TalvorNmsTlsStreamClient::ProcessTxFrequencyMsg(const uint8_t* data, uint32_t length) {
    TxFrequencyMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStackFalse, m_id, int(TxFrequencyMsg::kType));
        CbSendData(TxFrequencyRspMsg(false));
        return;
    }
    // The peer's real may be negative, NaN or beyond 32 bits of Hz, none of
    // which converts to a frequency.
    const double hz = double(request.GetFrequencyMHz()) * 1000000.0;
    if (!(hz >= 0.0 && hz < 4294967296.0)) {
        TraceLevelPrintf(4, NmsTexts::kBadTxFrequency, m_id, double(request.GetFrequencyMHz()));
        CbSendData(TxFrequencyRspMsg(false));
        return;
    }
    stack->SetTxFreq(uint32_t(hz));
    CbSendData(TxFrequencyRspMsg(true));
}

void TalvorNmsTlsStreamClient::ProcessTxSymbolRateMsg(const uint8_t* data, uint32_t length) {
    TxSymbolRateMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kNoStackFalse, m_id, int(TxSymbolRateMsg::kType));
        CbSendData(TxSymbolRateRspMsg(false));
        return;
    }
    stack->SetSymbolRate(request.GetSymbolRate());
    CbSendData(TxSymbolRateRspMsg(true));
}

void TalvorNmsTlsStreamClient::ProcessCCDPMsg(const uint8_t* data, uint32_t length) {
    CCDPMsg request(data, length);
    if (!Decoded(request, m_id)) return;
    request.SetConnectionId(m_id);
    NmsStackConfig* stack = StackConfig();
    if (stack == nullptr) {
        TraceLevelPrintf(0, "TalvorNmsTlsStreamClient::ProcessCCDPMsg(), stackcfg==NULL\n");
        return;
    }
    std::unique_ptr<Message> reply = stack->HandleCaMessage(request);
    if (reply) CbSendData(*reply);
}

}  // namespace Morvane
