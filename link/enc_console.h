// The operator's "encs" and "enc" commands: "encs" inspects and steers the
// encryption session controller, "enc" the link-encryption layer. Both pass
// CheckCspAccess first and print to the session that typed them; "enc key"
// prints the key rolls' summaries, never key bytes.
//
// The stack manager registers both at start (RegisterEncCommands).
// Event-loop thread only.
#pragma once

#include <cstdint>

class Writable;

namespace Morvane {

class EncLayer;
class V3EncryptionSessionController;

inline constexpr const char kEncCommandName[] = "enc";
inline constexpr const char kEncCommandHelp[] = "Remote encryption control";
inline constexpr const char kEncsCommandName[] = "encs";
inline constexpr const char kEncsCommandHelp[] = "Remote encryption-session control";
inline constexpr uint32_t kEncCommandAccess = 0x4;

inline constexpr const char kEncsUsage[] =
    "EncControlCommand\nusage: stats|params|state|debug [level|on|off]|bounce "
    "[keepcache]|bounce_cert|dump_cert|update|rotate|transec_up|transec_down\n";
inline constexpr const char kEncUsage[] = "Usage: stats|params|key|debug [level|on|off]\n";

// argv[0] is the command word; context the controller or the layer.
int EncControlCommand(void* context, Writable* session, int argc, const char* const argv[]);
int EncLayerCommand(void* context, Writable* session, int argc, const char* const argv[]);

// Both commands, debug-only, with access mask 0x4; false when either cannot
// be registered.
bool RegisterEncCommands(V3EncryptionSessionController* controller, EncLayer* layer);

}  // namespace Morvane
