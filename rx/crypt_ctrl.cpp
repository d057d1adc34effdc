/*
 * Turns cipher events into calls on a CryptConfig and puts the answers into the sender's record.
 * CryptDevice::Create builds the control and its family's register table and lends the table to
 * the control; RegisterEvents then fills the control's map from event code to handler. HandleEvent
 * looks up the code and runs the handler, which casts the record to its shape, reads the inputs
 * and stores the reply. Create has to come first, since the other calls answer false without a
 * control. A true from HandleEvent means that a handler ran; whether the operation worked is told
 * by the record.
 */
#include "rx/crypt_ctrl.h"

#include <new>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "rx/crypt_config.h"

namespace Morvane {

namespace {

namespace Args = EventArgs;

// The cast carries no check: the event code alone tells which record the pointer leads to. A code
// must therefore be registered with the handler whose record type its sender fills in.
template <typename Record>
Record& As(void* record) {
    return *static_cast<Record*>(record);
}

// One handler per record shape; the event picks the operation.

void OnFlag(CryptConfig& c, uint32_t event, void* record) {
    // Any nonzero flag counts as true. Nothing is written back to this record, so the sender
    // learns just that the event was handled.
    const bool flag = As<Args::CryptFlag>(record).m_flag != 0;
    if (event == E_Event_RxSetDecrypReady) c.RxSetDecrypReady(flag);
    if (event == E_Event_SetAccSyncEnable) c.SetAccSyncEnable(flag);
    if (event == E_Event_RxSetMcFpDecrypReady) c.RxSetMcFpDecrypReady(flag);
}

// The done byte confirms that the event arrived, not that a register changed. Kelvra's
// SetTxEncFlag answers false, for instance, and m_done still becomes 1.
void OnAckFlag(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptAckFlag>(record);
    const bool flag = r.m_flag != 0;
    if (event == E_Event_SetEncFlag) c.SetEncFlag(flag);
    if (event == E_Event_SetTxEncFlag) c.SetTxEncFlag(flag);
    if (event == E_Event_SetMcFpEncFlag) c.SetMcFpEncFlag(flag);
    r.m_done = 1;
}

// The table checks the slot and writes m_length bytes from m_key, which stays the sender's. A slot
// above 3 or a missing field comes back as m_ok 0, while HandleEvent still answers true.
void OnKeyExport(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptKeyExport>(record);
    // Starts as false so that a code without a case below reports failure instead of leaving the
    // sender's old m_ok in place.
    bool ok = false;
    switch (event) {
        case E_Event_SetExportKeyToFw:
            ok = c.ExportKeyToFw(r.m_index, r.m_reserved, r.m_key, r.m_length);
            break;
        case E_Event_SetExportIVKeyToFw:
            ok = c.ExportIVKeyToFw(r.m_index, r.m_reserved, r.m_key, r.m_length);
            break;
        case E_Event_SetTxExportKeyToFw:
            ok = c.ExportTxKeyToFw(r.m_index, r.m_reserved, r.m_key, r.m_length);
            break;
        case E_Event_SetMcFpExportKeyToFw:
            ok = c.McFpExportKeyToFw(r.m_index, r.m_reserved, r.m_key, r.m_length);
            break;
        case E_Event_SetMcFpExportIVKeyToFw:
            ok = c.McFpExportIVKeyToFw(r.m_index, r.m_reserved, r.m_key, r.m_length);
            break;
        default:
            break;
    }
    r.m_ok = ok ? 1 : 0;
}

// Two codes share this record. E_Event_SetExportAccKeyToFW loads the receive key, and the else
// branch sends E_Event_SetExportAccKeyToFirmware, or whatever further code were registered here,
// to the transmit key.
void OnAccKeyExport(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptAccKeyExport>(record);
    const bool ok = event == E_Event_SetExportAccKeyToFW
                        ? c.ExportAccKeyToFw(r.m_index, r.m_key, r.m_length)
                        : c.ExportTxAccKeyToFw(r.m_index, r.m_key, r.m_length);
    r.m_ok = ok ? 1 : 0;
}

// An index outside the four slots is refused by the table and reported as m_ok 0; this handler
// makes no range check of its own. Families without the ACC key answer false in the same way.
void OnKeyValidSet(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptKeyValidSet>(record);
    const bool valid = r.m_valid != 0;
    bool ok = false;
    if (event == E_Event_SetKeyIdValid) ok = c.SetKeyIdValid(r.m_index, valid);
    if (event == E_Event_SetAccKeyIdValid) ok = c.SetAccKeyIdValid(r.m_index, valid);
    if (event == E_Event_SetMcFpKeyIdValid) ok = c.SetMcFpKeyIdValid(r.m_index, valid);
    r.m_ok = ok ? 1 : 0;
}

// Codes other than E_Event_SetIVKeyIdValid take the fast path's setter, so a third code registered
// here would land there too.
void OnIvKeyValidSet(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptIvKeyValidSet>(record);
    const bool valid = r.m_valid != 0;
    const bool ok = event == E_Event_SetIVKeyIdValid ? c.SetIVKeyIdValid(r.m_index, valid)
                                                     : c.SetMcFpIVKeyIdValid(r.m_index, valid);
    r.m_ok = ok ? 1 : 0;
}

// The value is the validity as the table reports it, or CryptConfig::kNoSlot, 0xFFFFFFFF, for a
// slot that does not exist. A reader must tell that apart from a set flag before testing for
// nonzero.
void OnKeyValidGet(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptKeyValidGet>(record);
    r.m_value = event == E_Event_GetKeyIdValid ? c.GetKeyIdValid(r.m_index)
                                               : c.GetMcFpKeyIdValid(r.m_index);
}

// The one word is both question and answer: slot 2 goes in and its validity, say 1, replaces it.
// The getter runs before the assignment, so the index is still intact when read, but a sender must
// store the slot again before reusing the record.
void OnKeyValidInPlace(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptKeyValidInPlace>(record);
    r.m_word = event == E_Event_GetIVKeyIdValid ? c.GetIVKeyIdValid(r.m_word)
                                                : c.GetMcFpIVKeyIdValid(r.m_word);
}

// The slot index matters to E_Event_GetAccKeyIdValid alone; the two ready events ignore it. m_done
// is set whichever code came in.
void OnIndexedGet(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptIndexedGet>(record);
    r.m_done = 1;
    if (event == E_Event_GetKatEncReady) r.m_value = c.GetKatEncReady();
    if (event == E_Event_GetTxKatEncReady) r.m_value = c.GetTxKatEncReady();
    if (event == E_Event_GetAccKeyIdValid) r.m_value = c.GetAccKeyIdValid(r.m_index);
}

// A code without a case would leave m_value as the sender had it and still set m_done, so a new
// counter event needs a case here as well as an entry in RegisterEvents.
void OnCounterGet(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptCounterGet>(record);
    switch (event) {
        case E_Event_GetFallowDccKeyErr:
            r.m_value = c.GetFallowDccKeyErr();
            break;
        case E_Event_GetFallowAccKeyErr:
            r.m_value = c.GetFallowAccKeyErr();
            break;
        case E_Event_GetAccTxPktCount:
            r.m_value = c.GetAccTxPktCount();
            break;
        case E_Event_GetDccTxPktCount:
            r.m_value = c.GetDccTxPktCount();
            break;
        case E_Event_GetAccTxDiscardedPktCount:
            r.m_value = c.GetAccTxDiscardedPktCount();
            break;
        case E_Event_GetDccTxDiscardedPktCount:
            r.m_value = c.GetDccTxDiscardedPktCount();
            break;
        case E_Event_GetAccRxPktCount:
            r.m_value = c.GetAccRxPktCount();
            break;
        case E_Event_GetDccRxPktCount:
            r.m_value = c.GetDccRxPktCount();
            break;
        default:
            break;
    }
    r.m_done = 1;
}

// These resets report success as 1 or 0, not a count. The resets that answer with the counter
// itself go through OnValueGet, whose record has room for a number.
void OnCounterReset(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptCounterReset>(record);
    bool result = false;
    if (event == E_Event_RstAccTxPktCount) result = c.RstAccTxPktCount();
    if (event == E_Event_RstDccTxPktCount) result = c.RstDccTxPktCount();
    if (event == E_Event_RstAccTxDiscardedPktCount) result = c.RstAccTxDiscardedPktCount();
    if (event == E_Event_RstDccTxDiscardedPktCount) result = c.RstDccTxDiscardedPktCount();
    r.m_result = result ? 1 : 0;
    r.m_done = 1;
}

// Gathers the answer in a local that starts at 0, so a code without a case replies 0 rather than
// whatever the record held. Truth values are turned into 1 or 0 to fit the same word.
void OnValueGet(CryptConfig& c, uint32_t event, void* record) {
    uint32_t value = 0;
    switch (event) {
        // The Rst events sit among the getters because the table writes 0 to the counter, reads it
        // again and returns what it then shows.
        case E_Event_RstMcastfpEncIKEC:
            value = c.RstMcastfpEncIKEC();
            break;
        case E_Event_GetKatDecReady:
            value = c.GetKatDecReady();
            break;
        case E_Event_GetTxEncFlag:
            value = c.GetTxEncFlag();
            break;
        case E_Event_GetEncFlag:
            value = c.GetEncFlag() ? 1 : 0;
            break;
        case E_Event_RstMcastfpEncFKEC:
            value = c.RstMcastfpEncFKEC();
            break;
        case E_Event_GetMcfpEncICErrCount:
            value = c.GetMcfpEncICErrCount();
            break;
        case E_Event_GetMcfpEncFKEC:
            value = c.GetMcfpEncFKEC();
            break;
        case E_Event_GetMcfpDecryStatus:
            value = c.GetMcfpDecryStatus();
            break;
        case E_Event_GetKeyId:
            value = c.GetKeyId();
            break;
        case E_Event_GetMcFpEncFlag:
            value = c.GetMcFpEncFlag() ? 1 : 0;
            break;
        case E_Event_GetMcastFpeEncIcData:
            value = c.GetMcastFpeEncIcData();
            break;
        case E_Event_RstMcastFpeEncFKEC:
            value = c.RstMcastFpeEncFKEC();
            break;
        case E_Event_RstMcastFpeEncIKEC:
            value = c.RstMcastFpeEncIKEC();
            break;
        case E_Event_GetMcFpeDecryStatus:
            value = c.GetMcFpeDecryStatus();
            break;
        case E_Event_GetMcFpKatDecReady:
            value = c.GetMcFpKatDecReady();
            break;
        case E_Event_GetMcFpKeyId:
            value = c.GetMcFpKeyId();
            break;
        case E_Event_GetMcFpIVKeyId:
            value = c.GetMcFpIVKeyId();
            break;
        case E_Event_GetMcFpeEncFKEC:
            value = c.GetMcFpeEncFKEC();
            break;
        case E_Event_GetMcFpeEncICErrCount:
            value = c.GetMcFpeEncICErrCount();
            break;
        default:
            break;
    }
    As<Args::CryptValueGet>(record).m_value = value;
}

// The sender owns the buffer and gives its size in m_capacity. m_count is the number of bytes
// read, -1 when the result file is missing, or 0 for a family that has no such result.
void OnBufferRead(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptBufferRead>(record);
    switch (event) {
        case E_Event_GetKatDecPlainText:
            r.m_count = c.GetKatDecPlainText(r.m_buffer, r.m_capacity);
            break;
        // Two event codes ask for the same receive-side result, so both senders get the same
        // bytes.
        case E_Event_GetKatEncCipherText:
        case E_Event_GetKatEncCipherTxt:
            r.m_count = c.GetKatEncCipherText(r.m_buffer, r.m_capacity);
            break;
        case E_Event_GetTxKatEncCipherText:
            r.m_count = c.GetTxKatEncCipherText(r.m_buffer, r.m_capacity);
            break;
        case E_Event_GetMcFpKatDecPlainText:
            r.m_count = c.GetMcFpKatDecPlainText(r.m_buffer, r.m_capacity);
            break;
        case E_Event_GetMcFpKatEncCipherText:
            r.m_count = c.GetMcFpKatEncCipherText(r.m_buffer, r.m_capacity);
            break;
        default:
            break;
    }
}

// One word serves as an ID or as a flag depending on the code: 5 selects key 5 for
// E_Event_SetActiveKeyId but means plain true for E_Event_SetActiveKeyValid. m_done is set even
// where m_result ends as 0.
void OnActiveKeySet(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptActiveKeySet>(record);
    r.m_done = 1;
    bool result = false;
    if (event == E_Event_SetActiveKeyId) result = c.SetActiveKeyId(r.m_value);
    if (event == E_Event_SetActiveKeyValid) result = c.SetActiveKeyValid(r.m_value != 0);
    if (event == E_Event_SetActiveAccKeyId) result = c.SetActiveAccKeyId(r.m_value);
    if (event == E_Event_SetActiveAccKeyValid) result = c.SetActiveAccKeyValid(r.m_value != 0);
    r.m_result = result ? 1 : 0;
}

// A single code uses this record, so the event parameter stays unnamed. The table takes exactly 16
// bytes; another length or a null seed gives m_result 0 without a write.
void OnIvSeed(CryptConfig& c, uint32_t, void* record) {
    auto& r = As<Args::CryptIvSeed>(record);
    r.m_result = c.SetIVSeed(r.m_seed, r.m_length) ? 1 : 0;
}

// m_done is set before the switch, so it says nothing about the value. Where a family lacks the
// field, the answer is 0 with m_done 1.
void OnFlaggedGet(CryptConfig& c, uint32_t event, void* record) {
    auto& r = As<Args::CryptFlaggedGet>(record);
    r.m_done = 1;
    switch (event) {
        case E_Event_GetIVSeedValid:
            r.m_value = c.GetIVSeedValid();
            break;
        case E_Event_GetActiveKeyId:
            r.m_value = c.GetActiveKeyId();
            break;
        case E_Event_GetActiveKeyValid:
            r.m_value = c.GetActiveKeyValid();
            break;
        case E_Event_GetActiveAccKeyId:
            r.m_value = c.GetActiveAccKeyId();
            break;
        case E_Event_GetActiveAccKeyValid:
            r.m_value = c.GetActiveAccKeyValid();
            break;
        default:
            break;
    }
}

// Serves one code, so the event is not looked at; the truth value is stored as 1 or 0.
void OnByteGet(CryptConfig& c, uint32_t, void* record) {
    As<Args::CryptByteGet>(record).m_value = c.GetAccSyncEnable() ? 1 : 0;
}

}  // namespace

// Fills the map with 73 distinct codes, the number kEventCount states. Adding an event takes an
// entry here, a branch in the handler named beside it and a higher count.
bool CryptCtrl::RegisterEvents() {
    struct Entry {
        uint32_t m_code;
        Handler m_handler;
    };
    const Entry entries[] = {
        {E_Event_RxSetDecrypReady, &OnFlag},
        {E_Event_SetAccSyncEnable, &OnFlag},
        {E_Event_RxSetMcFpDecrypReady, &OnFlag},
        {E_Event_SetEncFlag, &OnAckFlag},
        {E_Event_SetTxEncFlag, &OnAckFlag},
        {E_Event_SetMcFpEncFlag, &OnAckFlag},
        {E_Event_SetExportKeyToFw, &OnKeyExport},
        {E_Event_SetExportIVKeyToFw, &OnKeyExport},
        {E_Event_SetTxExportKeyToFw, &OnKeyExport},
        {E_Event_SetMcFpExportKeyToFw, &OnKeyExport},
        {E_Event_SetMcFpExportIVKeyToFw, &OnKeyExport},
        {E_Event_SetExportAccKeyToFW, &OnAccKeyExport},
        {E_Event_SetExportAccKeyToFirmware, &OnAccKeyExport},
        {E_Event_SetKeyIdValid, &OnKeyValidSet},
        {E_Event_SetAccKeyIdValid, &OnKeyValidSet},
        {E_Event_SetMcFpKeyIdValid, &OnKeyValidSet},
        {E_Event_SetIVKeyIdValid, &OnIvKeyValidSet},
        {E_Event_SetMcFpIVKeyIdValid, &OnIvKeyValidSet},
        {E_Event_GetKeyIdValid, &OnKeyValidGet},
        {E_Event_GetMcFpKeyIdValid, &OnKeyValidGet},
        {E_Event_GetIVKeyIdValid, &OnKeyValidInPlace},
        {E_Event_GetMcFpIVKeyIdValid, &OnKeyValidInPlace},
        {E_Event_GetKatEncReady, &OnIndexedGet},
        {E_Event_GetTxKatEncReady, &OnIndexedGet},
        {E_Event_GetAccKeyIdValid, &OnIndexedGet},
        {E_Event_GetFallowDccKeyErr, &OnCounterGet},
        {E_Event_GetFallowAccKeyErr, &OnCounterGet},
        {E_Event_GetAccTxPktCount, &OnCounterGet},
        {E_Event_GetDccTxPktCount, &OnCounterGet},
        {E_Event_GetAccTxDiscardedPktCount, &OnCounterGet},
        {E_Event_GetDccTxDiscardedPktCount, &OnCounterGet},
        {E_Event_GetAccRxPktCount, &OnCounterGet},
        {E_Event_GetDccRxPktCount, &OnCounterGet},
        {E_Event_RstAccTxPktCount, &OnCounterReset},
        {E_Event_RstDccTxPktCount, &OnCounterReset},
        {E_Event_RstAccTxDiscardedPktCount, &OnCounterReset},
        {E_Event_RstDccTxDiscardedPktCount, &OnCounterReset},
        {E_Event_RstMcastfpEncIKEC, &OnValueGet},
        {E_Event_GetKatDecReady, &OnValueGet},
        {E_Event_GetTxEncFlag, &OnValueGet},
        {E_Event_GetEncFlag, &OnValueGet},
        {E_Event_RstMcastfpEncFKEC, &OnValueGet},
        {E_Event_GetMcfpEncICErrCount, &OnValueGet},
        {E_Event_GetMcfpEncFKEC, &OnValueGet},
        {E_Event_GetMcfpDecryStatus, &OnValueGet},
        {E_Event_GetKeyId, &OnValueGet},
        {E_Event_GetMcFpEncFlag, &OnValueGet},
        {E_Event_GetMcastFpeEncIcData, &OnValueGet},
        {E_Event_RstMcastFpeEncFKEC, &OnValueGet},
        {E_Event_RstMcastFpeEncIKEC, &OnValueGet},
        {E_Event_GetMcFpeDecryStatus, &OnValueGet},
        {E_Event_GetMcFpKatDecReady, &OnValueGet},
        {E_Event_GetMcFpKeyId, &OnValueGet},
        {E_Event_GetMcFpIVKeyId, &OnValueGet},
        {E_Event_GetMcFpeEncFKEC, &OnValueGet},
        {E_Event_GetMcFpeEncICErrCount, &OnValueGet},
        {E_Event_GetKatDecPlainText, &OnBufferRead},
        {E_Event_GetKatEncCipherText, &OnBufferRead},
        {E_Event_GetKatEncCipherTxt, &OnBufferRead},
        {E_Event_GetTxKatEncCipherText, &OnBufferRead},
        {E_Event_GetMcFpKatDecPlainText, &OnBufferRead},
        {E_Event_GetMcFpKatEncCipherText, &OnBufferRead},
        {E_Event_SetActiveKeyId, &OnActiveKeySet},
        {E_Event_SetActiveKeyValid, &OnActiveKeySet},
        {E_Event_SetActiveAccKeyId, &OnActiveKeySet},
        {E_Event_SetActiveAccKeyValid, &OnActiveKeySet},
        {E_Event_SetIVSeed, &OnIvSeed},
        {E_Event_GetIVSeedValid, &OnFlaggedGet},
        {E_Event_GetActiveKeyId, &OnFlaggedGet},
        {E_Event_GetActiveKeyValid, &OnFlaggedGet},
        {E_Event_GetActiveAccKeyId, &OnFlaggedGet},
        {E_Event_GetActiveAccKeyValid, &OnFlaggedGet},
        {E_Event_GetAccSyncEnable, &OnByteGet},
    };
    // The code is cast to int32_t just as HandleEvent casts it for the lookup, so the keys match.
    // Assignment through the index operator makes a repeated call overwrite the entries instead of
    // adding to them.
    for (const Entry& entry : entries)
        m_events[static_cast<int32_t>(entry.m_code)] = entry.m_handler;
    return true;
}

// Works out the TRANSEC state from up to two options. Null options or a missing group give 0. With
// enc_flag 1, outroute_firmware_transec decides: 0 turns the state off, and leaving it out keeps
// it at 1. The result is kept for TransecEnabled(); event handling does not depend on it.
bool CryptCtrl::Reload(Options* options) {
    m_options = options;
    Group* transec = options ? options->FindGroup("TRANSEC") : nullptr;
    if (!transec) {
        m_transec_enabled = 0;
        return true;
    }
    GroupGetUInt(transec, "enc_flag", &m_transec_enabled, 0u);
    // The second option overwrites the same member, so it may be read only when enc_flag is on.
    // Otherwise enc_flag 0 with a firmware value of 1 would end as enabled.
    if (m_transec_enabled != 0)
        GroupGetUInt(transec, "outroute_firmware_transec", &m_transec_enabled, 1u);
    return true;
}

bool CryptCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    // Refuses a code that is not registered, a control without a register table and a null record,
    // because the handlers dereference both table and record without looking.
    if (found == m_events.end() || !m_config || !argument) return false;
    found->second(*m_config, event, argument);
    return true;
}

