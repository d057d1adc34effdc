/*
 * Writes text files from the event loop in pieces, into a temporary file that takes the target's
 * place only once it is complete. StartWriter registers a writer, the loop calls write() until the
 * text is out or an error occurs, and the done callback then takes charge of the writer. Above
 * this sits a first-in, first-out queue that runs one write at a time: opfr2_start_work begins the
 * front item, and opfr2_done_cb reports it, removes it and starts the next. The queue and the size
 * limit are process-wide and have no lock, so calls must not overlap between threads.
 */
#include "foundation/options/option_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/core/trace.h"
#include "foundation/options/file_options.h"
#include "foundation/options/options.h"

namespace {

// Zero means no limit. With a limit of 4, a text of 10 bytes goes out in pieces of at most 4, 4
// and 2.
uint32_t g_max_write_size = 0;

// While m_busy is set, the front item belongs to the running writer and must stay in place, since
// opfr2_done_cb takes the front item as the finished one.
struct Opfr2Queue {
    Dlist<Morvane::g_opfr2_work> m_items;
    uint8_t m_busy = 0;
};

// Lives for the whole process; its list is emptied at exit.
Opfr2Queue& Queue() {
    static Opfr2Queue queue;
    return queue;
}

// A copy of the handle keeps the callback alive while it deletes the writer
// that held it.
void CallDone(Morvane::OptionFileWriter* writer) {
    Morvane::OptionFileWriterDone done = writer->m_done;
    done.invoke(writer);
}

// A null result means that nothing was started and the done callback will not run, so the caller
// has to report the failure itself. Empty text is refused in this way too. A returned writer
// belongs to the callback, so the pointer is good only until that has run.
Morvane::OptionFileWriter* StartWriter(const Morvane::string& text, const Morvane::string& path,
                                       const Morvane::OptionFileWriterDone& done) {
    if (text.IsEmpty()) return nullptr;
    Morvane::OptionFileWriterDone chosen = done;
    if (!chosen) {
        chosen = new GlobalCallback1<Morvane::OptionFileWriter*>(&OptionFileWriterDefaultDone);
    }
    auto* writer = new Morvane::OptionFileWriter(chosen, text.c_str(), path.c_str());
    if (!writer->Init()) {
        delete writer;
        return nullptr;
    }
    return writer;
}

}  // namespace

