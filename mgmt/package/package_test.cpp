/*
 * Checks the archive format against bytes worked out by hand, and the ownership rules of entries
 * and segments. MemoryStream stands in for a file: it can cut reads short, run out of room for
 * writes, and record how much was asked for. The load tests feed it whole and truncated archives,
 * the save tests compare what it collected, and a round trip through a temporary folder joins both
 * directions on a real file. The last tests exercise the stream and segment classes on their own.
 */
#include "mgmt/package/package.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mgmt/package/segment_list.h"
#include "mgmt/package/stream.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads from bytes (at most m_chunk per call, to show that the loader copes
// with a stream that cuts), and writes into m_written up to m_room bytes.
class MemoryStream : public Stream {
  public:
    explicit MemoryStream(Bytes in = {}, uint32_t chunk = 0xFFFFFFFFu)
        : m_in(std::move(in)), m_chunk(chunk) {}
    int Flush() override { return 0; }
    int Read(void* buffer, uint32_t count) override {
        // Records the size asked for, before any cut, so that a test can see how much the loader
        // tries to fetch in one go.
        m_largest_read = std::max(m_largest_read, count);
        uint32_t n = std::min<uint64_t>({count, m_chunk, m_in.size() - m_at});
        std::copy_n(m_in.begin() + m_at, n, static_cast<uint8_t*>(buffer));
        m_at += n;
        return int(n);
    }
    int Write(const void* buffer, uint32_t count) override {
        // The room is a total over the stream's life, not per call: a write that does not fit
        // keeps the part that does and returns the smaller count. Lowering m_room below what is
        // already written would wrap the subtraction.
        uint32_t n = std::min<uint64_t>(count, m_room - m_written.size());
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        m_written.insert(m_written.end(), p, p + n);
        return int(n);
    }

    Bytes m_in;
    size_t m_at = 0;
    uint32_t m_chunk;
    uint32_t m_largest_read = 0;
    Bytes m_written;
    size_t m_room = SIZE_MAX;
};

// Two entries, written out by hand. "a.bin": 3 bytes "ABC", words 0x4142 and
// 0x4300 sum to 0x8442, stored checksum 0x7BBD. "boot.s19": 4 bytes DE AD BE
// EF, 0xDEAD + 0xBEEF = 0x19D9C folds to 0x9D9D, stored 0x6262; unpacked 6,
// addresses 0x10000 and 0x10004, 3 extra bytes. Header 11 02, 0x1102 + 0xEEFD
// = 0xFFFF.
const Bytes kHeader = {0x11, 0x02, 0xEE, 0xFD};
const Bytes kRecordA = {0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0x7B, 0xBD, 5, 0};
const Bytes kRecordB = {0, 0, 0, 6, 0, 0, 0, 4, 0, 1, 0, 0, 0, 1, 0, 4, 0x62, 0x62, 8, 3};
const Bytes kDataA = {'A', 'B', 'C'};
const Bytes kDataB = {0xDE, 0xAD, 0xBE, 0xEF};
// The seven trailing bytes belong to no entry; they show where the loader stops.
const Bytes kArchive = Cat({kHeader, kRecordA, Text("a.bin"), kRecordB, Text("boot.s19"),
                            Text("xyz"), kDataA, kDataB, Text("TRAILER")});
// Comes to 60: the header, then each record with its name, and the three extra bytes of the
// second.
const size_t kHeadersEnd = 4 + 20 + 5 + 20 + 8 + 3;

// Joins the segments, so that contents can be compared however they were split.
Bytes BytesOf(const SegmentList& list) {
    Bytes all;
    for (const Segment* s = list.First(); s != nullptr; s = list.Next(s)) {
        all.insert(all.end(), s->GetData(), s->GetData() + s->GetLength());
    }
    return all;
}

