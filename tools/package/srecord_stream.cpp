#include "tools/package/srecord_stream.h"

#include <cstring>

namespace Morvane {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte of two hex digits, or -1.
int HexByte(const char* text) {
    int high = HexValue(text[0]);
    int low = HexValue(text[1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

char* PutHex(char* out, uint8_t value) {
    *out++ = kHexDigits[value >> 4];
    *out++ = kHexDigits[value & 15];
    return out;
}

char* PutAddress(char* out, uint32_t address, uint8_t* sum) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t byte = static_cast<uint8_t>(address >> shift);
        *sum = static_cast<uint8_t>(*sum + byte);
        out = PutHex(out, byte);
    }
    return out;
}

}  // namespace

SRecordStream::SRecordStream(const char* path) : m_path(path != nullptr ? path : "") {}

SRecordStream::~SRecordStream() { Close(); }

void SRecordStream::Reset() {
    m_first_record = true;
    m_writing = false;
    m_reading = false;
    m_ended = false;
    m_fill = 0;
    m_at = 0;
    m_gap = 0;
}

int SRecordStream::Open() {
    if (m_file != nullptr) return -1;
    Reset();
    return 0;
}

int SRecordStream::AttachFile(FILE* file) {
    if (m_file != nullptr && m_file != file) fclose(m_file);
    m_file = file;
    Reset();
    return 0;
}

int SRecordStream::Flush() {
    if (m_file == nullptr) return -1;
    int result = 0;
    if (m_writing && WriteDataRecord() < 0) result = -1;
    if (fflush(m_file) != 0) result = -1;
    return result;
}

int SRecordStream::Close() {
    if (m_file == nullptr) return -1;
    int result = 0;
    if (m_writing && (WriteDataRecord() < 0 || WriteEndRecord() < 0)) result = -1;
    FILE* file = m_file;
    m_file = nullptr;
    if (fclose(file) != 0) result = -1;
    m_writing = false;
    m_reading = false;
    return result;
}

bool SRecordStream::ReadLine(char* line, uint32_t* length) {
    uint32_t n = 0;
    int c;
    while ((c = fgetc(m_file)) != EOF) {
        if (c == '\n') {
            *length = n;
            return true;
        }
        if (c == '\r') continue;
        line[n++] = static_cast<char>(c);
        if (n == kMaxLine) break;
    }
    *length = n;
    return c != EOF || n > 0;
}

int SRecordStream::ReadRecord() {
    m_fill = 0;
    m_at = 0;
    if (m_ended) return 0;
    char line[kMaxLine];
    uint32_t length = 0;
    for (;;) {
        if (!ReadLine(line, &length)) break;  // the file's end
        if (length == 0) continue;
        if (line[0] != 'S' || length < 4) break;
        int count = HexByte(line + 2);
        if (count < 0 || length - 4 < 2u * static_cast<uint32_t>(count)) break;
        uint8_t bytes[kMaxLine / 2];
        uint8_t sum = static_cast<uint8_t>(count);
        bool digits = true;
        for (int i = 0; i < count; ++i) {
            int byte = HexByte(line + 4 + 2 * i);
            if (byte < 0) {
                digits = false;
                break;
            }
            bytes[i] = static_cast<uint8_t>(byte);
            sum = static_cast<uint8_t>(sum + byte);
        }
        if (!digits || sum != 0xFF) break;

        int address_length = 0;
        bool data = false;
        switch (line[1]) {
            case '0':
            case '4':
            case '5':
                continue;
            case '1':
            case '2':
            case '3':
                address_length = line[1] - '0' + 1;
                data = true;
                break;
            case '7':
            case '8':
            case '9':
                address_length = 11 - (line[1] - '0');
                break;
            default:
                return -1;
        }
        // Too short to hold its address and checksum: malformed, so the end.
        if (count < address_length + 1) break;
        uint32_t address = 0;
        for (int i = 0; i < address_length; ++i) address = address << 8 | bytes[i];
        if (!data) {
            m_entry_address = address;
            continue;
        }
        uint32_t data_length = static_cast<uint32_t>(count - address_length - 1);
        if (data_length == 0) continue;
        if (m_first_record) {
            m_first_record = false;
            m_running_address = address;
            m_start_address = address;
        }
        if (address < m_running_address) return -1;
        m_gap = address - m_running_address;
        memcpy(m_record, bytes + address_length, data_length);
        m_fill = data_length;
        m_running_address = address + data_length;
        return static_cast<int>(data_length);
    }
    m_ended = true;
    return 0;
}

int SRecordStream::Read(void* buffer, uint32_t count) {
    if (m_file == nullptr) {
        m_file = fopen(m_path.c_str(), "rbe");
        if (m_file == nullptr) return -1;
    }
    if (m_writing) return -1;
    m_reading = true;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (m_gap > 0) {
            uint32_t n = count - done < m_gap ? count - done : m_gap;
            memset(out + done, 0xFF, n);
            m_gap -= n;
            done += n;
            continue;
        }
        if (m_at < m_fill) {
            uint32_t n = count - done < m_fill - m_at ? count - done : m_fill - m_at;
            memcpy(out + done, m_record + m_at, n);
            m_at += n;
            done += n;
            continue;
        }
        int got = ReadRecord();
        if (got < 0) return -1;
        if (got == 0) break;
    }
    return static_cast<int>(done);
}

int SRecordStream::Write(const void* buffer, uint32_t count) {
    if (m_file == nullptr) {
        m_file = fopen(m_path.c_str(), "wbe");
        if (m_file == nullptr) return -1;
    }
    if (m_reading) return -1;
    m_writing = true;
    if (m_first_record) {
        m_first_record = false;
        m_running_address = m_start_address;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        m_record[m_fill++] = in[i];
        if (m_fill == kWriteRecordData && WriteDataRecord() < 0) return -1;
    }
    return static_cast<int>(count);
}

bool SRecordStream::WriteLine(const char* line, uint32_t length) {
    return fwrite(line, 1, length, m_file) == length;
}

int SRecordStream::WriteDataRecord() {
    if (m_fill == 0) return 0;
    if (m_file == nullptr) return -1;
    char line[4 + 8 + 2 * kWriteRecordData + 2 + 2];
    char* out = line;
    uint8_t count = static_cast<uint8_t>(m_fill + 5);
    uint8_t sum = count;
    *out++ = 'S';
    *out++ = '3';
    out = PutHex(out, count);
    out = PutAddress(out, m_running_address, &sum);
    for (uint32_t i = 0; i < m_fill; ++i) {
        sum = static_cast<uint8_t>(sum + m_record[i]);
        out = PutHex(out, m_record[i]);
    }
    out = PutHex(out, static_cast<uint8_t>(~sum));
    *out++ = '\r';
    *out++ = '\n';
    m_running_address += m_fill;
    m_fill = 0;
    return WriteLine(line, static_cast<uint32_t>(out - line)) ? 0 : -1;
}

int SRecordStream::WriteEndRecord() {
    if (m_file == nullptr) return -1;
    char line[16];
    char* out = line;
    uint8_t sum = 5;
    memcpy(out, "S705", 4);
    out += 4;
    out = PutAddress(out, m_entry_address, &sum);
    out = PutHex(out, static_cast<uint8_t>(~sum));
    *out++ = '\r';
    *out++ = '\n';
    return WriteLine(line, static_cast<uint32_t>(out - line)) ? 0 : -1;
}

}  // namespace Morvane
