// The entry of the program talvor: its command line, its stop signals and
// its start-up sequence, one function per phase so that the phases still to
// come slot in between.
#pragma once

#include <cstdint>

namespace Morvane {

struct CommandLine {
    bool m_debug = false;
    bool m_recovery = false;
    bool m_realtime = false;
    char m_config_path[128] = {};  // at most 127 characters, board path
};

enum class CommandLineAction { kRun, kUsage, kVersion };

// Reads the words after the program name, case-insensitively, in order. The
// first word that is not an option, "-cfg" without a path behind it or a path
// of more than 127 characters ends the reading with kUsage; "--version" with
// kVersion. Without "-cfg" the path is the main option file.
CommandLineAction ParseCommandLine(int argc, const char* const argv[], CommandLine* out);
void PrintUsage();
void PrintVersion();

// SIGTERM and SIGINT: the first stops the loop, the second aborts. Only
// async-signal-safe work: its line by write(2), the flag, the stop request.
void OnStopSignal(int signal_number);
void InstallSignalHandlers();
// Whether a stop signal came; after the loop returns the routing manager is
// killed outside the handler.
bool StopSignalReceived();
void ResetStopSignalForTest();

int TalvorMain(int argc, const char* const argv[]);

}  // namespace Morvane
