/*
 * Turns the hub control messages into their XDR form and back. Each XdrProc serves both
 * directions: it runs the base class first for the header, then passes its fields to the CXDR in
 * wire order, so reordering a chain changes the format. The first step that fails ends the chain,
 * and a failed decode may leave earlier fields already overwritten. The two messages with entry
 * lists take the count into a local and check it before they touch the array.
 */
#include "messages/hub_control/hub_control_messages.h"

#include "foundation/core/trace.h"
#include "messages/hub_timing/hub_timing_messages.h"

// ---------------------------------------------------------------- StopTxMsg

StopTxMsg::StopTxMsg() : Message(kType, kVersion) {}

bool StopTxMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_did) && xdr->XdrBool(&m_flag);
}

// ---------------------------------------------------------------- ResetMsg

ResetMsg::ResetMsg() : Message(kType, kVersion) {}

bool ResetMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrInt(&m_did); }

// ---------------------------------------------------------------- PanicMsg

PanicMsg::PanicMsg() : Message(kType, kVersion) {}

bool PanicMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrUInt(&m_did); }

// ---------------------------------------------------------------- FlashDACMsg

FlashDACMsg::FlashDACMsg() : Message(kType, kVersion) {}

bool FlashDACMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrInt(&m_id); }

// ---------------------------------------------------------------- ENCMsg

ENCMsg::ENCMsg() : Message(kType, kVersion) {}

bool ENCMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrBool(&m_flag); }

// ---------------------------------------------------------------- TxODUMsg, RxODUMsg

bool OduSwitchMsg::XdrProc(CXDR* xdr) {
    // One body serves both switch messages, which differ only in the type and version their
    // constructors pass down. A field added here changes both formats.
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_did) && xdr->XdrInt(&m_selector) &&
           xdr->XdrBool(&m_on);
}

TxODUMsg::TxODUMsg() : OduSwitchMsg(kType, kVersion) {}

RxODUMsg::RxODUMsg() : OduSwitchMsg(kType, kVersion) {}

// ---------------------------------------------------------------- CrossPolTestMsg

CrossPolTestMsg::CrossPolTestMsg() : Message(kType, kVersion) {}

bool CrossPolTestMsg::XdrProc(CXDR* xdr) {
    // Six fields of four bytes each follow the header, 24 bytes in all, since XDR gives int,
    // unsigned and float one word apiece.
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_command) && xdr->XdrUInt(&m_did) &&
           xdr->XdrFloat(&m_frequencyMHz) && xdr->XdrInt(&m_powerTenthsDb) &&
           xdr->XdrInt(&m_carrierKind) && xdr->XdrUInt(&m_symbolRateKsps);
}

// ---------------------------------------------------------------- TxPowerMsg

TxPowerMsg::TxPowerMsg() : Message(kType, kVersion) {}

bool TxPowerMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_did) && xdr->XdrFloat(&m_power);
}

// ---------------------------------------------------------------- RouterPriorityMsg

RouterPriorityMsg::RouterPriorityMsg() : Message(kType, kVersion) {}

// The id is assigned in the body, once the RouterPriority base has been constructed.
RouterPriorityMsg::RouterPriorityMsg(uint32_t remoteDid) : Message(kType, kVersion) {
    m_remoteDid = remoteDid;
}

// Copies the whole record, count included, without checking it. A count above kMaxEntries shows up
// later, when XdrProc refuses to encode the message.
RouterPriorityMsg::RouterPriorityMsg(const RouterPriority& record)
    : Message(kType, kVersion), RouterPriority(record) {}

bool RouterPriorityMsg::XdrProc(CXDR* xdr) {
    // A refused count never reaches m_count, so the record stays within its 7 entries.
    uint16_t count = m_count;
    // The check applies in both directions. With a count of 8, ok turns false, the loop below does
    // not run and m_count keeps its old value.
    bool ok = Message::XdrProc(xdr) && xdr->XdrUInt(&m_remoteDid) && xdr->XdrUShort(&count) &&
              count <= kMaxEntries;
    // The count is stored before the entries are coded. If a later entry fails, m_count is already
    // the new one while the remaining entries are old, so the record is meaningful only when true
    // is returned.
    if (ok) m_count = count;
    for (uint16_t i = 0; ok && i < count; ++i) {
        ok = xdr->XdrUShort(&m_entries[i].m_vlan) && xdr->XdrUShort(&m_entries[i].m_priority);
    }
    // Prints the local count, so a refused value appears in the trace although m_count never held
    // it.
    TraceLevelPrintf(4, "RouterPriorityMsg::%s: %s, rmt %u, %hu vlans\n", "XdrProc",
                     ok ? "ok" : "err", m_remoteDid, count);
    return ok;
}

