// Every event-sending operation of the facade by destination: its name, its
// event code, its device (for a path operation the first path's; the second
// path's is 16 ids above) and its form:
//   Command       sends a null record; the delivery result
//   Query         a word whose reply field starts at 0; the reply
//   QueryDouble   the same with a double, QueryPointer with a pointer,
//                 QueryByte with a byte, QueryInt with a signed word
//   Set           one word carried; the delivery result (SetByte, SetShort
//                 and SetDouble carry a byte, a signed 16-bit value, a double)
//   Record        the code's own record, whose layout the handling device
//                 fixes; the delivery result
//   McastCtrl     base, bitmap and enable flag in the channel filter's record;
//                 the delivery result
//   Crypt...      a cipher register's record (board/event_args.h): the inputs
//                 in member order, and its reply member (ok byte, done byte,
//                 value, result or count); the delivery result for a plain flag
// A path operation takes a last flag that picks the second path; without
// that path's device it sends nothing and answers 0 or false. SetPwrLvl and
// ScpcCalculteLocalOff, whose records hold several fields, are written out
// in the facade.
#pragma once

// clang-format off
#define MRV_EXT_OPERATIONS \
    MRV_EXT_OP(TxIsOn, 191, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(TxOff, 90, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(TxOn, 201, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(GetPwr, 108, DEV_TX_TXCTRL, QueryDouble) \
    MRV_EXT_OP(IsSetCW, 162, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(IsSetPN, 163, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(GetTxCLIEna, 154, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(SetTxCLIEna, 155, DEV_TX_TXCTRL, SetByte) \
    MRV_EXT_OP(GetTxMobileMuteEna, 156, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(SetTxMobileMuteEna, 157, DEV_TX_TXCTRL, SetByte) \
    MRV_EXT_OP(GetTxCLIMobileMuteEna, 158, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(SetMetricData, 167, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(SetTxFreq, 196, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(ScpcGetFreqOCS, 308, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(ScpcSetMxmPwr, 322, DEV_TX_TXCTRL, SetDouble) \
    MRV_EXT_OP(SetFrqStpAmt, 323, DEV_TX_TXCTRL, SetShort) \
    MRV_EXT_OP(ScpcSetFrqCrr, 344, DEV_TX_TXCTRL, Record) \
    MRV_EXT_OP(IsSpecInv, 51, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(ScpcGetPwrOCS, 315, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(ScpcSetPwrCrr, 343, DEV_TX_TXCTRL, Record) \
    MRV_EXT_OP(AdjFSD, 28, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(SetCW, 166, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(SetBER, 165, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(UnsetBER, 23, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(UnsetCW, 21, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(IsFreqPwrInitDone, 22, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(GetSpreadFac, 59, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetSSEnabled, 60, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(GetFrameLen, 122, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetFrameLengthMs, 46, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(SetKeepAliveHDLC, 42, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(ScpcRefLO, 307, DEV_TX_TXCTRL, QueryInt) \
    MRV_EXT_OP(GetUCPPhaseInc, 423, DEV_TX_TXCTRL, QueryDouble) \
    MRV_EXT_OP(GetTxFreq, 48, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetFSD, 222, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(ProcessTxState, 67, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(GetWatchDogCtrlCnt, 36, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(SetFSD, 35, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(GetModScpc, 321, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetTxEnCmdStatus, 376, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(TxGetGndDelay, 3, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetSPIF, 2, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(TxGetAcqAper, 1, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(TxGetPreambleLen, 9, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetTxSR, 33, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetFwBTPSeqNum, 39, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetMismatchedBTPCnt, 40, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetMsBTPCnt, 41, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(SetOffline, 26, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(GetMgr, 17, DEV_TX_TXCTRL, QueryPointer) \
    MRV_EXT_OP(TxGetBitRate, 24, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(ScpcSetmute, 309, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(ScpcSetunmute, 310, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(ScpcAplyFrqTx, 311, DEV_TX_TXCTRL, SetByte) \
    MRV_EXT_OP(ScpcUpdtFrmeInfo, 312, DEV_TX_TXCTRL, Record) \
    MRV_EXT_OP(ScpcLoopbkSymOff, 314, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(GetLFO, 92, DEV_TX_TXCTRL, QueryInt) \
    MRV_EXT_OP(GetMaxPower, 332, DEV_TX_TXCTRL, QueryDouble) \
    MRV_EXT_OP(GetMinPower, 333, DEV_TX_TXCTRL, QueryDouble) \
    MRV_EXT_OP(WatchdogKick, 334, DEV_TX_TXCTRL, SetShort) \
    MRV_EXT_OP(SetFrequency, 223, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(SetMedianFreq, 107, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(SetHdlcAddrReg, 355, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(DisableDMA, 56, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(EnableDMA, 57, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(ResetBTPCount, 129, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(ResetATDMACount, 130, DEV_TX_TXCTRL, Command) \
    MRV_EXT_OP(GetInvalidNcrReg, 360, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetDebugCurrentNcrMsbReg, 361, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetDebugCurrentNcrLsbReg, 362, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetDebugStartNcrMsbReg, 363, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetDebugStartNcrLsbReg, 364, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetStatFrameSentCntReg, 365, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetStatDataCntReg, 425, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetStatKeepAliveCntReg, 366, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetStatSuperburstCntReg, 367, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(GetTxBandSelectCutoff, 446, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(SetSymbolRate, 398, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(CalculateDivValues, 379, DEV_TX_TXCTRL, Record) \
    MRV_EXT_OP(GetAcqBurstOffset, 407, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(SetAcqBurstOffset, 408, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(GetInrouteFrameDuration, 409, DEV_TX_TXCTRL, Query) \
    MRV_EXT_OP(SetInrouteFrameDuration, 410, DEV_TX_TXCTRL, Set) \
    MRV_EXT_OP(SetTxKeyLineStatus, 432, DEV_TX_TXCTRL, SetByte) \
    MRV_EXT_OP(IsOfflineCommandEnabled, 467, DEV_TX_TXCTRL, QueryByte) \
    MRV_EXT_OP(RxOn, 12, DEV_RX1_RXCTRL, Command) \
    MRV_EXT_OP(RxOff, 13, DEV_RX1_RXCTRL, Command) \
    MRV_EXT_OP(GetDigiRcvrLvl, 63, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_OP(SetRxFreq, 197, DEV_RX1_RXCTRL, Set) \
    MRV_EXT_OP(RxGetGndDelay, 8, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_OP(GetPWMMode, 19, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_OP(RxGetBitRate, 25, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_OP(GetTDMLstCount, 297, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(RxIsOn, 111, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(GetSnr, 61, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(GetCarrierOffset, 62, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(GetRxPwr, 185, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(GetPLLostCount, 34, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(GetRawAgcGain, 45, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(GetRxFreq, 49, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(GetRxSR, 10, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(SetPWMDMode, 27, DEV_RX1_RXCTRL, Set) \
    MRV_EXT_PATH_OP(RxSetSymbolRate, 435, DEV_RX1_RXCTRL, Set) \
    MRV_EXT_PATH_OP(SetRollOff, 436, DEV_RX1_RXCTRL, Set) \
    MRV_EXT_PATH_OP(GetRollOff, 437, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(GetRxSpectralInv, 441, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(SetRxSpectralInv, 442, DEV_RX1_RXCTRL, Set) \
    MRV_EXT_PATH_OP(GetDmdLckStatus, 206, DEV_RX1_RXCTRL, Query) \
    MRV_EXT_PATH_OP(GetRawSnr, 204, DEV_RX1_RXCTRL, Record) \
    MRV_EXT_PATH_OP(GetRawSnr2, 205, DEV_RX1_RXCTRL, Record) \
    MRV_EXT_PATH_OP(UpdateAveSNR, 207, DEV_RX1_RXCTRL, Command) \
    MRV_EXT_PATH_OP(MonitorACM, 161, DEV_RX1_RXCTRL, Command) \
    MRV_EXT_OP(GetModCodStat, 208, DEV_RX1_HESTRAL, Record) \
    MRV_EXT_OP(GetHsrlBBBytesRx, 153, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_OP(GetHsrlDovkBytesRx, 159, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_OP(GetHsrlDovkPktsRx, 160, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_OP(GetFllDac, 236, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_OP(GetHsrlNcrLLCount, 227, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_OP(GetHsrlNcrMsb, 228, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_OP(GetHsrlNcrLsb, 229, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_OP(GetNcrAdjust, 65, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_OP(SetTermFilter, 232, DEV_RX1_HESTRAL, Set) \
    MRV_EXT_OP(SetSOF, 231, DEV_RX1_HESTRAL, Set) \
    MRV_EXT_OP(ScpcSetMteBTP, 328, DEV_RX1_HESTRAL, Set) \
    MRV_EXT_PATH_OP(GetHsrlCrcErrCnt, 230, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_PATH_OP(SetMcastCtrl, 237, DEV_RX1_HESTRAL, McastCtrl) \
    MRV_EXT_PATH_OP(GetMcastTotalCnt, 299, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_PATH_OP(GetMcastRmtCnt, 298, DEV_RX1_HESTRAL, Query) \
    MRV_EXT_PATH_OP(SetMcastCtrlQueue, 238, DEV_RX1_HESTRAL, Set) \
    MRV_EXT_PATH_OP(ResetMcastTotalCnt, 300, DEV_RX1_HESTRAL, Command) \
    MRV_EXT_PATH_OP(ResetMcastRmtCnt, 301, DEV_RX1_HESTRAL, Command) \
    MRV_EXT_PATH_OP(RxSetDecrypReady, 5, DEV_RX1_CRYPT, CryptFlag) \
    MRV_EXT_PATH_OP(RxSetMcFpDecrypReady, 449, DEV_RX1_CRYPT, CryptFlag) \
    MRV_EXT_PATH_OP(GetMcastfpEncIcData, 133, DEV_RX1_CRYPT, Record) \
    MRV_EXT_PATH_OP(GetMcastFpeEncIcData, 450, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(RstMcastfpEncFKEC, 193, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(RstMcastFpeEncFKEC, 451, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(RstMcastfpEncIKEC, 6, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(RstMcastFpeEncIKEC, 452, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetMcfpDecryStatus, 209, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetMcFpeDecryStatus, 453, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(SetExportKeyToFw, 82, DEV_RX1_CRYPT, CryptKeyExport) \
    MRV_EXT_PATH_OP(SetMcFpExportKeyToFw, 454, DEV_RX1_CRYPT, CryptKeyExport) \
    MRV_EXT_PATH_OP(SetExportIVKeyToFw, 169, DEV_RX1_CRYPT, CryptKeyExport) \
    MRV_EXT_PATH_OP(SetMcFpExportIVKeyToFw, 455, DEV_RX1_CRYPT, CryptKeyExport) \
    MRV_EXT_PATH_OP(SetEncFlag, 70, DEV_RX1_CRYPT, CryptAckFlag) \
    MRV_EXT_PATH_OP(SetMcFpEncFlag, 448, DEV_RX1_CRYPT, CryptAckFlag) \
    MRV_EXT_PATH_OP(SetKeyIdValid, 11, DEV_RX1_CRYPT, CryptKeyValidSet) \
    MRV_EXT_PATH_OP(SetMcFpKeyIdValid, 456, DEV_RX1_CRYPT, CryptKeyValidSet) \
    MRV_EXT_PATH_OP(SetIVKeyIdValid, 170, DEV_RX1_CRYPT, CryptIvKeyValidSet) \
    MRV_EXT_PATH_OP(SetMcFpIVKeyIdValid, 457, DEV_RX1_CRYPT, CryptIvKeyValidSet) \
    MRV_EXT_PATH_OP(GetEncFlag, 171, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetMcFpEncFlag, 447, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetIVKeyIdValid, 199, DEV_RX1_CRYPT, CryptInPlace) \
    MRV_EXT_PATH_OP(GetMcFpIVKeyIdValid, 458, DEV_RX1_CRYPT, CryptInPlace) \
    MRV_EXT_PATH_OP(GetKatDecPlainText, 79, DEV_RX1_CRYPT, CryptBuffer) \
    MRV_EXT_PATH_OP(GetMcFpKatDecPlainText, 459, DEV_RX1_CRYPT, CryptBuffer) \
    MRV_EXT_PATH_OP(GetKeyIdValid, 86, DEV_RX1_CRYPT, CryptKeyValidGet) \
    MRV_EXT_PATH_OP(GetMcFpKeyIdValid, 460, DEV_RX1_CRYPT, CryptKeyValidGet) \
    MRV_EXT_PATH_OP(GetKatDecReady, 78, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetMcFpKatDecReady, 461, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetKeyId, 210, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetMcFpKeyId, 462, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetIVKeyId, 7, DEV_RX1_CRYPT, Query) \
    MRV_EXT_PATH_OP(GetMcFpIVKeyId, 463, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetMcfpEncFKEC, 195, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetMcFpeEncFKEC, 465, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetMcfpEncICErrCount, 194, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetMcFpeEncICErrCount, 466, DEV_RX1_CRYPT, CryptValue) \
    MRV_EXT_PATH_OP(GetKatEncCipherText, 148, DEV_RX1_CRYPT, CryptBuffer) \
    MRV_EXT_PATH_OP(GetMcFpKatEncCipherText, 464, DEV_RX1_CRYPT, CryptBuffer) \
    MRV_EXT_OP(SetDecrypReady, 164, DEV_RX1_CRYPT, Set) \
    MRV_EXT_OP(SetExportAccKeyToFW, 83, DEV_RX1_CRYPT, CryptAccKeyExport) \
    MRV_EXT_OP(GetKatEncReady, 213, DEV_RX1_CRYPT, CryptIndexed) \
    MRV_EXT_OP(SetAccKeyIdValid, 89, DEV_RX1_CRYPT, CryptKeyValidSet) \
    MRV_EXT_OP(GetAccKeyIdValid, 351, DEV_RX1_CRYPT, CryptIndexed) \
    MRV_EXT_OP(GetFallowAccKeyErr, 81, DEV_RX1_CRYPT, CryptCounter) \
    MRV_EXT_OP(GetFallowDccKeyErr, 80, DEV_RX1_CRYPT, CryptCounter) \
    MRV_EXT_OP(SetExportAccKeyToFirmware, 84, DEV_TX_CRYPT, CryptAccKeyExport) \
    MRV_EXT_OP(SetActiveKeyValid, 135, DEV_TX_CRYPT, CryptActiveKey) \
    MRV_EXT_OP(SetActiveAccKeyValid, 137, DEV_TX_CRYPT, CryptActiveKey) \
    MRV_EXT_OP(SetActiveAccKeyId, 136, DEV_TX_CRYPT, CryptActiveKey) \
    MRV_EXT_OP(GetTxEncFlag, 85, DEV_TX_CRYPT, CryptValue) \
    MRV_EXT_OP(GetActiveKeyId, 140, DEV_TX_CRYPT, CryptFlagged) \
    MRV_EXT_OP(SetIVSeed, 138, DEV_TX_CRYPT, CryptIvSeed) \
    MRV_EXT_OP(GetIVSeedValid, 139, DEV_TX_CRYPT, CryptFlagged) \
    MRV_EXT_OP(SetActiveKeyId, 134, DEV_TX_CRYPT, CryptActiveKey) \
    MRV_EXT_OP(SetTxExportKeyToFw, 353, DEV_TX_CRYPT, CryptKeyExport) \
    MRV_EXT_OP(SetTxEncFlag, 352, DEV_TX_CRYPT, CryptAckFlag) \
    MRV_EXT_OP(GetActiveKeyValid, 141, DEV_TX_CRYPT, CryptFlagged) \
    MRV_EXT_OP(GetActiveAccKeyValid, 143, DEV_TX_CRYPT, CryptFlagged) \
    MRV_EXT_OP(GetActiveAccKeyId, 142, DEV_TX_CRYPT, CryptFlagged) \
    MRV_EXT_OP(GetAccTxPktCount, 144, DEV_TX_CRYPT, CryptCounter) \
    MRV_EXT_OP(GetDccTxPktCount, 145, DEV_TX_CRYPT, CryptCounter) \
    MRV_EXT_OP(GetDccTxDiscardedPktCount, 147, DEV_TX_CRYPT, CryptCounter) \
    MRV_EXT_OP(GetTxKatEncReady, 349, DEV_TX_CRYPT, CryptIndexed) \
    MRV_EXT_OP(GetAccTxDiscardedPktCount, 146, DEV_TX_CRYPT, CryptCounter) \
    MRV_EXT_OP(GetTxKatEncCipherText, 350, DEV_TX_CRYPT, CryptBuffer) \
    MRV_EXT_OP(RstAccTxPktCount, 149, DEV_TX_CRYPT, CryptReset) \
    MRV_EXT_OP(RstDccTxPktCount, 150, DEV_TX_CRYPT, CryptReset) \
    MRV_EXT_OP(RstDccTxDiscardedPktCount, 152, DEV_TX_CRYPT, CryptReset) \
    MRV_EXT_OP(RstAccTxDiscardedPktCount, 151, DEV_TX_CRYPT, CryptReset) \
    MRV_EXT_OP(Odu_SetTx10mhz, 384, DEV_TX_ODU, Set) \
    MRV_EXT_OP(Odu_GetTxRefClock, 415, DEV_TX_ODU, Query) \
    MRV_EXT_OP(Odu_SetTxRefClock, 416, DEV_TX_ODU, Set) \
    MRV_EXT_OP(Odu_SetTx27Mhz, 421, DEV_TX_ODU, Set) \
    MRV_EXT_OP(Odu_SetTxDc, 385, DEV_TX_ODU, Set) \
    MRV_EXT_OP(Odu_GetTxDc, 386, DEV_TX_ODU, Query) \
    MRV_EXT_OP(Odu_GetTxExtDisStatus, 392, DEV_TX_ODU, Query) \
    MRV_EXT_OP(Odu_SetTxExtDisStatus, 393, DEV_TX_ODU, Set) \
    MRV_EXT_OP(Odu_GetTx10Mhz, 394, DEV_TX_ODU, Query) \
    MRV_EXT_OP(Odu_Get48vBucStatus, 422, DEV_TX_ODU, Query) \
    MRV_EXT_OP(Odu_GetRxDcVlt, 387, DEV_RX1_ODU, Query) \
    MRV_EXT_OP(Odu_GetRxDc, 388, DEV_RX1_ODU, Query) \
    MRV_EXT_OP(Odu_SetRxDc, 389, DEV_RX1_ODU, Set) \
    MRV_EXT_OP(Odu_GetRx10Mhz, 390, DEV_RX1_ODU, Query) \
    MRV_EXT_OP(Odu_SetRx10Mhz, 391, DEV_RX1_ODU, Set) \
    MRV_EXT_OP(Odu_SetSpaSw, 396, DEV_RX1_ODU, Set) \
    MRV_EXT_PATH_OP(Odu_GetRxDcVltByPath, 387, DEV_RX1_ODU, Query) \
    MRV_EXT_PATH_OP(Odu_SetDcVoltage, 438, DEV_RX1_ODU, Set) \
    MRV_EXT_PATH_OP(Odu_GetToneEnabled, 439, DEV_RX1_ODU, Query) \
    MRV_EXT_PATH_OP(Odu_SetToneEnabled, 440, DEV_RX1_ODU, Set) \
    MRV_EXT_OP(ScpcGtLFOAvbility, 313, DEV_TX_LFO, QueryByte) \
    MRV_EXT_OP(SetTimeSyncLFO, 66, DEV_TX_LFC, SetByte) \
    MRV_EXT_OP(IsLFOEnabled, 47, DEV_TX_LFC, QueryByte) \
    MRV_EXT_OP(SetAttn, 319, DEV_TX_POWER, Set) \
    MRV_EXT_OP(SetAlcdac, 318, DEV_TX_POWER, Set) \
    /* end */
// clang-format on
