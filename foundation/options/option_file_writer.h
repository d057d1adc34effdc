// Morvane::OptionFileWriter: writes a text to a file from the event loop, in as
// many pieces as the non-blocking descriptor accepts, and reports the end
// through a callback. The opfr2 queue on top of it runs one such write at a
// time, in the order asked, and reports each as an EvtLoop_WriteFile2_result.
//
// The text goes to a temporary file beside the target (mode 0600: option files
// hold password hashes); only when every byte is on disk is it renamed over
// the target, so the target holds the old text or the new one, never a part.
// A writer that fails leaves the target untouched and removes its temporary.
//
// Everything runs on the event-loop thread; nothing here is locked. The
// writers register with the global event loop.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/event_loop.h"

class Options;

namespace Morvane {

class OptionFileWriter;

// What the queue reports of one write, by value.
struct EvtLoop_WriteFile2_result {
    uint8_t m_status = 0;  // 1 when the whole text reached the file
    string m_path;
    string m_message;        // the writer's last status text
    uint32_t m_context = 0;  // handed back unchanged
};

using OptionFileWriterDone = CallbackHandle<CallbackBuffer1<OptionFileWriter*>>;
using WriteFile2Done = CallbackHandle<CallbackBuffer1<EvtLoop_WriteFile2_result>>;

class OptionFileWriter : public FileDescriptorHandler {
  public:
    // Opens a fresh temporary file beside path; on failure m_fd stays -1 and
    // m_message says why ("... Open file fail with errno = %d\n"; a path too
    // long for the file system gives ENAMETOOLONG), which is also traced.
    OptionFileWriter(const OptionFileWriterDone& done, const char* text, const char* path);
    // Leaves the loop, closes the file and removes a temporary that was never
    // installed.
    ~OptionFileWriter() override;

    // False when the file is not open or the loop refuses the writer.
    bool Init();

    void read() override;
    // Write, when the descriptor is writable.
    void write() override;
    // One piece; when the last byte is written the file is flushed and renamed
    // over the target, complete is set and done is called. done owns the
    // writer and normally deletes it; one left alive is called again at every
    // later writable event.
    void Write();

    // At most this many bytes per write call (0: no limit, the default). Lets a
    // test see a text written over several loop passes.
    static void SetMaxWriteSize(uint32_t bytes);

    OptionFileWriterDone m_done;
    uint8_t m_complete = 0;
    string m_path;
    string m_text;
    uint32_t m_offset = 0;
    uint32_t m_length = 0;  // strlen of the text at construction
    string m_message;
    string m_temp_path;  // empty once installed or when none was made
};

// One queued write.
struct g_opfr2_work {
    string m_text;
    string m_path;
    WriteFile2Done m_done;  // may be empty
    uint32_t m_context = 0;
};

}  // namespace Morvane

// Starts an unqueued writer for text; false for an empty text or a writer that
// cannot start (it is deleted). Without done, OptionFileWriterDefaultDone ends it.
bool WriteTextFileAsync(const Morvane::string& text, const Morvane::string& path,
                        const Morvane::OptionFileWriterDone& done = nullptr);
// The set's text ("\n" line ends) through WriteTextFileAsync; false when the set
// gives no text.
bool WriteOptionsFileAsync(Options& options, const Morvane::string& path,
                           const Morvane::OptionFileWriterDone& done = nullptr);
// As WriteOptionsFileAsync, returning the started writer or null.
Morvane::OptionFileWriter* StartOptionsFileWrite(Options& options, const Morvane::string& path,
                                                 const Morvane::OptionFileWriterDone& done);
// Traces "OptionFileWriter: Failed to write options file!!: %s\n" when the writer
// did not complete, then deletes it.
void OptionFileWriterDefaultDone(Morvane::OptionFileWriter* writer);

// Queues the set's text for path; a set that gives no text is reported at once
// with status 0 (or traced without a callback).
void EvtLoop_WriteFile2(Options& options, const Morvane::string& path,
                        const Morvane::WriteFile2Done& done, uint32_t context);
// Queues text for path and starts the queue when idle.
void opfr2_add_work(const Morvane::string& text, const Morvane::string& path,
                    const Morvane::WriteFile2Done& done, uint32_t context);
// Starts the first queued write unless one is running; items that cannot start
// are reported and dropped.
void opfr2_start_work();
// The end of a queued write: reports it, drops the item, starts the next.
void opfr2_done_cb(Morvane::OptionFileWriter* writer);

// The queue's state, for tests and dumps.
bool opfr2_is_busy();
uint32_t opfr2_queue_length();
