// The routing manager's stand-in, for simulated roots.
#include "platform/sim/sim_vosselmanager.h"

int main() { return Morvane::Sim::VosselManagerStubMain(); }