// ---------------------------------------------------------------- TxFrequencyMsg and answer

TxFrequencyMsg::TxFrequencyMsg() : Message(kType, kVersion) {}

bool TxFrequencyMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrFloat(&m_frequencyMHz);
}

TxFrequencyRspMsg::TxFrequencyRspMsg() : Message(kType, kVersion) {}

TxFrequencyRspMsg::TxFrequencyRspMsg(bool result) : Message(kType, kVersion), m_result(result) {}

bool TxFrequencyRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_result);
}

// ---------------------------------------------------------------- TxSymbolRateMsg and answer

TxSymbolRateMsg::TxSymbolRateMsg() : Message(kType, kVersion) {}

bool TxSymbolRateMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_symbolRate);
}

TxSymbolRateRspMsg::TxSymbolRateRspMsg() : Message(kType, kVersion) {}

TxSymbolRateRspMsg::TxSymbolRateRspMsg(bool result) : Message(kType, kVersion), m_result(result) {}

bool TxSymbolRateRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_result);
}

// ---------------------------------------------------------------- TxParamsRspMsg

TxParamsRspMsg::TxParamsRspMsg() : Message(kType, kVersion) {}

TxParamsRspMsg::TxParamsRspMsg(int16_t value1, int32_t value2, int16_t value3,
                               const float position[3], uint16_t value4, uint8_t value5)
    : Message(kType, kVersion),
      m_value1(value1),
      m_value2(value2),
      m_value3(value3),
      m_value4(value4),
      m_value5(value5) {
    // An array parameter is really a pointer, so the position cannot be set in the initializer
    // list and is copied here. The caller must pass three floats.
    SetPosition(position);
}

// The position goes through LocationRecord, so its wire form here follows whatever that record
// uses.
bool TxParamsRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrShort(&m_value1) && xdr->XdrInt(&m_value2) &&
           xdr->XdrShort(&m_value3) && LocationRecord::XdrPosition(xdr, m_position) &&
           xdr->XdrUShort(&m_value4) && xdr->XdrUChar(&m_value5);
}

// CopyPosition takes the destination first: out is filled here, m_position in SetPosition. The
// caller provides room for three floats.
void TxParamsRspMsg::GetPosition(float out[3]) const {
    LocationRecord::CopyPosition(out, m_position);
}

void TxParamsRspMsg::SetPosition(const float position[3]) {
    LocationRecord::CopyPosition(m_position, position);
}

// ---------------------------------------------------------------- RmtLanStatusMsg

RmtLanStatusMsg::RmtLanStatusMsg() : Message(kType, kVersion) {}

RmtLanStatusMsg::RmtLanStatusMsg(uint32_t remoteDid) : Message(kType, kVersion) {
    m_remoteDid = remoteDid;
}

RmtLanStatusMsg::RmtLanStatusMsg(const RmtLanStatus& record)
    : Message(kType, kVersion), RmtLanStatus(record) {}

