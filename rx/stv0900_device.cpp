/*
 * Routes demodulator events to a driver that is plugged in at run time. A table says which events
 * the device accepts and what kind of reply record each carries. An accepted event first drives
 * the reset field if it is the reset one, and is then offered to the driver. With no driver, or
 * one that declines, the reply is cleared and the event still counts as handled. The driver
 * pointer and the notice flag are shared by all devices.
 */
#include "rx/stv0900_device.h"

#include <new>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

// Not owned: setting another chip just replaces the pointer, so a chip must stay alive while it is
// set here. Null means no driver.
Stv0900Chip* g_chip = nullptr;
// Not cleared again once set, so the missing driver is traced once per run and not at each query.
bool g_told = false;

// How each code's record is laid out.
enum class Record { kNone, kByte, kWord, kInit, kFilters, kSnr };

struct Code {
    uint32_t m_event;
    Record m_record;
};

// An event must be listed here to be handled at all. The record kind decides the type ClearReply
// casts to, so it must match what callers pass; with kNone the record is left alone.
constexpr Code kCodes[] = {
    {E_Event_InitCompMonitor, Record::kNone},
    {E_Event_GetCarFreq2Val, Record::kWord},
    {E_Event_GetCarFreq1Val, Record::kWord},
    {E_Event_SetCarFreq1Val, Record::kNone},  // the word is an input
    {E_Event_FESTV0900GetCarrierFrequencyOffset, Record::kWord},
    {E_Event_EnableI2CRep, Record::kNone},
    {E_Event_DisableI2CRep, Record::kNone},
    {E_Event_FESTV0900StopDemod, Record::kNone},
    {E_Event_SetStvReset, Record::kNone},
    {E_Event_FESTV0900GetPilotStatus, Record::kByte},
    {E_Event_FEstv0900SetModCodMap, Record::kNone},
    {E_Event_GetSTChipID, Record::kWord},
    {E_Event_FESTV0900Init, Record::kInit},
    {E_Event_FESTV0900ResetTSLine, Record::kNone},
    {E_Event_FESTV0900StartSearch, Record::kNone},
    {E_Event_FESTV0900TrackingOptimization, Record::kNone},
    {E_Event_FESTV0900GetTSLineStatus, Record::kByte},
    {E_Event_FESTV0900GetBBFrameCRCLock, Record::kByte},
    {E_Event_GetDemodLockTime, Record::kWord},
    {E_Event_FESTV0900Status, Record::kByte},
    {E_Event_FESTV0900GetRFLevel, Record::kWord},
    {E_Event_FESTV0900GetFilterCounts, Record::kFilters},
    {E_Event_FESTV0900CarrierGetSNR, Record::kSnr},
    {E_Event_FESTV0900GetAGCRaw, Record::kWord},
    {E_Event_ProgramDemod, Record::kNone},
    {E_Event_FESTV0900GetFrameLength, Record::kByte},
    {E_Event_FESTV0900GetBBFrameCRCErrors, Record::kWord},
    {E_Event_FESTV0900ResetBBFrameCRCErrors, Record::kNone},
    {E_Event_FESTV0900GetSymRate, Record::kWord},
    {E_Event_FESTV0900GetModCod, Record::kWord},
    {E_Event_GetPLFrameLock, Record::kByte},
    {E_Event_FESTV0900GetCarrierLock, Record::kByte},
    {E_Event_FESTV0900GetSymTimingLck, Record::kWord},
    {E_Event_FESTV0900ReloadSym, Record::kNone},
    // The baseband gain register of the demodulator's tuner path.
    {E_Event_GetAgcIqValue, Record::kWord},
};

const Code* Find(uint32_t event) {
    for (const Code& code : kCodes)
        if (code.m_event == event) return &code;
    return nullptr;
}

}  // namespace

void SetStv0900Chip(Stv0900Chip* chip) { g_chip = chip; }

Stv0900Chip* GetStv0900Chip() { return g_chip; }

// Null means there is no field to write. Family 4 has one for path 0 alone; in family 6 a path
// other than 0 takes the second field.
const char* Stv0900ResetField(uint32_t family, uint32_t path) {
    if (family == 4) return path == 0 ? "common-control/stv-resetb" : nullptr;
    if (family == 6) return path == 0 ? "common-control/stv1-resetb" : "common-control/stv2-resetb";
    return nullptr;
}

bool Stv0900Device::Create(Options* options) {
    m_options = options;
    return true;
}

bool Stv0900Device::Handles(uint32_t event) { return Find(event) != nullptr; }

// Gives the caller zeros in place of stale data when no driver answers. For kInit just m_reply is
// cleared, and the rest of the record stays as the caller filled it.
void Stv0900Device::ClearReply(uint32_t event, void* record) {
    const Code* code = Find(event);
    if (!code || !record) return;
    switch (code->m_record) {
        case Record::kByte:
            static_cast<EventArgs::PaddedByte*>(record)->m_value = 0;
            break;
        case Record::kWord:
            static_cast<EventArgs::Word*>(record)->m_value = 0;
            break;
        case Record::kInit:
            static_cast<EventArgs::DemodInit*>(record)->m_reply = 0;
            break;
        case Record::kFilters:
            *static_cast<EventArgs::FilterCounts*>(record) = EventArgs::FilterCounts();
            break;
        case Record::kSnr:
            *static_cast<EventArgs::CarrierSnr*>(record) = EventArgs::CarrierSnr();
            break;
        case Record::kNone:
            break;
    }
}

bool Stv0900Device::HandleEvent(uint32_t event, void* argument) {
    if (!Handles(event)) return false;
    // Runs before the driver is asked, so the reset field is written even with no driver set. The
    // event then goes on to the driver like the others.
    if (event == E_Event_SetStvReset && argument) {
        const char* field = Stv0900ResetField(m_family, Path());
        if (field)
            ProcEntry(field).Set(kBoardControlDir,
                                 static_cast<EventArgs::Word*>(argument)->m_value);
    }
    if (g_chip && g_chip->Handle(m_family, Path(), event, argument)) return true;
    // A driver that declines an event brings no notice; its reply is just cleared.
    if (!g_chip && !g_told) {
        g_told = true;
        TraceLevelPrintf(0,
                         "Stv0900Device: no demodulator driver is built; queries read unlocked "
                         "or 0\n");
    }
    ClearReply(event, argument);
    return true;
}

// Null when the allocation fails, since nothrow new does not raise an exception.
Device* CreateStv0900Device(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) Stv0900Device(owner, id, family);
}

}  // namespace Morvane
