// Morvane::Stream: the byte streams that packages are loaded from and saved
// to, and Morvane::FileStream, one on a named file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Morvane {

class Stream {
  public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    // 0 or -1.
    virtual int Flush() = 0;
    // Bytes read, 0 at the end, -1 on error.
    virtual int Read(void* buffer, uint32_t count) = 0;
    // Bytes written or -1.
    virtual int Write(const void* buffer, uint32_t count) = 0;
};

// The file is opened by the first read ("rb") or write ("wb": created or
// truncated) and stays open for that direction until Close.
class FileStream : public Stream {
  public:
    explicit FileStream(const char* path);
    // Closes an open file.
    ~FileStream() override;

    // -1 when no file is open or fflush fails.
    int Flush() override;
    // fread's count; -1 when the file cannot be opened.
    int Read(void* buffer, uint32_t count) override;
    // fwrite's count; -1 when the file cannot be opened.
    int Write(const void* buffer, uint32_t count) override;
    // -1 when no file is open or fclose fails, else 0.
    virtual int Close();
    // -1 when a file is already open, else 0; opens nothing.
    virtual int Open();

  private:
    bool OpenFor(const char* mode);

    std::string m_path;
    FILE* m_file = nullptr;
};

}  // namespace Morvane
