// The "igmp" console command: the multicast router's group table, and each
// router network's settings, counters and trace channel.
//
// Its context is the stack's Router::Multicast. The handler has the console's
// handler signature (argv[0] is the command word, argc < 0 asks for the help);
// the stack registers it, so the networks do not depend on the console.
#pragma once

class Writable;

namespace Morvane::Router {

// Always 0; every answer goes to the session, which "debug" attaches to (or
// detaches from) the network's trace channel.
int IgmpCommand(void* multicast, Writable* session, int argc, const char* const argv[]);

}  // namespace Morvane::Router