TEST(PackageLoad, ReadsTheHandWrittenArchiveAndStopsAfterTheLastEntry) {
    // The same archive is read uncut, byte by byte, and in sevens, which line up with neither the
    // 4-byte header nor the 20-byte records.
    for (uint32_t chunk : {0xFFFFFFFFu, 1u, 7u}) {
        MemoryStream in(kArchive, chunk);
        std::unique_ptr<Package> package = Package::Load(&in, "pkg", false);
        ASSERT_NE(package, nullptr) << chunk;
        EXPECT_EQ(package->GetName(), "pkg");
        ASSERT_EQ(package->Count(), 2u);
        const PackageEntry* a = package->First();
        const PackageEntry* b = package->Next(a);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(package->Next(b), nullptr);
        EXPECT_EQ(a->m_name, "a.bin");
        EXPECT_EQ(a->m_checksum, 0x7BBD);
        EXPECT_EQ(a->m_unpacked_length, 3u);
        EXPECT_EQ(a->m_stored_length, 3u);
        EXPECT_EQ(BytesOf(a->m_segments), kDataA);
        EXPECT_EQ(b->m_name, "boot.s19");
        EXPECT_EQ(b->m_checksum, 0x6262);
        EXPECT_EQ(b->m_unpacked_length, 6u);
        EXPECT_EQ(b->m_stored_length, 4u);
        EXPECT_EQ(b->m_start_address, 0x10000u);
        EXPECT_EQ(b->m_entry_address, 0x10004u);
        EXPECT_EQ(BytesOf(b->m_segments), kDataB);
        EXPECT_EQ(a->Validate(), PackageEntry::Check::kValid);
        EXPECT_EQ(b->Validate(), PackageEntry::Check::kValid);
        // The archive has 74 bytes, so the position must be 67.
        EXPECT_EQ(in.m_at, kArchive.size() - 7) << "the trailer is not read";
    }
}

TEST(PackageLoad, HeadersOnlyStopsAfterTheRecords) {
    MemoryStream in(kArchive);
    std::unique_ptr<Package> package = Package::Load(&in, "pkg", true);
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(package->Count(), 2u);
    EXPECT_EQ(package->First()->m_stored_length, 3u);
    // The record still announces 3 stored bytes, but none were fetched.
    EXPECT_TRUE(package->First()->m_segments.Empty());
    EXPECT_EQ(package->Next(package->First())->m_name, "boot.s19");
    EXPECT_EQ(in.m_at, kHeadersEnd);
}

// The headers for versions 16 and 18 carry correct checksums (0x1000 + 0xEFFF and 0x1200 + 0xEDFF
// both give 0xFFFF), so the version alone makes them fail. The header that is off by one adds up
// to 0x10000, which folds to 1. Cases cut within the records ask for headers only, so the failure
// cannot come from absent data; the last case lacks just the final data byte.
TEST(PackageLoad, RefusesABadHeaderAndEveryShortRead) {
    const struct {
        const char* what;
        Bytes bytes;
        bool headers_only;
    } cases[] = {
        {"empty stream", {}, false},
        {"short header", {0x11, 0x00, 0xEE}, true},
        {"version 16", {0x10, 0x00, 0xEF, 0xFF}, true},
        {"version 18", {0x12, 0x00, 0xED, 0xFF}, true},
        {"header checksum off by one", {0x11, 0x02, 0xEE, 0xFE}, true},
        {"short record", Cat({kHeader, Bytes(kRecordA.begin(), kRecordA.end() - 1)}), true},
        {"short name", Cat({kHeader, kRecordA, Text("a.bi")}), true},
        {"second record missing", Cat({kHeader, kRecordA, Text("a.bin")}), true},
        {"short extra", Cat({kHeader, kRecordA, Text("a.bin"), kRecordB, Text("boot.s19xy")}),
         true},
        {"short data", Bytes(kArchive.begin(), kArchive.begin() + kHeadersEnd + 6), false},
    };
    for (const auto& c : cases) {
        MemoryStream in(c.bytes);
        EXPECT_EQ(Package::Load(&in, "pkg", c.headers_only), nullptr) << c.what;
    }
    // A header whose checksum is right and whose version is 17 loads, even empty.
    MemoryStream empty({0x11, 0x00, 0xEE, 0xFF});
    // 0x1100 + 0xEEFF = 0xFFFF, and with a count of 0 neither of the loader's loops runs.
    std::unique_ptr<Package> package = Package::Load(&empty, "pkg", false);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->Count(), 0u);
}

