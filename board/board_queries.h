// What board control asks of the board record and the capability answers.
//
// The start-up code implements this over its board record and capability
// singleton; tests install fixed answers. Names are those of the board record
// (GetBoardFamily ...) and of the capability queries (IsDemod2Active ...).
#pragma once

#include <cstdint>

namespace Morvane {

class BoardQueries {
  public:
    virtual ~BoardQueries() = default;

    // 1 Yltra, 4 Kelvra, 6 Vorna, 2 for the older models, 0 otherwise.
    virtual int GetBoardFamily() const = 0;
    virtual int GetModelNumber() const = 0;
    virtual bool IsKestromModel() const { return GetModelNumber() == 129; }
    virtual uint32_t GetSerialNumber() const = 0;
    virtual const char* GetAssemblyPartNumber() const = 0;
    virtual int GetSubFunctionalId() const = 0;
    // Whether the second receive path is built.
    virtual bool IsDemod2Active() const = 0;

    // The capability answers the facade relays; 0 or false until start-up
    // installs the board's own.
    virtual uint32_t GetTxBandPassCutoffDefaultFreq() const { return 0; }
    virtual bool HasTxBandPassFilter() const { return false; }
    virtual uint32_t GetOperatingSnr(uint32_t) const { return 65535; }
    virtual bool GetRxPwrDetectType() const { return false; }
    virtual bool IsFanMonitorEnabled() const { return false; }
    virtual bool IsTxKeyLineCapable() const { return false; }
    virtual const char* GetFpgaPrefix() const { return ""; }
    virtual uint32_t GetFpga1Type() const { return 0; }
    virtual bool IsTxIflDcSupported() const { return false; }
    virtual bool IsTenMhzCapable() const { return false; }
    virtual bool IsRxIflOscMuxPresent() const { return false; }
    virtual bool IsFiftyMhzCapable() const { return false; }
    virtual bool Is27MhzCapable() const { return false; }
    virtual bool IsAlcSupported() const { return false; }
    // The mobile remote type of the main option file, 0 when absent.
    virtual uint32_t GetMobileRemoteType() const { return 0; }
    virtual bool IsNotModel134Or135() const {
        return GetModelNumber() != 134 && GetModelNumber() != 135;
    }

    // The board record's Tx analog section and secondary attenuator types
    // (1 RFSA2524, 2 RFSA2644, else none).
    virtual uint32_t GetTxAnalogSectionType() const { return 0; }
    virtual uint32_t GetSecondaryAttenuatorType() const { return 0; }

    // Whether the LNB's DC power may be switched from the console.
    virtual bool IsRxIflDcSupported() const { return false; }
};

// The answers board control uses; null until start-up installs them, and then
// every answer reads as 0 or false.
void SetBoardQueries(BoardQueries* queries);
BoardQueries* GetBoardQueries();

}  // namespace Morvane
