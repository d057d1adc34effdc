// The NMS link's own texts and limits: the traces, console answers and bounds
// that no interface of the program fixes. They are kept here, together, so
// that each can be replaced in one place.
#pragma once

#include <cstdint>

namespace Morvane::NmsTexts {

// TLS context.
inline constexpr char kNoKeyFile[] = "cannot open key file %s";
inline constexpr char kNoCertFile[] = "cannot open certificate file %s";
inline constexpr char kNoKey[] = "no private key in %s";
inline constexpr char kNoCert[] = "no certificate in %s";
inline constexpr char kNotInitialised[] = "TLS context not initialised";
inline constexpr char kNoPeerChecker[] = "no certificate checker installed";
inline constexpr char kTlsHelp[] = "TLS context: protocols, certificate, reload";
inline constexpr char kTlsUsage[] = "usage: tls [reload]\n";
inline constexpr char kTlsProtocols[] = "protocols: %s\n";
inline constexpr char kTlsProtocolsModern[] = "TLSv1.2 TLSv1.3";
inline constexpr char kTlsProtocolsLegacy[] =
    "TLSv1 TLSv1.1 TLSv1.2 TLSv1.3 (USE_TLS1=1, security level 0)";
inline constexpr char kTlsSubject[] = "subject: %s\n";
inline constexpr char kTlsIssuer[] = "issuer: %s\n";
inline constexpr char kTlsExpiry[] = "expires: %s\n";
inline constexpr char kTlsNone[] = "no certificate loaded\n";
inline constexpr char kTlsReloaded[] = "reloaded\n";
inline constexpr char kTlsReloadFailed[] = "reload failed: %s\n";

// The link.
// Most a frame's length word may announce: far above any message the NMS sends.
inline constexpr uint32_t kMaxFrame = 1024 * 1024;
// A link that has not answered the challenge by then is closed.
inline constexpr uint32_t kLoginTimeoutMs = 30000;
inline constexpr uint32_t kDefaultKeepAliveMs = 30000;
// Bytes queued for a peer that does not read; beyond it the link closes.
inline constexpr uint32_t kMaxQueued = 4 * 1024 * 1024;
inline constexpr char kKeepAliveEnv[] = "ENV_TCP_KEEPALIVE_TIMEOUT_MS";
inline constexpr char kBadLength[] =
    "TalvorNmsTlsStreamClient(%u): frame length %u out of bounds, closing\n";
inline constexpr char kHandshakeFailed[] =
    "TalvorNmsTlsStreamClient(%u): TLS handshake failed: %s\n";
inline constexpr char kIoFailed[] = "TalvorNmsTlsStreamClient(%u): TLS I/O failed: %s\n";
inline constexpr char kPeerGone[] = "connection lost";
inline constexpr char kPeerRefused[] =
    "TalvorNmsTlsStreamClient(%u): client certificate refused: %s\n";
inline constexpr char kLoginTimeout[] =
    "TalvorNmsTlsStreamClient(%u): no challenge answer, closing\n";
inline constexpr char kLoginRefused[] = "TalvorNmsTlsStreamClient(%u): challenge answer refused\n";
inline constexpr char kSecondAnswer[] =
    "TalvorNmsTlsStreamClient(%u): challenge already answered, ignored\n";
inline constexpr char kUnknownType[] =
    "TalvorNmsTlsStreamClient(%u): no handler for message type %d\n";
inline constexpr char kSendFailed[] =
    "TalvorNmsTlsStreamClient(%u): cannot send message type %d, closing\n";
inline constexpr char kLoopRefused[] =
    "TalvorNmsTlsStreamServer: the loop refused a link, closed\n";
inline constexpr char kListenFailed[] = "TalvorNmsTlsStreamServer: cannot listen on %s:%u: %s\n";
inline constexpr char kBadDecode[] =
    "TalvorNmsTlsStreamClient(%u): message type %d does not decode, dropped\n";
inline constexpr char kDefaultOptionFile[] = "/etc/morvane/talvor/talvor.opt";
inline constexpr char kOptionsParseFailed[] =
    "TalvorNmsTlsStreamClient(%u): downloaded options do not parse: %s\n";
inline constexpr char kOptionsWritten[] = "Configuration from NMS written to %s";
inline constexpr char kOptionsNotWritten[] = "Configuration from NMS not written to %s: %s";
inline constexpr char kSystrayHelp[] = "System-tray status sender";
inline constexpr char kSystrayNone[] = "none\n";
inline constexpr char kTlsMncHelp[] = "NMS TLS links";
inline constexpr char kTlsMncHeader[] = "keep-alive %u ms, %u link(s)\n";
inline constexpr char kTlsMncLine[] = "  %u %s:%u %s frames %u age %u s\n";

// Requests that act on the stack or the hardware.
inline constexpr char kNoStack[] =
    "TalvorNmsTlsStreamClient(%u): no stack configuration, message type %d not acted on\n";
inline constexpr char kNoStackFalse[] =
    "TalvorNmsTlsStreamClient(%u): no stack configuration, message type %d answered false\n";
inline constexpr char kNoTapLayer[] =
    "TalvorNmsTlsStreamClient(%u): no tap layer, Ethernet statistics not reset\n";
inline constexpr char kNoOptionsText[] =
    "TalvorNmsTlsStreamClient(%u): no applied options to upload\n";
inline constexpr char kBadOduSelector[] =
    "TalvorNmsTlsStreamClient(%u): message type %d with selector %d refused\n";
inline constexpr char kBadTxFrequency[] =
    "TalvorNmsTlsStreamClient(%u): transmit frequency %f MHz out of range, refused\n";

}  // namespace Morvane::NmsTexts

namespace Morvane::NmsTexts {

// Report senders.
inline constexpr uint32_t kMaxReport = 3000;  // most bytes one report datagram holds
inline constexpr uint32_t kMaxEventText = 1024;
inline constexpr char kAddClientFailed[] =
    "MultiSendMessage,%s::AddClient - Fail to parse address %s\n";
inline constexpr char kSendDataTrace[] = "MultiSendMessage.%s::SendData to %s returns %d\n";
inline constexpr char kEncodeFailed[] =
    "MultiSendMessage.%s::SendData cannot encode message type %d\n";
inline constexpr char kNmsrHelp[] = "NMS event reports";
inline constexpr char kNmsrUsage[] = "usage: nmsr [on|off]\n";
inline constexpr char kNmsrShow[] = "event reports %s, %u receiver(s)\n";
inline constexpr char kNmsrLine[] = "  %s\n";

}  // namespace Morvane::NmsTexts