TEST(PackageLoad, ALengthTheStreamCannotBackFailsWithoutReservingIt) {
    // One entry announcing 0xFFFFFFF0 bytes, of which 100000 follow.
    const Bytes record = {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0,
                          0,    0,    0,    0,    0,    0,    0,    0,    1, 0};
    // The header is valid (0x1101 + 0xEEFE = 0xFFFF) and so is the record, so the load gets as far
    // as the data before it fails.
    Bytes archive = Cat({{0x11, 0x01, 0xEE, 0xFE}, record, Text("x"), Bytes(100000, 0x5A)});
    MemoryStream in(archive);
    EXPECT_EQ(Package::Load(&in, "pkg", false), nullptr);
    // The first segment takes 65536 bytes and the second the remaining 34464 before the stream
    // runs dry, so everything was consumed.
    EXPECT_EQ(in.m_at, archive.size());
    // Requests are bounded by the segment size, not by the announced length.
    EXPECT_LE(in.m_largest_read, Package::kLoadSegmentSize);
}

TEST(PackageLoad, AnEntryAboveOneSegmentIsSplitAndStillValidates) {
    // 65539 bytes: one full segment and a second of 3 bytes, the last of them an odd byte for the
    // checksum.
    Bytes data(Package::kLoadSegmentSize + 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
    // Storing the complement makes the stored value and the data fold to 0xFFFF.
    uint16_t sum = static_cast<uint16_t>(~PackageChecksum(data.data(), data.size(), 0));
    const uint32_t n = uint32_t(data.size());
    // Both lengths are 65539 = 0x010003, written as 0, 1, 0, 3; the checksum goes in bytes 16 and
    // 17, then a name length of 1 and no extra bytes.
    const Bytes record = {0,
                          uint8_t(n >> 16),
                          uint8_t(n >> 8),
                          uint8_t(n),
                          0,
                          uint8_t(n >> 16),
                          uint8_t(n >> 8),
                          uint8_t(n),
                          0,
                          0,
                          0,
                          0,
                          0,
                          0,
                          0,
                          0,
                          uint8_t(sum >> 8),
                          uint8_t(sum),
                          1,
                          0};
    MemoryStream in(Cat({{0x11, 0x01, 0xEE, 0xFE}, record, Text("x"), data}));
    std::unique_ptr<Package> package = Package::Load(&in, "pkg", false);
    ASSERT_NE(package, nullptr);
    const SegmentList& segments = package->First()->m_segments;
    ASSERT_EQ(segments.Count(), 2u);
    EXPECT_EQ(segments.First()->GetLength(), Package::kLoadSegmentSize);
    EXPECT_EQ(BytesOf(segments), data);
    EXPECT_EQ(package->First()->Validate(), PackageEntry::Check::kValid);

    // One byte changed, then one byte missing from the list.
    segments.First()->GetData()[100] ^= 0x01;
    // The length still matches, so the check gets as far as the checksum.
    EXPECT_EQ(package->First()->Validate(), PackageEntry::Check::kBadChecksum);
    // Undoes the change, so that the next check differs from a valid entry by its length alone.
    segments.First()->GetData()[100] ^= 0x01;
    // The segments now total 65538 against a stored length of 65539.
    segments.Next(segments.First())->SetLength(2);
    EXPECT_EQ(package->First()->Validate(), PackageEntry::Check::kBadLength);
}

// Builds an entry that validates: both lengths are the data's size, and the bytes sit in a single
// segment whatever their number.
std::unique_ptr<PackageEntry> Entry(const std::string& name, const Bytes& data) {
    auto entry = std::make_unique<PackageEntry>(name.c_str());
    entry->m_unpacked_length = uint32_t(data.size());
    entry->m_stored_length = uint32_t(data.size());
    uint16_t sum = static_cast<uint16_t>(~PackageChecksum(data.data(), data.size(), 0));
    // Data summing to 0xFFFF has the complement 0; 0xFFFF is stored in its place and validates
    // too, since 0xFFFF + 0xFFFF folds back to 0xFFFF.
    entry->m_checksum = sum == 0 ? 0xFFFF : sum;
    // Empty data gets no segment; the total of 0 equals the stored length, and the checksum 0xFFFF
    // passes as it stands.
    if (!data.empty()) {
        auto segment = std::make_unique<Segment>(uint32_t(data.size()));
        std::copy(data.begin(), data.end(), segment->GetData());
        segment->SetLength(uint32_t(data.size()));
        entry->m_segments.Append(std::move(segment));
    }
    return entry;
}

TEST(PackageSave, WritesTheLayoutByHandDroppingExtras) {
    MemoryStream in(kArchive);
    std::unique_ptr<Package> package = Package::Load(&in, "pkg", false);
    ASSERT_NE(package, nullptr);
    MemoryStream out;
    ASSERT_TRUE(Package::Save(&out, *package));
    // Differs from kRecordB in the last byte alone: the extra length goes from 3 to 0, because
    // Load dropped those bytes.
    const Bytes record_b = {0, 0, 0, 6, 0, 0, 0, 4, 0, 1, 0, 0, 0, 1, 0, 4, 0x62, 0x62, 8, 0};
    EXPECT_EQ(out.m_written,
              Cat({kHeader, kRecordA, Text("a.bin"), record_b, Text("boot.s19"), kDataA, kDataB}));

    // No entry: 0x1100, checksum 0xEEFF.
    Package none("none");
    MemoryStream empty;
    ASSERT_TRUE(Package::Save(&empty, none));
    EXPECT_EQ(empty.m_written, Bytes({0x11, 0x00, 0xEE, 0xFF}));
}

TEST(PackageSave, RefusesTooManyEntriesOrATooLongNameBeforeWriting) {
    Package many("many");
    // 255 is the largest count that the header's single byte can hold; a 256th entry would turn it
    // into 0.
    for (int i = 0; i < 255; ++i) many.Append(Entry("e", {}));
    MemoryStream out255;
    ASSERT_TRUE(Package::Save(&out255, many));
    EXPECT_EQ(Bytes(out255.m_written.begin(), out255.m_written.begin() + 2), Bytes({0x11, 0xFF}));
    many.Append(Entry("e", {}));
    MemoryStream out256;
    EXPECT_FALSE(Package::Save(&out256, many));
    // The count is checked before the header goes out, so a refused save leaves no partial archive
    // behind.
    EXPECT_TRUE(out256.m_written.empty());

    Package named("named");
    PackageEntry* entry = named.Append(Entry(std::string(255, 'n'), {1, 2}));
    MemoryStream ok;
    ASSERT_TRUE(Package::Save(&ok, named));
    // Skips the 4-byte header to reach the name length, byte 18 of the first record.
    EXPECT_EQ(ok.m_written[4 + 18], 255);
    // The name grows to 256 bytes after the entry was appended, so it is Save that has to catch
    // it.
    entry->m_name += "n";
    MemoryStream refused;
    EXPECT_FALSE(Package::Save(&refused, named));
    EXPECT_TRUE(refused.m_written.empty());
}

TEST(PackageSave, AShortWriteFails) {
    Package package("p");
    package.Append(Entry("a.bin", {1, 2, 3}));
    // 32 bytes: header, record, the name "a.bin" and its data.
    const size_t whole = 4 + 20 + 5 + 3;
    // Rooms of 0 and 3 break the header, 4 leaves nothing for the record, 20 cuts inside it, and
    // 31 loses just the last data byte.
    for (size_t room : {size_t(0), size_t(3), size_t(4), size_t(20), whole - 1}) {
        MemoryStream out;
        out.m_room = room;
        EXPECT_FALSE(Package::Save(&out, package)) << room;
    }
    MemoryStream out;
    // Exactly enough room must succeed, which shows that the failures above come from the limit.
    out.m_room = whole;
    EXPECT_TRUE(Package::Save(&out, package));
}

// The cases cover empty input, which returns start unchanged, odd lengths, and carries out of the
// top. With start 0x8000 and two words of 0x8000, the first sum 0x10000 folds to 1 and the second
// gives 0x8001. The last case is a whole archive header, whose sum has to be 0xFFFF.
TEST(PackageChecksum, FoldsBigEndianWordsWithEndAroundCarry) {
    const struct {
        Bytes data;
        uint16_t start;
        uint16_t sum;
    } cases[] = {
        {{}, 0x1234, 0x1234},
        {{0x12}, 0, 0x1200},  // an odd last byte is a high byte
        {{0x12, 0x34, 0x56}, 0, 0x6834},
        {{0xFF, 0xFF, 0x00, 0x02}, 0, 0x0002},  // 0x10001 folds to 2
        {{0x00, 0x01}, 0xFFFF, 0x0001},
        {{0x80, 0x00, 0x80, 0x00}, 0x8000, 0x8001},
        {{0xFF}, 0x0100, 0x0001},  // 0xFF00 + 0x0100 carries from the odd byte
        {{0x11, 0x02, 0xEE, 0xFD}, 0, 0xFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackageChecksum(c.data.data(), uint32_t(c.data.size()), c.start), c.sum)
            << std::hex << c.start;
    }
}

// Gives a test its own folder and removes it with its contents at the end of the scope, even when
// an ASSERT returns early.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place, so the string has to be writable and
        // holds the real path afterwards.
        std::string pattern = "/tmp/mrv_package_XXXXXX";
        // Without its folder a test would write where the host keeps its own files.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_dir = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The overload with an error code reports failure without throwing a filesystem error,
        // which must not leave a destructor.
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Path(const char* name) const { return m_dir + "/" + name; }

  private:
    std::string m_dir;
};

