#include "tools/package/package_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "crypto/text64.h"
#include "foundation/core/program_name.h"
#include "foundation/net/checksum.h"
#include "foundation/options/file_options.h"
#include "foundation/options/version.h"
#include "mgmt/package/package.h"
#include "mgmt/package/stream.h"
#include "tools/package/codec.h"
#include "tools/package/command_line.h"
#include "tools/package/hmac_stream.h"
#include "tools/package/srecord_stream.h"

namespace Morvane {

namespace {

constexpr uint32_t kKeyBufferSize = 128;
constexpr uint32_t kListLineMax = 511;
constexpr uint32_t kReadPiece = 1024;
// The longest key text taken from a file or standard input.
constexpr size_t kKeyTextMax = 1024;

const char kUnknownMode[] = "Unknown operating mode";
const char kArchiveMissing[] = "archive missing";
const char kKeyMissing[] = "HMAC key missing";
const char kUnexpected[] = "Unexpected argument: ";
const char kVerboseLevel[] = "verbose level not understood";
const char kLoadError[] = "Package load error";
const char kSaveError[] = "Package save error";
const char kBadKey[] = "Unable to interpret HMAC key";
const char kOutOfMemory[] = "Out of memory";
const char kDecompressionFailure[] = "Decompression failure";
const char kReadError[] = "File read error";
const char kOpenListError[] = "Could not open input file";
const char kObjectInvalid[] = "Object invalid";
// Ours: what the archive format leaves to the tool.
const char kWriteError[] = "File write error";
const char kUnsafeName[] = "Unsafe entry name";
const char kListLineTooLong[] = "Input file line too long";

// Wipes memory that held key material; the compiler may not drop it.
void Wipe(void* data, size_t length) { explicit_bzero(data, length); }

void Usage(const char* error, const char* extra) {
    fflush(stdout);
    fprintf(stderr,
            "Usage: %s\r\n"
            "\t-ml\t\t\t// list files\r\n"
            "\t-a package\t\t// archive\r\n"
            "-or-\r\n"
            "\t-mx\t\t\t// extract files\r\n"
            "\t-a package\t\t// archive\r\n"
            "-or-\r\n"
            "\t-mh\t\t\t// HMAC package\r\n"
            "\t-a package\t\t// archive\r\n"
            "\t-h key64\t\t// HMAC key\r\n"
            "-or-\r\n"
            "\t-mc\t\t\t// create package\r\n"
            "\t-a package\t\t// archive\r\n"
            "\t[-h key64]\t\t// HMAC key\r\n"
            "\t[-c]\t\t\t// use compression\r\n"
            "\t[-i file]\t\t// read input files from this file\r\n"
            "\tfile...\t\t\t// files to wrap\r\n"
            "%s%s\r\n",
            GetProgramName(), error, extra != nullptr ? extra : "");
}

bool EndsWith(const char* text, const char* suffix) {
    size_t n = strlen(text);
    size_t m = strlen(suffix);
    return n >= m && strcmp(text + n - m, suffix) == 0;
}

bool IsSRecordName(const char* name) { return EndsWith(name, ".s19") || EndsWith(name, ".S19"); }

// A Stream over a FILE the tool opened itself (without following a link, or
// as a replacement file); it owns the FILE.
class HandleStream : public Stream {
  public:
    explicit HandleStream(FILE* file) : m_file(file) {}
    ~HandleStream() override { Close(); }
    int Flush() override { return m_file != nullptr && fflush(m_file) == 0 ? 0 : -1; }
    int Read(void* buffer, uint32_t count) override {
        return m_file != nullptr ? static_cast<int>(fread(buffer, 1, count, m_file)) : -1;
    }
    int Write(const void* buffer, uint32_t count) override {
        return m_file != nullptr ? static_cast<int>(fwrite(buffer, 1, count, m_file)) : -1;
    }
    int Close() {
        if (m_file == nullptr) return -1;
        FILE* file = m_file;
        m_file = nullptr;
        return fclose(file) == 0 ? 0 : -1;
    }

