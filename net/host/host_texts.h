// Every text the tun interface and the filter trampolines trace, print or
// release buffers under, in one place so that tests compare the same words.
#pragma once

namespace Morvane::HostTexts {

// Owners and releasers.
inline constexpr const char kReadOwner[] = "ktun";
inline constexpr const char kReleaser[] = "KTUN";
inline constexpr const char kQueueName[] = "KTunIf";
inline constexpr const char kFilteredUp[] = "TulmarFilterTrampolineUpDown";
inline constexpr const char kFilteredDown[] = "TulmarFilterTrampolineDownUp";

// Open.
inline constexpr const char kCreateFailed[] =
    "Fatal Error - Could not create Ktun Interface: %s!\n";
inline constexpr const char kFcntlFailed[] = "Fatal Error - Could not fnctl Ktun!\n";
inline constexpr const char kSocketFailed[] = "Ktun failed (%d) to create temp socket(%s): %s\n";
inline constexpr const char kIndexFailed[] = "Ktun failed (%d) to get interface %s index: %s\n";
inline constexpr const char kFlagsFailed[] = "Ktun failed (%d) to get interface %s flags: %s\n";
inline constexpr const char kUpFailed[] = "Ktun failed to set interface flags to UP: %s\n";
inline constexpr const char kLoopFailed[] = "Ktun failed to add self to event loop\n";

// Reload.
inline constexpr const char kInvalidAddress[] = "KTunIf invalid address: %s\n";
inline constexpr const char kAddressFailed[] =
    "Ktun failed (%d) to set interface %s address to %s: %s\n";
inline constexpr const char kInvalidNetmask[] = "KTunIf invalid netmask: %s\n";
inline constexpr const char kNetmaskFailed[] =
    "Ktun failed (%d) to set interface %s netmask to %s: %s\n";

// The data path.
inline constexpr const char kAllocFailed[] = "KTunIf::read failed to allocate buffer\n";
inline constexpr const char kReadFailed[] = "KTunIf::read dropping mssg: failed to read\n";
inline constexpr const char kSendFailed[] = "Ktun- fail to send(), res=%d m_fd=%d %s\n";
inline constexpr const char kNoDown[] = "ktun doest take packets down\n";

// The "ktun" console.
inline constexpr const char kHelp[] = "Kernel Tunnel Command";
inline constexpr const char kUsage[] = "Usage: stats|params\n";
inline constexpr const char kNoInterface[] = "no interface";

}  // namespace Morvane::HostTexts
