// The port every register field read and write of ProcEntry goes through,
// numbers and raw bytes alike.
//
// By default a field is its file under the board path, through SysPath. Over
// the files a simulated board installs chips: each answers the reads and
// notes the writes of its own fields, and every other field stays a file.
// Tests install a port of their own that scripts reads and logs writes
// (board_test_support.h). Paths are board paths, before any simulated root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Morvane {

class FieldPort {
  public:
    virtual ~FieldPort() = default;
    // One unsigned number in base 10 or 16; false when none could be read.
    virtual bool Read(const char* path, int base, uint32_t& out) = 0;
    // The value as unsigned decimal, replacing the field's text.
    virtual bool Write(const char* path, uint32_t value) = 0;
    // The bytes as they are, in one write to an existing file (never made);
    // true only when every byte went. By default the file through SysPath.
    virtual bool WriteRaw(const char* path, const void* bytes, size_t length);
    // Up to max_length bytes in one read; -1 when the file cannot be opened.
    // By default the file through SysPath.
    virtual int ReadRaw(const char* path, void* bytes, size_t max_length);
};

// The files through SysPath.
FieldPort& FieldFiles();
// The port in use: the files unless another is installed.
FieldPort& GetFieldPort();
// Null puts the files back. The port is not owned.
void SetFieldPort(FieldPort* port);

// One simulated chip: the fields it owns, by board path.
class FieldChip {
  public:
    virtual ~FieldChip() = default;
    virtual bool Owns(const char* path) const = 0;
    virtual bool Read(const char* path, int base, uint32_t& out) = 0;
    virtual bool Write(const char* path, uint32_t value) = 0;
};

// Chips first, then the files.
class ChipFieldPort : public FieldPort {
  public:
    // Not owned; a later chip is asked before an earlier one.
    void AddChip(FieldChip* chip);
    void RemoveChip(FieldChip* chip);
    bool Read(const char* path, int base, uint32_t& out) override;
    bool Write(const char* path, uint32_t value) override;

  private:
    FieldChip* Owner(const char* path) const;

    std::vector<FieldChip*> m_chips;
};

// The simulated board's chips (process-wide); talvor installs them as the
// field port when it runs on a simulated root.
ChipFieldPort& SimulatedBoardChips();
void InstallSimulatedBoardChips();

}  // namespace Morvane
