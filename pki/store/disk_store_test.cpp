/*
 * Runs DiskStore against real files under a temporary root and compares the exact bytes, modes and
 * names left on disk. Stores are given board paths, while the checks reach the same files through
 * Host(), which puts the root's directory in front. The first group covers the file format and the
 * replacing save; PartitionSwitchTest adds the board files and a stub script that send a save
 * through /tmp instead.
 */
#include "pki/store/disk_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"

namespace {

using Morvane::DiskObject;
using Morvane::DiskStore;
using Morvane::Testing::ModeOf;
using Morvane::Testing::Names;
using Morvane::Testing::Put;
using Morvane::Testing::Slurp;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TraceCapture;

constexpr const char kDirectory[] = "/etc/morvane/certs_sha512";
constexpr const char kName[] = "x509_crl.txt";
constexpr const char kBoardPath[] = "/etc/morvane/certs_sha512/x509_crl.txt";

// Built from m_length rather than as C text, so a wrong length or an embedded 0 shows up in a
// comparison.
std::string EntryText(const DiskObject* object) {
    return std::string(reinterpret_cast<const char*>(object->m_data), object->m_length);
}

std::vector<std::string> EntryTexts(const DiskStore& store) {
    std::vector<std::string> texts;
    for (auto* node = store.Entries().First(); node; node = store.Entries().Next(node))
        texts.push_back(EntryText(node->m_value));
    return texts;
}

// GoogleTest builds a new fixture for each test, so files put under one test's root are not
// carried into the next.
class DiskStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.Dir().empty());
        // A save does not create missing folders, so the target's folder has to exist beforehand.
        std::filesystem::create_directories(Host(kDirectory));
    }
    std::string Host(const std::string& board_path) const { return m_root.Dir() + board_path; }
    void PutFile(const std::string& content) { Put(Host(kBoardPath), content); }

    TempSysRoot m_root{"disk_store_test"};
};

TEST_F(DiskStoreTest, NewStoreSavesTheFourHeaderLinesAndLoadsBackEmpty) {
    DiskStore store(kDirectory, kName);
    EXPECT_STREQ(store.GetPath().c_str(), kBoardPath);
    ASSERT_EQ(store.dump_to_disk(), 0);
    // The mark, an empty label, counter 0 and count 0, each with its line feed.
    EXPECT_EQ(Slurp(Host(kBoardPath)), "==0010==\n\n0\n0\n");
    EXPECT_EQ(ModeOf(Host(kBoardPath)), 0600u);

    DiskStore again(kBoardPath);
    EXPECT_EQ(again.load_from_disk(), 0);
    EXPECT_TRUE(again.Entries().IsEmpty());
    EXPECT_EQ(again.GetObjectCount(), 0u);
}

// A label, a negative counter, and an object without a final line feed whose
// successor's length line follows its last byte directly.
constexpr const char kTwoObjects[] =
    "==0010==\n"
    "Customer CA\n"
    "-7\n"
    "2\n"
    "5\n"
    "ab\ncd"
    "3\n"
    "xyz"
    "trailing bytes are not read\n";

TEST_F(DiskStoreTest, LoadsAndSavesTheFormatByteForByte) {
    PutFile(kTwoObjects);
    DiskStore store(kDirectory, kName);
    ASSERT_EQ(store.load_from_disk(), 0);
    EXPECT_STREQ(store.GetLabel().c_str(), "Customer CA");
    EXPECT_EQ(store.GetChangeCounter(), -7);
    EXPECT_EQ(store.GetObjectCount(), 2u);
    // The first length, 5, counts the line feed inside "ab\ncd"; the "3" straight after the "d" is
    // already the next length line.
    EXPECT_EQ(EntryTexts(store), (std::vector<std::string>{"ab\ncd", "xyz"}));
    // Each object's data is followed by a 0, so a text object reads as C text.
    EXPECT_EQ(store.Entries().First()->m_value->m_data[5], 0);

    ASSERT_EQ(store.dump_to_disk(), 0);
    // The tail after "xyz" is gone: the load stops after the two objects the header counts, and a
    // save writes only what is in memory.
    EXPECT_EQ(Slurp(Host(kBoardPath)),
              "==0010==\n"
              "Customer CA\n"
              "-7\n"
              "2\n"
              "5\n"
              "ab\ncd"
              "3\n"
              "xyz");
}

