// The built `package` run as a program in temporary folders.
#include "tools/package/package_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/digest.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/test_support.h"
#include "tools/package/command_line.h"
#include "tools/testing/run_program.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::ProgramResult;

const char kUsage[] =
    "Usage: XXUnnamedApplicationXX\r\n"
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
    "\tfile...\t\t\t// files to wrap\r\n";

std::string UsageWith(const std::string& error) { return kUsage + error + "\r\n"; }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes Be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

// The ones' complement sum of big-endian 16-bit words, the test's own.
uint16_t Sum16(const Bytes& data, uint32_t sum = 0) {
    for (size_t i = 0; i < data.size(); i += 2)
        sum += uint32_t(data[i]) << 8 | (i + 1 < data.size() ? data[i + 1] : 0);
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(sum);
}
uint16_t StoredChecksum(const Bytes& kept) {
    uint16_t c = uint16_t(~Sum16(kept));
    return c == 0 ? 0xFFFF : c;
}

struct Entry {
    std::string name;
    Bytes stored;
    uint32_t unpacked;
    uint32_t start = 0, entry = 0;
};

// The archive layout: header {17, count, checksum}, 20-byte records with
// their names, then the stored bytes.
Bytes Archive(const std::vector<Entry>& entries) {
    Bytes header = {17, uint8_t(entries.size()), 0, 0};
    uint16_t check = uint16_t(~Sum16(header));
    header[2] = uint8_t(check >> 8);
    header[3] = uint8_t(check);
    Bytes records, data;
    for (const Entry& e : entries) {
        records = Cat({records,
                       Be32(e.unpacked),
                       Be32(uint32_t(e.stored.size())),
                       Be32(e.start),
                       Be32(e.entry),
                       Be16(StoredChecksum(e.stored)),
                       {uint8_t(e.name.size()), 0},
                       Text(e.name)});
        data = Cat({data, e.stored});
    }
    return Cat({header, records, data});
}

Bytes Signed(const Bytes& archive, const Bytes& key) {
    Bytes digest(20);
    HmacSha1(archive.data(), archive.size(), key.data(), key.size(), digest.data());
    return Cat({archive, digest});
}

// The key text of key: Text64 of the key and its word sum, with the leading
// surplus bits zero.
std::string Key64(const Bytes& key) {
    static const char kAlphabet[] =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= key.size(); i += 4)
        sum += uint32_t(key[i]) << 24 | uint32_t(key[i + 1]) << 16 | uint32_t(key[i + 2]) << 8 |
               key[i + 3];
    Bytes all = Cat({key, Be32(sum)});
    size_t chars = (8 * all.size() + 5) / 6;
    size_t surplus = 6 * chars - 8 * all.size();
    std::string text;
    for (size_t c = 0; c < chars; ++c) {
        int value = 0;
        for (int b = 0; b < 6; ++b) {
            size_t bit = c * 6 + size_t(b);
            int v = 0;
            if (bit >= surplus) {
                size_t at = bit - surplus;
                v = (all[at / 8] >> (7 - at % 8)) & 1;
            }
            value = value << 1 | v;
        }
        text += kAlphabet[value];
    }
    return text;
}

// Two S1 records at 0x4000 and 0x4020 with an S9 entry of 0x4004.
const char kRecords[] =
    "S1134000101112131415161718191A1B1C1D1E1F34\r\n"
    "S1134020A0A1A2A3A4A5A6A7A8A9AAABACADAEAF14\r\n"
    "S9034004B8\r\n";
Bytes RecordBytes() {
    Bytes bytes;
    for (int i = 0x10; i < 0x20; ++i) bytes.push_back(uint8_t(i));
    bytes.insert(bytes.end(), 16, 0xFF);
    for (int i = 0xA0; i < 0xB0; ++i) bytes.push_back(uint8_t(i));
    return bytes;
}

// 1025 bytes of 'A' compress to one literal and four matches of 256 at
// distance 1, in ten bytes.
const Bytes kSamePacked = {0x00, 0x05, 0x20, 0x04, 0x3F, 0xE0, 0xB6, 0xD3, 0xC0, 0x1E};

