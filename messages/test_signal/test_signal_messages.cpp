#include "messages/test_signal/test_signal_messages.h"

// ---------------------------------------------------------------- PointingMsg

PointingMsg::PointingMsg() : Message(kType, kVersion) {}

PointingMsg::PointingMsg(const void* data, uint32_t length) : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool PointingMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrInt(&m_command); }

// ---------------------------------------------------------------- ContinuousWaveMsg

ContinuousWaveMsg::ContinuousWaveMsg() : Message(kType, kVersion) {}

ContinuousWaveMsg::ContinuousWaveMsg(const void* data, uint32_t length) : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool ContinuousWaveMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_command);
}

// ---------------------------------------------------------------- ContinuousWaveRspMsg

ContinuousWaveRspMsg::ContinuousWaveRspMsg() : Message(kType, kVersion) {}

ContinuousWaveRspMsg::ContinuousWaveRspMsg(bool done) : Message(kType, kVersion), m_done(done) {}

ContinuousWaveRspMsg::ContinuousWaveRspMsg(const void* data, uint32_t length)
    : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool ContinuousWaveRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_done);
}

// ---------------------------------------------------------------- ModulateCarrierMsg

ModulateCarrierMsg::ModulateCarrierMsg() : Message(kType, kVersion) {}

ModulateCarrierMsg::ModulateCarrierMsg(int32_t command)
    : Message(kType, kVersion), m_command(command) {}

ModulateCarrierMsg::ModulateCarrierMsg(const void* data, uint32_t length)
    : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool ModulateCarrierMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_command);
}

// ---------------------------------------------------------------- ModulateCarrierRspMsg

ModulateCarrierRspMsg::ModulateCarrierRspMsg() : Message(kType, kVersion) {}

ModulateCarrierRspMsg::ModulateCarrierRspMsg(bool done) : Message(kType, kVersion), m_done(done) {}

ModulateCarrierRspMsg::ModulateCarrierRspMsg(const void* data, uint32_t length)
    : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool ModulateCarrierRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_done);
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
