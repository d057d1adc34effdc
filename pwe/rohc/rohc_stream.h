// The text sink of the header-compression engine: its debug lines and its
// context dumps go to a rohc_stream rather than to a console session or a
// trace channel directly. One implementation writes to a console session (the
// pseudowire listings), the other to a trace channel of its own, the
// process-wide default that the engine's debug output goes to; a process-wide
// enable byte says whether the engine should produce debug text at all.
#pragma once

#include <cstdarg>

#include "foundation/core/trace.h"

namespace rohc {

class rohc_stream {
  public:
    rohc_stream() = default;
    rohc_stream(const rohc_stream&) = delete;
    rohc_stream& operator=(const rohc_stream&) = delete;

    int printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    virtual int vprintf(const char* fmt, va_list args) __attribute__((format(printf, 2, 0))) = 0;
    // The words after "rohc_stream" of the console command.
    virtual void command(Writable& session, int argc, const char* const argv[]) = 0;
    virtual ~rohc_stream() = default;
};

// Over one console session, for the duration of a listing.
class my_rohc_stream : public rohc_stream {
  public:
    explicit my_rohc_stream(Writable& session) : m_session(session) {}
    int vprintf(const char* fmt, va_list args) override __attribute__((format(printf, 2, 0)));
    void command(Writable& session, int argc, const char* const argv[]) override;

  private:
    Writable& m_session;
};

class rohc_debug_stream : public rohc_stream {
  public:
    static constexpr int kDebugLevel = 9;

    // Returns 0, formatting nothing, while no session watches.
    int vprintf(const char* fmt, va_list args) override __attribute__((format(printf, 2, 0)));
    // "debug on" / "debug off": the enable byte and the session's membership.
    void command(Writable& session, int argc, const char* const argv[]) override;
    const MemberSet& channel() const { return m_channel; }

  private:
    MemberSet m_channel;
};

// The process-wide debug stream, made on first use.
rohc_debug_stream& global_debug_stream();
// Where the engine writes; the global debug stream unless a test points it
// elsewhere (null puts the global one back).
rohc_stream& global_stream();
void set_global_stream(rohc_stream* stream);
// False at start; only "debug on" and "debug off" change it.
bool& debug_enabled();

}  // namespace rohc
