// "scpc_ucp", the SCPC return's uplink-control switch of the operator
// console: the process-wide UCP print flag, the layer's UCP-correction flag,
// and the modem controller's first LFO and cumulative frequency correction.
//
// The SCPC remote stack registers it with its OOB layer as context.
#pragma once

class Writable;

namespace Morvane::OOB {

class ScpcRtnRemote;

// Console handler, context the layer; argv[0] is the command word, a missing
// argv[1] counts as "help". Returns 0.
int ScpcUcpCommand(void* context, Writable* session, int argc, const char* const argv[]);

// Every level but bits 0 and 28, not debug-only.
bool RegisterScpcUcpCommand(ScpcRtnRemote* oob);

}  // namespace Morvane::OOB