TEST_F(DiskStoreTest, AddRemoveAndClearChangeOnlyMemory) {
    DiskStore store(kBoardPath);
    // Only the addresses of these variables matter, because remove() compares m_key as a pointer.
    int key_a = 0, key_b = 0;
    DiskObject* a = store.add(2, "A\n");
    ASSERT_NE(a, nullptr);
    a->m_key = &key_a;
    DiskObject* b = store.add(3, "BB\n");
    ASSERT_NE(b, nullptr);
    b->m_key = &key_b;
    EXPECT_EQ(store.GetObjectCount(), 2u);
    EXPECT_EQ(Slurp(Host(kBoardPath)), "<missing>");

    int other = 0;
    // An unknown key matches no entry and leaves the count alone.
    store.remove(&other);
    EXPECT_EQ(store.GetObjectCount(), 2u);
    // This deletes the object that a points to, so a must not be used from here on.
    store.remove(&key_a);
    EXPECT_EQ(EntryTexts(store), std::vector<std::string>{"BB\n"});
    EXPECT_EQ(store.GetObjectCount(), 1u);

    store.SetLabel("label");
    store.SetChangeCounter(4);
    ASSERT_EQ(store.dump_to_disk(), 0);
    // Counter 4, one object, and length 3 for "BB\n" with its line feed.
    EXPECT_EQ(Slurp(Host(kBoardPath)), "==0010==\nlabel\n4\n1\n3\nBB\n");

    store.clear();
    EXPECT_TRUE(store.Entries().IsEmpty());
    EXPECT_STREQ(store.GetLabel().c_str(), "");
    EXPECT_EQ(store.GetChangeCounter(), 0);
    EXPECT_EQ(store.GetObjectCount(), 0u);
    EXPECT_EQ(Slurp(Host(kBoardPath)), "==0010==\nlabel\n4\n1\n3\nBB\n");

    store.remove_file();
    EXPECT_EQ(Slurp(Host(kBoardPath)), "<missing>");
}

TEST_F(DiskStoreTest, MalformedFilesLoadAsEmptyStores) {
    const std::string lf_98(98, 'L');
    // Several cases fail for one precise reason. The count of 3 fails when the third length line
    // meets the end of the file. "short\n" leaves 6 bytes where 10 are announced, and 99999999
    // fits the length line but exceeds the 2 bytes left, so both are refused before any
    // allocation. 000000002 would be a valid 2, but nine digits leave no room for the line feed in
    // the 10-byte buffer. The CR stays on the mark line and spoils the comparison.
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty file", ""},
        {"mark with more after it", "==0010== \n\n0\n0\n"},
        {"another mark", "==0011==\n\n0\n0\n"},
        {"mark with CR LF", "==0010==\r\n\n0\n0\n"},
        {"no count line", "==0010==\nlabel\n0\n"},
        {"count says 3, two objects", "==0010==\n\n0\n3\n2\nA\n2\nB\n"},
        {"short data", "==0010==\n\n0\n1\n10\nshort\n"},
        {"length far beyond the file", "==0010==\n\n0\n1\n99999999\nAB"},
        {"length line of nine digits", "==0010==\n\n0\n1\n000000002\nAB"},
        {"label of 99 characters", "==0010==\n" + lf_98 + "L\n0\n0\n"},
        {"no length line", "==0010==\n\n0\n1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round first loads a good file into the same store, so the checks below show that a
        // failed load wipes old content rather than that a new store is empty.
        PutFile(kTwoObjects);
        DiskStore store(kDirectory, kName);
        ASSERT_EQ(store.load_from_disk(), 0);
        PutFile(c.content);
        EXPECT_EQ(store.load_from_disk(), -1);
        EXPECT_TRUE(store.Entries().IsEmpty());
        EXPECT_STREQ(store.GetLabel().c_str(), "");
        EXPECT_EQ(store.GetChangeCounter(), 0);
        EXPECT_EQ(store.GetObjectCount(), 0u);
    }

    DiskStore missing("/etc/morvane/certs_sha512/none.txt");
    EXPECT_EQ(missing.load_from_disk(), -1);
    // An empty path is refused by load and save alike before any file is opened.
    DiskStore unnamed("");
    EXPECT_EQ(unnamed.load_from_disk(), -1);
    EXPECT_EQ(unnamed.dump_to_disk(), -1);

    // The longest lines the format allows still load.
    PutFile("==0010==\n" + lf_98 + "\n0\n1\n00000002\nAB");
    // 98 characters, the line feed and the terminating 0 exactly fill the 100-byte header buffer,
    // as 8 digits do the 10-byte length buffer.
    DiskStore longest(kBoardPath);
    EXPECT_EQ(longest.load_from_disk(), 0);
    EXPECT_EQ(longest.GetLabel().Length(), 98u);
    EXPECT_EQ(EntryTexts(longest), std::vector<std::string>{"AB"});
}

