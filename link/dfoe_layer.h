// Morvane::DfoeLayer ("DFOE layer"): the protocol layer through which a DFOE
// controller talks to its peer and gates the data path.
//
// Going up it takes DFOE frames out of the stream for the controller and
// passes everything else only in data transfer, or while rx is enabled.
// Going down it passes data only in data transfer, unless the controller asks
// for data to be forced through (AlwaysDataTransfer). It frames the
// controller's messages with the DFOE link header. Only the controller moves
// the two flags: data transfer while the exchange is in its final state, rx
// enabled while the hub's options were just applied and its acknowledgement
// is awaited.
//
// On a remote the controller is the process-wide FeaturesControllerClient;
// on a hub (master) the layer owns a FeaturesControllerMaster, a child of the
// given features node (the process-wide root unless another is given), and a
// FeaturesControllerRxOnly.
//
// Ownership: a DFOE frame pushed up is always taken; other refused buffers
// stay the caller's. SendDfoeMssg and SendDfoeMssgMulticast take the buffer
// in every case. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"

class MssgBuf;
class Options;
class Writable;

namespace Morvane {

namespace Timer {
class Manager;
}

class FeaturesController;
class FeaturesControllerRxOnly;
class FeaturesMapNode;
class OptionsRequester;
class FeaturesRequester;

inline constexpr const char kDfoeCommandName[] = "dfoe";
inline constexpr const char kDfoeCommandHelp[] = "Dynamic Features and Options exchange";

class DfoeLayer : public Protocol {
  public:
    enum Counter : int {
        kPushUp = 0,
        kPushDown,
        kPullUp,
        kPullDown,
        kPushUpRejected,
        kPushDownRejected,
        kPullUpRejected,
        kPullDownRejected,
        kPushDownForced,
        kPullDownForced,
        kPushUpRxOnly,
        kPullUpRxOnly,
        kCounterCount
    };

    // master: the hub's end, addressed to the remote of rx_only_did, its
    // master controller a child of parent (null: the process-wide root).
    DfoeLayer(bool master, uint32_t rx_only_did, FeaturesMapNode* parent = nullptr);
    ~DfoeLayer() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
    MssgBuf* PullUp(void* argument) override;
    MssgBuf* PullDown(void* argument) override;
    virtual bool Reload(Options* options);

    void SetTimerManager(Timer::Manager* manager);
    Timer::Manager* GetTimerManager() const { return m_timers; }
    void SetHDLCAddress(uint32_t address);
    uint16_t GetHDLCAddress() const { return m_hdlc; }
    void SetDataTransfer(bool on);
    void EnableRx();
    void DisableRx();
    bool IsDataTransfer() const { return m_data_transfer; }
    bool IsRxEnabled() const { return m_rx_enabled; }
    bool IsMaster() const { return m_master; }

    FeaturesController* GetController() const { return m_controller; }
    FeaturesControllerRxOnly* GetRxOnlyController() const { return m_rx_only.get(); }
    bool AddOptionsRequester(OptionsRequester* requester);
    bool AddFeaturesRequester(FeaturesRequester* requester);

    bool SendDfoeMssg(MssgBuf* buffer);
    bool SendDfoeMssgMulticast(MssgBuf* buffer);

    // The words after "dfoe".
    void HandleCommand(Writable* session, int argc, const char* const argv[]);
    // The console command (context: the layer, argv[0] the command word). 0.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    ParamSet& Counters() { return m_counters; }
    MemberSet& Trace() { return m_trace; }

  private:
    Value m_counter_values[kCounterCount];
    ParamSet m_counters;
    MemberSet m_trace;
    uint16_t m_hdlc = 0;
    bool m_master;
    bool m_data_transfer = false;
    bool m_rx_enabled = false;
    Timer::Manager* m_timers = nullptr;
    FeaturesController* m_controller = nullptr;
    std::unique_ptr<FeaturesController> m_owned_controller;  // the hub's master
    std::unique_ptr<FeaturesControllerRxOnly> m_rx_only;
};

}  // namespace Morvane