namespace Morvane {

// The base class starts with descriptor -1 and the body puts in the real one. The constructor
// can't return a failure, so Init() detects it by the negative descriptor. A null text counts as
// length 0.
OptionFileWriter::OptionFileWriter(const OptionFileWriterDone& done, const char* text,
                                   const char* path)
    : FileDescriptorHandler(string("VkbOptionFileWriter"), -1, &GlobalEventLoop(), kEventWrite),
      m_done(done),
      m_path(path),
      m_text(text),
      m_length(static_cast<uint32_t>(strlen(text ? text : ""))) {
    m_fd = OpenReplacement(path, m_temp_path, O_NONBLOCK);
    if (m_fd < 0) {
        m_temp_path.Release();
        m_message = string::Format(
            "OptionFileWriter(%p)::OptionFileWriter() -- Open file fail with errno = %d\n",
            static_cast<void*>(this), errno);
        TracePrintf("%s\n", m_message.c_str());
    }
}

OptionFileWriter::~OptionFileWriter() {
    // A path still held here belongs to a temporary file that was never installed. Write()
    // releases the path after the commit attempt, so nothing is unlinked under that name later.
    if (!m_temp_path.IsEmpty()) unlink(m_temp_path.c_str());
}

bool OptionFileWriter::Init() {
    if (m_fd < 0) return false;
    if (m_event_loop && m_event_loop->AddHandler(this)) return true;
    m_message =
        string::Format("OptionFileWriter(%p)::Init() --  Add File Handler to eventloop fail\n",
                       static_cast<void*>(this));
    return false;
}

// The handler registers for write events only, so there is nothing to read.
void OptionFileWriter::read() {}

void OptionFileWriter::write() { Write(); }

void OptionFileWriter::SetMaxWriteSize(uint32_t bytes) { g_max_write_size = bytes; }

// The done callback may delete this object, so every CallDone must be the last use of a member
// before returning.
void OptionFileWriter::Write() {
    // A callback may keep the finished writer registered; a further write event then calls it
    // again instead of installing the file twice.
    if (m_complete) {
        CallDone(this);
        return;
    }
    uint32_t piece = m_length - m_offset;
    if (g_max_write_size && piece > g_max_write_size) piece = g_max_write_size;
    ssize_t written = ::write(m_fd, m_text.c_str() + m_offset, piece);
    if (written < 0) {
        // Not a failure: the descriptor just took nothing this time.
        if (errno == EAGAIN || errno == EINTR) return;
        m_message = string::Format(
            "OptionFileWriter(%p)::Write() --  Write file to disk fail, errno = %d\n",
            static_cast<void*>(this), errno);
        CallDone(this);
        return;
    }
    // The system may take fewer bytes than offered. If 3 of 10 are taken, the next event continues
    // at offset 3 with 7 left.
    m_offset += static_cast<uint32_t>(written);
    if (m_offset < m_length) {
        m_message = string::Format(
            "OptionFileWriter(%p)::Write() --  Partially Write %d (%d) bytes\n",
            static_cast<void*>(this), static_cast<int>(m_offset), static_cast<int>(m_length));
        return;
    }
    // The commit waits until the last byte is written, so a failure before it leaves the target
    // file untouched.
    if (m_temp_path.IsEmpty() || !CommitReplacement(m_fd, m_temp_path, m_path.c_str())) {
        m_message =
            string::Format("OptionFileWriter(%p)::Write() --  Install file fail, errno = %d\n",
                           static_cast<void*>(this), errno);
        m_temp_path.Release();
        CallDone(this);
        return;
    }
    m_temp_path.Release();
    m_message = string::Format("OptionFileWriter(%p)::Write() --  Write complete %d (%d) bytes\n",
                               static_cast<void*>(this), static_cast<int>(m_offset),
                               static_cast<int>(m_length));
    // Set before the callback runs, because callbacks read this field to tell success from
    // failure.
    m_complete = 1;
    CallDone(this);
}

}  // namespace Morvane

bool WriteTextFileAsync(const Morvane::string& text, const Morvane::string& path,
                        const Morvane::OptionFileWriterDone& done) {
    return StartWriter(text, path, done) != nullptr;
}

bool WriteOptionsFileAsync(Options& options, const Morvane::string& path,
                           const Morvane::OptionFileWriterDone& done) {
    return StartOptionsFileWrite(options, path, done) != nullptr;
}

Morvane::OptionFileWriter* StartOptionsFileWrite(Options& options, const Morvane::string& path,
                                                 const Morvane::OptionFileWriterDone& done) {
    // ToText returns a buffer that must go back through free(), so it is copied into a string
    // first. Null means that no text could be made.
    char* raw = options.ToText(false);
    if (!raw) return nullptr;
    Morvane::string text(raw);
    free(raw);
    return StartWriter(text, path, done);
}

// Takes ownership: the writer is deleted after success and failure alike, but only a failure is
// traced.
void OptionFileWriterDefaultDone(Morvane::OptionFileWriter* writer) {
    if (!writer) return;
    if (!writer->m_complete) {
        TracePrintf("OptionFileWriter: Failed to write options file!!: %s\n",
                    writer->m_message.c_str());
    }
    delete writer;
}

