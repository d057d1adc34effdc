// FileOptions: an option set bound to the file it was loaded from, and the small
// helpers that read and copy files of the configuration directory.
//
// Option files hold password hashes, so they are never rewritten in place: the
// new text goes to a temporary file beside the target (mode 0600), which is
// flushed to disk and renamed over the old file, and the directory is flushed
// after it. A crash at any moment leaves either the old file or the new one
// under the final name, never a partial one. On the partition-switch model the
// root file system is not written directly: the text goes to a temporary file
// under /tmp and the partition-switch script installs it.
//
// Paths handed in by the caller are used as given (board paths go through
// Morvane::SysPath at the caller); the configuration-directory helpers, the
// board-information files, /tmp and the script of the partition-switch model
// go through SysPath here.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "foundation/options/options.h"

// The configuration directory; the config-file helpers join names to it as they are.
inline constexpr const char kConfigDirectory[] = "/etc/morvane/talvor";

class FileOptions : public Options {
  public:
    // The remembered path's buffer; paths are at most kPathSize - 1 characters.
    static constexpr uint32_t kPathSize = 128;
    // The partition-switch model's temporary name "/tmp/<base>.XXXXXX" must fit this.
    static constexpr uint32_t kTempTemplateSize = 100;

    FileOptions();
    // Constructs and runs Load (the result is left in GetError).
    FileOptions(const char* path, bool strip_inline_comments);
    ~FileOptions() override;

    // Reads the whole file and parses it. On an open, stat, allocation or read
    // failure the set keeps its content and only the error is set ("Unable to
    // open file.", "Unable to stat", "Unable to malloc", "Unable to read from
    // file"); a parse failure empties it. A null path gives "Invalid
    // parameters"; a path that does not fit the buffer gives "Path too long" and
    // forgets the remembered path. Any other non-null path is remembered.
    bool Load(const char* path, bool strip_inline_comments);
    // Replaces the file with the set's text ("\n" line ends). False without
    // writing when the set has a pending error. Errors: "Unable to open",
    // "Unable to write to file", "Unable to run partition_switch script",
    // "Path too long".
    bool Save(const char* path);
    // Save to the remembered path; false when none is remembered.
    bool SaveSelf();
    // The remembered path, "" when none.
    const char* Path() const { return m_path; }

    // Replaces the file with text (mode 0600). False for a null text; errors
    // "Unable to open", "Unable to write to file", "Path too long".
    bool WriteTextFile(const char* path, const char* text);

    // Appends every entry name (with "." and "..", in directory order) and a
    // "\n" after each to out; false when the directory cannot be opened.
    static bool ListDirectory(const char* path, Morvane::string& out);
    // Appends the whole file kConfigDirectory + name to out.
    static bool ReadConfigFile(const char* name, Morvane::string& out);
    // Copies kConfigDirectory + source over kConfigDirectory + destination
    // (created with mode 0600 and truncated).
    static bool CopyConfigFile(const char* source, const char* destination);
    // Appends every path matching pattern, in glob's sorted order.
    static void GlobFiles(const char* pattern, Dlist<Morvane::string>& out);

  private:
    // False with the error text for a null path or one longer than the writers take.
    bool CheckWritePath(const char* path);
    bool WriteReplacing(const char* path, const char* text, uint32_t length);

    char m_path[kPathSize];
};

// Reads the board-information value name ("/etc/morvane/talvor/<name>" when the
// name contains "opt", else "/proc/board_info/<name>") into buffer: at most
// size - 1 bytes, terminated, not trimmed. False, with an empty buffer, when the
// file cannot be opened.
bool ReadBoardInfoFile(char* buffer, uint32_t size, const char* name);

// The process-wide object of the extras file, and the pointer through which
// other subsystems read the extras once the stack has loaded them (null
// before).
FileOptions& GetExtrasFileOptions();
FileOptions* GetPublishedExtras();
void PublishExtras(FileOptions* extras);

namespace Morvane {

// Creates the temporary file "<path>.XXXXXX" beside path with mode 0600 and
// returns its descriptor (temp receives its name), or -1 with errno set.
// ENAMETOOLONG when the temporary name would not fit PATH_MAX.
int OpenReplacement(const char* path, string& temp, int extra_flags);
// Flushes fd to disk, renames temp over path and flushes the directory. On
// failure temp is removed and errno tells why. fd stays open (the caller owns
// it).
bool CommitReplacement(int fd, const string& temp, const char* path);
// Flushes the directory holding path; false when it cannot be opened or synced.
bool SyncParentDirectory(const char* path);

// Replaces path with length bytes of data whole (OpenReplacement, mode,
// CommitReplacement); false with errno set, the old file untouched.
bool WriteFileReplacing(const char* path, const void* data, uint32_t length, mode_t mode);
// Replaces destination with a copy of source the same way; a source that
// cannot be read leaves destination untouched.
bool CopyFileReplacing(const char* source, const char* destination, mode_t mode);

// The moments of a replacement at which a test may fail it or end the
// process, to prove that the target then holds its old or its new content.
enum class ReplaceStep : uint8_t {
    kTempOpened,    // the empty temporary exists
    kBeforeSync,    // the temporary holds the whole new content
    kBeforeRename,  // the temporary is on disk
    kBeforeCopy,    // a copy is about to read its source
    kDuringCopy,    // a copy has written part of its temporary
};
// Called with the target at each step; false fails the step with EIO.
using ReplaceStepHook = bool (*)(ReplaceStep step, const char* path);
// Null removes it. Set it before any replacement runs on another thread.
void SetReplaceStepHook(ReplaceStepHook hook);

}  // namespace Morvane
