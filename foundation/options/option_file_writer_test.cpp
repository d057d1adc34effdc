#include "foundation/options/option_file_writer.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using Morvane::EvtLoop_WriteFile2_result;
using Morvane::OptionFileWriter;
using Morvane::Testing::Format;
using Morvane::Testing::ModeOf;
using Morvane::Testing::Names;
using Morvane::Testing::Put;
using Morvane::Testing::Slurp;
using Morvane::Testing::TraceCapture;

struct Result {
    int status;
    std::string path;
    std::string message;
    uint32_t context;
};

// Records every result; an optional hook runs inside the callback.
struct ResultRecorder {
    void On(EvtLoop_WriteFile2_result result) {
        m_results.push_back(
            {result.m_status, result.m_path.c_str(), result.m_message.c_str(), result.m_context});
        if (m_hook) m_hook();
    }
    Morvane::WriteFile2Done Handle() {
        return new MemberCallback1<ResultRecorder, EvtLoop_WriteFile2_result>(this,
                                                                              &ResultRecorder::On);
    }
    std::vector<Result> m_results;
    std::function<void()> m_hook;
};

// Records how a writer ended, then deletes it as its owner must.
struct WriterRecorder {
    void On(OptionFileWriter* writer) {
        ++m_calls;
        m_complete = writer->m_complete;
        m_message = writer->m_message.c_str();
        delete writer;
    }
    Morvane::OptionFileWriterDone Handle() {
        return new MemberCallback1<WriterRecorder, OptionFileWriter*>(this, &WriterRecorder::On);
    }
    int m_calls = 0;
    int m_complete = -1;
    std::string m_message;
};

class OptionFileWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/option_file_writer_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        OptionFileWriter::SetMaxWriteSize(0);
        // Nothing a test started may be left running.
        RunUntil([] { return !opfr2_is_busy(); }, 20);
        EXPECT_FALSE(opfr2_is_busy());
        EXPECT_EQ(opfr2_queue_length(), 0u);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Bounded: at most passes loop passes, stopping once done() holds.
    int RunUntil(const std::function<bool()>& done, int passes = 100) {
        int ran = 0;
        while (ran < passes && !done()) {
            GlobalEventLoop().RunPass();
            ++ran;
        }
        return ran;
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
};

std::string BigText(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) text += Format("line %zu of the option file\n", i);
    text.resize(size);
    return text;
}

TEST_F(OptionFileWriterTest, LargeTextIsWrittenOverSeveralPassesAndInstalledWhole) {
    std::string path = Path("talvor.opt");
    Put(path, "old content\n");
    chmod(path.c_str(), 0644);
    OptionFileWriter::SetMaxWriteSize(1000);
    std::string text = BigText(3000);

    WriterRecorder recorder;
    auto* writer = new OptionFileWriter(recorder.Handle(), text.c_str(), path.c_str());
    ASSERT_TRUE(writer->Init());
    EXPECT_EQ(writer->m_length, 3000u);
    EXPECT_STREQ(writer->Name().c_str(), "VkbOptionFileWriter");
    EXPECT_EQ(writer->Events(), FileDescriptorHandler::kEventWrite);

    std::vector<std::string> messages;
    for (int pass = 0; pass < 2; ++pass) {
        GlobalEventLoop().RunPass();
        ASSERT_EQ(recorder.m_calls, 0);
        messages.push_back(writer->m_message.c_str());
        // Until the last byte is written the old file stays as it was.
        EXPECT_EQ(Slurp(path), "old content\n");
        std::vector<std::string> names = Names(m_dir);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[1].rfind("talvor.opt.", 0), 0u);
        EXPECT_EQ(ModeOf(Path(names[1])), 0600u);
    }
    const void* address = writer;
    RunUntil([&] { return recorder.m_calls > 0; }, 10);
    ASSERT_EQ(recorder.m_calls, 1);
    messages.push_back(recorder.m_message);
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  Format("OptionFileWriter(%p)::Write() --  Partially Write 1000 (3000) bytes\n",
                         address),
                  Format("OptionFileWriter(%p)::Write() --  Partially Write 2000 (3000) bytes\n",
                         address),
                  Format("OptionFileWriter(%p)::Write() --  Write complete 3000 (3000) bytes\n",
                         address)}));
    EXPECT_EQ(recorder.m_complete, 1);
    EXPECT_EQ(Slurp(path), text);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"talvor.opt"}));
}

