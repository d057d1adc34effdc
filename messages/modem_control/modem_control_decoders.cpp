#include "messages/modem_control/modem_control_decoders.h"

#include "messages/modem_control/modem_control_messages.h"

namespace {

const MessageDecoder kRows[] = {
    {ModemStatusReqMsg::kType, "ModemStatusReqMsg", DecodeReceivedAs<ModemStatusReqMsg>},
    {ModemEnableTxMsg::kType, "ModemEnableTxMsg", DecodeReceivedAs<ModemEnableTxMsg>},
    {ModemDisableTxMsg::kType, "ModemDisableTxMsg", DecodeReceivedAs<ModemDisableTxMsg>},
    {ModemEnableRxMsg::kType, "ModemEnableRxMsg", DecodeReceivedAs<ModemEnableRxMsg>},
    {ModemDisableRxMsg::kType, "ModemDisableRxMsg", DecodeReceivedAs<ModemDisableRxMsg>},
    {ModemResetMsg::kType, "ModemResetMsg", DecodeReceivedAs<ModemResetMsg>},
    {OptionsUploadReqMsg::kType, "OptionsUploadReqMsg", DecodeReceivedAs<OptionsUploadReqMsg>},
    {ResetEthernetStatsReqMsg::kType, "ResetEthernetStatsReqMsg",
     DecodeReceivedAs<ResetEthernetStatsReqMsg>},
    {BoardConfigReqMsg::kType, "BoardConfigReqMsg", DecodeReceivedAs<BoardConfigReqMsg>},
    {IPConfigReqMsg::kType, "IPConfigReqMsg", DecodeReceivedAs<IPConfigReqMsg>},
    {NMRoutingTableReqMsg::kType, "NMRoutingTableReqMsg", DecodeReceivedAs<NMRoutingTableReqMsg>},
    {VersionReqMsg::kType, "VersionReqMsg", DecodeReceivedAs<VersionReqMsg>},
    {EthernetStatsReqMsg::kType, "EthernetStatsReqMsg", DecodeReceivedAs<EthernetStatsReqMsg>},
    {SystemTrayReqMsg::kType, "SystemTrayReqMsg", DecodeReceivedAs<SystemTrayReqMsg>},
    {ResetSystemTrayReqMsg::kType, "ResetSystemTrayReqMsg",
     DecodeReceivedAs<ResetSystemTrayReqMsg>},
    {ExceptionRecordReqMsg::kType, "ExceptionRecordReqMsg",
     DecodeReceivedAs<ExceptionRecordReqMsg>},
    {LineCardMerrinConfigMsg::kType, "LineCardMerrinConfigMsg",
     DecodeReceivedAs<LineCardMerrinConfigMsg>},
    {ModemEnableRxRspMsg::kType, "ModemEnableRxRspMsg", DecodeReceivedAs<ModemEnableRxRspMsg>},
    {ModemDisableRxRspMsg::kType, "ModemDisableRxRspMsg", DecodeReceivedAs<ModemDisableRxRspMsg>},
    {GeoLocationRspMsg::kType, "GeoLocationRspMsg", DecodeReceivedAs<GeoLocationRspMsg>},
    {OduPowerRspMsg::kType, "OduPowerRspMsg", DecodeReceivedAs<OduPowerRspMsg>},
    {Odu10MRspMsg::kType, "Odu10MRspMsg", DecodeReceivedAs<Odu10MRspMsg>},
    {DownloadRspMsg::kType, "DownloadRspMsg", DecodeReceivedAs<DownloadRspMsg>},
    {ModemTxFreqMsg::kType, "ModemTxFreqMsg", DecodeReceivedAs<ModemTxFreqMsg>},
    {ModemParamsMsg::kType, "ModemParamsMsg", DecodeReceivedAs<ModemParamsMsg>},
    {OduParamsMsg::kType, "OduParamsMsg", DecodeReceivedAs<OduParamsMsg>},
    {IPConfigMsg::kType, "IPConfigMsg", DecodeReceivedAs<IPConfigMsg>},
    {BoardConfigRspMsg::kType, "BoardConfigRspMsg", DecodeReceivedAs<BoardConfigRspMsg>},
    {NMRoutingTableMsg::kType, "NMRoutingTableMsg", DecodeReceivedAs<NMRoutingTableMsg>},
    {VersionRspMsg::kType, "VersionRspMsg", DecodeReceivedAs<VersionRspMsg>},
    {DownloadReqMsg::kType, "DownloadReqMsg", DecodeReceivedAs<DownloadReqMsg>},
    {DownloadDataMsg::kType, "DownloadDataMsg", DecodeReceivedAs<DownloadDataMsg>},
    {DownloadPackageMsg::kType, "DownloadPackageMsg", DecodeReceivedAs<DownloadPackageMsg>},
    {GeoLocationMsg::kType, "GeoLocationMsg", DecodeReceivedAs<GeoLocationMsg>},
    {OduPowerRequestMsg::kType, "OduPowerRequestMsg", DecodeReceivedAs<OduPowerRequestMsg>},
    {Odu10MRequestMsg::kType, "Odu10MRequestMsg", DecodeReceivedAs<Odu10MRequestMsg>},
    {EthernetStatsRspMsg::kType, "EthernetStatsRspMsg", DecodeReceivedAs<EthernetStatsRspMsg>},
    {ExceptionRecordRspMsg::kType, "ExceptionRecordRspMsg",
     DecodeReceivedAs<ExceptionRecordRspMsg>},
    {SystemTrayRspMsg::kType, "SystemTrayRspMsg", DecodeReceivedAs<SystemTrayRspMsg>},
};

}  // namespace

std::span<const MessageDecoder> ModemControlMessageDecoders() { return kRows; }
