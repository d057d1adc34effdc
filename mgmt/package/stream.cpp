#include "mgmt/package/stream.h"

namespace Morvane {

FileStream::FileStream(const char* path) : m_path(path != nullptr ? path : "") {}

FileStream::~FileStream() { Close(); }

int FileStream::Flush() {
    if (m_file == nullptr) return -1;
    return fflush(m_file) == 0 ? 0 : -1;
}

bool FileStream::OpenFor(const char* mode) {
    if (m_file == nullptr) m_file = fopen(m_path.c_str(), mode);
    return m_file != nullptr;
}

int FileStream::Read(void* buffer, uint32_t count) {
    if (!OpenFor("rbe")) return -1;
    return static_cast<int>(fread(buffer, 1, count, m_file));
}

int FileStream::Write(const void* buffer, uint32_t count) {
    if (!OpenFor("wbe")) return -1;
    return static_cast<int>(fwrite(buffer, 1, count, m_file));
}

int FileStream::Close() {
    if (m_file == nullptr) return -1;
    FILE* file = m_file;
    m_file = nullptr;
    return fclose(file) == 0 ? 0 : -1;
}

int FileStream::Open() { return m_file != nullptr ? -1 : 0; }

}  // namespace Morvane