TEST(PackageSave, ASavedPackageLoadsEqualThroughAFile) {
    TempFolder dir;
    // Longer than one load segment and of odd length: saved from one segment, it comes back as
    // 65536 and 4465 bytes. That is why the bytes are compared below and not the segments.
    Bytes big(70001);
    // Mixing in the higher bits keeps the pattern from simply repeating every 256 bytes.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i ^ (i >> 8));
    Package package("p");
    package.Append(Entry("empty.txt", {}));
    package.Append(Entry("odd", {0xFF, 0xFF, 0xFF}));
    PackageEntry* s19 = package.Append(Entry("image.s19", big));
    // Addresses with the top bit set show that the fourth byte survives the trip through the
    // big-endian words.
    s19->m_start_address = 0x80000000u;
    s19->m_entry_address = 0x80000400u;
    // Deliberately unlike the 70001 stored bytes; Validate compares the stored length alone.
    s19->m_unpacked_length = 90000;
    {
        FileStream out(dir.Path("p.pkg").c_str());
        ASSERT_TRUE(Package::Save(&out, package));
        // The file is closed, and the result checked, before a second stream reads it back.
        ASSERT_EQ(out.Close(), 0);
    }
    FileStream in(dir.Path("p.pkg").c_str());
    std::unique_ptr<Package> loaded = Package::Load(&in, "copy", false);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->Count(), package.Count());
    const PackageEntry* b = loaded->First();
    for (const PackageEntry* a = package.First(); a != nullptr; a = package.Next(a)) {
        // Both lists are walked in step; the equal counts checked above mean that they end
        // together.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_name, a->m_name);
        EXPECT_EQ(b->m_checksum, a->m_checksum);
        EXPECT_EQ(b->m_unpacked_length, a->m_unpacked_length);
        EXPECT_EQ(b->m_stored_length, a->m_stored_length);
        EXPECT_EQ(b->m_start_address, a->m_start_address);
        EXPECT_EQ(b->m_entry_address, a->m_entry_address);
        EXPECT_EQ(BytesOf(b->m_segments), BytesOf(a->m_segments));
        EXPECT_EQ(b->Validate(), PackageEntry::Check::kValid) << b->m_name;
        b = loaded->Next(b);
    }
}

