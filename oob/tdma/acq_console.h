// The acquisition switches of the operator console: "acq" sets the TDMA
// layer's process-wide acquisition trace and hold-burst flags, "fake_acq" its
// fake-acquisition trace flag. The flags live as long as the process and no
// reload resets them; the handlers only set them.
//
// Every remote stack registers "fake_acq" and the TDMA remote also "acq",
// each with the remote's OOB layer as context (the handlers do not use it).
#pragma once

class Writable;

namespace Morvane::OOB {

class Remote;

// Console handlers; argv[0] is the command word, a missing argv[1] counts as
// "help". Return 0.
int AcqCommand(void* context, Writable* session, int argc, const char* const argv[]);
// Behind the session's check for critical-security-parameter access.
int FakeAcqCommand(void* context, Writable* session, int argc, const char* const argv[]);

// "acq": every level but bits 0 and 28, not debug-only.
bool RegisterAcqCommand(Remote* oob);
// "fake_acq": level 4, debug-only.
bool RegisterFakeAcqCommand(Remote* oob);

}  // namespace Morvane::OOB
