// Morvane::SRecordStream: a Motorola S-record text file as a plain byte
// stream.
//
// Reading decodes the data records (S1, S2, S3) into their bytes, with 0xFF
// for the gaps between them, and learns the start address (the first data
// record's) and the entry address (the last end record's, S7, S8 or S9).
// Writing encodes the bytes as S3 records of 32 bytes from the start address
// and closes with one S7 record of the entry address. Lines are
//   "S" type count(2 hex) address data checksum(2 hex)
// where count covers address, data and checksum, and count plus every byte
// after it adds up to 0xFF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mgmt/package/stream.h"

namespace Morvane {

class SRecordStream : public Stream {
  public:
    static constexpr uint32_t kWriteRecordData = 32;
    // The longest line kept; the rest of a longer one reads as the next line.
    static constexpr uint32_t kMaxLine = 128;

    explicit SRecordStream(const char* path);
    // Closes the file (writing the last records when it was being written).
    ~SRecordStream() override;

    // -1 without a file; writes the buffered bytes as a data record, then
    // flushes the file.
    int Flush() override;
    // Bytes delivered, 0 at the end of the data; -1 when the file cannot be
    // opened, a record has a type outside 0-5 and 7-9, or a data record lies
    // below the address reached (records must ascend).
    int Read(void* buffer, uint32_t count) override;
    // Bytes accepted; -1 when the file cannot be opened or a record cannot be
    // written.
    int Write(const void* buffer, uint32_t count) override;
    // -1 without a file. After writing, the buffered bytes and the end record
    // are written first; the file is closed in every case.
    virtual int Close();
    // -1 when a file is open; else starts over at the first record.
    virtual int Open();
    // Takes an open file and starts over as Open does.
    virtual int AttachFile(FILE* file);
    // Reads lines up to the next data record: its data byte count, 0 at the
    // end of the data, -1 on an error.
    virtual int ReadRecord();
    // One S3 line of the buffered bytes (none when empty); -1 on a short write.
    virtual int WriteDataRecord();
    // The S7 line of the entry address; -1 on a short write.
    virtual int WriteEndRecord();

    uint32_t GetStartAddress() const { return m_start_address; }
    void SetStartAddress(uint32_t address) { m_start_address = address; }
    uint32_t GetEntryAddress() const { return m_entry_address; }
    void SetEntryAddress(uint32_t address) { m_entry_address = address; }

  private:
    void Reset();
    // Characters up to a line feed, carriage returns dropped; false at the end
    // of the file with nothing read.
    bool ReadLine(char* line, uint32_t* length);
    bool WriteLine(const char* line, uint32_t length);

    std::string m_path;
    FILE* m_file = nullptr;
    uint32_t m_start_address = 0;
    uint32_t m_entry_address = 0;
    uint32_t m_running_address = 0;  // of the next byte
    uint8_t m_record[kMaxLine / 2];  // a line's data can never pass this
    uint32_t m_fill = 0;
    uint32_t m_at = 0;   // read position in m_record
    uint32_t m_gap = 0;  // 0xFF bytes due before m_record's
    bool m_first_record = true;
    bool m_writing = false;
    bool m_reading = false;  // a file is read or written, never both
    bool m_ended = false;    // the data ended at a malformed line or the file's end
};

}  // namespace Morvane
