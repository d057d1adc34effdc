// Morvane::DgramPackageReceiver: the receiver of software and option packages
// multicast to the modems, owned by the stack manager.
//
// It keeps what the stack gives it: the install script it runs, the filter
// address (an IPv4 "INET;address;port" text) with the device id it accepts
// packages for, the option group and the settings of its reload, and the two
// callbacks it calls for a package that asks for a reboot or carries options.
// The format of the multicast package datagram is not defined yet, so the
// receiver opens no socket and receives nothing.
//
// Its console command "dgm_pkg_rx" reaches a statistics set and a parameter
// set; both have no entries yet.
#pragma once

#include <functional>
#include <string>

#include "foundation/options/param_set.h"

class Options;

namespace Morvane {

class DgramPackageReceiver {
  public:
    using RebootFn = std::function<void()>;
    // Saves the options of a received options package; ok tells whether it did.
    using OptionsPackageFn = std::function<void(const Options& options, bool& ok)>;

    explicit DgramPackageReceiver(const char* install_script);
    DgramPackageReceiver(const DgramPackageReceiver&) = delete;
    DgramPackageReceiver& operator=(const DgramPackageReceiver&) = delete;

    // False, with the filter kept as it was, when the text is not an IPv4
    // socket-address text.
    bool ReloadFilter(const std::string& filter_address, unsigned device_id);
    // ReloadFilter with target and device_id, keeping the rest; false when the
    // target is refused.
    bool Reload(const char* group, const std::string& target, unsigned device_id,
                unsigned credentials, bool require_signature, void* stack_manager);
    void SetRebootCallback(RebootFn reboot) { m_reboot = std::move(reboot); }
    void SetOptionsPackageCallback(OptionsPackageFn options) { m_options = std::move(options); }

    ParamSet& GetStats() { return m_stats; }
    ParamSet& GetParams() { return m_params; }

    const std::string& GetInstallScript() const { return m_install_script; }
    const std::string& GetFilterAddress() const { return m_filter_address; }
    unsigned GetDeviceId() const { return m_device_id; }
    const std::string& GetGroup() const { return m_group; }
    unsigned GetCredentials() const { return m_credentials; }
    bool RequiresSignature() const { return m_require_signature; }
    void* GetStackManager() const { return m_stack_manager; }
    const RebootFn& GetRebootCallback() const { return m_reboot; }
    const OptionsPackageFn& GetOptionsPackageCallback() const { return m_options; }

  private:
    std::string m_install_script;
    std::string m_filter_address;  // as given, once it parsed as IPv4
    unsigned m_device_id = 0;
    std::string m_group;
    unsigned m_credentials = 0;
    bool m_require_signature = true;
    void* m_stack_manager = nullptr;  // not owned; opaque until the stack exists
    RebootFn m_reboot;
    OptionsPackageFn m_options;
    ParamSet m_stats;
    ParamSet m_params;
};

}  // namespace Morvane
