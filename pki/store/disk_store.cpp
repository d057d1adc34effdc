#include "pki/store/disk_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/file_options.h"

namespace Morvane {

namespace {

// fgets buffers of the header and length lines: the longest line, its line
// feed and the terminating 0.
constexpr uint32_t kHeaderBufferSize = kDiskStoreHeaderLineMax + 2;
constexpr uint32_t kLengthBufferSize = kDiskStoreLengthDigitsMax + 2;

// One line into buffer without its line feed. A line that does not fit (no
// line feed within the buffer) fails, as does the end of the file; a last line
// cut by the end of the file is taken as it stands.
bool ReadLine(FILE* file, char* buffer, uint32_t size) {
    if (fgets(buffer, static_cast<int>(size), file) == nullptr) return false;
    size_t length = strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[length - 1] = '\0';
        return true;
    }
    return feof(file) != 0 && length + 1 < size;
}

// The leading decimal digits as a number; 0 when the text does not start with one.
uint64_t LeadingNumber(const char* text) {
    uint64_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    return value;
}

// The header numbers, held to their 32-bit ranges the same way whatever the
// width of long.
int32_t ParseCounter(const char* text) {
    long long value = strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t ParseCount(const char* text) {
    unsigned long long value = strtoull(text, nullptr, 10);
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

bool WriteBytes(FILE* file, const void* data, size_t length) {
    return length == 0 || fwrite(data, 1, length, file) == length;
}

bool WriteText(FILE* file, const char* text) { return WriteBytes(file, text, strlen(text)); }

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Flushes and syncs the stream, then closes it; false when any step fails.
bool FinishFile(FILE* file) {
    bool ok = fflush(file) == 0 && ferror(file) == 0 && fsync(fileno(file)) == 0;
    return fclose(file) == 0 && ok;
}

void TraceDumpFailure() { TraceLevelPrintf(0, "ERROR: DiskStore::dump_to_disk()\n"); }

}  // namespace

// ---- DiskObject ----

DiskObject::~DiskObject() { free(m_data); }

int DiskObject::set(uint32_t length, const void* bytes) {
    free(m_data);
    m_data = nullptr;
    m_length = 0;
    uint8_t* data = static_cast<uint8_t*>(malloc(size_t{length} + 1));
    if (data == nullptr) return -1;
    if (length > 0) memcpy(data, bytes, length);
    data[length] = 0;
    m_data = data;
    m_length = length;
    return 0;
}

int DiskObject::read(FILE* file, uint64_t bytes_left) {
    char line[kLengthBufferSize];
    long start = ftell(file);
    if (start < 0 || !ReadLine(file, line, sizeof line)) return -1;
    uint64_t length = LeadingNumber(line);
    long after = ftell(file);
    if (after < start) return -1;
    uint64_t used = static_cast<uint64_t>(after - start);
    // The data must lie within the file: a forged length never sizes an allocation.
    if (used > bytes_left || length > bytes_left - used) return -1;
    free(m_data);
    m_length = 0;
    m_data = static_cast<uint8_t*>(malloc(static_cast<size_t>(length) + 1));
    if (m_data == nullptr) return -1;
    if (length > 0 && fread(m_data, 1, static_cast<size_t>(length), file) != length) {
        free(m_data);
        m_data = nullptr;
        return -1;
    }
    m_data[length] = 0;
    m_length = static_cast<uint32_t>(length);
    return 0;
}

int DiskObject::write(FILE* file) const {
    if (m_length == 0 || m_data == nullptr) return -1;
    char line[16];
    snprintf(line, sizeof line, "%u\n", m_length);
    if (!WriteText(file, line) || !WriteBytes(file, m_data, m_length)) return -1;
    return 0;
}

// ---- DiskStore ----

DiskStore::DiskStore(const char* directory, const char* name)
    : m_path(string::Format("%s/%s", directory ? directory : "", name ? name : "")) {}

DiskStore::DiskStore(const char* path) : m_path(path ? path : "") {}

DiskStore::~DiskStore() { clear(); }

void DiskStore::clear() {
    while (Dlist<DiskObject*>::Node* node = m_entries.First()) {
        delete node->m_value;
        delete node;
    }
    m_label.Clear();
    m_change_counter = 0;
    m_object_count = 0;
}

DiskObject* DiskStore::add(uint32_t length, const void* bytes) {
    DiskObject* object = new (std::nothrow) DiskObject;
    auto* node = object ? new (std::nothrow) Dlist<DiskObject*>::Node(object) : nullptr;
    if (node == nullptr || object->set(length, bytes) != 0) {
        delete node;
        delete object;
        TraceLevelPrintf(4, "ERROR: DiskStore::add()\n");
        return nullptr;
    }
    m_entries.PushBack(node);
    m_object_count = m_entries.Count();
    return object;
}

void DiskStore::remove(const void* key) {
    for (auto* node = m_entries.First(); node; node = m_entries.Next(node)) {
        if (node->m_value->m_key != key) continue;
        delete node->m_value;
        delete node;
        if (m_object_count > 0) --m_object_count;
        return;
    }
}

void DiskStore::remove_file() { RemoveTree(SysPath(m_path.c_str())); }

int DiskStore::load_from_disk(const char* directory, const char* name) {
    m_path = string::Format("%s/%s", directory ? directory : "", name ? name : "");
    return load_from_disk();
}

int DiskStore::load_from_disk() {
    clear();
    if (m_path.IsEmpty()) return -1;
    // Outside the partition-switch model a file that cannot be written does not load.
    FILE* file = fopen(SysPath(m_path.c_str()).c_str(), IsPartitionSwitchModel() ? "re" : "r+e");
    if (file == nullptr) return -1;
    struct stat info;
    // A stream whose offset is known answers each ftell below from its
    // buffer; one just opened would ask the kernel every time.
    bool ok = fseek(file, 0, SEEK_SET) == 0;
    ok = ok && fstat(fileno(file), &info) == 0 && info.st_size >= 0;
    uint64_t size = ok ? static_cast<uint64_t>(info.st_size) : 0;

    char line[kHeaderBufferSize];
    ok = ok && ReadLine(file, line, sizeof line) && strcmp(line, kDiskStoreMark) == 0;
    ok = ok && ReadLine(file, line, sizeof line);
    if (ok) m_label = string(line);
    ok = ok && ReadLine(file, line, sizeof line);
    if (ok) m_change_counter = ParseCounter(line);
    ok = ok && ReadLine(file, line, sizeof line);
    uint32_t count = ok ? ParseCount(line) : 0;

    for (uint32_t i = 0; ok && i < count; ++i) {
        long at = ftell(file);
        DiskObject* object = new (std::nothrow) DiskObject;
        auto* node = object ? new (std::nothrow) Dlist<DiskObject*>::Node(object) : nullptr;
        ok = node != nullptr && at >= 0 && static_cast<uint64_t>(at) <= size &&
             object->read(file, size - static_cast<uint64_t>(at)) == 0;
        if (!ok) {
            delete node;
            delete object;
            break;
        }
        m_entries.PushBack(node);
    }
    fclose(file);
    if (!ok) {
        clear();
        return -1;
    }
    m_object_count = m_entries.Count();
    return 0;
}

bool DiskStore::WriteTo(FILE* file) const {
    // A label longer than a header line, or holding a line feed, would make the
    // file unreadable: it is written cut to what a load takes back.
    const char* label = m_label.c_str();
    size_t label_length = strcspn(label, "\n");
    if (label_length > kDiskStoreHeaderLineMax) label_length = kDiskStoreHeaderLineMax;
    char numbers[32];
    snprintf(numbers, sizeof numbers, "%d\n%u\n", m_change_counter, m_object_count);
    if (!WriteText(file, kDiskStoreMark) || !WriteText(file, "\n") ||
        !WriteBytes(file, label, label_length) || !WriteText(file, "\n") ||
        !WriteText(file, numbers))
        return false;
    for (auto* node = m_entries.First(); node; node = m_entries.Next(node)) {
        if (node->m_value->write(file) != 0) return false;
    }
    return true;
}

int DiskStore::dump_to_disk() {
    if (m_path.IsEmpty()) {
        TraceDumpFailure();
        return -1;
    }
    string target = SysPath(m_path.c_str());
    return IsPartitionSwitchModel() ? SaveThroughPartitionSwitch(target) : SaveReplacing(target);
}

int DiskStore::SaveReplacing(const string& target) {
    string temp;
    int fd = OpenReplacement(target.c_str(), temp, 0);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        TraceDumpFailure();
        return -1;
    }
    bool ok = WriteTo(file) && fflush(file) == 0 && ferror(file) == 0;
    ok = ok && CommitReplacement(fileno(file), temp, target.c_str());
    fclose(file);
    if (!ok) {
        unlink(temp.c_str());
        TraceDumpFailure();
        return -1;
    }
    return 0;
}

int DiskStore::SaveThroughPartitionSwitch(const string& target) {
    string temp = SysPath("/tmp");
    temp.AppendFormat("/%s.XXXXXX", BaseName(m_path.c_str()));
    char* name = temp.GetBuffer(false);
    int fd = name == nullptr ? -1 : mkostemp(name, O_CLOEXEC);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        TraceDumpFailure();
        return -1;
    }
    // mkostemp asks for 0600; this makes it exact whatever the umask.
    bool ok = fchmod(fd, 0600) == 0 && WriteTo(file);
    ok = FinishFile(file) && ok;
    if (!ok) {
        unlink(temp.c_str());
        TraceDumpFailure();
        return -1;
    }
    string output;
    if (!RunPartitionSwitch(target, output)) {
        // What the script left behind may still hold the key.
        unlink(temp.c_str());
        TraceLevelPrintf(0, "disk_store unable to run partition_switch script\n");
        return -1;
    }
    return 0;
}

}  // namespace Morvane
