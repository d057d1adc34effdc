// Morvane::TalvorStackMgr: the base of every stack manager but the error
// stack's. It owns the LAN side that every role needs (the option copies, the
// Ethernet and internal columns with the router between them, RIP, VRRP, the
// LAN device shim and its packet driver, the tun path, the management timers,
// the package receiver, the key-roll manager and the UDP query responder) and
// is itself the root timer manager ("root"), driven by the event loop through
// one RootTimer.
//
// Lifecycle: construct, Init, ApplyOptions (ChangeStack: TeardownRoutes,
// Reload, SetupRoutes), InitTransec, RegisterMncHandlers, Start, run,
// Shutdown, delete. Shutdown and the destructor together delete every owned
// object once, whichever of them gets to it first.
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/ip_addr.h"
#include "foundation/loop/timer.h"
#include "foundation/options/options.h"
#include "foundation/options/tree_options.h"
#include "stack/console/stack_console_host.h"

namespace Morvane {

class MnC_Handler_API;
class TalvorNmsTlsStreamServer;

class TalvorStackMgr : public Timer::Manager, public StackConsoleHost {
  public:
    TalvorStackMgr();
    ~TalvorStackMgr() override;

    // The earliest timer changed: re-arms the root timer with TimeToNext().
    bool OnNextChanged() override;

    // The virtual operations of every role, in slot order.
    virtual bool Init(const Options& options);
    virtual bool InitRecovery(const Options& options, bool load_fpgas);
    virtual void EraseConfiguration();
    virtual void Shutdown();
    virtual bool ChangeStack();
    // Copies both into m_options and m_full_options, then ChangeStack().
    virtual bool ApplyOptions(const Options& options, const Options& full);
    virtual bool RegisterMncHandlers(MnC_Handler_API* server);
    TalvorNmsTlsStreamServer* GetMncServer() const;
    void SetMncServer(TalvorNmsTlsStreamServer* server);
    virtual bool InitTransec(std::string* result);
    virtual void ReservedHookOne();
    virtual void ReservedHookTwo();
    virtual bool OnScpcReturnMode();
    virtual int GetModemTypeCode() const;
    virtual void* GetLinkStateMgr();
    virtual bool Reload(const Options& options);
    virtual bool SetupRoutes();
    virtual bool TeardownRoutes();
    virtual bool InitFpgas();
    virtual bool LoadFpgas();
    void* GetDiagnosticCenter() override;
    virtual void Start();
    virtual void LogEvent(const char* text);
    virtual int SetMeshDebug(uint32_t address, bool enable, uint32_t* error);
    virtual bool ReservedQuery();

    // m_full_options when full, else m_options.
    const Options& GetOptions(bool full) const;
    uint32_t LastTimestamp() const;
    bool UsesSecondEthernetDevice() const;

    // Routes of the configuration (see SetupRoutes).
    bool AddIfRoutes(uint16_t vid);
    bool UpdateVlanRoutes(uint16_t vid, bool add);
    bool AddHostRouteInt0(uint16_t vid, IpAddr address);
    bool RemoveHostRouteInt0(uint16_t vid, IpAddr address);
    void RemoveStaticMcastGroups();
    // OSLevelReset without force; the package receiver holds it as a callback.
    void RequestOsReboot();
    // The options of a received options package; not saved by this stack yet.
    void OnRxOptionsPackage(const Options& options, bool& ok);

    // The reset levels (level_reset.cpp).
    void OSLevelReset(bool force) override;
    void ServiceLevelReset() override;
    bool ConfigLevelReset();

    // What the console commands reach.
    DgramPackageReceiver* PackageReceiver() override;
    const char* BspVersion() const override;
    const TreeOptions& FpgaVersions() const override;
    Protocol* FindLayer(uintptr_t address) override;
    MUX::Base* FindMux(uintptr_t address) override;

  protected:
    std::string m_bsp_version;
    TreeOptions m_fpga_versions;
    TreeOptions m_fpga_versions_extra;
    Options m_full_options;
    Options m_options;
    TalvorNmsTlsStreamServer* m_mnc_server = nullptr;
};

}  // namespace Morvane
