// Morvane::UdpSockShim: the bottom of the mesh receive path, where the
// traffic of the other remotes arrives over UDP from the mesh receiver.
//
// In the receiving role (0) every datagram on the receive socket becomes one
// buffer pushed up; a datagram longer than a buffer holds behind its headroom
// (kMaxDatagram bytes) is dropped and counted as a failure, never cut short.
// In the sending role (1) every buffer pushed down leaves as one datagram on
// the transmit socket. Reload with the "OOB" group opens the socket of the
// role. Event-loop thread only: datagrams arrive through the socket's handler.
#pragma once

#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/net/datagram_socket.h"
#include "foundation/options/param_set.h"

class Group;

namespace Morvane {

class UdpSockShim : public Protocol {
  public:
    enum Role : uint32_t { kRoleReceive = 0, kRoleSend = 1 };
    enum ParamIndex : int { kDataRmtListener = 0, kDataRmtPort, kDumpHex, kParamCount };
    enum StatIndex : int {
        kNumRx = 0,
        kNumRxFail,
        kNumRxByte,
        kNumTx,
        kNumTxFail,
        kRxSockBuffSizePrev,
        kRxSockBuffSizeCurr,
        kStatCount
    };

    static constexpr uint32_t kHeadroom = 128;
    // The most a received datagram may hold: one buffer's data area.
    static constexpr uint32_t kMaxDatagram = MssgBuf::kDataSize - kHeadroom;
    // The kernel receive buffer asked for, so bursts wait while the loop is busy.
    static constexpr int kRxSocketBuffer = 524288;
    static constexpr int kTraceLevel = 5;

    // Named "UdpSockShim", parameters and statistics at their defaults, both
    // sockets closed; any role but 1 receives.
    explicit UdpSockShim(uint32_t role);
    ~UdpSockShim() override;

    // The defaults; with a group, its keys, then the socket of the role opened
    // (re-opened on a later reload). Always true: a failed open is the socket
    // layer's to report.
    bool Reload(Group* group);

    // Sends the data as one datagram: true (the buffer released) when all of
    // it was taken, false (the caller keeps it) otherwise.
    bool PushDown(MssgBuf* buffer) override;

    // The receive socket's callback, with the datagram it just read.
    void OnRxDatafromSbc(TxRx_buf* received);

    // The "udpsockshim" console, argv[0] the command word. Returns 0.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);
    // The same as a console handler, context the shim.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    uint32_t GetRole() const { return m_role; }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& Trace() { return m_trace; }
    UdpSocketSe& TxSocket() { return m_tx_socket; }
    UdpSocketSe& RxSocket() { return m_rx_socket; }

  private:
    void OpenReceiveSocket(const char* host, uint16_t port);

    UdpSocketSe m_tx_socket;
    UdpSocketSe m_rx_socket;
    const uint32_t m_role;  // kRoleSend, or kRoleReceive for every other value given
    MemberSet m_trace;      // the level-5 traces; console sessions join with "debug"
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
};

}  // namespace Morvane
