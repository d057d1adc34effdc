/*
 * Connects the BoardQueries interface to its two sources: identity answers come from the BoardInfo
 * record, capability answers from the HwCapability instance. The adapter holds no state of its
 * own, so each call asks the source again and a later Load shows through. InstallBoardQueries
 * hands the one static adapter to SetBoardQueries.
 */
#include "stack/board/board_queries_impl.h"

#include "board/board_queries.h"
#include "stack/board/board_info.h"
#include "stack/board/hw_capability.h"

namespace Morvane {

namespace {

// Passes no options. The first call may build the instance, which reads its files then; answers
// that depend on options use their defaults until someone passes the options to Instance.
HwCapability& Cap() { return HwCapability::Instance(); }

// The interface's unsigned answers carry the signed ones (-1, negative SNRs)
// as their 32-bit patterns.
class Answers : public BoardQueries {
  public:
    int GetBoardFamily() const override { return static_cast<int>(BoardInfo::GetBoardFamily()); }
    int GetModelNumber() const override { return static_cast<int>(BoardInfo::GetModelNumber()); }
    // Not a pure read: the call behind it stores its result in the board record.
    bool IsKestromModel() const override { return BoardInfo::IsKestromModel(); }
    uint32_t GetSerialNumber() const override { return BoardInfo::GetSerialNumber(); }
    // The pointer leads into the board record, so its text changes with the next Load.
    const char* GetAssemblyPartNumber() const override {
        return BoardInfo::GetAssemblyPartNumber();
    }
    int GetSubFunctionalId() const override {
        return static_cast<int>(BoardInfo::GetSubFunctionalId());
    }
    bool IsDemod2Active() const override { return Cap().IsDemod2Active(); }

    uint32_t GetTxBandPassCutoffDefaultFreq() const override {
        return Cap().GetTxBandPassCutoffDefaultFreq();
    }
    bool HasTxBandPassFilter() const override { return Cap().HasTxBandPassFilter(); }
    uint32_t GetOperatingSnr(uint32_t index) const override {
        // The cast keeps the bits: -220 becomes 4294967076, and a caller gets -220 back by casting
        // to a signed 32-bit integer.
        return static_cast<uint32_t>(Cap().GetOprSnr(index));
    }
    bool GetRxPwrDetectType() const override { return Cap().GetRxPwrDetectType() != 0; }
    bool IsFanMonitorEnabled() const override { return Cap().IsFanMonitorEnabled(); }
    bool IsTxKeyLineCapable() const override { return Cap().IsTxKeyLineCapable(); }
    const char* GetFpgaPrefix() const override { return Cap().GetFPGAPrefixString(); }
    // An unknown type is -1 in HwCapability and arrives here as 4294967295, so a test for "less
    // than 0" cannot find it.
    uint32_t GetFpga1Type() const override { return static_cast<uint32_t>(Cap().GetFPGA1Type()); }
    bool IsTxIflDcSupported() const override { return Cap().IsTxIflDcSupported(); }
    bool IsTenMhzCapable() const override { return Cap().IsTenMhzCapable(); }
    bool IsRxIflOscMuxPresent() const override { return Cap().IsRxIflOscMuxPresent(); }
    bool IsFiftyMhzCapable() const override { return Cap().IsFiftyMhzCapable(); }
    bool Is27MhzCapable() const override { return Cap().Is27MhzCapable(); }
    bool IsAlcSupported() const override { return Cap().IsAlcSupported(); }
    uint32_t GetMobileRemoteType() const override {
        return static_cast<uint32_t>(Cap().GetMobileRemoteType());
    }
    bool IsRxIflDcSupported() const override { return Cap().IsRxIflDcSupported(); }
    uint32_t GetTxAnalogSectionType() const override {
        return static_cast<uint32_t>(BoardInfo::GetTxAnalogSectionType());
    }
    uint32_t GetSecondaryAttenuatorType() const override {
        return static_cast<uint32_t>(BoardInfo::GetSecondaryAttenuatorType());
    }
};

}  // namespace

BoardQueries& StackBoardQueries() {
    // Built on the first call and kept until the process ends, so the pointer given to
    // SetBoardQueries stays valid after InstallBoardQueries returns.
    static Answers answers;
    return answers;
}

void InstallBoardQueries() { SetBoardQueries(&StackBoardQueries()); }

}  // namespace Morvane