TEST_F(DiskStoreTest, AnEmptyObjectLoadsButCannotBeSavedAndTheOldFileStays) {
    // "0" and a length line that is not a number both read as length 0.
    PutFile("==0010==\nold\n1\n3\n0\nx\n2\nok");
    DiskStore store(kBoardPath);
    ASSERT_EQ(store.load_from_disk(), 0);
    // The "0" object takes no data bytes, so "x" is read as the second length line and not as
    // content; the third object is then read normally.
    EXPECT_EQ(EntryTexts(store), (std::vector<std::string>{"", "", "ok"}));

    TraceCapture capture;
    // The header and count are written before the first empty object makes write() fail, so by
    // then a temporary file exists and has to be removed.
    EXPECT_EQ(store.dump_to_disk(), -1);
    EXPECT_EQ(capture.tagged(), "[0]ERROR: DiskStore::dump_to_disk()\n");
    // The failed save touched neither the file nor the folder.
    EXPECT_EQ(Slurp(Host(kBoardPath)), "==0010==\nold\n1\n3\n0\nx\n2\nok");
    EXPECT_EQ(Names(Host(kDirectory)), std::vector<std::string>{kName});
}

TEST_F(DiskStoreTest, ASaveReplacesTheFileWholeWithMode0600) {
    PutFile(kTwoObjects);
    // A mode other than 0600 on the old file shows that the save sets its own mode instead of
    // inheriting this one.
    chmod(Host(kBoardPath).c_str(), 0644);
    struct stat before;
    ASSERT_EQ(stat(Host(kBoardPath).c_str(), &before), 0);

    // The store is not loaded first, so the two objects on disk are replaced by the one in memory,
    // not merged with it.
    DiskStore store(kDirectory, kName);
    ASSERT_NE(store.add(4, "new\n"), nullptr);
    ASSERT_EQ(store.dump_to_disk(), 0);
    EXPECT_EQ(Slurp(Host(kBoardPath)), "==0010==\n\n0\n1\n4\nnew\n");
    EXPECT_EQ(ModeOf(Host(kBoardPath)), 0600u);
    struct stat after;
    ASSERT_EQ(stat(Host(kBoardPath).c_str(), &after), 0);
    // A new inode proves that another file was renamed over the target; writing in place would
    // have kept the old number.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(Names(Host(kDirectory)), std::vector<std::string>{kName});

    // A folder that does not exist fails the save with its trace.
    TraceCapture capture;
    DiskStore nowhere("/etc/morvane/absent/x.txt");
    EXPECT_EQ(nowhere.dump_to_disk(), -1);
    EXPECT_EQ(capture.tagged(), "[0]ERROR: DiskStore::dump_to_disk()\n");
}

TEST_F(DiskStoreTest, ALabelIsWrittenAsALoadTakesItBack) {
    DiskStore store(kBoardPath);
    // 120 characters are cut to 98 on writing, the most a load accepts.
    store.SetLabel(std::string(120, 'n').c_str());
    ASSERT_EQ(store.dump_to_disk(), 0);
    DiskStore again(kBoardPath);
    ASSERT_EQ(again.load_from_disk(), 0);
    EXPECT_EQ(std::string(again.GetLabel().c_str()), std::string(98, 'n'));

    // Written uncut, "second" would be read as the counter line and push the real numbers one line
    // down.
    store.SetLabel("first\nsecond");
    ASSERT_EQ(store.dump_to_disk(), 0);
    EXPECT_EQ(Slurp(Host(kBoardPath)), "==0010==\nfirst\n0\n0\n");
}

// The partition-switch model: a root of model 129 with the bootloader-version
// file, and a stub script that records its arguments and what waits in /tmp.
class PartitionSwitchTest : public DiskStoreTest {
  protected:
    // Both the model number and the bootloader file are needed for the partition-switch path. The
    // stub appends its arguments, so repeated runs would add up, and ends with exit_code. Its *.*
    // pattern skips names with a leading dot, which keeps .keep out of switch.content. It installs
    // nothing.
    void MakeBoard(const char* model, int exit_code) {
        Put(Host("/etc/morvane/talvor/bootloader/bloader_version"), "1.0\n");
        Put(Host("/proc/board_info/model_number"), std::string(model) + "\n");
        Put(Host("/tmp/.keep"), "");
        std::string script = Host("/etc/morvane/partition_switch.sh");
        Put(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + Host("/switch.args") + "\nfor f in " +
                        Host("/tmp") + "/*.*; do cat \"$f\"; done > " + Host("/switch.content") +
                        "\nexit " + std::to_string(exit_code) + "\n");
        chmod(script.c_str(), 0755);
    }
    std::vector<std::string> Waiting() {
        std::vector<std::string> names;
        for (const std::string& name : Names(Host("/tmp")))
            if (name != ".keep") names.push_back(name);
        return names;
    }
};

