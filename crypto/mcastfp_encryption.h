// The link encryption of the multicast fast path: the encryption control that
// switches the receive soft processor's fast-path decryption on and off, the
// link object that ties it to the transmit TRANSEC controller, and the key
// holder that the fast-path control hands both to.
//
// The keys of the path come in two halves from the TRANSEC key exchange;
// encryption is switched on only while both are present. Nothing here reaches
// the hardware itself: the creator hands in the facade's switch as a callback.
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

namespace Morvane {

class MulticastFpEncryption {
  public:
    // The board controller's product mode of a DVB-S2 product.
    static constexpr uint32_t kDvbS2ProductMode = 2;
    // Switches the soft processor's fast-path encryption: (second demodulator, on).
    using Switch = CallbackHandle<CallbackBuffer2<bool, bool>>;
    enum Stat : int { kConfigures = 0, kConfiguresWithoutKey, kDisables, kAlarms, kStatCount };

    // Null unless product_mode is the DVB-S2 product's; the caller owns it.
    static MulticastFpEncryption* Create(uint32_t product_mode, Switch switch_encryption);
    ~MulticastFpEncryption();
    MulticastFpEncryption(const MulticastFpEncryption&) = delete;
    MulticastFpEncryption& operator=(const MulticastFpEncryption&) = delete;

    // Switches encryption off, remembers which demodulator carries the path
    // and switches it on again when both key halves are present.
    void Start(bool second_demod);
    void SetTimerManager(Timer::Manager* manager);
    // Stores the alarm interval and switches encryption off; with both key
    // halves it switches encryption on, starts the alarm timer of interval
    // seconds and answers true; without them false.
    bool Configure(uint32_t alarm_interval_s);
    // Stops the timer, switches encryption off and forgets both key halves.
    void Disable();

    void PrintStats(Writable* out) const;
    void ResetStats();
    // The trace channel a console session joins at a level.
    MemberSet& Channel() { return m_channel; }

    bool HasKey() const { return m_key_half[0] && m_key_half[1]; }
    bool IsOn() const { return m_on; }
    bool SecondDemod() const { return m_second_demod; }
    uint32_t AlarmInterval() const { return m_alarm_interval_s; }
    bool AlarmActive() const { return m_alarm.IsActive(); }
    uint32_t Stat(int i) const { return m_stats.GetUInt(i); }
    // No key exchange fills the halves yet.
    void SetKeyHalvesForTest(bool first, bool second) {
        m_key_half[0] = first;
        m_key_half[1] = second;
    }

  private:
    class AlarmTimer : public Timer::Oneshot {
      public:
        explicit AlarmTimer(MulticastFpEncryption* owner)
            : Timer::Oneshot("mcastfp-enc-alarm"), m_owner(owner) {}
        void OnTimeout(uint32_t now) override;

      private:
        MulticastFpEncryption* m_owner;
    };

    explicit MulticastFpEncryption(Switch switch_encryption);
    void SetOn(bool on);
    void OnAlarm();

    Switch m_switch;
    AlarmTimer m_alarm;
    MemberSet m_channel;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    bool m_key_half[2] = {false, false};
    bool m_second_demod = false;
    bool m_on = false;
    uint32_t m_alarm_interval_s = 0;
};

// Links the fast path's key exchange to the transmit TRANSEC controller.
class MulticastFpToTransecCtrlTx {
  public:
    explicit MulticastFpToTransecCtrlTx(MulticastFpEncryption* encryption)
        : m_encryption(encryption) {}
    MulticastFpEncryption* Encryption() const { return m_encryption; }

  private:
    MulticastFpEncryption* m_encryption;  // not owned
};

// The TRANSEC key holder the fast-path control is given: told the encryption
// object and its link object when fast-path encryption goes on, null for both
// when it goes off. Neither is owned by the holder.
class MulticastFpKeyHolder {
  public:
    virtual ~MulticastFpKeyHolder() = default;
    virtual void SetMulticastFpKey(MulticastFpEncryption* encryption,
                                   MulticastFpToTransecCtrlTx* link) = 0;
};

}  // namespace Morvane
