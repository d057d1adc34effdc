#include "tools/diag/peek_poke.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/diag/build_stamp.h"
#include "tools/diag/fips_gate.h"
#include "tools/diag/raw_io.h"

namespace Morvane::Diag {

namespace {

std::string Format(const char* format, const char* program) {
    char text[1024];
    snprintf(text, sizeof text, format, program);
    return std::string(text) + "\n\n\t(" + BuildDateTime() + ")\n";
}

uint32_t GetItem(uint32_t offset) {
    switch (rawio_size) {
        case 2:
            return RawIOGetWord(offset);
        case 4:
            return RawIOGetLong(offset);
        default:
            return RawIOGetByte(offset);
    }
}

int PutItem(uint32_t offset, uint32_t value) {
    switch (rawio_size) {
        case 2:
            return RawIOPutWord(offset, value);
        case 4:
            return RawIOPutLong(offset, value);
        default:
            return RawIOPutByte(offset, value);
    }
}

// What a refused write leaves on standard error; the tool then ends with status 1.
void Refused(FILE* err, const char* program, uint32_t offset) {
    fprintf(err, "%s: write at 0x%08X refused: %s\n", program,
            static_cast<unsigned>(rawio_port + offset), strerror(errno));
}

}  // namespace

std::string PeekUsage(const char* program) {
    return Format(
        "Usage: %s [options] <address> [#] [cspenable]\n\n\toptions:\n\t\t-t\ttext mode (default "
        "is binary)\n\n\t\t-b\tbyte (default)\n\t\t-w\tword\n\t\t-l\tlong\n\n\t\t-a\taddress "
        "(default)\n\t\t-p\tport\n\n\taddress: I/O Address(port)\n\t#: Number of items (default: "
        "1)\n\tcspenable: to skip csp confirmation in FIPS mode",
        program);
}

std::string PokeUsage(const char* program) {
    return Format(
        "Usage: %s [options] <address> [#...] [cspenable]\n\n\toptions:\n\t\t-b\tbyte "
        "(default)\n\t\t-w\tword\n\t\t-l\tlong\n\n\t\t-a\taddress (default)\n\t\t-p\tport\n\n\t"
        "address: I/O Address(port)\n\t#...: Items (default: stdin)\n\tcspenable: to skip csp "
        "confirmation in FIPS mode",
        program);
}

int PeekRun(int argc, char** argv, FILE* out, FILE* err) {
    const int next = RawIOParseParams(argc - 1, argv + 1) + 1;
    if (next <= 0) {
        fputs(PeekUsage(argv[0]).c_str(), err);
        return 1;
    }
    if (RawIOInit(O_RDONLY) != 0) {
        fprintf(err, "%s: Unable to access /dev/rawio...\n", argv[0]);
        return 1;
    }
    uint32_t count = 1;
    if (next < argc && ParseNumber(&count, argv[next]) != 0) {
        fputs(PeekUsage(argv[0]).c_str(), err);
        RawIOTerm();
        return 1;
    }
    const uint32_t per_line = 16u / static_cast<uint32_t>(rawio_size);
    const char* item_format = rawio_size == 4 ? "%08X" : rawio_size == 2 ? "%04X" : "%02X";
    uint32_t column = 0;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = GetItem(offset);
        if (rawio_text) {
            if (column % per_line == 0) fprintf(out, "%08X:", rawio_port + offset);
            char item[9];
            snprintf(item, sizeof item, item_format, value);
            fprintf(out, " %s", item);
            if (++column % per_line == 0) fputc('\n', out);
        } else {
            uint8_t bytes[4];
            for (int b = 0; b < rawio_size; ++b)
                bytes[b] = static_cast<uint8_t>(value >> (8 * (rawio_size - 1 - b)));
            if (fwrite(bytes, 1, static_cast<size_t>(rawio_size), out) !=
                    static_cast<size_t>(rawio_size) ||
                fflush(out) != 0) {
                fprintf(err, "%s: could not write to stdout\n", argv[0]);
                RawIOTerm();
                return 1;
            }
        }
        offset += static_cast<uint32_t>(rawio_size * rawio_mode);
    }
    if (rawio_text && column % per_line != 0) fputc('\n', out);
    RawIOTerm();
    return 0;
}

int PokeRun(int argc, char** argv, FILE* in, FILE* out, FILE* err) {
    const int next = RawIOParseParams(argc - 1, argv + 1) + 1;
    if (next <= 0) {
        fputs(PokeUsage(argv[0]).c_str(), out);
        return 1;
    }
    if (RawIOInit(O_WRONLY) != 0) {
        fprintf(err, "%s: Unable to access /dev/rawio...\n", argv[0]);
        return 1;
    }
    const uint32_t step = static_cast<uint32_t>(rawio_size * rawio_mode);
    uint32_t offset = 0;
    int status = 0;
    if (next < argc) {
        for (int i = next; i < argc && status == 0; ++i, offset += step) {
            uint32_t value = 0;
            if (ParseNumber(&value, argv[i]) != 0) {
                fputs(PokeUsage(argv[0]).c_str(), err);
                status = 1;
            } else if (PutItem(offset, value) != 0) {
                Refused(err, argv[0], offset);
                status = 1;
            }
        }
    } else {
        for (;; offset += step) {
            uint8_t bytes[4];
            const size_t got = fread(bytes, 1, static_cast<size_t>(rawio_size), in);
            if (got < static_cast<size_t>(rawio_size)) {
                // An incomplete last item is dropped.
                if (ferror(in)) {
                    fprintf(err, "%s: could not read from stdin\n", argv[0]);
                    status = 1;
                }
                break;
            }
            uint32_t value = 0;
            for (int b = 0; b < rawio_size; ++b) value = (value << 8) | bytes[b];
            if (PutItem(offset, value) != 0) {
                Refused(err, argv[0], offset);
                status = 1;
                break;
            }
        }
    }
    RawIOTerm();
    return status;
}

int PeekMain(int argc, char** argv) {
    if (!PassFipsGate(argc, argv, stdin, stderr)) return 1;
    return PeekRun(argc, argv, stdout, stderr);
}

int PokeMain(int argc, char** argv) {
    if (!PassFipsGate(argc, argv, stdin, stderr)) return 1;
    return PokeRun(argc, argv, stdin, stdout, stderr);
}

}  // namespace Morvane::Diag
