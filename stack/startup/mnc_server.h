// The TLS management server of the running stack: its start with the stack
// interface it serves, the check of client certificates against the
// customer's chain, and its end at shutdown. Main thread only.
#pragma once

#include <openssl/x509.h>

#include <string>

class Options;

namespace Morvane {

class TalvorNmsTlsStreamServer;
class TalvorStackMgr;

// NMS tls_mnc_server_port (default 2494) on the process-wide TLS context,
// listening on every address on the board and on 127.0.0.1 under a
// simulated root. On success the server serves a TalvorStackConfig over the
// stack manager and the modem control's facade, the manager holds the
// server, "tls_mnc" and "random" are registered and *out is the server;
// every failure is traced, sets the status LED where it says so and leaves
// *out null.
bool Init_tls_mnc_server(const Options& options, TalvorStackMgr* stack,
                         TalvorNmsTlsStreamServer** out);

// Deletes the server, tells the stack manager it has none and drops the stack
// interface that went with it; *server becomes null.
void DeleteMncServer(TalvorNmsTlsStreamServer** server, TalvorStackMgr* stack);

// "systray" over the server's system-tray sender.
void RegisterSystrayCommand(TalvorNmsTlsStreamServer* server);

// The TLS peer check: a presented client certificate is admitted only when
// the customer chain verifies it now; texts gets the chain's reason on
// refusal.
bool CheckPeerWithCustomerChain(void* context, X509* certificate, std::string* texts);

}  // namespace Morvane