  private:
    FILE* m_file;
};

// Each segment written until done or a write gives 0 or less; false when
// any byte was not taken.
bool WriteSegments(Stream* stream, const SegmentList& segments) {
    bool whole = true;
    for (Segment* segment = segments.First(); segment != nullptr;
         segment = segments.Next(segment)) {
        const uint8_t* data = segment->GetData();
        uint32_t left = segment->GetLength();
        while (left > 0) {
            int n = stream->Write(data, left);
            if (n <= 0) {
                whole = false;
                break;
            }
            data += n;
            left -= static_cast<uint32_t>(n) < left ? static_cast<uint32_t>(n) : left;
        }
    }
    return whole;
}

// The entry's stored bytes in one buffer.
std::unique_ptr<uint8_t[]> JoinSegments(const PackageEntry& entry) {
    std::unique_ptr<uint8_t[]> joined(new (std::nothrow)
                                          uint8_t[size_t(entry.m_stored_length) + 1]);
    if (joined == nullptr) return nullptr;
    uint32_t at = 0;
    for (Segment* s = entry.m_segments.First(); s != nullptr; s = entry.m_segments.Next(s)) {
        memcpy(joined.get() + at, s->GetData(), s->GetLength());
        at += s->GetLength();
    }
    return joined;
}

// The name an entry is extracted to: leading "/" dropped, as archives made
// from absolute paths still unpack here; null when a ".." component would
// lead out of the folder.
const char* SafeOutputName(const char* name) {
    while (*name == '/') ++name;
    for (const char* part = name; *part != '\0';) {
        const char* end = strchr(part, '/');
        size_t length = end != nullptr ? size_t(end - part) : strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.') return nullptr;
        if (end == nullptr) break;
        part = end + 1;
    }
    return name;
}

// Created or truncated, never through a symbolic link in the last place.
FILE* OpenOutput(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}

class Tool {
  public:
    int Run(int argc, char** argv);

  private:
    const char* ListPackage();
    const char* ExtractPackage();
    const char* SignPackage();
    const char* CreatePackage();
    const char* ValidateAndList(const char* word);
    bool LoadArchive();
    const char* ExtractEntry(const PackageEntry& entry, bool* write_failed);
    const char* CreateFromListFile();
    const char* CreateFromArguments();
    const char* AddEntry(const char* path);
    const char* WriteArchive(const uint8_t* key, uint32_t key_length);
    const char* ReadKey(uint8_t* key, uint32_t* key_length);

