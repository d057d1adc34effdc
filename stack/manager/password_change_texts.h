// The texts of the console password change.
#pragma once

namespace Morvane::PasswordTexts {

inline constexpr const char kInvalidUser[] = "invalid user\n";
inline constexpr const char kNotAuthorized[] =
    "\nnot authorized to change other user's password.\n";
inline constexpr const char kCannotVerify[] = "can not verify current password.\n";
inline constexpr const char kOptionsNotLoaded[] = "Cannot change password: options not loaded\n";
inline constexpr const char kChangeFailed[] = "password change failed.\n";
inline constexpr const char kChangeSuccessful[] = "password change successful.\n";

}  // namespace Morvane::PasswordTexts
