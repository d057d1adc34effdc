#include "tools/package/srecord_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "foundation/testing/ci_skip.h"
#include "foundation/testing/test_support.h"
#include "tools/testing/run_program.h"

namespace Morvane {
namespace {

using Testing::Bytes;

Bytes Range(int from, int to) {
    Bytes bytes;
    for (int i = from; i < to; ++i) bytes.push_back(uint8_t(i));
    return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct ReadResult {
    int last = 0;  // the last Read's result: 0 at the end, -1 on an error
    Bytes bytes;
    uint32_t start = 0;
    uint32_t entry = 0;
};

// Reads the file through the stream in calls of chunk bytes.
ReadResult ReadAll(const std::string& path, uint32_t chunk = 7) {
    ReadResult result;
    SRecordStream stream(path.c_str());
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        result.last = stream.Read(buffer.data(), chunk);
        if (result.last <= 0) break;
        result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + result.last);
    }
    result.start = stream.GetStartAddress();
    result.entry = stream.GetEntryAddress();
    return result;
}

ReadResult ReadText(const Testing::TempFolder& folder, const std::string& text,
                    uint32_t chunk = 7) {
    Testing::WriteText(folder / "in.s19", text);
    return ReadAll(folder / "in.s19", chunk);
}

// Two S1 records of 16 bytes at 0x4000 and 0x4020 with a header, a count
// record and an S9 entry of 0x4004, lines ended in "\r\n".
const char kTwoRecords[] =
    "S00600004844521B\r\n"
    "S1134000101112131415161718191A1B1C1D1E1F34\r\n"
    "S1134020A0A1A2A3A4A5A6A7A8A9AAABACADAEAF14\r\n"
    "S5030002FA\r\n"
    "S9034004B8\r\n";

TEST(SRecordStreamRead, FillsGapsAndLearnsAddresses) {
    Testing::TempFolder folder;
    for (uint32_t chunk : {1u, 7u, 48u, 4096u}) {
        ReadResult read = ReadText(folder, kTwoRecords, chunk);
        EXPECT_EQ(read.last, 0);
        EXPECT_EQ(read.bytes, Cat({Range(0x10, 0x20), Bytes(16, 0xFF), Range(0xA0, 0xB0)}))
            << "chunk " << chunk;
        EXPECT_EQ(read.start, 0x4000u);
        EXPECT_EQ(read.entry, 0x4004u);
    }
}

TEST(SRecordStreamRead, ReadsEachAddressWidthAndEitherCase) {
    Testing::TempFolder folder;
    struct Case {
        const char* name;
        std::string text;
        Bytes bytes;
        uint32_t start, entry;
    } cases[] = {
        {"S2 with S8", "S206123456ABCDE5\nS8041234565F\n", {0xAB, 0xCD}, 0x123456, 0x123456},
        {"S3 with S7", "S30B00008040404142434445A5\nS70512345678E6\n", Range(0x40, 0x46), 0x8040,
         0x12345678},
        {"lower case, no line end",
         "s206123456abcde5\nS8041234565f",
         {},
         0,
         0},  // "s" is no record: the data ends at once
        {"lower case digits", "S206123456abcde5\nS8041234565f", {0xAB, 0xCD}, 0x123456, 0x123456},
        {"blank lines skipped",
         "\n\r\nS206123456ABCDE5\r\n\r\n\nS8041234565F\r\n\n",
         {0xAB, 0xCD},
         0x123456,
         0x123456},
        {"record without data", "S1034000BC\nS206123456ABCDE5\n", {0xAB, 0xCD}, 0x123456, 0},
        {"characters after the checksum", "S206123456ABCDE5 trailing\n", {0xAB, 0xCD}, 0x123456, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult read = ReadText(folder, c.text);
        EXPECT_EQ(read.last, 0);
        EXPECT_EQ(read.bytes, c.bytes);
        EXPECT_EQ(read.start, c.start);
        EXPECT_EQ(read.entry, c.entry);
    }
}

TEST(SRecordStreamRead, MalformedLineEndsTheDataSilently) {
    Testing::TempFolder folder;
    const std::string first = "S1134000101112131415161718191A1B1C1D1E1F34\n";
    const std::string later = "S1134020A0A1A2A3A4A5A6A7A8A9AAABACADAEAF14\n";
    const char* bad_lines[] = {
        "S1134020A0A1A2A3A4A5A6A7A8A9AAABACADAEAF15\n",  // checksum off by one
        "S1134020A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\n",    // count longer than the line
        "S11\n",                                         // under four characters
        "X1134020A0A1A2A3A4A5A6A7A8A9AAABACADAEAF14\n",  // no "S"
        "S1134020A0A1A2A3A4A5A6A7A8A9AAABACADAEAG14\n",  // not a hex digit
        "S101FE\n",                                      // too short for its address: count 1
        "S100FF\n",                                      // count 0: no checksum
    };
    for (const char* bad : bad_lines) {
        SCOPED_TRACE(bad);
        ReadResult read = ReadText(folder, first + bad + later + "S9034004B8\n");
        EXPECT_EQ(read.last, 0);
        EXPECT_EQ(read.bytes, Range(0x10, 0x20));
        EXPECT_EQ(read.entry, 0u) << "nothing after the bad line is read";
    }
}

TEST(SRecordStreamRead, LongLineIsCutAndItsRestReadAsANewLine) {
    Testing::TempFolder folder;
    // 128 characters of the record, then the rest on the same line: the rest
    // (a whole record) reads as the next line.
    std::string record = "S1134000101112131415161718191A1B1C1D1E1F34";
    std::string line = record + std::string(128 - record.size(), ' ') + "S206123456ABCDE5\n";
    ReadResult read = ReadText(folder, line);
    EXPECT_EQ(read.last, 0);
    EXPECT_EQ(read.bytes.size(), 16 + (0x123456u - 0x4010u) + 2) << "gap up to 0x123456";
    EXPECT_EQ(Bytes(read.bytes.begin(), read.bytes.begin() + 16), Range(0x10, 0x20));
    EXPECT_EQ(Bytes(read.bytes.end() - 2, read.bytes.end()), (Bytes{0xAB, 0xCD}));
}

TEST(SRecordStreamRead, ErrorsOnUnknownTypeAndDescendingRecords) {
    Testing::TempFolder folder;
    const std::string first = "S1134000101112131415161718191A1B1C1D1E1F34\n";
    EXPECT_EQ(ReadText(folder, first + "S604400001BA\n").last, -1) << "type 6";
    EXPECT_EQ(ReadText(folder, "S604400001BA\n").last, -1);
    EXPECT_EQ(ReadText(folder, first + "S1053FF00102C8\n").last, -1) << "below 0x4010";
    // The same record first is fine, and an overlap of the record before is
    // refused as well.
    EXPECT_EQ(ReadText(folder, first + first).last, -1);

    SRecordStream missing((folder / "none.s19").c_str());
    uint8_t byte;
    EXPECT_EQ(missing.Read(&byte, 1), -1);
}

TEST(SRecordStreamWrite, WritesS3RecordsOf32BytesAndOneS7) {
    Testing::TempFolder folder;
    Bytes data = Range(0, 70);
    {
        SRecordStream stream((folder / "out.s19").c_str());
        stream.SetStartAddress(0x8000);
        stream.SetEntryAddress(0x12345678);
        // In calls of 5 bytes: records still break at 32.
        for (size_t at = 0; at < data.size(); at += 5) ASSERT_EQ(stream.Write(&data[at], 5), 5);
        EXPECT_EQ(stream.Close(), 0);
    }
    EXPECT_EQ(Testing::ReadText(folder / "out.s19"),
              "S32500008000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F6A\r\n"
              "S32500008020202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F4A\r\n"
              "S30B00008040404142434445A5\r\n"
              "S70512345678E6\r\n");
    ReadResult back = ReadAll(folder / "out.s19");
    EXPECT_EQ(back.bytes, data);
    EXPECT_EQ(back.start, 0x8000u);
    EXPECT_EQ(back.entry, 0x12345678u);
}

TEST(SRecordStreamWrite, FlushWritesThePartialRecord) {
    Testing::TempFolder folder;
    SRecordStream stream((folder / "out.s19").c_str());
    EXPECT_EQ(stream.Flush(), -1);
    stream.SetStartAddress(0x8040);
    Bytes data = Range(0x40, 0x46);
    ASSERT_EQ(stream.Write(data.data(), 6), 6);
    EXPECT_EQ(stream.Flush(), 0);
    EXPECT_EQ(Testing::ReadText(folder / "out.s19"), "S30B00008040404142434445A5\r\n");
    EXPECT_EQ(stream.Close(), 0);
    EXPECT_EQ(Testing::ReadText(folder / "out.s19"),
              "S30B00008040404142434445A5\r\nS70500000000FA\r\n");
}

TEST(SRecordStreamWrite, CloseWithoutUseCreatesNothing) {
    Testing::TempFolder folder;
    SRecordStream stream((folder / "never.s19").c_str());
    EXPECT_EQ(stream.Open(), 0);
    EXPECT_EQ(stream.Close(), -1);
    struct stat info;
    EXPECT_NE(stat((folder / "never.s19").c_str(), &info), 0);

    SRecordStream unwritable((folder / "no/such/folder.s19").c_str());
    uint8_t byte = 1;
    EXPECT_EQ(unwritable.Write(&byte, 1), -1);
}

TEST(SRecordStreamWrite, AttachFileStartsOverOnAnOpenFile) {
    Testing::TempFolder folder;
    FILE* file = fopen((folder / "attached.s19").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    SRecordStream stream("unused");
    EXPECT_EQ(stream.AttachFile(file), 0);
    EXPECT_EQ(stream.Open(), -1) << "a file is open";
    EXPECT_EQ(stream.Close(), 0) << "attached but never written: nothing to end";
    EXPECT_EQ(Testing::ReadText(folder / "attached.s19"), "");
}

// What srec_cat writes, in each address width with gaps and its end record,
// reads into the same bytes; what we write, srec_cat reads into our input.
class SRecordStreamPeer : public testing::Test {
  protected:
    void SetUp() override {
        m_srec_cat = Testing::FindProgram("srec_cat");
        if (m_srec_cat.empty()) MRV_SKIP_UNLESS_CI() << "no srec_cat (package srecord)";
    }
    Testing::ProgramResult SrecCat(const std::vector<std::string>& args) {
        return Testing::RunProgram(m_srec_cat, args, m_folder.Dir());
    }
    std::string m_srec_cat;
    Testing::TempFolder m_folder;
};

TEST_F(SRecordStreamPeer, ReadsWhatSrecCatWrote) {
    Bytes a = Range(0, 40);
    Bytes b = Range(100, 103);
    Testing::WriteBytes(m_folder / "a.bin", a);
    Testing::WriteBytes(m_folder / "b.bin", b);
    struct Case {
        int address_length;
        uint32_t base;
    } cases[] = {{2, 0x4000}, {3, 0x12F000}, {4, 0x80000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address_length);
        std::string out = Testing::Format("out%d.s19", c.address_length);
        Testing::ProgramResult run = SrecCat(
            {"a.bin", "-binary", "-offset", Testing::Format("0x%X", c.base), "b.bin", "-binary",
             "-offset", Testing::Format("0x%X", c.base + 0x105),
             Testing::Format("-execution-start-address=0x%X", c.base + 4), "-o", out, "-motorola",
             Testing::Format("-address-length=%d", c.address_length), "-output-block-size=16"});
        ASSERT_EQ(run.status, 0) << run.err;
        ReadResult read = ReadAll(m_folder / out);
        EXPECT_EQ(read.last, 0);
        EXPECT_EQ(read.bytes, Cat({a, Bytes(0x105 - 40, 0xFF), b}));
        EXPECT_EQ(read.start, c.base);
        EXPECT_EQ(read.entry, c.base + 4);
    }
}

TEST_F(SRecordStreamPeer, SrecCatReadsWhatWeWrote) {
    Bytes data;
    for (int i = 0; i < 1000; ++i) data.push_back(uint8_t(i * 7 + (i >> 3)));
    {
        SRecordStream stream((m_folder / "ours.s19").c_str());
        stream.SetStartAddress(0x10000);
        stream.SetEntryAddress(0x10010);
        ASSERT_EQ(stream.Write(data.data(), uint32_t(data.size())), int(data.size()));
        ASSERT_EQ(stream.Close(), 0);
    }
    Testing::ProgramResult run =
        SrecCat({"ours.s19", "-motorola", "-offset", "-0x10000", "-o", "back.bin", "-binary"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Testing::ReadBytes(m_folder / "back.bin"), data);
    run = SrecCat({"ours.s19", "-motorola", "-o", "-", "-motorola", "-address-length=4",
                   "-output-block-size=16", "-disable=header", "-disable=data-count"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("S70500010010E9"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace Morvane