TEST(PackageEntry, DeletingAnEntryUnlinksItFromItsPackage) {
    Package package("p");
    PackageEntry* a = package.Append(Entry("a", {}));
    PackageEntry* b = package.Append(Entry("b", {}));
    PackageEntry* c = package.Append(Entry("c", {}));
    EXPECT_EQ(b->GetPackage(), &package);
    // The destructor unlinks the middle entry, which joins its neighbours; the deletes after it
    // take the first entry and then the sole remaining one, so the other branches of Unlink run
    // too.
    delete b;
    ASSERT_EQ(package.Count(), 2u);
    EXPECT_EQ(package.Next(a), c);
    delete a;
    EXPECT_EQ(package.First(), c);
    delete c;
    EXPECT_EQ(package.First(), nullptr);
    EXPECT_EQ(package.Count(), 0u);

    // An entry appended to another package leaves the first.
    Package other("o");
    PackageEntry* moved = package.Append(Entry("m", {}));
    // For a moment the package and the unique_ptr both claim the entry; Append unlinks it from the
    // first package before linking it, which leaves one owner.
    other.Append(std::unique_ptr<PackageEntry>(moved));
    EXPECT_EQ(package.Count(), 0u);
    EXPECT_EQ(other.First(), moved);
}

TEST(FileStream, OpensOnFirstUseAndReportsWhatIsNotOpen) {
    TempFolder dir;
    const std::string path = dir.Path("f");
    FileStream missing(path.c_str());
    char byte;
    // Reading a path that does not exist gives -1, unlike the 0 at the end of an open file.
    EXPECT_EQ(missing.Read(&byte, 1), -1);
    EXPECT_EQ(missing.Flush(), -1);
    EXPECT_EQ(missing.Close(), -1);
    EXPECT_EQ(missing.Open(), 0);

    FileStream out(path.c_str());
    // No Open came before; the first write opens the file, so the explicit Open on the next line
    // is refused.
    EXPECT_EQ(out.Write("abc", 3), 3);
    EXPECT_EQ(out.Open(), -1);
    EXPECT_EQ(out.Flush(), 0);
    EXPECT_EQ(out.Close(), 0);
    FileStream again(path.c_str());
    EXPECT_EQ(again.Write("x", 1), 1);  // truncates
    EXPECT_EQ(again.Close(), 0);

    FileStream in(path.c_str());
    char text[4] = {};
    // Four bytes are asked for and one arrives: the "abc" written earlier is gone.
    EXPECT_EQ(in.Read(text, 4), 1);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(in.Read(text, 4), 0);
}

