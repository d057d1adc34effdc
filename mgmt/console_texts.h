// The console's own texts and sizes (and the event log's size): the prompts,
// refusals and limits that no interface of the program fixes. They are kept
// here, together, so that each can be replaced in one place.
#pragma once

#include <cstdint>

namespace Console::Texts {

// Manager and prompt.
inline constexpr char kDefaultName[] = "talvor";
inline constexpr char kPromptFormat[] = "%s> ";

// Login.
inline constexpr char kUsernamePrompt[] = "Username: ";
inline constexpr char kPasswordPrompt[] = "Password: ";
inline constexpr char kLoginIncorrect[] = "Login incorrect\n";
inline constexpr char kDefaultPasswordRefused[] = "Default password not allowed\n";
inline constexpr char kLocalhostOnly[] = "Console access is allowed from localhost only\n";
// Failures that close the session.
inline constexpr uint32_t kMaxLoginFailures = 3;

// Line editing and dispatch.
inline constexpr uint32_t kMaxLineLength = 1023;
inline constexpr char kLineTooLong[] = "% Line too long\n";
// A printf format: prints "% Unknown command: " and the words.
inline constexpr char kUnknownCommand[] = "%% Unknown command: %s\n";
inline constexpr char kInterrupted[] = "^C\n";
inline constexpr char kHelpLine[] = "  %-16s %s\n";
inline constexpr char kExitWord[] = "exit";
inline constexpr char kHelpWord[] = "help";
inline constexpr char kHelpShortWord[] = "?";
inline constexpr char kExitHelp[] = "Close this session";
inline constexpr char kHelpHelp[] = "List commands, or show the help of one";

// Output bounds: a session whose client reads too slowly is closed once this
// many transmit buffers are queued; the runner reads from its child only while
// less than kRunnerMark bytes wait.
inline constexpr uint32_t kSessionTxLimitBuffers = 256;
inline constexpr uint32_t kRunnerMark = 32 * 1024;
inline constexpr char kOverflowTrace[] =
    "Console::Session(%s) output queue full, closing the session\n";

// Runner.
inline constexpr char kFailedToStart[] = "Failed to start %s: %s\n";

// Security gate.
inline constexpr char kCspDenied[] = "% CSP access denied\n";

// Built-in commands: help texts, usage lines and answers.
inline constexpr char kMemHelp[] = "Message buffer status";
inline constexpr char kDebugmodeHelp[] = "Show or hide the debug commands";
inline constexpr char kDebugmodeUsage[] = "usage: debugmode on|off\n";
inline constexpr char kDebugmodeState[] = "debug mode is %s\n";
inline constexpr char kStatsHelp[] = "Statistics";
inline constexpr char kParamsHelp[] = "Tunable parameters";
inline constexpr char kNmsEchoHelp[] = "Send a text as an event to the NMS";
inline constexpr char kNmsEchoUsage[] = "usage: nms_echo <text>\n";
inline constexpr char kTlevUsage[] = "usage: tlev [<level 0-5> | on | off]\n";
inline constexpr char kTlevShow[] = "trace level %d, console trace %s\n";
inline constexpr char kDelayUsage[] = "Usage: delay <msecs to sleep>\n";
inline constexpr char kLaninfoFormat[] = "IP address: %s\nNetmask:    %s\n";
inline constexpr char kLaninfoNone[] = "No LAN address configured\n";
inline constexpr char kCspUsage[] = "usage: csp [show|on|off]\n";
inline constexpr char kCspShow[] = "CSP access is %s\n";
inline constexpr char kPcmdUsage[] = "usage: pcmd <seconds> <command> | pcmd stop\n";
inline constexpr char kPcmdStopped[] = "pcmd stopped\n";
inline constexpr char kPcmdNone[] = "no pcmd running\n";
inline constexpr char kDumpAllLine[] = "%-32s 0x%08X %-5s %s\n";
inline constexpr char kOptionsUsage[] = "usage: options flash|reload\n";
inline constexpr char kOptionsNoAction[] = "options %s not available\n";
inline constexpr char kOn[] = "on";
inline constexpr char kOff[] = "off";

// Event log: the newest records kept.
inline constexpr uint32_t kEventLogCapacity = 1000;

}  // namespace Console::Texts