class PackageTool : public testing::Test {
  protected:
    ProgramResult Run(const std::vector<std::string>& args, const std::string& input = "",
                      long file_size_limit = -1) {
        return Testing::RunBuiltProgram(MRV_PACKAGE_PATH, args, m_dir.Dir(), input,
                                        file_size_limit);
    }
    std::string Path(const std::string& name) { return m_dir / name; }
    void Write(const std::string& name, const Bytes& bytes) {
        Testing::WriteBytes(Path(name), bytes);
    }
    void Write(const std::string& name, const std::string& text) {
        Testing::WriteText(Path(name), text);
    }
    Bytes Read(const std::string& name) { return Testing::ReadBytes(Path(name)); }
    bool Exists(const std::string& name) {
        struct stat info;
        return lstat(Path(name).c_str(), &info) == 0;
    }

    Testing::TempFolder m_dir;
};

TEST_F(PackageTool, CreatesListsAndExtractsPlainAndSRecordEntries) {
    Write("one.bin", std::string("ABC"));
    Write("fw.s19", std::string(kRecords));
    Write("empty.bin", std::string());
    ProgramResult run = Run({"-mc", "-a", "out.pkg", "one.bin", "fw.s19", "empty.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // "ABC": words 0x4142 + 0x4300 = 0x8442, stored 0x7BBD; the header 11 03
    // stores ~0x1103 = 0xEEFC.
    Bytes expected = Cat({{0x11, 0x03, 0xEE, 0xFC},
                          Be32(3),
                          Be32(3),
                          Be32(0),
                          Be32(0),
                          {0x7B, 0xBD, 7, 0},
                          Text("one.bin"),
                          Be32(48),
                          Be32(48),
                          Be32(0x4000),
                          Be32(0x4004),
                          Be16(StoredChecksum(RecordBytes())),
                          {6, 0},
                          Text("fw.s19"),
                          Be32(0),
                          Be32(0),
                          Be32(0),
                          Be32(0),
                          {0xFF, 0xFF, 9, 0},
                          Text("empty.bin"),
                          Text("ABC"),
                          RecordBytes()});
    EXPECT_EQ(Read("out.pkg"), expected);
    EXPECT_EQ(Archive({{"one.bin", Text("ABC"), 3},
                       {"fw.s19", RecordBytes(), 48, 0x4000, 0x4004},
                       {"empty.bin", {}, 0}}),
              expected);

    const std::string listing = Testing::Format(
        "Listing: out.pkg\r\n"
        "[7BBD] [00000000:00000000] one.bin (3)\r\n"
        "[%04X] [00004000:00004004] fw.s19 (48)\r\n"
        "[FFFF] [00000000:00000000] empty.bin (0)\r\n",
        StoredChecksum(RecordBytes()));
    run = Run({"-ml", "-a", "out.pkg"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, listing);
    EXPECT_EQ(run.err, "");

    ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
    ProgramResult extract =
        Testing::RunBuiltProgram(MRV_PACKAGE_PATH, {"-mx", "-a", "../out.pkg"}, Path("x"));
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(extract.out, "");
    EXPECT_EQ(Read("x/one.bin"), Text("ABC"));
    // Written back as S3 records from the start address and one S7.
    EXPECT_EQ(Testing::ReadText(Path("x/fw.s19")),
              "S32500004000101112131415161718191A1B1C1D1E1F"
              "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF32\r\n"
              "S31500004020A0A1A2A3A4A5A6A7A8A9AAABACADAEAF12\r\n"
              "S70500004004B6\r\n");
    EXPECT_FALSE(Exists("x/empty.bin")) << "a zero-length entry is never written";
}

TEST_F(PackageTool, CompressesExceptTheNeverCompressedSetAndWhatWouldGrow) {
    std::string same(1025, 'A');
    std::mt19937 random(4);
    Bytes noise(300);
    for (auto& b : noise) b = uint8_t(random());
    for (const char* name : {"same.bin", "notes.txt", "Boot.img", "run.sh", "busybox"})
        Write(name, same);
    Write("noise.bin", noise);
    ProgramResult run = Run({"-mc", "-c", "-aout.pkg", "-v", "same.bin", "notes.txt", "Boot.img",
                             "run.sh", "busybox", "noise.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    Bytes plain = Text(same);
    EXPECT_EQ(Read("out.pkg"), Archive({{"same.bin", kSamePacked, 1025},
                                        {"notes.txt", plain, 1025},
                                        {"Boot.img", plain, 1025},
                                        {"run.sh", plain, 1025},
                                        {"busybox", plain, 1025},
                                        {"noise.bin", noise, 300}}));
    uint16_t plain_check = StoredChecksum(plain);
    EXPECT_EQ(run.out, Testing::Format("Package - Version 21.0.1.3\r\n\r\n"
                                       "Created: out.pkg\r\n"
                                       "[%04X] [00000000:00000000] same.bin (10) CX\r\n"
                                       "[%04X] [00000000:00000000] notes.txt (1025)\r\n"
                                       "[%04X] [00000000:00000000] Boot.img (1025)\r\n"
                                       "[%04X] [00000000:00000000] run.sh (1025)\r\n"
                                       "[%04X] [00000000:00000000] busybox (1025)\r\n"
                                       "[%04X] [00000000:00000000] noise.bin (300)\r\n",
                                       StoredChecksum(kSamePacked), plain_check, plain_check,
                                       plain_check, plain_check, StoredChecksum(noise)));

    ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
    ProgramResult extract =
        Testing::RunBuiltProgram(MRV_PACKAGE_PATH, {"-mx", "-a", "../out.pkg"}, Path("x"));
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(Read("x/same.bin"), plain);
    EXPECT_EQ(Read("x/noise.bin"), noise);
}

TEST_F(PackageTool, SignsWithTheKeyInEachForm) {
    const Bytes key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                       0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const std::string key64 = Key64(key);
    Write("one.bin", std::string("ABC"));
    const Bytes plain = Archive({{"one.bin", Text("ABC"), 3}});
    const Bytes signed_archive = Signed(plain, key);

    ProgramResult run = Run({"-mc", "-a", "c.pkg", "-h", key64, "one.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Read("c.pkg"), signed_archive);

    Write("key.txt", "  " + key64 + "  \n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"-mh", "-a", "s.pkg", "-h", key64}, ""},
        {{"-mh", "-as.pkg", "-h" + key64}, ""},
        {{"-mh", "-a", "s.pkg", "-h", "@key.txt"}, ""},
        {{"-mh", "-a", "s.pkg", "-h", "-"}, key64 + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Signing an archive that carries a digest already replaces it.
        for (const Bytes& before : {plain, signed_archive, Cat({plain, Bytes(20, 0xEE)})}) {
            Write("s.pkg", before);
            run = Run(c.args, c.input);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(Read("s.pkg"), signed_archive);
        }
    }
    run = Run({"-mh", "-v", "-a", "s.pkg", "-h", key64});
    EXPECT_EQ(run.out,
              "Package - Version 21.0.1.3\r\n\r\nHMAC Completed: s.pkg\r\n"
              "[7BBD] [00000000:00000000] one.bin (3)\r\n");
}

TEST_F(PackageTool, CreatesFromAListFileCompressedAndSigned) {
    const Bytes key = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    Write("same.bin", std::string(1025, 'A'));
    Write("fw.s19", std::string(kRecords));
    Write("one.txt", std::string("ABC"));
    Write("list", std::string("same.bin\none.txt\n"));
    ProgramResult run = Run({"-mc", "-c", "-i", "list", "-h", Key64(key), "-a", "out.pkg"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Read("out.pkg"),
              Signed(Archive({{"same.bin", kSamePacked, 1025}, {"one.txt", Text("ABC"), 3}}), key));
    // A compressed S-record entry keeps its addresses and comes back as S3
    // records.
    run = Run({"-mc", "-c", "-a", "fw.pkg", "fw.s19"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
    run = Testing::RunBuiltProgram(MRV_PACKAGE_PATH, {"-mx", "-a", "../fw.pkg", "-v"}, Path("x"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("[00004000:00004004] fw.s19 ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(") CX\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(Testing::ReadText(Path("x/fw.s19")),
              "S32500004000101112131415161718191A1B1C1D1E1F"
              "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF32\r\n"
              "S31500004020A0A1A2A3A4A5A6A7A8A9AAABACADAEAF12\r\n"
              "S70500004004B6\r\n");
    // Signing keeps the archive's mode.
    ASSERT_EQ(chmod(Path("out.pkg").c_str(), 0640), 0);
    ASSERT_EQ(Run({"-mh", "-a", "out.pkg", "-h", Key64({1, 2})}).status, 0);
    struct stat info;
    ASSERT_EQ(stat(Path("out.pkg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(PackageTool, RefusesBadKeysBeforeRewriting) {
    const Bytes plain = Archive({{"one.bin", Text("ABC"), 3}});
    std::string good = Key64(Bytes(16, 0x42));
    std::string bad_sum = good;
    bad_sum.back() = bad_sum.back() == 'A' ? 'B' : 'A';
    const std::string keys[] = {
        Key64({1}),            // one key byte, the least a key may have: signs (below)
        "....../",             // 5 bytes that fail the word sum
        Key64(Bytes(125, 7)),  // 129 bytes
        "abc",                 // 2 bytes
        bad_sum,
        good.substr(0, 10) + "!" + good.substr(11),  // outside the alphabet
        "@missing.txt",
        "",
    };
    for (size_t i = 1; i < std::size(keys); ++i) {
        SCOPED_TRACE(keys[i]);
        Write("s.pkg", plain);
        ProgramResult run = Run({"-mh", "-a", "s.pkg", "-h", keys[i]});
        EXPECT_EQ(run.status, 1);
        std::string direct =
            keys[i][0] == '@' ? "Unable to read HMAC key from: missing.txt\r\n" : "";
        EXPECT_EQ(run.err, direct + UsageWith("Unable to interpret HMAC key"));
        EXPECT_EQ(Read("s.pkg"), plain);
    }
    // One key byte is the least a key may have.
    Write("s.pkg", plain);
    EXPECT_EQ(Run({"-mh", "-a", "s.pkg", "-h", keys[0]}).status, 0);
    EXPECT_EQ(Read("s.pkg"), Signed(plain, {1}));
    // A create with a bad key writes nothing.
    Write("one.bin", std::string("ABC"));
    ProgramResult run = Run({"-mc", "-a", "new.pkg", "-h", "abc", "one.bin"});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(Exists("new.pkg"));
}

TEST_F(PackageTool, OptionFormsSelectTheSameOperation) {
    Write("one.bin", std::string("ABC"));
    ASSERT_EQ(Run({"-mc", "-a", "out.pkg", "one.bin"}).status, 0);
    const std::string listing = "Listing: out.pkg\r\n[7BBD] [00000000:00000000] one.bin (3)\r\n";
    const std::vector<std::vector<std::string>> forms = {
        {"-ml", "-a", "out.pkg"}, {"-m", "l", "-aout.pkg"},        {"-mlist", "-a", "out.pkg"},
        {"-aout.pkg", "-ml"},     {"-v0", "-ml", "-a", "out.pkg"},
    };
    for (const auto& args : forms) {
        ProgramResult run = Run(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, listing) << args[0];
    }
    ProgramResult run = Run({"-v12", "-ml", "-a", "out.pkg"});
    EXPECT_EQ(run.out, "Package - Version 21.0.1.3\r\n\r\n" + listing);
}

TEST_F(PackageTool, UsageErrors) {
    Write("one.bin", std::string("ABC"));
    Write("bad.pkg", std::string("not an archive"));
    Write("long.lst", "one.bin\n" + std::string(512, 'x') + "\n");
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, UsageWith("Unknown operating mode")},
        {{"-mq", "-a", "out.pkg"}, UsageWith("Unknown operating mode")},
        {{"-ml"}, UsageWith("archive missing")},
        {{"-mx"}, UsageWith("archive missing")},
        {{"-mh", "-h", "abcdefgh"}, UsageWith("archive missing")},
        {{"-mc", "one.bin"}, UsageWith("archive missing")},
        {{"-ml", "-a", "bad.pkg", "extra"}, UsageWith("Unexpected argument: extra")},
        {{"-mx", "-a", "bad.pkg", "-c"}, UsageWith("Unexpected argument: -c")},
        {{"-mh", "-a", "bad.pkg"}, UsageWith("HMAC key missing")},
        {{"-vx", "-ml", "-a", "bad.pkg"}, UsageWith("verbose level not understood")},
        {{"-ml", "-a", "bad.pkg"},
         "Unable to load package from: bad.pkg\r\n" + UsageWith("Package load error")},
        {{"-mx", "-a", "none.pkg"},
         "Unable to load package from: none.pkg\r\n" + UsageWith("Package load error")},
        {{"-mh", "-a", "bad.pkg", "-h", "abcdefgh"},
         "Unable to load package from: bad.pkg\r\n" + UsageWith("Package load error")},
        {{"-ml", "-a"}, "Unable to load package from: \r\n" + UsageWith("Package load error")},
        {{"-mc", "-a", "out.pkg", "one.bin", "none.bin"},
         "File read error : none.bin\r\n" + UsageWith("File read error")},
        {{"-mc", "-a", "out.pkg", "-i", "none.lst"},
         "Could not open input file : none.lst\r\n" + UsageWith("Could not open input file")},
        {{"-mc", "-a", "out.pkg", "-i", "long.lst"},
         "Input file line too long : long.lst\r\n" + UsageWith("Input file line too long")},
        {{"-mc", "-a", "out.pkg", "folder"},
         "File read error : folder\r\n" + UsageWith("File read error")},
        {{"-mc", "-a", "out.pkg", "bad.s19"}, ""},  // filled in below
    };
    Write("bad.s19", std::string("S1134000101112131415161718191A1B1C1D1E1F34\nS604400001BA\n"));
    cases[std::size(cases) - 1].err =
        "File read error : bad.s19\r\n" + UsageWith("File read error");
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        ProgramResult run = Run(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_FALSE(Exists("out.pkg")) << "a failed create writes no archive";
}

TEST_F(PackageTool, ListFileNamesTheFilesAndArgumentsAreIgnored) {
    Write("one.bin", std::string("ABC"));
    Write("two words.bin", std::string("XY"));
    Write("list", std::string("\n   one.bin\n\n\ttwo words.bin\n"));
    ProgramResult run = Run({"-mc", "-a", "out.pkg", "-i", "list", "ignored.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Read("out.pkg"),
              Archive({{"one.bin", Text("ABC"), 3}, {"two words.bin", Text("XY"), 2}}));
    // An empty -i counts as absent: the arguments are the files.
    run = Run({"-mc", "-a", "out.pkg", "-i", "", "one.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Read("out.pkg"), Archive({{"one.bin", Text("ABC"), 3}}));
}

// One good, one with a bad checksum, one whose stored length disagrees with
// its data (the last, so the archive just ends early), between good ones.
Bytes ArchiveWithCorruptEntries() {
    Bytes archive = Archive(
        {{"a.bin", Text("good"), 4}, {"b.bin", Text("flip"), 4}, {"c.bin", Text("also"), 4}});
    // "flip" becomes "flop" in the data, after the three records.
    size_t data = 4 + 3 * 20 + 15;
    archive[data + 4 + 2] = 'o';
    return archive;
}

TEST_F(PackageTool, CorruptEntryIsReportedAndNeverExtracted) {
    Write("bad.pkg", ArchiveWithCorruptEntries());
    uint16_t flip = StoredChecksum(Text("flip"));
    ProgramResult run = Run({"-ml", "-a", "bad.pkg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Testing::Format("Listing: bad.pkg\r\n"
                                       "[%04X] [00000000:00000000] a.bin (4)\r\n"
                                       "[%04X] [00000000:00000000] c.bin (4)\r\n",
                                       StoredChecksum(Text("good")), StoredChecksum(Text("also"))));
    EXPECT_EQ(run.err, Testing::Format("[%04X] b.bin (4) - Bad checksum!\r\n", flip) +
                           UsageWith("Object invalid"));

    run = Run({"-mx", "-a", "bad.pkg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Testing::Format("[%04X] b.bin (4) - Bad checksum!\r\n", flip) +
                           UsageWith("Object invalid"));
    EXPECT_EQ(Read("a.bin"), Text("good"));
    EXPECT_EQ(Read("c.bin"), Text("also"));
    EXPECT_FALSE(Exists("b.bin"));
}

TEST_F(PackageTool, CorruptCompressedStreamFailsExtraction) {
    // A stream whose T count is 31, under a checksum that fits it.
    Bytes stream = {0x00, 0x01, 0xF8, 0x00};
    Write("bad.pkg", Archive({{"a.bin", Text("good"), 4}, {"z.bin", stream, 100}}));
    ProgramResult run = Run({"-mx", "-a", "bad.pkg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Decompression failed!\r\n" + UsageWith("Decompression failure"));
    EXPECT_EQ(Read("a.bin"), Text("good")) << "what came before stays";
    EXPECT_FALSE(Exists("z.bin"));
}

TEST_F(PackageTool, ExtractionStaysInsideTheFolder) {
    ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("x/sub").c_str(), 0755), 0);
    Write("outside.bin", std::string("keep"));
    ASSERT_EQ(symlink("../outside.bin", Path("x/link.bin").c_str()), 0);
    Write("x/a.pkg", Archive({{"/sub/abs.bin", Text("abs"), 3},
                              {"../escape.bin", Text("esc"), 3},
                              {"sub/../../escape2.bin", Text("esc"), 3},
                              {"link.bin", Text("over"), 4},
                              {"sub/ok..bin", Text("ok"), 2}}));
    ProgramResult run =
        Testing::RunBuiltProgram(MRV_PACKAGE_PATH, {"-mx", "-a", "a.pkg"}, Path("x"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Unsafe entry name: ../escape.bin\r\n"
              "Unsafe entry name: sub/../../escape2.bin\r\n"
              "Unable to write file: link.bin\r\n" +
                  UsageWith("Unsafe entry name"));
    EXPECT_EQ(Read("x/sub/abs.bin"), Text("abs")) << "a leading / is dropped";
    EXPECT_EQ(Read("x/sub/ok..bin"), Text("ok"));
    EXPECT_FALSE(Exists("escape.bin"));
    EXPECT_FALSE(Exists("escape2.bin"));
    EXPECT_EQ(Read("outside.bin"), Text("keep")) << "the link is not followed";
}

TEST_F(PackageTool, FailedWritesKeepTheOldArchiveAndReportTheFile) {
    std::mt19937 random(5);
    Bytes noise(6000);
    for (auto& b : noise) b = uint8_t(random());
    Write("noise.bin", noise);
    ASSERT_EQ(Run({"-mc", "-a", "a.pkg", "noise.bin"}).status, 0);
    const Bytes before = Read("a.pkg");
    const std::string key64 = Key64(Bytes(8, 3));

    // No file may pass 2000 bytes: the replacement cannot be written whole.
    ProgramResult run = Run({"-mh", "-a", "a.pkg", "-h", key64}, "", 2000);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unable to save package to: a.pkg\r\n" + UsageWith("Package save error"));
    EXPECT_EQ(Read("a.pkg"), before);
    run = Run({"-mc", "-a", "a.pkg", "noise.bin", "noise.bin"}, "", 2000);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Read("a.pkg"), before);
    for (const auto& item : std::filesystem::directory_iterator(m_dir.Dir()))
        EXPECT_EQ(item.path().filename().string().find("a.pkg."), std::string::npos)
            << "temporary left: " << item.path();

    ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
    run =
        Testing::RunBuiltProgram(MRV_PACKAGE_PATH, {"-mx", "-a", "../a.pkg"}, Path("x"), "", 2000);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unable to write file: noise.bin\r\n" + UsageWith("File write error"));
}

// The command line's own rules, which the program's option forms rest on.
TEST(CommandLine, FindsValuesFlagsAndTheRest) {
    const char* argv[] = {"prog", "-a", "x", "-bvalue", "-c", "rest", "-d"};
    CommandLine line;
    ASSERT_TRUE(line.Init(7, const_cast<char**>(argv)));
    EXPECT_EQ(line.CountUnused(), 6);
    EXPECT_STREQ(line.FindValue("-b"), "value");
    EXPECT_STREQ(line.FindValue("-a"), "x");
    EXPECT_EQ(line.FindValue("-a"), nullptr) << "consumed";
    EXPECT_STREQ(line.FindFlag("-c"), "");
    EXPECT_STREQ(line.FindValue("-d"), "") << "the last argument has no value after it";
    EXPECT_EQ(line.CountUnused(), 1);
    EXPECT_STREQ(line.NextUnused(), "rest");
    EXPECT_EQ(line.NextUnused(), nullptr);
    EXPECT_EQ(line.FindFlag("-z"), nullptr);
}

TEST(DecodeKey64, AcceptsOneTo124KeyBytes) {
    uint8_t key[128];
    uint32_t length = 0;
    for (size_t n : {1u, 16u, 124u}) {
        Bytes bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 37 + 1);
        ASSERT_TRUE(DecodeKey64(Key64(bytes).c_str(), key, &length)) << n;
        EXPECT_EQ(Bytes(key, key + length), bytes);
    }
    EXPECT_FALSE(DecodeKey64(Key64(Bytes(125, 1)).c_str(), key, &length));
    EXPECT_FALSE(DecodeKey64(Key64({}).c_str(), key, &length));
}

}  // namespace
}  // namespace Morvane