// Sends the packed form only, but reads two forms: version 0 with XdrUShort and XdrUChar fields,
// and any other version with packed ones. A false return may leave the record partly updated.
bool RmtLanStatusMsg::XdrProc(CXDR* xdr) {
    const bool encoding = xdr->IsEncoding();
    // This has to come before the header is coded, or the old version would be sent with packed
    // entries. The message keeps version 1 afterwards.
    if (encoding) SetVersion(1);
    uint16_t count = m_count;
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_remoteDid) || !xdr->XdrUShort(&count) ||
        count > kMaxEntries) {
        return false;
    }
    // Reached only with a count of at most kMaxEntries, so the loop stays inside m_entries. When
    // encoding, this stores the value it already had.
    m_count = count;
    // Read after the header, so on decoding it is the sender's version that picks the form.
    const bool packed = GetVersion() != 0;
    for (uint16_t i = 0; i < count; ++i) {
        Entry& entry = m_entries[i];
        const bool fields =
            packed ? xdr->XdrPacked16(&entry.m_vlanId) && xdr->XdrPacked8(&entry.m_routerId) &&
                         xdr->XdrPacked8(&entry.m_routerPriority)
                   : xdr->XdrUShort(&entry.m_vlanId) && xdr->XdrUChar(&entry.m_routerId) &&
                         xdr->XdrUChar(&entry.m_routerPriority);
        // An entry with VLAN 1 is sent with router state 0 whatever it holds: state 3 goes out as
        // 0 for VLAN 1 but as 3 for VLAN 20. Only the local copy changes. The VLAN test has no
        // effect on decoding.
        uint32_t routerState = encoding && entry.m_vlanId == 1 ? 0 : entry.m_routerState;
        uint32_t portState = entry.m_portState;
        // Both states are packed in either version; only the three fields before them depend on
        // it.
        if (!fields || !xdr->XdrPacked8(&routerState) || !xdr->XdrPacked8(&portState)) return false;
        // Storing only on decode keeps the 0 sent for VLAN 1 from replacing the real state in the
        // record.
        if (!encoding) {
            entry.m_routerState = routerState;
            entry.m_portState = portState;
        }
    }
    return true;
}

// ---------------------------------------------------------------- BeamSwitchMessage

BeamSwitchMessage::BeamSwitchMessage() : Message(kType, kVersion) {}

bool BeamSwitchMessage::XdrProc(CXDR* xdr) {
    // The order is irregular and must stay: the Copy fields precede their partners,
    // m_polarisation2 precedes m_polarisation1, and 8000b precedes 8000a. Copies and constants are
    // coded like any other field and are neither filled in nor compared here, so a decoded copy
    // can differ from its partner.
    return Message::XdrProc(xdr) && xdr->XdrPacked16(&m_constant7FFF) &&
           xdr->XdrPacked16(&m_initPower) && xdr->XdrPacked16(&m_valueC100Copy) &&
           xdr->XdrUInt(&m_polarisation2) && xdr->XdrPacked16(&m_valueB100Copy) &&
           xdr->XdrPacked16(&m_valueA100Copy) && xdr->XdrPacked16(&m_constant8000b) &&
           xdr->XdrPacked16(&m_constant8000a) && xdr->XdrPacked16(&m_constant25) &&
           xdr->XdrUInt(&m_valueE) && xdr->XdrUInt(&m_valueD1000) &&
           xdr->XdrPacked16(&m_valueC100) && xdr->XdrUInt(&m_polarisation1) &&
           xdr->XdrPacked16(&m_valueB100) && xdr->XdrPacked16(&m_valueA100) &&
           xdr->XdrPacked16(&m_delay) && xdr->XdrUInt(&m_networkId) && xdr->XdrUInt(&m_newBeam) &&
           xdr->XdrUInt(&m_fromBeam) && xdr->XdrUInt(&m_remoteDid);
}

// Only the four capital letters are known. Anything else, a lower-case 'r' included, gives all
// ones, which cannot be confused with the codes 0 to 3.
uint32_t BeamSwitchMessage::PolarisationCode(char letter) {
    switch (letter) {
        case 'R':
            return 0;
        case 'L':
            return 1;
        case 'V':
            return 2;
        case 'H':
            return 3;
        default:
            return 0xFFFFFFFFu;
    }
}

// ---------------------------------------------------------------- SbcRmtHelloMsg

SbcRmtHelloMsg::SbcRmtHelloMsg() : Message(kType, kVersion) {}

bool SbcRmtHelloMsg::XdrProc(CXDR* xdr) {
    // The last field is a 64-bit hyper. After the header word and seven words of fields it starts
    // at offset 32 and takes 8 bytes, so the message is 40 bytes long.
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_senderId) && xdr->XdrUInt(&m_senderState) &&
           xdr->XdrUInt(&m_ig) && xdr->XdrUInt(&m_hdlc) && xdr->XdrUInt(&m_valueA) &&
           xdr->XdrUInt(&m_valueB) && xdr->XdrUInt(&m_valueC) && xdr->XdrHyper(&m_valueD);
}
