#include "messages/test_signal/test_signal_messages.h"

bool TestSignalRequestMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_command);
}

bool TestSignalAnswerMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_done);
}

PointingMsg::PointingMsg(const void* data, uint32_t length) : PointingMsg() {
    DecodeReceived(data, length);
}

ContinuousWaveMsg::ContinuousWaveMsg(const void* data, uint32_t length) : ContinuousWaveMsg() {
    DecodeReceived(data, length);
}

ContinuousWaveRspMsg::ContinuousWaveRspMsg(const void* data, uint32_t length)
    : ContinuousWaveRspMsg() {
    DecodeReceived(data, length);
}

ModulateCarrierMsg::ModulateCarrierMsg(const void* data, uint32_t length) : ModulateCarrierMsg() {
    DecodeReceived(data, length);
}

ModulateCarrierRspMsg::ModulateCarrierRspMsg(const void* data, uint32_t length)
    : ModulateCarrierRspMsg() {
    DecodeReceived(data, length);
}

// ---------------------------------------------------------------- PointingRspMsg

PointingRspMsg::PointingRspMsg() : Message(kType, kVersion) {}

PointingRspMsg::PointingRspMsg(double value) : Message(kType, kVersion), m_value(value) {}

PointingRspMsg::PointingRspMsg(const void* data, uint32_t length) : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool PointingRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrDouble(&m_value);
}
