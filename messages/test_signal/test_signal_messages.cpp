/*
 * Codes the header first through Message::XdrProc, then the class's single field; each && chain
 * stops at the first failure, so a failed header leaves the field uncoded.
 */
#include "messages/test_signal/test_signal_messages.h"

bool TestSignalRequestMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_command);
}

bool TestSignalAnswerMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_done);
}

// ---------------------------------------------------------------- PointingRspMsg

PointingRspMsg::PointingRspMsg() : Message(kType, kVersion) {}

PointingRspMsg::PointingRspMsg(double value) : Message(kType, kVersion), m_value(value) {}

bool PointingRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrDouble(&m_value);
}