TEST_F(OptionFileWriterTest, WritersThatCannotOpenReportWhy) {
    TraceCapture capture;
    WriterRecorder recorder;
    OptionFileWriter missing(recorder.Handle(), "text", Path("nodir/x.opt").c_str());
    EXPECT_EQ(missing.Fd(), -1);
    EXPECT_FALSE(missing.Init());
    std::string expected =
        Format("OptionFileWriter(%p)::OptionFileWriter() -- Open file fail with errno = %d\n",
               static_cast<void*>(&missing), ENOENT);
    EXPECT_EQ(missing.m_message.c_str(), expected);

    std::string huge = "/" + std::string(PATH_MAX, 'p');
    OptionFileWriter too_long(recorder.Handle(), "text", huge.c_str());
    EXPECT_FALSE(too_long.Init());
    EXPECT_EQ(too_long.m_message.c_str(),
              Format("OptionFileWriter(%p)::OptionFileWriter() -- Open file fail with errno = %d\n",
                     static_cast<void*>(&too_long), ENAMETOOLONG));
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{expected + "\n",
                                        std::string(too_long.m_message.c_str()) + "\n"}));

    EXPECT_FALSE(WriteTextFileAsync("text", Path("nodir/x.opt").c_str()));
    EXPECT_FALSE(WriteTextFileAsync("", Path("empty.opt").c_str()));
    EXPECT_FALSE(fs::exists(Path("empty.opt")));
    EXPECT_EQ(recorder.m_calls, 0);
}

TEST_F(OptionFileWriterTest, UnqueuedWritersAndTheDefaultDone) {
    TraceCapture capture;
    Options options;
    ASSERT_TRUE(options.SetValue("G", "k", "v"));
    ASSERT_TRUE(WriteOptionsFileAsync(options, Path("a.opt").c_str()));
    ASSERT_TRUE(WriteTextFileAsync("plain\n", Path("b.txt").c_str()));
    WriterRecorder recorder;
    OptionFileWriter* started =
        StartOptionsFileWrite(options, Path("c.opt").c_str(), recorder.Handle());
    ASSERT_NE(started, nullptr);
    RunUntil([&] { return recorder.m_calls > 0 && Names(m_dir).size() == 3; }, 20);
    EXPECT_EQ(Slurp(Path("a.opt")), "[G]\n\tk = v\n\n");
    EXPECT_EQ(Slurp(Path("b.txt")), "plain\n");
    EXPECT_EQ(Slurp(Path("c.opt")), "[G]\n\tk = v\n\n");
    EXPECT_EQ(ModeOf(Path("a.opt")), 0600u);
    EXPECT_EQ(StartOptionsFileWrite(options, Path("nodir/c.opt").c_str(), recorder.Handle()),
              nullptr);

    // The default end of a writer that did not finish.
    auto* failed = new OptionFileWriter(nullptr, "x", Path("nodir/y").c_str());
    std::string message = failed->m_message.c_str();
    OptionFileWriterDefaultDone(failed);
    EXPECT_EQ(capture.texts().back(),
              "OptionFileWriter: Failed to write options file!!: " + message + "\n");
}

TEST_F(OptionFileWriterTest, AFailedInstallLeavesTheTargetAndNoTemporary) {
    fs::create_directories(Path("occupied/inner"));
    WriterRecorder recorder;
    ASSERT_TRUE(WriteTextFileAsync("text", Path("occupied").c_str(), recorder.Handle()));
    RunUntil([&] { return recorder.m_calls > 0; }, 10);
    ASSERT_EQ(recorder.m_calls, 1);
    EXPECT_EQ(recorder.m_complete, 0);
    EXPECT_NE(recorder.m_message.find("::Write() --  Install file fail, errno = "),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(Path("occupied/inner")));
    EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"occupied"}));
}