    CommandLine m_line;
    int m_verbose = 0;
    const char* m_archive = nullptr;
    const char* m_key_text = nullptr;
    const char* m_list_file = nullptr;
    bool m_compress = false;
    std::unique_ptr<Package> m_package;
};

int Tool::Run(int argc, char** argv) {
    if (!m_line.Init(argc, argv)) {
        fprintf(stderr, "Unable to initialize command line\r\n");
        return 1;
    }
    const char* mode = m_line.FindValue("-m");
    if (mode == nullptr) mode = "";
    m_list_file = m_line.FindValue("-i");
    if (m_list_file != nullptr && *m_list_file == '\0') m_list_file = nullptr;
    const char* error = nullptr;
    const char* extra = nullptr;
    if (const char* verbose = m_line.FindFlag("-v")) {
        if (*verbose == '\0') {
            m_verbose = 1;
        } else {
            m_verbose = 0;
            for (const char* c = verbose; *c != '\0' && error == nullptr; ++c) {
                if (!isdigit(static_cast<unsigned char>(*c)) || m_verbose > 100000000) {
                    error = kVerboseLevel;
                } else {
                    m_verbose = m_verbose * 10 + (*c - '0');
                }
            }
        }
    }
    char operation = mode[0];
    if (error == nullptr) {
        switch (operation) {
            case 'l':
            case 'x':
                m_archive = m_line.FindValue("-a");
                if (m_archive == nullptr) {
                    error = kArchiveMissing;
                } else if (const char* left = m_line.NextUnused()) {
                    error = kUnexpected;
                    extra = left;
                }
                break;
            case 'h':
                m_archive = m_line.FindValue("-a");
                if (m_archive == nullptr) {
                    error = kArchiveMissing;
                } else if ((m_key_text = m_line.FindValue("-h")) == nullptr) {
                    error = kKeyMissing;
                }
                break;
            case 'c':
                m_archive = m_line.FindValue("-a");
                if (m_archive == nullptr) {
                    error = kArchiveMissing;
                } else {
                    m_key_text = m_line.FindValue("-h");
                    m_compress = m_line.FindFlag("-c") != nullptr;
                }
                break;
            default:
                error = kUnknownMode;
                break;
        }
    }
    if (error == nullptr) {
        if (m_verbose != 0) {
            string version;
            GetSoftwareVersion(version);
            printf("Package - Version %s\r\n\r\n", version.c_str());
        }
        switch (operation) {
            case 'l':
                error = ListPackage();
                break;
            case 'x':
                error = ExtractPackage();
                break;
            case 'h':
                error = SignPackage();
                break;
            default:
                error = CreatePackage();
                break;
        }
    }
    fflush(stdout);
    if (error != nullptr) Usage(error, extra);
    return error != nullptr ? 1 : 0;
}

const char* Tool::ValidateAndList(const char* word) {
    if (m_verbose != 0) printf("%s: %s\r\n", word, m_archive);
    bool valid = true;
    for (PackageEntry* e = m_package->First(); e != nullptr; e = m_package->Next(e)) {
        PackageEntry::Check check = e->Validate();
        if (check != PackageEntry::Check::kValid) {
            valid = false;
            fflush(stdout);
            fprintf(
                stderr, "[%04X] %s (%u)%s\r\n", e->m_checksum, e->m_name.c_str(),
                e->m_unpacked_length,
                check == PackageEntry::Check::kBadLength ? " - Bad length!" : " - Bad checksum!");
        } else if (m_verbose != 0) {
            printf("[%04X] [%08X:%08X] %s (%u)%s\r\n", e->m_checksum, e->m_start_address,
                   e->m_entry_address, e->m_name.c_str(), e->m_stored_length,
                   e->m_unpacked_length > e->m_stored_length ? " CX" : "");
        }
    }
    return valid ? nullptr : kObjectInvalid;
}

bool Tool::LoadArchive() {
    FileStream stream(m_archive);
    m_package = Package::Load(&stream, m_archive, false);
    if (m_package == nullptr) {
        fflush(stdout);
        fprintf(stderr, "Unable to load package from: %s\r\n", m_archive);
        return false;
    }
    return true;
}

const char* Tool::ListPackage() {
    if (!LoadArchive()) return kLoadError;
    m_verbose = 1;
    return ValidateAndList("Listing");
}

const char* Tool::ExtractEntry(const PackageEntry& entry, bool* write_failed) {
    SegmentList output;
    output.Append(std::make_unique<Segment>(entry.m_unpacked_length));
    Segment* out = output.First();
    std::unique_ptr<uint8_t[]> stored = JoinSegments(entry);
    if ((entry.m_unpacked_length > 0 && out->GetCapacity() != entry.m_unpacked_length) ||
        stored == nullptr) {
        fprintf(stderr, "Out of memory!\r\n");
        return kOutOfMemory;
    }
    if (entry.m_unpacked_length > entry.m_stored_length) {
        int result = CodecBegin();
        if (result == 0) {
            result = Decompress(stored.get(), out->GetData(), int32_t(entry.m_unpacked_length),
                                int32_t(entry.m_stored_length));
            CodecEnd();
        }
        // Lengths past the codec's 31 bits cannot be one of its streams.
        if (result < 0 || entry.m_unpacked_length > INT32_MAX) {
            fprintf(stderr, "Decompression failed!\r\n");
            return kDecompressionFailure;
        }
    } else if (entry.m_unpacked_length > 0) {
        memcpy(out->GetData(), stored.get(), entry.m_unpacked_length);
    }
    out->SetLength(entry.m_unpacked_length);
    if (entry.m_unpacked_length == 0) return nullptr;  // never written: no file

    const char* name = SafeOutputName(entry.m_name.c_str());
    if (name == nullptr) {
        fprintf(stderr, "Unsafe entry name: %s\r\n", entry.m_name.c_str());
        *write_failed = true;
        return nullptr;
    }
    FILE* file = OpenOutput(name);
    bool written = file != nullptr;
    if (written && IsSRecordName(name)) {
        SRecordStream stream(name);
        stream.AttachFile(file);
        stream.SetStartAddress(entry.m_start_address);
        stream.SetEntryAddress(entry.m_entry_address);
        written = WriteSegments(&stream, output);
        written = stream.Close() == 0 && written;
    } else if (written) {
        HandleStream stream(file);
        written = WriteSegments(&stream, output);
        written = stream.Close() == 0 && written;
    }
    if (!written) {
        fprintf(stderr, "Unable to write file: %s\r\n", name);
        *write_failed = true;
    }
    return nullptr;
}

const char* Tool::ExtractPackage() {
    if (!LoadArchive()) return kLoadError;
    bool refused = false;
    bool write_failed = false;
    for (PackageEntry* e = m_package->First(); e != nullptr; e = m_package->Next(e)) {
        // An entry that fails its check is reported below and never written.
        if (e->Validate() != PackageEntry::Check::kValid) continue;
        bool failed = false;
        if (const char* error = ExtractEntry(*e, &failed)) return error;
        if (failed) {
            if (SafeOutputName(e->m_name.c_str()) == nullptr) {
                refused = true;
            } else {
                write_failed = true;
            }
        }
    }
    if (const char* error = ValidateAndList("Extracted")) return error;
    if (refused) return kUnsafeName;
    return write_failed ? kWriteError : nullptr;
}

const char* Tool::ReadKey(uint8_t* key, uint32_t* key_length) {
    const char* text = m_key_text;
    std::vector<char> read;
    if (text[0] == '@' || strcmp(text, "-") == 0) {
        FILE* file = text[0] == '@' ? fopen(text + 1, "rbe") : stdin;
        if (file == nullptr) {
            fprintf(stderr, "Unable to read HMAC key from: %s\r\n", text + 1);
            return kBadKey;
        }
        read.assign(kKeyTextMax + 2, '\0');
        size_t n = fread(read.data(), 1, kKeyTextMax + 1, file);
        if (file != stdin) fclose(file);
        // The text ends at its first line's end; blanks around it are no part
        // of a key.
        size_t end = 0;
        while (end < n && read[end] != '\n' && read[end] != '\r') ++end;
        while (end > 0 && isspace(static_cast<unsigned char>(read[end - 1]))) --end;
        bool too_long = end > kKeyTextMax;
        read[end] = '\0';
        Wipe(read.data() + end, read.size() - end);
        size_t begin = 0;
        while (begin < end && isspace(static_cast<unsigned char>(read[begin]))) ++begin;
        if (too_long) {
            Wipe(read.data(), read.size());
            return kBadKey;
        }
        text = read.data() + begin;
    }
    bool ok = DecodeKey64(text, key, key_length);
    if (!read.empty()) {
        Wipe(read.data(), read.size());
    } else {
        // Gone from the argument too, so that the process's command line no
        // longer shows it.
        Wipe(const_cast<char*>(text), strlen(text));
    }
    return ok ? nullptr : kBadKey;
}

// Writes the package (and the digest when a key is given) to a replacement
// of the archive, which takes the old one's place only once it is whole on
// disk.
const char* Tool::WriteArchive(const uint8_t* key, uint32_t key_length) {
    struct stat old_info;
    mode_t mode;
    if (stat(m_archive, &old_info) == 0) {
        mode = old_info.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    string temp;
    int fd = OpenReplacement(m_archive, temp, 0);
    FILE* file = nullptr;
    int dup_fd = -1;
    if (fd >= 0 && fchmod(fd, mode) == 0 && (dup_fd = dup(fd)) >= 0) file = fdopen(dup_fd, "wb");
    if (file == nullptr && dup_fd >= 0) close(dup_fd);
    bool saved = file != nullptr;
    if (saved) {
        HandleStream stream(file);
        HMACStream hmac(key, key_length);
        hmac.Attach(&stream);
        saved = Package::Save(key != nullptr ? static_cast<Stream*>(&hmac) : &stream, *m_package);
        if (saved && key != nullptr)
            saved = stream.Write(hmac.Digest(), HMACStream::kDigestLength) ==
                    int(HMACStream::kDigestLength);
        hmac.Close();
        saved = stream.Close() == 0 && saved;
    }
    saved = saved && CommitReplacement(fd, temp, m_archive);
    if (!saved && fd >= 0 && !temp.IsEmpty()) unlink(temp.c_str());
    if (fd >= 0) close(fd);
    if (!saved) {
        fprintf(stderr, "Unable to save package to: %s\r\n", m_archive);
        return kSaveError;
    }
    return nullptr;
}

const char* Tool::SignPackage() {
    if (!LoadArchive()) return kLoadError;
    uint8_t key[kKeyBufferSize] = {};
    uint32_t key_length = 0;
    const char* error = ReadKey(key, &key_length);
    if (error == nullptr) error = WriteArchive(key, key_length);
    Wipe(key, sizeof key);
    if (error != nullptr) return error;
    return ValidateAndList("HMAC Completed");
}

const char* Tool::AddEntry(const char* path) {
    PackageEntry* entry = m_package->Append(std::make_unique<PackageEntry>(path));
    if (entry == nullptr) return kOutOfMemory;
    // A folder reads as an empty file through the stdio streams.
    struct stat info;
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return kReadError;
    std::unique_ptr<Stream> stream;
    SRecordStream* records = nullptr;
    if (IsSRecordName(path)) {
        records = new SRecordStream(path);
        stream.reset(records);
    } else {
        stream = std::make_unique<FileStream>(path);
    }
    // Pieces of 1024 bytes until a read gives 0, then joined into one buffer.
    struct Piece {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t length;
    };
    std::vector<Piece> pieces;
    uint64_t total = 0;
    for (;;) {
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kReadPiece]);
        if (bytes == nullptr) return kOutOfMemory;
        int n = stream->Read(bytes.get(), kReadPiece);
        if (n < 0) return kReadError;
        if (n == 0) break;
        total += uint32_t(n);
        // The codec and the entry record take no more than 31 bits of length.
        if (total > INT32_MAX) return kReadError;
        pieces.push_back({std::move(bytes), uint32_t(n)});
    }
    const uint32_t length = uint32_t(total);
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[length + 1]);
    if (input == nullptr) return kOutOfMemory;
    uint32_t at = 0;
    for (const Piece& piece : pieces) {
        memcpy(input.get() + at, piece.bytes.get(), piece.length);
        at += piece.length;
    }
    pieces.clear();
    if (records != nullptr) {
        entry->m_start_address = records->GetStartAddress();
        entry->m_entry_address = records->GetEntryAddress();
    }
    entry->m_unpacked_length = length;

