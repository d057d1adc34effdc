// The error stack's own texts (ours), beside the ones its callers and the
// console print.
#pragma once

namespace Morvane::ErrorTexts {

// (ours) No console start was installed, so the error stack cannot offer one.
inline constexpr char kNoConsoleStarter[] = "Error Stack: no console starter installed\n";
// (ours) daemon(1, 0) failed; the error stack runs on in the foreground.
inline constexpr char kDaemonFailed[] = "Error Stack: failed to detach\n";

}  // namespace Morvane::ErrorTexts
