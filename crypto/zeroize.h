// Zeroize: the process-wide set of named actions that erase the secrets.
//
// Each holder of a secret registers a ZeroizeEntry for as long as it holds
// one; ZeroizeAll erases the device secret of the secure storage first, then
// runs every entry in the order they were registered. An action may destroy
// its own entry or others while the run goes on: a destroyed entry that has
// not run yet is skipped, one registered during the run is not run.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "foundation/loop/callback.h"

class Writable;

class ZeroizeEntry {
  public:
    ZeroizeEntry(const char* name, CallbackHandle<CallbackBuffer> callback);
    ZeroizeEntry(const ZeroizeEntry&) = delete;
    ZeroizeEntry& operator=(const ZeroizeEntry&) = delete;
    ~ZeroizeEntry();

    const char* GetName() const { return m_name.c_str(); }

  private:
    friend void ZeroizeAll(Writable* session);

    Morvane::string m_name;
    CallbackHandle<CallbackBuffer> m_callback;
    uint64_t m_sequence;  // registration order, never reused
};

// Runs the erase; with a session, "zeroizing <name>" per entry, then "zeroize done".
void ZeroizeAll(Writable* session);

// The console command "zeroize" (no arguments).
int ZeroizeCommand(void* context, Writable* session, int argc, const char* const argv[]);
inline constexpr const char* kZeroizeCommandHelp = "Erase every key and secret";

// The texts of the command (ours).
inline constexpr const char kZeroizingText[] = "zeroizing %s\n";
inline constexpr const char kZeroizeDoneText[] = "zeroize done\n";
inline constexpr const char kZeroizeUsageText[] = "Usage: zeroize\n";
