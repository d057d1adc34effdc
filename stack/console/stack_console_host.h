// What the stack manager's console commands need of the running stack.
#pragma once

#include <cstdint>

class Protocol;
namespace Console {
class Session;
}

namespace Morvane {

class DgramPackageReceiver;
class TreeOptions;
namespace MUX {
class Base;
}
namespace Router {
class Core;
class Multicast;
}  // namespace Router
namespace ARP {
class Layer;
}
namespace MAC {
class Layer;
}

class StackConsoleHost {
  public:
    virtual ~StackConsoleHost() = default;
    // Schedule a reboot or a service restart as the reset levels do.
    virtual void OSLevelReset(bool force) = 0;
    virtual void ServiceLevelReset() = 0;
    // The diagnostic center to tell of a scheduled reboot or restart; null when none.
    virtual void* GetDiagnosticCenter() = 0;
    // Null when the stack has none.
    virtual DgramPackageReceiver* PackageReceiver() = 0;
    virtual const char* BspVersion() const = 0;
    virtual const TreeOptions& FpgaVersions() const = 0;
    // The stack's own layer at that address, or null: nothing at an unknown address is touched.
    virtual Protocol* FindLayer(uintptr_t address) = 0;
    virtual MUX::Base* FindMux(uintptr_t address) = 0;
    // The contexts of "ip", "igmp", "arp" and "mac"; a command without its
    // context is not offered.
    virtual Router::Core* GetRouterCore() { return nullptr; }
    virtual Router::Multicast* GetMulticast() { return nullptr; }
    virtual ARP::Layer* GetArpLayer() { return nullptr; }
    virtual MAC::Layer* GetMacLayer() { return nullptr; }
    // The manager's own "passwd" and "date", registered in the table's order.
    virtual int PasswdCommand(Console::Session* session, int argc, const char* const argv[]) = 0;
    virtual int DateCommand(Console::Session* session, int argc, const char* const argv[]) = 0;
};

}  // namespace Morvane
