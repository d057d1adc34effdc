// Morvane::BurstEventIntf: what the facade and the modem controller ask of
// the burst-event controller of a TDMA upstream. The controller stands above
// board control in the transmit chain, which installs the creator at start-up;
// until then no controller is made and the facade answers as without one.
#pragma once

#include <cstdint>

#include "foundation/loop/callback.h"

class Options;

namespace Morvane {

class ExtIntf;
class SiTableParser;

class BurstEventIntf {
  public:
    using Notification = CallbackHandle<CallbackBuffer1<unsigned int>>;

    virtual ~BurstEventIntf() = default;

    // The modem controller's calls.
    virtual bool RegisterEvents() = 0;
    virtual bool SubscribeEvents() = 0;
    virtual bool Reload(Options* options) = 0;
    virtual bool ConfigureDevice() = 0;
    virtual void SetNotifyCallback1(const Notification& callback) = 0;

    // The facade's forwarders.
    virtual void AddBurst(uint32_t slot, bool acquisition, uint64_t time, int16_t inroute_id,
                          uint16_t flags) = 0;
    virtual bool BuildConfigurations(uint8_t si_table_id) = 0;
    virtual bool ProcessFrame(uint8_t si_table_id, uint16_t frame, uint64_t time, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t, bool extra,
                              uint32_t extra_value) = 0;
    virtual void MarkDebugSlot(uint32_t slot, uint64_t time) = 0;
    virtual void SetSBFreqOffset(int16_t inroute_id, uint8_t offset, bool flag) = 0;
    virtual void UpdateBandCode(int16_t inroute_id) = 0;
    virtual bool GetBandCode(uint8_t& out, uint16_t inroute_id) = 0;
    virtual bool IsInroutePowerValid(uint32_t inroute_id) = 0;
    virtual void ClearConfigId() = 0;
    virtual void SetSkipNextFrame() = 0;
    virtual void SetSiParser(SiTableParser* parser) = 0;
    virtual void SetNotifyCallback2(const Notification& callback) = 0;
    virtual void ResetCarrierPowers() = 0;
    virtual void ResetBurstController() = 0;
    // The UCP power of the first carrier record of the inroute, whole; 0 for none.
    virtual int16_t GetInrouteCarrierPower(uint16_t inroute_id) = 0;

    // What the facade answers for the controller.
    virtual uint32_t ExpectedBtpSeq() const = 0;
    virtual bool IsKeyLineActive() const = 0;
    virtual void SetFrameStartDelay(uint32_t value) = 0;
    virtual void SetBandSelectCutoff(uint32_t hz) = 0;
};

// The family's controller (1, 4, 6), or null for another family.
using BurstEventCreator = BurstEventIntf* (*)(uint32_t family, ExtIntf* facade);
// Null: no controller is made.
void SetBurstEventCreator(BurstEventCreator creator);
BurstEventCreator GetBurstEventCreator();

}  // namespace Morvane