TEST(SegmentList, WalksAppendsAndRemoves) {
    SegmentList list;
    EXPECT_EQ(list.First(), nullptr);
    Segment* s[3];
    for (uint32_t i = 0; i < 3; ++i) {
        auto segment = std::make_unique<Segment>(4);
        // Lengths of 1, 2 and 3 in buffers of 4 make the total 6, which shows that TotalLength
        // adds up lengths and not capacities.
        segment->SetLength(i + 1);
        s[i] = segment.get();
        list.Append(std::move(segment));
    }
    // A null segment is ignored, so the count stays at 3.
    list.Append(nullptr);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.TotalLength(), 6u);
    EXPECT_EQ(list.Next(list.First()), s[1]);
    // Ownership passes to taken, which keeps s[1] valid for the calls below that ask about a
    // segment no longer in the list.
    std::unique_ptr<Segment> taken = list.Remove(s[1]);
    EXPECT_EQ(taken.get(), s[1]);
    EXPECT_EQ(list.Remove(s[1]), nullptr);
    EXPECT_EQ(list.Next(s[1]), nullptr);
    EXPECT_EQ(list.Next(s[0]), s[2]);
    EXPECT_EQ(list.Next(s[2]), nullptr);
    list.DeleteAll();
    EXPECT_TRUE(list.Empty());
}

TEST(SharedBufferSegment, ViewsPartOfTheBufferAndKeepsItAlive) {
    std::shared_ptr<uint8_t[]> buffer(new uint8_t[8]{0, 1, 2, 3, 4, 5, 6, 7});
    SharedBufferSegment part(buffer, 8, 2, 4);
    // The segment now holds the last reference, so the reads below depend on it keeping the buffer
    // alive.
    buffer.reset();
    EXPECT_EQ(part.GetCapacity(), 4u);
    EXPECT_EQ(part.GetLength(), 4u);
    EXPECT_EQ(part.GetData()[0], 2);
    // The offset counts from the start of the view: 2 + 3 reaches the value 5.
    EXPECT_EQ(part.GetData(3)[0], 5);
    // Offset 5 lies beyond the view's 4 bytes, although the buffer itself goes on that far.
    EXPECT_EQ(part.GetData(5), nullptr);

    std::shared_ptr<uint8_t[]> small(new uint8_t[4]());
    // Offset 2 with length 3 would need 5 bytes of a 4-byte buffer, so the segment comes out empty
    // and is not shortened to fit.
    SharedBufferSegment outside(small, 4, 2, 3);
    EXPECT_EQ(outside.GetCapacity(), 0u);
    EXPECT_EQ(outside.GetLength(), 0u);
    EXPECT_EQ(outside.GetData(), nullptr);
}

}  // namespace
}  // namespace Morvane