TEST_F(OptionFileWriterTest, QueuedWritesRunOneAtATimeInOrder) {
    OptionFileWriter::SetMaxWriteSize(100);
    std::string first = BigText(350);
    std::string second = "second\n";
    ResultRecorder recorder;
    // Inside the first callback the second file must not have been started yet.
    std::vector<std::string> seen_in_first;
    recorder.m_hook = [&] {
        if (recorder.m_results.size() == 1) seen_in_first = Names(m_dir);
    };
    opfr2_add_work(first.c_str(), Path("one.opt").c_str(), recorder.Handle(), 11);
    opfr2_add_work(second.c_str(), Path("two.opt").c_str(), recorder.Handle(), 22);
    EXPECT_TRUE(opfr2_is_busy());
    EXPECT_EQ(opfr2_queue_length(), 2u);
    EXPECT_EQ(Names(m_dir).size(), 1u);  // one temporary, for the first file

    RunUntil([&] { return recorder.m_results.size() == 2; });
    ASSERT_EQ(recorder.m_results.size(), 2u);
    EXPECT_EQ(seen_in_first, (std::vector<std::string>{"one.opt"}));
    EXPECT_EQ(recorder.m_results[0].status, 1);
    EXPECT_EQ(recorder.m_results[0].path, Path("one.opt"));
    EXPECT_EQ(recorder.m_results[0].context, 11u);
    EXPECT_NE(recorder.m_results[0].message.find("Write complete 350 (350) bytes\n"),
              std::string::npos);
    EXPECT_EQ(recorder.m_results[1].status, 1);
    EXPECT_EQ(recorder.m_results[1].context, 22u);
    EXPECT_EQ(Slurp(Path("one.opt")), first);
    EXPECT_EQ(Slurp(Path("two.opt")), second);
    EXPECT_FALSE(opfr2_is_busy());
}

TEST_F(OptionFileWriterTest, QueuedItemsThatCannotStartAreReportedAndSkipped) {
    TraceCapture capture;
    ResultRecorder recorder;
    std::string bad = Path("nodir/x.opt");
    opfr2_add_work("text", bad.c_str(), recorder.Handle(), 5);
    ASSERT_EQ(recorder.m_results.size(), 1u);  // at once, not from the loop
    EXPECT_EQ(recorder.m_results[0].status, 0);
    EXPECT_EQ(recorder.m_results[0].path, bad);
    EXPECT_EQ(recorder.m_results[0].context, 5u);
    EXPECT_EQ(recorder.m_results[0].message,
              "opfr2_start_work: Failed to begin write of options file \"" + bad + "\"\n");
    EXPECT_FALSE(opfr2_is_busy());

    // Without a callback the failure is traced; the next item still runs.
    opfr2_add_work("text", bad.c_str(), nullptr, 0);
    EXPECT_EQ(capture.texts().back(),
              "opfr2_start_work: Failed to begin write of options file \"" + bad + "\"\n");
    opfr2_add_work("good\n", Path("good.opt").c_str(), nullptr, 0);
    RunUntil([&] { return !opfr2_is_busy(); });
    EXPECT_EQ(Slurp(Path("good.opt")), "good\n");

    // An empty set's text cannot start either.
    Options empty;
    EvtLoop_WriteFile2(empty, Path("empty.opt").c_str(), recorder.Handle(), 9);
    ASSERT_EQ(recorder.m_results.size(), 2u);
    EXPECT_EQ(recorder.m_results[1].status, 0);
    EXPECT_EQ(recorder.m_results[1].context, 9u);
    EXPECT_FALSE(fs::exists(Path("empty.opt")));
}

TEST_F(OptionFileWriterTest, EvtLoopWriteFile2WritesTheSetsText) {
    Options options;
    ASSERT_TRUE(options.Parse("[NET]\n\tip = 10.0.0.1\n\n", false));
    ResultRecorder recorder;
    EvtLoop_WriteFile2(options, Path("net.opt").c_str(), recorder.Handle(), 7);
    RunUntil([&] { return !recorder.m_results.empty(); });
    ASSERT_EQ(recorder.m_results.size(), 1u);
    EXPECT_EQ(recorder.m_results[0].status, 1);
    EXPECT_EQ(recorder.m_results[0].context, 7u);
    EXPECT_EQ(Slurp(Path("net.opt")), "[NET]\n\tip = 10.0.0.1\n\n");
    EXPECT_EQ(ModeOf(Path("net.opt")), 0600u);
}

TEST_F(OptionFileWriterTest, DoneCallbackGuards) {
    TraceCapture capture;
    opfr2_done_cb(nullptr);
    // A writer arriving with nothing queued is still deleted.
    opfr2_done_cb(new OptionFileWriter(nullptr, "x", Path("nodir/z").c_str()));
    std::vector<std::string> texts = capture.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "**************************opfr2_done_cb error 1, should never happen !\n");
    EXPECT_EQ(texts.back(),
              "**************************opfr2_done_cb error 2, should never happen!\n");
}

}  // namespace
