#include "foundation/options/file_options.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/net/os_utils.h"

namespace {

constexpr const char kTempSuffix[] = ".XXXXXX";

// Writes every byte, continuing after partial writes and interruptions.
bool WriteAll(int fd, const char* data, uint32_t length) {
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

// Reads the whole file of fd (its size at fstat) in one read into a malloc'ed,
// NUL-terminated buffer; null on any failure, with *stage telling which.
enum class ReadStage { kOk, kStat, kMalloc, kRead };

char* ReadWhole(int fd, uint32_t* length, ReadStage* stage) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size >= INT32_MAX) {
        *stage = ReadStage::kStat;
        return nullptr;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char* buffer = static_cast<char*>(malloc(size + 1));
    if (!buffer) {
        *stage = ReadStage::kMalloc;
        return nullptr;
    }
    ssize_t n = ::read(fd, buffer, size);
    if (n < 0 || static_cast<size_t>(n) != size) {
        free(buffer);
        *stage = ReadStage::kRead;
        return nullptr;
    }
    buffer[size] = '\0';
    *length = static_cast<uint32_t>(size);
    *stage = ReadStage::kOk;
    return buffer;
}

Morvane::string ConfigPath(const char* name) {
    Morvane::string joined(kConfigDirectory);
    joined.Append(name ? name : "");
    return Morvane::SysPath(joined.c_str());
}

// mkstemp on a private copy of the template; name receives the file's name.
int MakeTempFile(Morvane::string& name) {
    std::vector<char> buffer(name.c_str(), name.c_str() + name.Length() + 1);
    int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    name = Morvane::string(buffer.data());
    // mkstemp already asks for 0600; this makes it exact whatever the umask.
    fchmod(fd, 0600);
    return fd;
}

Morvane::ReplaceStepHook g_replace_hook = nullptr;

bool PassStep(Morvane::ReplaceStep step, const char* path) {
    if (!g_replace_hook || g_replace_hook(step, path)) return true;
    errno = EIO;
    return false;
}

// Closes fd and removes temp, keeping the errno of the failure.
void Discard(int fd, const Morvane::string& temp) {
    int saved = errno;
    ::close(fd);
    unlink(temp.c_str());
    errno = saved;
}

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

namespace Morvane {

int OpenReplacement(const char* path, string& temp, int extra_flags) {
    if (!path || !path[0]) {
        errno = ENOENT;
        return -1;
    }
    if (strlen(path) + sizeof(kTempSuffix) > PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    temp = string(path);
    temp.Append(kTempSuffix);
    if (temp.Length() != strlen(path) + sizeof(kTempSuffix) - 1) {
        errno = ENOMEM;
        return -1;
    }
    int fd = MakeTempFile(temp);
    if (fd < 0) return -1;
    if (extra_flags) {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | extra_flags) != 0) {
            Discard(fd, temp);
            return -1;
        }
    }
    if (!PassStep(ReplaceStep::kTempOpened, path)) {
        Discard(fd, temp);
        return -1;
    }
    return fd;
}

void SetReplaceStepHook(ReplaceStepHook hook) { g_replace_hook = hook; }

bool SyncParentDirectory(const char* path) {
    const char* slash = strrchr(path, '/');
    string directory = slash ? string(path, static_cast<uint32_t>(slash - path)) : string(".");
    if (directory.IsEmpty()) directory = string("/");
    int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    bool ok = fsync(dir) == 0;
    ::close(dir);
    return ok;
}

bool CommitReplacement(int fd, const string& temp, const char* path) {
    if (!PassStep(ReplaceStep::kBeforeSync, path) || fsync(fd) != 0 ||
        !PassStep(ReplaceStep::kBeforeRename, path) || rename(temp.c_str(), path) != 0) {
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // The new file is in place by now; a directory that cannot be flushed only
    // weakens durability, so the replacement still counts as done.
    SyncParentDirectory(path);
    return true;
}

bool WriteFileReplacing(const char* path, const void* data, uint32_t length, mode_t mode) {
    string temp;
    int fd = OpenReplacement(path, temp, 0);
    if (fd < 0) return false;
    if (fchmod(fd, mode) != 0 || !WriteAll(fd, static_cast<const char*>(data), length)) {
        Discard(fd, temp);
        return false;
    }
    bool ok = CommitReplacement(fd, temp, path);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

bool CopyFileReplacing(const char* source, const char* destination, mode_t mode) {
    if (!source || !destination || !PassStep(ReplaceStep::kBeforeCopy, destination)) return false;
    int in = ::open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    uint32_t length = 0;
    ReadStage stage = ReadStage::kOk;
    char* content = ReadWhole(in, &length, &stage);
    int saved = errno;
    ::close(in);
    if (!content) {
        errno = saved ? saved : EIO;
        return false;
    }
    string temp;
    int fd = OpenReplacement(destination, temp, 0);
    const uint32_t half = length / 2;
    bool ok = fd >= 0;
    if (ok && (fchmod(fd, mode) != 0 || !WriteAll(fd, content, half) ||
               !PassStep(ReplaceStep::kDuringCopy, destination) ||
               !WriteAll(fd, content + half, length - half))) {
        Discard(fd, temp);
        ok = false;
    } else if (ok) {
        ok = CommitReplacement(fd, temp, destination);
        saved = errno;
        ::close(fd);
        errno = saved;
    }
    free(content);
    return ok;
}

}  // namespace Morvane

FileOptions::FileOptions() { m_path[0] = '\0'; }

FileOptions::FileOptions(const char* path, bool strip_inline_comments) {
    m_path[0] = '\0';
    Load(path, strip_inline_comments);
}

FileOptions::~FileOptions() = default;

bool FileOptions::Load(const char* path, bool strip_inline_comments) {
    if (!path) {
        SetError("Invalid parameters");
        return false;
    }
    if (strlen(path) >= kPathSize) {
        m_path[0] = '\0';
        SetError("Path too long");
        return false;
    }
    SetError(nullptr);
    memcpy(m_path, path, strlen(path) + 1);

    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError("Unable to open file.");
        return false;
    }
    uint32_t length = 0;
    ReadStage stage = ReadStage::kOk;
    char* text = ReadWhole(fd, &length, &stage);
    ::close(fd);
    switch (stage) {
        case ReadStage::kStat:
            SetError("Unable to stat");
            return false;
        case ReadStage::kMalloc:
            SetError("Unable to malloc");
            return false;
        case ReadStage::kRead:
            SetError("Unable to read from file");
            return false;
        case ReadStage::kOk:
            break;
    }
    bool ok = Parse(text, strip_inline_comments);
    free(text);
    return ok;
}

bool FileOptions::CheckWritePath(const char* path) {
    if (!path) {
        SetError("Unable to open");
        return false;
    }
    if (strlen(path) >= kPathSize) {
        SetError("Path too long");
        return false;
    }
    return true;
}

bool FileOptions::Save(const char* path) {
    if (GetError() || !CheckWritePath(path)) return false;
    char* text = ToText(false);
    if (!text) return false;
    bool ok = WriteReplacing(path, text, static_cast<uint32_t>(strlen(text)));
    free(text);
    return ok;
}

bool FileOptions::SaveSelf() {
    if (!m_path[0]) return false;
    // Save may be handed this very buffer; a copy keeps it stable.
    char path[kPathSize];
    memcpy(path, m_path, sizeof(path));
    return Save(path);
}

bool FileOptions::WriteTextFile(const char* path, const char* text) {
    if (!CheckWritePath(path) || !text) return false;
    return WriteReplacing(path, text, static_cast<uint32_t>(strlen(text)));
}

bool FileOptions::WriteReplacing(const char* path, const char* text, uint32_t length) {
    bool switch_model = IsPartitionSwitchModel();
    Morvane::string temp;
    int fd = -1;
    if (switch_model) {
        const char* base = BaseName(path);
        // "/tmp/" + base + ".XXXXXX" and its NUL.
        if (5 + strlen(base) + sizeof(kTempSuffix) > kTempTemplateSize) {
            SetError("Path too long");
            return false;
        }
        temp = Morvane::SysPath("/tmp");
        temp.Append("/");
        temp.Append(base);
        temp.Append(kTempSuffix);
        fd = MakeTempFile(temp);
    } else {
        fd = Morvane::OpenReplacement(path, temp, 0);
    }
    if (fd < 0) {
        SetError("Unable to open");
        return false;
    }

    if (!WriteAll(fd, text, length)) {
        ::close(fd);
        unlink(temp.c_str());
        SetError("Unable to write to file");
        return false;
    }

    if (!switch_model) {
        bool ok = Morvane::CommitReplacement(fd, temp, path);
        ::close(fd);
        if (!ok) SetError("Unable to write to file");
        return ok;
    }

    // The script installs the finished file: it is on disk before it runs.
    bool synced = fsync(fd) == 0;
    ::close(fd);
    if (!synced) {
        unlink(temp.c_str());
        SetError("Unable to write to file");
        return false;
    }
    Morvane::string output;
    if (!RunPartitionSwitch(path, output)) {
        // What the script left behind may hold the password hashes.
        unlink(temp.c_str());
        SetError("Unable to run partition_switch script");
        TraceLevelPrintf(0, "Fail to run partition_switch script, error: %s\n", output.c_str());
        return false;
    }
    return true;
}

bool FileOptions::ListDirectory(const char* path, Morvane::string& out) {
    if (!path) return false;
    DIR* dir = opendir(path);
    if (!dir) return false;
    while (struct dirent* entry = readdir(dir)) {
        out.Append(entry->d_name);
        out.Append("\n");
    }
    closedir(dir);
    return true;
}

bool FileOptions::ReadConfigFile(const char* name, Morvane::string& out) {
    Morvane::string path = ConfigPath(name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint32_t length = 0;
    ReadStage stage = ReadStage::kOk;
    char* text = ReadWhole(fd, &length, &stage);
    ::close(fd);
    if (!text) return false;
    bool ok = out.Append(text);
    free(text);
    return ok;
}

bool FileOptions::CopyConfigFile(const char* source, const char* destination) {
    Morvane::string from = ConfigPath(source);
    Morvane::string to = ConfigPath(destination);
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = false;
    if (in >= 0 && out >= 0) {
        uint32_t length = 0;
        ReadStage stage = ReadStage::kOk;
        char* data = ReadWhole(in, &length, &stage);
        if (data) {
            ok = WriteAll(out, data, length);
            free(data);
        }
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    return ok;
}

void FileOptions::GlobFiles(const char* pattern, Dlist<Morvane::string>& out) {
    if (!pattern) return;
    glob_t result;
    memset(&result, 0, sizeof(result));
    int rc = glob(pattern, 0, nullptr, &result);
    if (rc != GLOB_NOMATCH) {
        for (size_t i = 0; i < result.gl_pathc; ++i) {
            out.PushBack(new Dlist<Morvane::string>::Node(Morvane::string(result.gl_pathv[i])));
        }
    }
    globfree(&result);
}

bool ReadBoardInfoFile(char* buffer, uint32_t size, const char* name) {
    if (!buffer || size == 0) return false;
    buffer[0] = '\0';
    if (!name) return false;
    return ReadBoardInfo(buffer, size, name);
}

namespace {
FileOptions* g_published_extras = nullptr;
}  // namespace

FileOptions& GetExtrasFileOptions() {
    static FileOptions extras;
    return extras;
}

FileOptions* GetPublishedExtras() { return g_published_extras; }

void PublishExtras(FileOptions* extras) { g_published_extras = extras; }