    const uint8_t* kept = input.get();
    uint32_t kept_length = length;
    std::unique_ptr<uint8_t[]> packed;
    if (m_compress && length > 0 && !NeverCompressed(path)) {
        packed.reset(new (std::nothrow) uint8_t[length]);
        if (packed == nullptr) {
            delete entry;
            return kOutOfMemory;
        }
        int result = CodecBegin();
        if (result == 0) {
            result = Compress(input.get(), packed.get(), int32_t(length));
            CodecEnd();
        }
        if (result > 0 && uint32_t(result) < length) {
            kept = packed.get();
            kept_length = uint32_t(result);
        }
    }
    entry->m_stored_length = kept_length;
    uint16_t checksum = uint16_t(~PackageChecksum(kept, kept_length, 0));
    entry->m_checksum = checksum == 0 ? 0xFFFF : checksum;
    auto segment = std::make_unique<Segment>(kept_length);
    if (kept_length > 0 && segment->GetCapacity() != kept_length) return kOutOfMemory;
    if (kept_length > 0) memcpy(segment->GetData(), kept, kept_length);
    segment->SetLength(kept_length);
    entry->m_segments.Append(std::move(segment));
    return nullptr;
}

const char* Tool::CreateFromListFile() {
    FILE* list = fopen(m_list_file, "rbe");
    if (list == nullptr) {
        fprintf(stderr, "%s : %s\r\n", kOpenListError, m_list_file);
        return kOpenListError;
    }
    // As " %[^\n]" reads: white space skipped, then the rest of the line.
    std::string path;
    const char* error = nullptr;
    int c = fgetc(list);
    while (error == nullptr) {
        while (c != EOF && isspace(c)) c = fgetc(list);
        if (c == EOF) break;
        path.clear();
        while (c != EOF && c != '\n') {
            if (path.size() == kListLineMax) {
                error = kListLineTooLong;
                break;
            }
            path.push_back(char(c));
            c = fgetc(list);
        }
        if (error == nullptr) error = AddEntry(path.c_str());
    }
    fclose(list);
    if (error != nullptr) fprintf(stderr, "%s : %s\r\n", error, m_list_file);
    return error;
}