// The control borrows m_config, so it goes before the table does. m_control is inherited, and
// clearing it keeps the base destructor, which runs next, from seeing a dead pointer.
CryptDevice::~CryptDevice() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

// Builds the control and the table on the first call; a later call keeps both and hands the table
// over again. A family other than 1, 4 or 6 gets a control but no table, so Create answers false
// and events are refused, though the control remains for Configure and RegisterEvents.
bool CryptDevice::Create(Options* options) {
    m_options = options;
    if (!m_control) {
        auto* control = new (std::nothrow) CryptCtrl(m_owner, m_id);
        if (!control) return false;
        m_control = control;
        // The device owns the table made here; the control just receives the pointer below.
        if (m_family == 1) m_config = new (std::nothrow) YltraCryptConfig(m_id);
        if (m_family == 4) m_config = new (std::nothrow) KelvraCryptConfig(m_id);
        if (m_family == 6) m_config = new (std::nothrow) VornaCryptConfig(m_id);
    }
    if (!m_config) return false;
    static_cast<CryptCtrl*>(m_control)->SetConfig(m_config);
    return true;
}

// Uses the options remembered by Create, so it fails before Create or after a Create with null
// options. A register table is not needed: a device of family 2 still answers true.
bool CryptDevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool CryptDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

// The control's own SubscribeEvents does nothing but answer true, so this call reports whether
// Create has built a control.
bool CryptDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

// The null test comes first, so an event sent before Create is refused instead of dereferencing a
// missing control.
bool CryptDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

// Gives the caller a device that it owns, or null when memory runs out. Create has not run yet, so
// the device refuses events until then.
Device* CreateCryptDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) CryptDevice(owner, id, family);
}

}  // namespace Morvane
