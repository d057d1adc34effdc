#include "tools/diag/raw_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/core/sys_path.h"

namespace Morvane::Diag {

uint32_t rawio_port = 0;
int rawio_size = 1;
int rawio_mode = 1;
int rawio_text = 0;
int rawio_fd = -1;

namespace {

RawIORequestFn g_request = nullptr;

void StoreBE32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t LoadBE32(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

uint32_t Get(unsigned long request, uint32_t offset, uint32_t mask) {
    uint8_t record[8];
    StoreBE32(record, rawio_port + offset);
    // A read the driver refuses leaves all ones.
    StoreBE32(record + 4, 0xFFFFFFFFu);
    g_request(rawio_fd, request, record);
    return LoadBE32(record + 4) & mask;
}

int Put(unsigned long request, uint32_t offset, uint32_t value, uint32_t mask) {
    uint8_t record[8];
    StoreBE32(record, rawio_port + offset);
    StoreBE32(record + 4, value & mask);
    return g_request(rawio_fd, request, record) < 0 ? -1 : 0;
}

}  // namespace

int RawIODeviceRequest(int fd, unsigned long request, uint8_t* record) {
    return ioctl(fd, request, record);
}

int RawIOImageRequest(int fd, unsigned long request, uint8_t* record) {
    const size_t size = request & 0x7;
    const off_t address = static_cast<off_t>(LoadBE32(record));
    uint8_t bytes[4] = {};
    if (request & 0x80) {
        const uint32_t value = LoadBE32(record + 4);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
        return pwrite(fd, bytes, size, address) == static_cast<ssize_t>(size) ? 0 : -1;
    }
    // Past the image's end memory reads as zeros, as a sparse file's holes do.
    if (pread(fd, bytes, size, address) < 0) return -1;
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
    StoreBE32(record + 4, value);
    return 0;
}

void SetRawIORequest(RawIORequestFn request) { g_request = request; }

int ParseNumber(uint32_t* out, const char* text) {
    // Unsigned only: strtoul would take a sign and leading blanks.
    if (text == nullptr || *text < '0' || *text > '9') return -1;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
    } else if (text[0] == '0') {
        base = 8;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text, &end, base);
    if (*end != '\0' || errno == ERANGE || value > 0xFFFFFFFFull) return -1;
    *out = static_cast<uint32_t>(value);
    return 0;
}

int RawIOParseParams(int argc, char** argv) {
    rawio_port = 0;
    rawio_size = 1;
    rawio_mode = 1;
    rawio_text = 0;
    int i = 0;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (argv[i][1] == '\0') return -1;
        for (const char* letter = argv[i] + 1; *letter; ++letter) {
            switch (*letter) {
                case 'a':
                case 'A':
                    rawio_mode = 1;
                    break;
                case 'p':
                case 'P':
                    rawio_mode = 0;
                    break;
                case 'b':
                case 'B':
                    rawio_size = 1;
                    break;
                case 'w':
                case 'W':
                    rawio_size = 2;
                    break;
                case 'l':
                case 'L':
                    rawio_size = 4;
                    break;
                case 't':
                case 'T':
                    rawio_text = 1;
                    break;
                default:
                    return -1;
            }
        }
    }
    uint32_t address = 0;
    if (i >= argc || ParseNumber(&address, argv[i]) != 0 || address == 0) return -1;
    rawio_port = address;
    return i + 1;
}

int RawIOInit(int flags) {
    if (g_request == nullptr) {
        const char* root = getenv(kSysRootVariable);
        g_request = root != nullptr && *root != '\0' ? &RawIOImageRequest : &RawIODeviceRequest;
    }
    rawio_fd = open(SysPath(kRawIODevice).c_str(), flags | O_CLOEXEC);
    return rawio_fd < 0 ? -19 : 0;
}

void RawIOTerm() {
    if (rawio_fd >= 0) close(rawio_fd);
    rawio_fd = -1;
}

uint32_t RawIOGetByte(uint32_t offset) { return Get(kRawIORead8, offset, 0xFFu); }
uint32_t RawIOGetWord(uint32_t offset) { return Get(kRawIORead16, offset, 0xFFFFu); }
uint32_t RawIOGetLong(uint32_t offset) { return Get(kRawIORead32, offset, 0xFFFFFFFFu); }
int RawIOPutByte(uint32_t offset, uint32_t value) {
    return Put(kRawIOWrite8, offset, value, 0xFFu);
}
int RawIOPutWord(uint32_t offset, uint32_t value) {
    return Put(kRawIOWrite16, offset, value, 0xFFFFu);
}
int RawIOPutLong(uint32_t offset, uint32_t value) {
    return Put(kRawIOWrite32, offset, value, 0xFFFFFFFFu);
}

}  // namespace Morvane::Diag
