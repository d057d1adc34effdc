// ProcEntry: one register field of the board as a small text file.
//
// Kernel drivers export each field of the FPGAs, chips and board logic as a
// file under /proc or /sys holding one unsigned decimal number. A record names
// the file (relative to a directory the caller passes, or as a whole path) and
// caches the last value written. Every access opens, reads or writes, and
// closes the file; nothing stays open between calls. Numbers go through the
// field port (field_port.h), whose files take board paths through
// Morvane::SysPath, so a simulated root stands in for the board.
#pragma once

#include <cstddef>
#include <cstdint>

class ProcEntry {
  public:
    ProcEntry() : ProcEntry("") {}
    // The name is not copied: a literal that lives as long as the program.
    // A null name makes every operation fail without touching a file.
    explicit ProcEntry(const char* name) : m_name(name) {}

    // Reads the field as unsigned decimal; true only when a number was read
    // (output unchanged otherwise). Level-4 trace either way, name not null.
    bool Get(const char* directory, uint32_t& out) const;
    // Writes the value as unsigned decimal (no line end); true, and cached,
    // only when it was written and the file closed cleanly. Level-4 trace.
    bool Set(const char* directory, uint32_t value);
    // As Set for key material: neither traced nor kept in the cache.
    bool SetUntraced(const char* directory, uint32_t value) const;
    // As Get, read as hexadecimal, without trace.
    bool GetHex(const char* directory, uint32_t& out) const;
    // As Get and Set with the name as the whole path, without trace.
    bool GetAbsolute(uint32_t& out) const;
    bool SetAbsolute(uint32_t value);
    // Writes the bytes as they are to an existing file (never creates one);
    // true only when every byte went in one write.
    bool WriteRaw(const char* directory, const void* bytes, size_t length) const;
    // Up to max_length bytes in one read; -1 for a null name or a failed open.
    int ReadRaw(const char* directory, void* bytes, size_t max_length) const;
    // Level-1 trace of the cached value once a write succeeded.
    void Print() const;

    const char* Name() const { return m_name; }
    bool Written() const { return m_written; }
    uint32_t Value() const { return m_value; }

    // The longest board path a relative operation builds; longer ones are cut.
    static constexpr size_t kMaxPath = 255;

  private:
    const char* m_name;
    bool m_written = false;
    uint32_t m_value = 0;
};
