/*
 * Sends numbers and raw bytes between board paths and whatever stands behind them. GetFieldPort
 * hands out the installed port, or one shared file-backed port when none is set. ChipFieldPort
 * looks for a chip that owns the path and otherwise passes the call to that same file port. It
 * overrides only the number calls, so raw bytes go to the files even for a path a chip owns.
 */
#include "board/field_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "foundation/core/number_helpers.h"
#include "foundation/core/sys_path.h"

namespace Morvane {

namespace {

class FilePort : public FieldPort {
  public:
    // A field file holds one small number; a page is more than any driver writes.
    bool Read(const char* path, int base, uint32_t& out) override {
        string host = SysPath(path);
        FILE* file = std::fopen(host.c_str(), "re");
        if (!file) return false;
        char text[4096];
        // Reads one byte less than the buffer, so the NUL below always has room.
        size_t got = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        text[got] = '\0';
        uint32_t value = 0;
        if (!ScanUnsigned32(text, base, &value)) return false;
        // Assigned only after a good scan, so a failed read leaves the caller's value as it was.
        out = value;
        return true;
    }
    bool Write(const char* path, uint32_t value) override {
        string host = SysPath(path);
        FILE* file = std::fopen(host.c_str(), "we");
        if (!file) return false;
        bool written = std::fprintf(file, "%u", value) > 0;
        // stdio buffers the digits, so an error from the driver may show only when fclose flushes
        // them; both results have to count.
        bool closed = std::fclose(file) == 0;
        return written && closed;
    }
};

FieldPort* g_port = nullptr;

}  // namespace

bool FieldPort::WriteRaw(const char* path, const void* bytes, size_t length) {
    // Without O_CREAT a missing file makes the open fail.
    int fd = ::open(SysPath(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t wrote = ::write(fd, bytes, length);
    ::close(fd);
    return wrote >= 0 && static_cast<size_t>(wrote) == length;
}

int FieldPort::ReadRaw(const char* path, void* bytes, size_t max_length) {
    FILE* file = std::fopen(SysPath(path).c_str(), "re");
    if (!file) return -1;
    size_t got = std::fread(bytes, 1, max_length, file);
    std::fclose(file);
    return static_cast<int>(got);
}

FieldPort& FieldFiles() {
    static FilePort files;
    return files;
}

FieldPort& GetFieldPort() { return g_port ? *g_port : FieldFiles(); }

void SetFieldPort(FieldPort* port) { g_port = port; }

void ChipFieldPort::AddChip(FieldChip* chip) {
    // Null is dropped here because Owner calls through each stored pointer unchecked.
    if (chip && std::find(m_chips.begin(), m_chips.end(), chip) == m_chips.end())
        m_chips.push_back(chip);
}

void ChipFieldPort::RemoveChip(FieldChip* chip) {
    m_chips.erase(std::remove(m_chips.begin(), m_chips.end(), chip), m_chips.end());
}

FieldChip* ChipFieldPort::Owner(const char* path) const {
    for (auto chip = m_chips.rbegin(); chip != m_chips.rend(); ++chip)
        if ((*chip)->Owns(path)) return *chip;
    return nullptr;
}

bool ChipFieldPort::Read(const char* path, int base, uint32_t& out) {
    if (FieldChip* chip = Owner(path)) return chip->Read(path, base, out);
    return FieldFiles().Read(path, base, out);
}

bool ChipFieldPort::Write(const char* path, uint32_t value) {
    if (FieldChip* chip = Owner(path)) return chip->Write(path, value);
    return FieldFiles().Write(path, value);
}

ChipFieldPort& SimulatedBoardChips() {
    static ChipFieldPort chips;
    return chips;
}

void InstallSimulatedBoardChips() { SetFieldPort(&SimulatedBoardChips()); }

}  // namespace Morvane
