/*
 * Carries printf-style text to a console session or to a trace channel. The variadic printf packs
 * its arguments and calls the virtual vprintf, so formatting is decided in that one override. In
 * the debug stream, command changes both the process-wide flag and the session's membership, while
 * vprintf looks at membership alone.
 */
#include "pwe/rohc/rohc_stream.h"

#include <cstring>

namespace rohc {

int rohc_stream::printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int result = vprintf(fmt, args);
    va_end(args);
    return result;
}

int my_rohc_stream::vprintf(const char* fmt, va_list args) { return m_session.VPrintf(fmt, args); }

void my_rohc_stream::command(Writable&, int, const char* const[]) {}

int rohc_debug_stream::vprintf(const char* fmt, va_list args) {
    if (m_channel.IsEmpty()) return 0;
    m_channel.VPrintfLevel(kDebugLevel, fmt, args);
    // Says that the text was sent; it is not a character count.
    return 1;
}

void rohc_debug_stream::command(Writable& session, int argc, const char* const argv[]) {
    if (argc >= 2 && std::strcmp(argv[0], "debug") == 0) {
        if (std::strcmp(argv[1], "on") == 0) {
            session.Printf("Enabling rohc stream debug output (DebugLevel:%d)\n", kDebugLevel);
            debug_enabled() = true;
            // Joins at the same level that vprintf sends at.
            m_channel.AddMember(kDebugLevel, &session);
            return;
        }
        if (std::strcmp(argv[1], "off") == 0) {
            session.Printf("Disabling rohc stream debug output\n");
            debug_enabled() = false;
            m_channel.RemoveMember(&session);
            return;
        }
    }
    session.Printf("Usage: debug on|off\n");
}

rohc_debug_stream& global_debug_stream() {
    static rohc_debug_stream stream;
    return stream;
}

namespace {
rohc_stream*& stream_pointer() {
    // A local static is ready at the first call, even one made during static initialization
    // elsewhere.
    static rohc_stream* pointer = nullptr;
    return pointer;
}
}  // namespace

rohc_stream& global_stream() {
    rohc_stream* pointer = stream_pointer();
    return pointer != nullptr ? *pointer : global_debug_stream();
}

void set_global_stream(rohc_stream* stream) { stream_pointer() = stream; }

bool& debug_enabled() {
    static bool enabled = false;
    return enabled;
}

}  // namespace rohc
