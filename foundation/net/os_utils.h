// Operating-system utilities: the free functions through which the program touches Linux
// directly.
//
// - Command runners: a shell command through system(), a shell command or a program with its
//   standard output and error captured into one text.
// - Process lookup by command name through /proc, used to refuse a second instance.
// - Uptime and process-start readers in kernel clock ticks of 1/100 s, and their arithmetic.
// - Small file helpers (read a whole text file, write one, size, mode, type checks, recursive
//   removal) and the board-information reader.
// - The printer of the per-interface counters of /proc/net/dev.
//
// Failures are a false result (or 0, -1, an empty text) plus, where a helper takes one, a
// ready-made error text in the caller's string; nothing here traces or throws. Board paths
// (/proc, /etc, the board scripts, /tmp of the partition-switch model) go through
// Morvane::SysPath; paths handed in by the caller are used as given.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "foundation/core/string.h"

class Writable;

// Kernel clock ticks (1/100 s) per unit of an uptime.
inline constexpr int kTicksPerDay = 8640000;
inline constexpr int kTicksPerHour = 360000;
inline constexpr int kTicksPerMinute = 6000;

// At most this many entries of a program's argument vector are passed (more are ignored).
inline constexpr int kMaxProgramArgs = 30;

// Longest command name ParseStatLine stores, plus room for its NUL; the kernel keeps 15.
inline constexpr uint32_t kStatNameSize = 256;

// ---- Commands and processes ----

// Runs the command with system(); true only when the shell ended normally with exit code 0.
// False for an empty command.
bool RunSystem(const Morvane::string& command);

// Starts or stops a system service through the board's service script
// ("/sbin/service <service> <action>", through SysPath). Only the services
// "sshd" and "inet" and the actions "start" and "stop" are carried out; false
// otherwise, with error "Unsupported service: %s", "Unsupported action: %s" or,
// when the script fails, "Failed to execute command %s" with the command.
bool ControlSystemService(const Morvane::string& service, const Morvane::string& action,
                          Morvane::string& error);

// Runs "/bin/sh -c command" in a child whose standard output and error share one pipe, and
// appends everything it writes to output (what output held before stays). True when the command
// exits with code 0; otherwise false, with the reason appended ("Shell command exited with code
// %d\n", "Shell Failed: killed by signal %d\n", ...). A pipe or fork failure replaces output
// with its text. An empty command returns false and leaves output untouched. Blocks until the
// child ends.
bool RunShellCommand(const Morvane::string& command, Morvane::string& output);

// The same as RunShellCommand for a program run with execv(path) and no shell. The argument
// vector is path followed by argv[1] .. argv[argc - 1], at most kMaxProgramArgs entries in all,
// closed by a null entry; argv[0] is replaced by path. A null argv counts as no arguments; an
// empty path gives false with output untouched.
bool RunProgram(const Morvane::string& path, int argc, const char* const* argv,
                Morvane::string& output);
// As RunProgram, with the program's standard output on stdout_fd, a descriptor the caller opened
// (below 0: the pipe, as RunProgram); only standard error and the reasons reach output.
bool RunProgramTo(const Morvane::string& path, int argc, const char* const* argv, int stdout_fd,
                  Morvane::string& output);

// The board's script that installs a file on the partition-switch model.
inline constexpr const char kPartitionSwitchScript[] = "/etc/morvane/partition_switch.sh";

// Has the partition-switch script install destination (a board path) from the
// finished file it finds in /tmp under the same name; run without a shell, as
// RunProgram. True when it exits with code 0.
bool RunPartitionSwitch(const Morvane::string& destination, Morvane::string& output);

// Closes descriptors 3 to 1023; for a child about to replace itself with another program.
void CloseInheritedDescriptors();

// The pid of a process whose command name (the kernel's, at most 15 characters) equals name and
// whose parent is process 1; the first in /proc's directory order. 0 when none.
int FindProcessByName(const char* name);

// FindProcessByName ignoring this process.
int FindOtherInstance(const char* name);

// True when /proc/<pid>/stat names that command and its parent is process 1; false for pid 0.
bool IsProcessNamed(const char* name, int pid);

// Reads the command name and parent pid of a /proc/<pid>/stat line. name receives at most
// name_size - 1 characters (a longer name is cut) and is always terminated when name_size > 0.
// A line without that shape gives an empty name (when it had no name) and ppid 0.
void ParseStatLine(const char* line, char* name, uint32_t name_size, int& ppid);

// ---- Time ----

// The first number of /proc/uptime times 100 (single precision, cut to an integer; past 2^31
// the value wraps as a 32-bit tick count); 0 when the file cannot be read.
int GetUptimeTicks();

// This process's start time after boot (field 22 of /proc/<own pid>/stat, 1/100 s); 0 when the
// file cannot be read or the field does not start with a digit.
int GetProcessStartTicks();

// ticks taken as unsigned 32-bit, divided by 100.
double TicksToSeconds(int ticks);

// Whole days, hours or minutes in ticks; ticks keeps the remainder. Used in this order.
int SplitDays(int& ticks);
int SplitHours(int& ticks);
int SplitMinutes(int& ticks);

// ---- Files and board information ----

// Empties text and reads the whole file into it in 500-byte chunks (text files: a NUL byte ends
// what its chunk contributes). Errors: "Failed to open \"%s\": %s", "Failed to read \"%s\": %s".
bool ReadFile(const Morvane::string& path, Morvane::string& text, Morvane::string& error);

// Truncates the file and writes text in place (created with mode 0600). On the partition-switch
// model the text goes to a temporary file under /tmp and the partition-switch script installs
// it. Errors: "Failed to open \"%s\": %s", "Failed to write \"%s\": %s",
// "Shell unable to run partition_switch script". A path of PATH_MAX characters or more is
// refused with the open error.
bool WriteFile(const Morvane::string& path, const Morvane::string& text, Morvane::string& error);

// The size in bytes, or -1 with "Unable to stat" (or "File too large" past INT32_MAX bytes).
int GetFileSize(const Morvane::string& path, Morvane::string& error);

// chmod; error "Failed to chmod \"%s\": %s".
bool ChangeMode(const Morvane::string& path, mode_t mode, Morvane::string& error);

// True for a directory; errors "Failed to stat \"%s\": %s", "\"%s\" is not a directory".
bool CheckDirectory(const Morvane::string& path, Morvane::string& error);

// True for a regular file; errors "Failed to stat \"%s\": %s", "\"%s\" is not a normal file".
bool CheckRegularFile(const Morvane::string& path, Morvane::string& error);

// Removes path and everything below it, like "rm -rf" on that one path; symbolic links are
// removed, never followed. No shell is involved.
void RemoveTree(const Morvane::string& path);

// Reads the board-information value of key ("/proc/board_info/<key>", or
// "/etc/morvane/talvor/<key>" for keys containing "opt") into buffer: at most size - 1 bytes,
// terminated, not trimmed. False, with an empty buffer, when the file cannot be opened.
bool ReadBoardInfo(char* buffer, unsigned size, const char* key);

// True when "/etc/morvane/talvor/bootloader/bloader_version" exists and the board-information
// value "model_number" reads as 129: files of the root file system are then written to /tmp and
// installed by "/etc/morvane/partition_switch.sh". Tested afresh on every call.
bool IsPartitionSwitchModel();

// Prints the counters of every interface in /proc/net/dev. False when the file cannot be opened
// or a line without ':' or name is met; a line with fewer than 16 counters is skipped.
bool PrintNetDevStats(Writable& out);
