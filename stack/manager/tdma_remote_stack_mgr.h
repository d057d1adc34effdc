// Morvane::TdmaRemoteTalvorStackMgr: the stack manager of a remote whose
// return channel is TDMA bursts. It is the remote stack with the TDMA OOB
// layer, and adds the SBC link of a mesh remote: a receive and a send socket
// and a periodic hello, over which the mesh synchronisation peer (the SBC)
// moves the remote between "star" (transmit mode 3) and "in mesh" (4). It
// also gives the QoS cores their payload sizes, the pull engine its pull
// size, loads the FPGAs with the TDMA image and registers "acq".
//
// Only hellos from the SBC's own address (srt_sbc_listener, any port) are
// taken; an empty or unparsable srt_sbc_listener takes none.
//
// Event-loop thread only: the socket, the timer and the OOB hooks run there.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "foundation/loop/timer.h"
#include "foundation/net/datagram_socket.h"
#include "foundation/options/param_set.h"
#include "stack/manager/remote_stack_mgr.h"

namespace Morvane {

namespace OOB {
class TdmaRemote;
}

class TdmaRemoteTalvorStackMgr : public RemoteTalvorStackMgr {
  public:
    // The indexes of m_mesh_params.
    enum MeshParam : int {
        kSrtSbcListener = 0,
        kSrtSbcPort = 1,
        kSrtRmtListener = 2,
        kSrtRmtPort = 3,
        kTxRmtTimeoutSec = 4,
        kMeshParamCount = 5,
    };
    // The hello period kept when the options give one that cannot be used.
    static constexpr int32_t kDefaultTxRmtTimeoutSec = 5;
    // Six hours of hellos between two time requests.
    static constexpr int32_t kTimeRequestSeconds = 21600;
    static constexpr uint32_t kHelloBufferSize = 256;
    static constexpr uint32_t kSenderId = 3;

    TdmaRemoteTalvorStackMgr();
    ~TdmaRemoteTalvorStackMgr() override;

    // The virtual operations this class overrides, in slot order.
    bool Init(const Options& options) override;
    int GetModemTypeCode() const override { return 2; }
    bool Reload(const Options& options) override;
    bool LoadFpgas() override;
    void RebuildDemandInterfaces() override;
    void ReloadMeshSock() override;
    void SetPullSize(uint32_t bytes) override;
    void OnSbcTimer(uint32_t state) override;

    // The OOB layer's request for a hello out of turn.
    void SendSbcHello(uint32_t state) override { OnSbcTimer(state); }

    // The receive callback of m_rx_sbc.
    void OnRxMsgfromSbc(TxRx_buf* buffer);
    // The callback of m_tx_rmt_timer: the state code, then a hello.
    void OnTxRmtTimer(unsigned int tick, void* user);
    // The state code of the next hello: 3 a mesh remote the hub keeps in
    // star, 1 star, 2 in mesh, 0 otherwise.
    uint32_t HelloStateCode() const;

    // Hooks of m_oob.
    void OnMaxSlotsUpdate(uint32_t slots);
    void OnNominalSlotsUpdate(uint32_t slots);
    void OnRemoteStateChange(uint32_t state);

    // The hello period in seconds: tx_rmt_timeout_sec, at least 1.
    int32_t HelloPeriodSec() const;
    // The TDMA layer; null before Init made it.
    OOB::TdmaRemote* Tdma() const;

    // The process-wide hello count.
    static int32_t GetHelloCount();
    static void ResetHelloCountForTest();

    // Members in declaration order.
    Value m_mesh_values[kMeshParamCount];
    ParamSet m_mesh_params;
    UdpSocketSe m_rx_sbc;
    UdpSocketSe m_tx_sbc;
    Timer::CallbackPeriodicTimer m_tx_rmt_timer;

    // The address texts ("INET;a.b.c.d") hellos are taken from; empty: none.
    string m_sbc_address;

  private:
    // What the OOB layer is given for the SBC: its SI tables go out on
    // m_tx_sbc.
    class SbcSocketLink : public OOB::SbcLink {
      public:
        explicit SbcSocketLink(UdpSocketSe* socket) : m_socket(socket) {}
        void OnSiTableMsg(const uint8_t* data, uint32_t length) override;

      private:
        UdpSocketSe* m_socket;
    };

    // Keeps the default with a trace when the loaded period cannot be used.
    void CheckHelloPeriod();
    // A port parameter in range, or false with a trace.
    bool PortParam(int index, uint16_t* port) const;
    // Hellos are taken only from the SBC's address.
    bool FromSbc(const TxRx_buf& buffer) const;
    void ApplyTxMode(uint32_t sender_state);

    SbcSocketLink m_sbc_link{&m_tx_sbc};
};

}  // namespace Morvane