const char* Tool::CreateFromArguments() {
    while (const char* path = m_line.NextUnused()) {
        if (const char* error = AddEntry(path)) {
            fprintf(stderr, "%s : %s\r\n", error, path);
            return error;
        }
    }
    return nullptr;
}

const char* Tool::CreatePackage() {
    m_package.reset(new (std::nothrow) Package(m_archive));
    if (m_package == nullptr) {
        fprintf(stderr, "Out of memory !\r\n");
        return kOutOfMemory;
    }
    const char* error = m_list_file != nullptr ? CreateFromListFile() : CreateFromArguments();
    if (error != nullptr) {
        m_package.reset();
        return error;
    }
    uint8_t key[kKeyBufferSize] = {};
    uint32_t key_length = 0;
    if (m_key_text != nullptr) error = ReadKey(key, &key_length);
    if (error == nullptr) error = WriteArchive(m_key_text != nullptr ? key : nullptr, key_length);
    Wipe(key, sizeof key);
    if (error != nullptr) return error;
    return ValidateAndList("Created");
}

}  // namespace

bool DecodeKey64(const char* text, uint8_t* key, uint32_t* key_length) {
    memset(key, 0, kKeyBufferSize);
    uint32_t length = uint32_t(strlen(text));
    uint32_t n = Text64DecodedLength(length);
    if (n <= 4 || n > kKeyBufferSize) return false;
    if (!Text64Decode(key, text, kKeyBufferSize, length) || !Sum32Verify(key, int(n - 4))) {
        Wipe(key, kKeyBufferSize);
        return false;
    }
    Wipe(key + n - 4, 4);
    *key_length = n - 4;
    return true;
}

bool NeverCompressed(const char* path) {
    static const char* const kPrefixes[] = {"Options", "Signatures", "Boot", "busybox",
                                            "package_summary.xml"};
    static const char* const kSuffixes[] = {".sh",  ".gz",  ".tgz", ".bz2",
                                            ".tbz", ".pem", ".sig", ".txt"};
    for (const char* prefix : kPrefixes) {
        if (strncmp(path, prefix, strlen(prefix)) == 0) return true;
    }
    for (const char* suffix : kSuffixes) {
        if (EndsWith(path, suffix)) return true;
    }
    return false;
}

int PackageMain(int argc, char** argv) {
    CodecInit();
    BuildSoftwareVersion();
    int status = Tool().Run(argc, argv);
    CodecTerm();
    return status;
}

}  // namespace Morvane
