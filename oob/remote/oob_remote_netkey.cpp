// The network key, which decides whether this remote may operate in the
// hub's network, and the cross-polarisation test signal.
#include <sys/time.h>

#include <cstdint>
#include <cstring>

#include "board/board_queries.h"
#include "crypto/rmt_lock.h"
#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "messages/hub_control/hub_control_messages.h"
#include "oob/remote/oob_remote.h"
#include "pki/certified/certified_messages.h"

namespace Morvane {
namespace OOB {

namespace {

// Compared with GetBoardFamily() in OnCrossPolTestEnd, the one place here where the board decides.
constexpr int kFamilyYltra = 1;
// The largest timestamp difference that leaves the clock alone, in seconds.
constexpr int64_t kClockTolerance = 10;

}  // namespace

// Without a lock object no key passes. With one that is not locked any text passes, even an empty
// one; only a locked remote has its lock compare the text.
bool Remote::CheckNetKey(const char* text) {
    if (m_remoteLock == nullptr) return false;
    if (m_remoteLock->IsLocked()) return m_remoteLock->CheckNetKey(text);
    return true;
}

// Takes the key first and the clock second: an undecoded or unsigned-for message changes nothing,
// a key that does not fit is stored but ends the work, and only an accepted key may go on to move
// the clock.
void Remote::HandleNetKeyMsg(const uint8_t* data, uint32_t length) {
    NetKeyMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "Error decoding NetKey message");
        return;
    }
    // Split into halves so that a stamp past 32 bits shows as a non-zero high half instead of
    // being cut to a plausible time.
    const uint64_t stamp = static_cast<uint64_t>(message.GetTimestamp());
    const uint32_t high = static_cast<uint32_t>(stamp >> 32);
    const uint32_t low = static_cast<uint32_t>(stamp);
    // Traced as a signed 32-bit number, so a low half of 0xFFFFFFFF prints as -1.
    const long low_text = static_cast<long>(static_cast<int32_t>(low));
    // A message whose signature fails decides nothing. Signed, an empty key
    // covers the same bytes as a signed time message of that timestamp, so
    // a captured time message must not pass for a key.
    if (!message.CheckSignature() || (CertifiedMessage::IsSigned() && message.GetKey().IsEmpty())) {
        TracePrintf("NetKey message is not valid: timestamp is (%ld)\n", low_text);
        return;
    }
    int64_t timestamp = static_cast<int64_t>(low);
    if (high != 0 || low >= 0x7FFFFFFFu) {
        TracePrintf("NetKey message is not valid: timestamp is (%ld)\n", low_text);
        // The mark for "no usable time": the key is still judged below, but the clock part returns
        // on a negative timestamp.
        timestamp = -1;
    }

    // Stored before it is judged, so RecheckNetKey later tests the last key received, whether or
    // not it was accepted.
    m_net_key = message.GetKey();
    TraceLevelPrintf(9, "Time received from blade %ld\n", static_cast<long>(timestamp));
    // Only the length goes to the trace; the text is what opens a locked remote.
    TraceLevelPrintf(9, "NetKey length %u\n", static_cast<unsigned>(m_net_key.Length()));
    m_isNetKeyValid = CheckNetKey(m_net_key.c_str());
    TraceLevelPrintf(9, "m_isNetKeyValid: %s\n", m_isNetKeyValid ? "true" : "false");
    if (!m_isNetKeyValid) {
        TracePrintf("This Remote CANNOT operate in this network!\n");
        return;
    }
    if (m_stackMgr == nullptr || timestamp < 0) return;

    timeval now{};
    GetWallClock(&now);
    const int64_t seconds = static_cast<int64_t>(now.tv_sec);
    // The distance without its sign, so a clock that runs ahead is treated like one that lags.
    // With the clock at 1700000000, a stamp of 1700000010 leaves it alone and 1700000011 or
    // 1699999989 sets it.
    const int64_t apart = timestamp > seconds ? timestamp - seconds : seconds - timestamp;
    if (apart <= kClockTolerance) return;
    if (!message.CheckSignature()) {
        TracePrintf("The timestamp message is not valid\n");
        return;
    }
    // A setting that is refused raises neither the time-set flag nor the SBC update.
    if (!m_stackMgr->SetTimeFromTimestamp(timestamp, seconds)) return;
    m_stackMgr->SetTimeSet();
    if (m_sbcLink != nullptr) {
        m_sbcTimeUpdate = true;
        TracePrintf("new systime is set, will update SBC\n");
    }
}

