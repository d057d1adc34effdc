// The "ip" console command: router interfaces, the route tables of every VLAN,
// static routes, the route logs and the router layers' settings and counters.
//
// Its context is the stack's Router::Core. The handler has the console's
// handler signature (argv[0] is the command word, argc < 0 asks for the help);
// the stack registers it, so the router does not depend on the console.
#pragma once

class Writable;

namespace Morvane::Router {

// Always 0; every answer, error texts included, goes to the session.
int IpCommand(void* core, Writable* session, int argc, const char* const argv[]);

}  // namespace Morvane::Router