// The callback can run before this function returns, when the text can't be made or the write
// can't be started. Otherwise it runs later from the event loop. The context value comes back
// unchanged in the result.
void EvtLoop_WriteFile2(Options& options, const Morvane::string& path,
                        const Morvane::WriteFile2Done& done, uint32_t context) {
    char* raw = options.ToText(false);
    if (raw) {
        Morvane::string text(raw);
        free(raw);
        opfr2_add_work(text, path, done, context);
        return;
    }
    const char* error = options.GetError();
    Morvane::string message =
        Morvane::string::Format("EvtLoop_WriteFile2: Failed to get text options file \"%s\": %s \n",
                                path.c_str(), error ? error : "!Null Status!");
    if (done) {
        Morvane::EvtLoop_WriteFile2_result result;
        result.m_status = 0;
        result.m_path = path;
        result.m_message = message;
        result.m_context = context;
        done.invoke(result);
    } else {
        // The message contains the path, so it goes in as an argument; a percent sign in it would
        // otherwise be read as a format.
        TracePrintf("%s", message.c_str());
    }
}

void opfr2_add_work(const Morvane::string& text, const Morvane::string& path,
                    const Morvane::WriteFile2Done& done, uint32_t context) {
    auto* node = new Dlist<Morvane::g_opfr2_work>::Node();
    node->m_value.m_text = text;
    node->m_value.m_path = path;
    node->m_value.m_done = done;
    node->m_value.m_context = context;
    Queue().m_items.PushBack(node);
    opfr2_start_work();
}

void opfr2_start_work() {
    Opfr2Queue& queue = Queue();
    if (queue.m_busy) return;
    // An item that can't be started is reported and dropped, and the loop tries the next, so one
    // bad path doesn't hold up the rest. If A fails and B starts, B is left at the front with
    // m_busy set.
    while (auto* node = queue.m_items.First()) {
        Morvane::g_opfr2_work& work = node->m_value;
        if (WriteTextFileAsync(work.m_text, work.m_path,
                               new GlobalCallback1<Morvane::OptionFileWriter*>(&opfr2_done_cb))) {
            queue.m_busy = 1;
            return;
        }
        Morvane::string message = Morvane::string::Format(
            "opfr2_start_work: Failed to begin write of options file \"%s\"\n",
            work.m_path.c_str());
        // Out of the queue before the report, so a callback that queues again
        // finds a consistent list.
        queue.m_items.Remove(node);
        if (work.m_done) {
            Morvane::EvtLoop_WriteFile2_result result;
            result.m_status = 0;
            result.m_path = work.m_path;
            result.m_message = message;
            result.m_context = work.m_context;
            work.m_done.invoke(result);
        } else {
            TracePrintf("%s", message.c_str());
        }
        // The node is freed only after the callback, because work refers to data inside it.
        delete node;
        // A callback that queued again has already started the next write.
        if (queue.m_busy) return;
    }
}

void opfr2_done_cb(Morvane::OptionFileWriter* writer) {
    if (!writer) {
        TracePrintf("**************************opfr2_done_cb error 1, should never happen !\n");
        return;
    }
    Opfr2Queue& queue = Queue();
    auto* node = queue.m_items.First();
    if (!node) {
        delete writer;
        TracePrintf("**************************opfr2_done_cb error 2, should never happen!\n");
        return;
    }
    Morvane::g_opfr2_work& work = node->m_value;
    Morvane::EvtLoop_WriteFile2_result result;
    result.m_status = writer->m_complete;
    result.m_path = work.m_path;
    result.m_message = writer->m_message;
    result.m_context = work.m_context;
    if (work.m_done) {
        // m_busy is still set here, so a callback that queues another file only appends it; the
        // call at the end of this function starts it.
        work.m_done.invoke(result);
    } else if (!writer->m_complete) {
        TracePrintf("opfr2_done_cb: Failed to write options file \"%s\": %s", work.m_path.c_str(),
                    writer->m_message.c_str());
    }
    delete writer;
    // The finished node must leave the list before the restart, or the same file would be written
    // again. m_busy must be cleared before it as well, since opfr2_start_work returns at once
    // while it is set.
    queue.m_items.Remove(node);
    delete node;
    queue.m_busy = 0;
    opfr2_start_work();
}

bool opfr2_is_busy() { return Queue().m_busy != 0; }

// The item being written counts too: one running and two waiting give 3.
uint32_t opfr2_queue_length() { return Queue().m_items.Count(); }