void Remote::RecheckNetKey() {
    m_isNetKeyValid = CheckNetKey(m_net_key.c_str());
    if (!m_isNetKeyValid)
        TracePrintf("Remote cannot operate in this network. Net key does NOT match.\n");
    // A locked remote that hears no key until the next check is then refused.
    m_net_key = "";
}

// A start only records the test and takes the transmitter; the signal itself comes later from
// StartCrossPolTest. A stop ends a pending or a running test at once.
void Remote::HandleCrossPolTestMsg(const uint8_t* data, uint32_t length) {
    CrossPolTestMsg message(data, length);
    if (!message.IsDecoded()) {
        ReportEvent(0, 11, "Error decoding CrossPolTestMsg");
        return;
    }
    // A test meant for another remote is dropped without a report, before anything is changed.
    if (!DidMatches(message.GetDid())) return;
    // Checked before the command is looked at, so a stop must carry a usable frequency as well.
    const float frequency = message.GetFrequencyMHz();
    // Above 4294.967295 MHz the frequency in Hz does not fit the transmitter's word.
    if (frequency <= 0.001f || static_cast<double>(frequency) * 1e6 > 4294967295.0) {
        TraceLevelPrintf(0, "Received wrong frequency %f for cross pol. test\n",
                         static_cast<double>(frequency));
        return;
    }
    // Cleared before source and command are checked: even a refused message makes a pending test
    // wait for two more StartCrossPolTest calls.
    m_crossPolArmed = false;
    const int32_t source = message.GetCarrierKind();
    switch (message.GetCommand()) {
        case CrossPolTestMsg::kStart: {
            if (source == CrossPolTestMsg::kUnset) {
                ReportEvent(4, 11, "Invalid data source in Start CrossPolTestMsg");
                return;
            }
            m_crossPolFreqMHz = frequency;
            m_crossPolPower = static_cast<float>(message.GetPowerTenthsDb());
            m_crossPolSymbolRate = message.GetSymbolRateKsps() * 1000u;
            const bool cw = source == CrossPolTestMsg::kContinuousWave;
            // States 3 and 4 are a continuous wave and a modulated carrier still waiting to start;
            // StartCrossPolTest turns them into 1 and 2, the same signals on the air. 0 means no
            // test.
            m_crossPolState = cw ? 3 : 4;
            const double power = m_crossPolPower == 0 ? 0.0 : m_crossPolPower / 10.0;
            ReportEvent(
                4, 11,
                cw ? "CrossPolTestMsg: Start Cont. Wave Power %f Freq %f MHz Symrate %u"
                   : "CrossPolTestMsg: Start Modul. Carrier Power %f Freq %f MHz Symrate %u",
                power, static_cast<double>(m_crossPolFreqMHz),
                static_cast<unsigned>(m_crossPolSymbolRate));
            const int32_t timeout = m_params.GetInt(kCrossPolTestTimeout);
            // Zero means no time limit: SuperviseCrossPolTest does not count down from it, so such
            // a test lasts until a stop message or the loss of receiver lock.
            m_crossPolSecondsLeft = timeout > 0 ? static_cast<uint32_t>(timeout) : 0;
            m_stats.SetInt(kSiAllocated, 0);
            m_stats.SetInt(kLmAllocated, 0);
            std::memset(m_carrierInfo, 0, sizeof m_carrierInfo);
            m_lastPower = -90;
            if (m_hw) m_hw->SetTxCLIEna(true);
            return;
        }
        case CrossPolTestMsg::kStop: {
            if (source == CrossPolTestMsg::kUnset) {
                ReportEvent(4, 11, "Invalid data source in Stop CrossPolTestMsg");
                return;
            }
            OnCrossPolTestEnd();
            m_crossPolSecondsLeft = 0;
            // The signal is taken from the test in progress, not from the source in the stop
            // message, and must be read before the state goes back to 0.
            const bool cw = m_crossPolState == 1 || m_crossPolState == 3;
            StopCrossPolSignal(m_crossPolState);
            ReportEvent(4, 11,
                        cw ? "CrossPolTestMsg: Stop Cont. Wave received"
                           : "CrossPolTestMsg: Stop Modul. Carrier received");
            if (m_hw) m_hw->SetTxCLIEna(false);
            m_crossPolState = 0;
            return;
        }
        default:
            ReportEvent(4, 11, "Invalid type in the CrossPolTestMsg");
            return;
    }
}