TEST_F(PartitionSwitchTest, Model129SavesThroughTmpAndTheScript) {
    MakeBoard("129", 0);
    PutFile(kTwoObjects);
    DiskStore store(kDirectory, kName);
    ASSERT_NE(store.add(4, "key\n"), nullptr);
    ASSERT_EQ(store.dump_to_disk(), 0);

    // The script receives one argument, the target's full path; the temporary file's name is not
    // passed.
    EXPECT_EQ(Slurp(Host("/switch.args")), Host(kBoardPath) + "\n");
    EXPECT_EQ(Slurp(Host("/switch.content")), "==0010==\n\n0\n1\n4\nkey\n");
    // The script installs the file; the store leaves the target alone.
    EXPECT_EQ(Slurp(Host(kBoardPath)), kTwoObjects);
    // After a successful run the store leaves the temporary file to the script, and as the stub
    // does not move it, it is still there.
    std::vector<std::string> waiting = Waiting();
    ASSERT_EQ(waiting.size(), 1u);
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(waiting[0].rfind("x509_crl.txt.", 0), 0u) << waiting[0];
    // sizeof counts the terminating 0, hence the - 1: 12 characters of name, a dot and 6 random
    // ones make 19.
    EXPECT_EQ(waiting[0].size(), sizeof "x509_crl.txt.XXXXXX" - 1);
    EXPECT_EQ(ModeOf(Host("/tmp/" + waiting[0])), 0600u);

    // Loading on this model opens the file for reading only.
    chmod(Host(kBoardPath).c_str(), 0400);
    EXPECT_EQ(store.load_from_disk(), 0);
    // The two objects come from the untouched target; the load has cleared the added "key\n".
    EXPECT_EQ(store.GetObjectCount(), 2u);
}

TEST_F(PartitionSwitchTest, AFailingScriptFailsTheSaveAndTheTmpFileGoes) {
    MakeBoard("129", 3);
    DiskStore store(kDirectory, kName);
    ASSERT_NE(store.add(4, "key\n"), nullptr);
    TraceCapture capture;
    EXPECT_EQ(store.dump_to_disk(), -1);
    // A script failure has its own trace and does not add the general dump_to_disk one.
    EXPECT_EQ(capture.tagged(), "[0]disk_store unable to run partition_switch script\n");
    // The script saw the complete file, so its absence below comes from the store's clean-up and
    // not from a save that stopped early.
    EXPECT_EQ(Slurp(Host("/switch.content")), "==0010==\n\n0\n1\n4\nkey\n");
    EXPECT_TRUE(Waiting().empty());
}

// Takes away one condition at a time: first the wrong model with the bootloader file present, then
// model 129 without that file.
TEST_F(PartitionSwitchTest, OtherModelsAndBoardsWithoutTheBootloaderFileWriteTheFile) {
    MakeBoard("128", 0);
    DiskStore store(kDirectory, kName);
    ASSERT_NE(store.add(2, "a\n"), nullptr);
    ASSERT_EQ(store.dump_to_disk(), 0);
    EXPECT_EQ(Slurp(Host(kBoardPath)), "==0010==\n\n0\n1\n2\na\n");

    Put(Host("/proc/board_info/model_number"), "129\n");
    ASSERT_EQ(unlink(Host("/etc/morvane/talvor/bootloader/bloader_version").c_str()), 0);
    // The same store object is used again, since the model is tested at each save and not
    // remembered from the first.
    ASSERT_NE(store.add(2, "b\n"), nullptr);
    ASSERT_EQ(store.dump_to_disk(), 0);
    EXPECT_EQ(Slurp(Host(kBoardPath)), "==0010==\n\n0\n2\n2\na\n2\nb\n");
    // The stub appends to this file on every run, so its absence covers both saves.
    EXPECT_EQ(Slurp(Host("/switch.args")), "<missing>");
    EXPECT_TRUE(Waiting().empty());
}

}  // namespace
