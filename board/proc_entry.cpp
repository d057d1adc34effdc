#include "board/proc_entry.h"

#include <cstdio>
#include <cstring>

#include "board/field_port.h"
#include "foundation/core/trace.h"

namespace {

struct FieldPath {
    char text[ProcEntry::kMaxPath + 1];
};

// Directory and name together, cut at 255 characters: the board path, before
// any simulated root is put in front of it.
FieldPath BuildPath(const char* directory, const char* name) {
    FieldPath path;
    path.text[0] = '\0';
    size_t used = 0;
    if (directory) {
        used = strnlen(directory, ProcEntry::kMaxPath);
        std::memcpy(path.text, directory, used);
    }
    size_t room = ProcEntry::kMaxPath - used;
    size_t name_length = strnlen(name, room);
    std::memcpy(path.text + used, name, name_length);
    path.text[used + name_length] = '\0';
    return path;
}

bool ReadNumber(const char* board_path, int base, uint32_t& out) {
    return Morvane::GetFieldPort().Read(board_path, base, out);
}

bool WriteNumber(const char* board_path, uint32_t value) {
    return Morvane::GetFieldPort().Write(board_path, value);
}

}  // namespace

bool ProcEntry::Get(const char* directory, uint32_t& out) const {
    if (!m_name) return false;
    FieldPath path = BuildPath(directory, m_name);
    bool read = ReadNumber(path.text, 10, out);
    TraceLevelPrintf(4, "PROC_DEBUG Get = file_name =%s && val =%x \n", path.text, out);
    return read;
}

bool ProcEntry::Set(const char* directory, uint32_t value) {
    if (!m_name) return false;
    FieldPath path = BuildPath(directory, m_name);
    bool written = WriteNumber(path.text, value);
    if (written) {
        m_value = value;
        m_written = true;
    }
    TraceLevelPrintf(4, "PROC_DEBUG Set = file_name =%s && val =%x \n", path.text, value);
    return written;
}

bool ProcEntry::SetUntraced(const char* directory, uint32_t value) const {
    if (!m_name) return false;
    FieldPath path = BuildPath(directory, m_name);
    return WriteNumber(path.text, value);
}

bool ProcEntry::GetHex(const char* directory, uint32_t& out) const {
    if (!m_name) return false;
    FieldPath path = BuildPath(directory, m_name);
    return ReadNumber(path.text, 16, out);
}

bool ProcEntry::GetAbsolute(uint32_t& out) const {
    if (!m_name) return false;
    return ReadNumber(m_name, 10, out);
}

bool ProcEntry::SetAbsolute(uint32_t value) {
    if (!m_name) return false;
    if (!WriteNumber(m_name, value)) return false;
    m_value = value;
    m_written = true;
    return true;
}

bool ProcEntry::WriteRaw(const char* directory, const void* bytes, size_t length) const {
    if (!m_name) return false;
    FieldPath path = BuildPath(directory, m_name);
    return Morvane::GetFieldPort().WriteRaw(path.text, bytes, length);
}

int ProcEntry::ReadRaw(const char* directory, void* bytes, size_t max_length) const {
    if (!m_name) return -1;
    FieldPath path = BuildPath(directory, m_name);
    return Morvane::GetFieldPort().ReadRaw(path.text, bytes, max_length);
}

void ProcEntry::Print() const {
    if (m_written) TraceLevelPrintf(1, "name %s && val =%x \n", m_name, m_value);
}