// Takes waiting and running states alike: 1 and 3 end the continuous wave, any other value ends
// the modulated carrier.
void Remote::StopCrossPolSignal(uint8_t state) {
    if (m_hw == nullptr) return;
    if (state == 1 || state == 3) {
        m_hw->UnsetCW();
    } else {
        m_hw->UnsetBER();
    }
}

// Works in steps over repeated calls: the first arms the test, a later one with the receiver
// locked sets rate, frequency and power and then turns the signal on. Without lock the test stays
// armed and is tried again at the next call.
void Remote::StartCrossPolTest() {
    if (m_crossPolState == 0) {
        m_crossPolArmed = false;
        return;
    }
    if (!m_crossPolArmed) {
        m_crossPolArmed = true;
        return;
    }
    if (m_stats.GetInt(kRxLockStatus) == 0) return;
    // A running test, state 1 or 2, ends here, so the transmitter is programmed once per test.
    if (m_crossPolState != 3 && m_crossPolState != 4) return;
    if (m_hw) {
        // A rate of 0 in the message leaves the transmitter's symbol rate as it is.
        if (m_crossPolSymbolRate != 0) m_hw->SetSymbolRate(m_crossPolSymbolRate);
        if (m_crossPolFreqMHz != 0)
            m_hw->SetTxFreq(static_cast<uint32_t>(static_cast<double>(m_crossPolFreqMHz) * 1e6));
        // The message gives tenths of a dB: -35 becomes -3.5.
        m_hw->SetPwrLvl(m_crossPolPower / 10.0);
    }
    if (m_crossPolState == 3) {
        if (m_hw) m_hw->SetCW();
        m_crossPolState = 1;
    } else {
        if (m_hw) m_hw->SetBER();
        m_crossPolState = 2;
    }
}

// Expects one call a second, since each call takes one from the seconds left. Loss of lock is
// looked at first and ends a test whatever time remains.
void Remote::SuperviseCrossPolTest() {
    if (m_stats.GetInt(kRxLockStatus) == 0) {
        if (m_crossPolState == 1) {
            if (m_hw) m_hw->UnsetCW();
            OnCrossPolTestEnd();
            ReportEvent(4, 11, "CrossPolTestMsg: Stopped Cont. Wave- Rx Unlocked :UnsetCW");
        } else if (m_crossPolState == 2) {
            if (m_hw) m_hw->UnsetBER();
            OnCrossPolTestEnd();
            ReportEvent(4, 11, "CrossPolTestMsg: Stopped Modul. Carrier- Rx Unlocked :UnsetBER");
        }
        // Corrections and link maintenance are ignored while the console
        // holds the transmitter: every end gives it back.
        if (m_crossPolState != 0 && m_hw) m_hw->SetTxCLIEna(false);
        m_crossPolArmed = false;
        m_crossPolState = 0;
        m_crossPolSecondsLeft = 0;
        return;
    }
    if (m_crossPolState == 0 || m_crossPolSecondsLeft == 0) return;
    // The count began when the start message came, so waiting for the signal uses it up too. With
    // 2 seconds, the first call leaves 1 and the second ends the test.
    if (--m_crossPolSecondsLeft != 0) return;
    if (m_crossPolState == 1) {
        if (m_hw) m_hw->UnsetCW();
        OnCrossPolTestEnd();
        ReportEvent(4, 11, "CrossPolTestMsg: Timer Expired, Stopped Cont. Wave");
    } else if (m_crossPolState == 2) {
        if (m_hw) m_hw->UnsetBER();
        OnCrossPolTestEnd();
        ReportEvent(4, 11, "CrossPolTestMsg: Timer Expired, Stopped Modul. Carrier");
    }
    // Also reached by a test that was still waiting when its time ran out: no signal to end and no
    // report, but the transmitter is given back.
    if (m_hw) m_hw->SetTxCLIEna(false);
    m_crossPolState = 0;
}

// Asks for a new transmitter set-up after a test has put in its own rate, frequency and power. It
// applies only to the Yltra family with a TDMA return; without board queries it does nothing.
void Remote::OnCrossPolTestEnd() {
    BoardQueries* queries = GetBoardQueries();
    if (queries == nullptr || queries->GetBoardFamily() != kFamilyYltra) return;
    if (ReturnMode != kReturnTdma) return;
    if (m_hw) m_hw->SetTxSetupAgain();
}

}  // namespace OOB
}  // namespace Morvane
