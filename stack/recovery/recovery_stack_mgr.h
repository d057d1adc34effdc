// The recovery stacks: what runs when the configured role's stack cannot be
// built or the operator asks for recovery. They keep the remote manageable and
// upgradable with as little as possible.
//
// - RecoveryTalvorStackMgr: the console rows every recovery stack offers and
//   the heartbeat.
// - SatRecoveryTalvorStackMgr: the first receive path only, from the FPGA
//   receive driver up through the shim "sat0-rx1", the recovery OOB layer,
//   the multicast link layer, the VLAN layer and RecoveryLayer to the kernel
//   tunnel interface of the base. Nothing is wired downwards: the recovery
//   stack never transmits on the satellite. Beside it the TLS management side
//   (certificate authority, certificate stores, TLS context) and the
//   multicast package receiver.
// - RemoteRecoveryTalvorStackMgr: the class role selection makes in
//   recovery; it loads the FPGA images before the build.
//
// Lifecycle: construct, InitRecovery, ApplyOptions, run, delete. Event-loop
// thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "drivers/fpga/rx_fpga_driver.h"
#include "foundation/core/protocol.h"
#include "link/acm/acm_remote.h"
#include "link/mesh_link.h"
#include "net/config/vlan_interface.h"
#include "net/sat/fpga_shim.h"
#include "net/sat/vlan_layer.h"
#include "oob/remote/recovery_oob.h"
#include "stack/manager/talvor_stack_mgr.h"

class Writable;

namespace Morvane {

class ExtIntf;

class RecoveryTalvorStackMgr : public TalvorStackMgr {
  public:
    RecoveryTalvorStackMgr() = default;
    ~RecoveryTalvorStackMgr() override;

    // Registers "tlev", "eloop", "dgm_pkg_rx", "DID", "sn" and "laninfo" and
    // starts the heartbeat with its defaults. True.
    bool InitRecovery(const Options& options, bool load_fpgas) override;
};

class SatRecoveryTalvorStackMgr : public RecoveryTalvorStackMgr {
  public:
    // Strips the stack's 4-byte prefix (VLAN word and EtherType) that the
    // host side does not take. Always takes the buffer: what is too short or
    // refused above is released here.
    class RecoveryLayer : public Protocol {
      public:
        static constexpr uint32_t kPrefixSize = 4;
        RecoveryLayer();
        bool PushUp(MssgBuf* buffer) override;
    };

    static constexpr uint32_t kDefaultFrameLengthMs = 100;

    SatRecoveryTalvorStackMgr();
    // Deletes the receive driver, then the members in reverse order.
    ~SatRecoveryTalvorStackMgr() override;

    // The base's rows, the stack build and the management side; a failing
    // build or management side is traced, never fatal. True.
    bool InitRecovery(const Options& options, bool load_fpgas) override;
    // Syncs the host, the tunnel, the package receiver, the receive driver
    // and the OOB layer's sizes; false when the host, the package target or
    // the receive driver cannot be set up.
    bool ApplyOptions(const Options& options, const Options& extras) override;

    // "fpga", "dvbs2", "remotestate", "oob" and "ktun" with their contexts.
    static int KtunCommand(void* context, Writable* session, int argc, const char* const argv[]);

    // Members in order.
    RxFPGADriver* m_rx_driver = nullptr;  // owned; made by the build
    VLAN::Layer m_vlan_layer;
    FPGAShim m_fpga_shim;
    OOB::RecoveryOOB m_recovery_oob;
    Link::Multicast m_ll_multicast;
    Config::VLANInterface m_vlan_interface_table;
    RecoveryLayer m_recovery_layer;
    ACMRemote m_acm;
    uint32_t m_frame_length_ms = kDefaultFrameLengthMs;

  private:
    bool BuildStack(const Options& options, bool load_fpgas);
    bool StartManagement();
    void RegisterRxRows(ExtIntf* facade);
    // The facade's lock listener and the OOB layer's hardware are ours to
    // take back at destruction.
    void UnhookFacade();

    std::unique_ptr<OOB::FacadeRecoveryHardware> m_oob_hardware;
    ExtIntf* m_hooked_facade = nullptr;
};

class RemoteRecoveryTalvorStackMgr : public SatRecoveryTalvorStackMgr {
  public:
    RemoteRecoveryTalvorStackMgr() = default;
    ~RemoteRecoveryTalvorStackMgr() override;

    bool InitFpgas() override { return LoadFpgas(); }
};

// The maker role selection calls for the remote role in recovery.
TalvorStackMgr* MakeRemoteRecoveryStack();
// Puts that maker into the role factories, keeping the other makers as they
// are; call it after anything that sets the whole factory table.
void InstallRecoveryRoleFactory();

}  // namespace Morvane
