#include "messages/modem_control/modem_control_decoders.h"

#include "messages/modem_control/modem_control_messages.h"

namespace {

const MessageDecoder kRows[] = {
    MRV_DECODER_ROW(ModemStatusReqMsg),
    MRV_DECODER_ROW(ModemEnableTxMsg),
    MRV_DECODER_ROW(ModemDisableTxMsg),
    MRV_DECODER_ROW(ModemEnableRxMsg),
    MRV_DECODER_ROW(ModemDisableRxMsg),
    MRV_DECODER_ROW(ModemResetMsg),
    MRV_DECODER_ROW(OptionsUploadReqMsg),
    MRV_DECODER_ROW(ResetEthernetStatsReqMsg),
    MRV_DECODER_ROW(BoardConfigReqMsg),
    MRV_DECODER_ROW(IPConfigReqMsg),
    MRV_DECODER_ROW(NMRoutingTableReqMsg),
    MRV_DECODER_ROW(VersionReqMsg),
    MRV_DECODER_ROW(EthernetStatsReqMsg),
    MRV_DECODER_ROW(SystemTrayReqMsg),
    MRV_DECODER_ROW(ResetSystemTrayReqMsg),
    MRV_DECODER_ROW(ExceptionRecordReqMsg),
    MRV_DECODER_ROW(LineCardMerrinConfigMsg),
    MRV_DECODER_ROW(ModemEnableRxRspMsg),
    MRV_DECODER_ROW(ModemDisableRxRspMsg),
    MRV_DECODER_ROW(GeoLocationRspMsg),
    MRV_DECODER_ROW(OduPowerRspMsg),
    MRV_DECODER_ROW(Odu10MRspMsg),
    MRV_DECODER_ROW(DownloadRspMsg),
    MRV_DECODER_ROW(ModemTxFreqMsg),
    MRV_DECODER_ROW(ModemParamsMsg),
    MRV_DECODER_ROW(OduParamsMsg),
    MRV_DECODER_ROW(IPConfigMsg),
    MRV_DECODER_ROW(BoardConfigRspMsg),
    MRV_DECODER_ROW(NMRoutingTableMsg),
    MRV_DECODER_ROW(VersionRspMsg),
    MRV_DECODER_ROW(DownloadReqMsg),
    MRV_DECODER_ROW(DownloadDataMsg),
    MRV_DECODER_ROW(DownloadPackageMsg),
    MRV_DECODER_ROW(GeoLocationMsg),
    MRV_DECODER_ROW(OduPowerRequestMsg),
    MRV_DECODER_ROW(Odu10MRequestMsg),
    MRV_DECODER_ROW(EthernetStatsRspMsg),
    MRV_DECODER_ROW(ExceptionRecordRspMsg),
    MRV_DECODER_ROW(SystemTrayRspMsg),
};

}  // namespace

std::span<const MessageDecoder> ModemControlMessageDecoders() { return kRows; }
