// The option-file text format: Options::Parse and the written form.
#include <cstdlib>
#include <cstring>

#include "foundation/options/options.h"

namespace {

bool IsLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsTrailingBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// Trims the half-open span [*begin, *end).
void TrimSpan(const char** begin, const char** end) {
    const char* b = *begin;
    const char* e = *end;
    while (b < e && IsLeadingBlank(*b)) ++b;
    while (e > b && IsTrailingBlank(e[-1])) --e;
    *begin = b;
    *end = e;
}

// The line starting at start: the LF that ends it, or text_end (the text's
// terminating NUL), both part of the line.
const char* NextLineEnd(const char* start, const char* text_end) {
    const void* lf = memchr(start, '\n', static_cast<size_t>(text_end - start));
    return lf ? static_cast<const char*>(lf) : text_end;
}

}  // namespace

bool Options::Parse(const char* text, bool strip_inline_comments) {
    if (!text || !ParseText(text, strip_inline_comments)) {
        Clear();
        return false;
    }
    if (!IsCompactStore()) {
        m_text_cache = Morvane::string(text);
        // A copy that ran out of memory would pass for an empty set's text.
        if (m_text_cache.IsEmpty() && text[0] != '\0') {
            m_text_cache.Release();
            return true;
        }
        m_cache_filled = true;
        m_cache_valid = true;
        m_cache_stamp = m_change_count;
    }
    return true;
}

bool Options::ParseText(const char* text, bool strip_inline_comments) {
    if (!text) return false;
    Clear();
    m_last_error.Release();
    Group* current = nullptr;
    int line = 1;  // counts group and key lines only
    const char* error = nullptr;
    // Found once, so that every line end is a block search rather than a walk
    // testing each byte for two values.
    const char* text_end = text + strlen(text);

    for (const char* start = text;;) {
        const char* end = NextLineEnd(start, text_end);
        bool last = *end == '\0';
        const char* next = end + 1;

        const char* begin = start;
        const char* stop = end + 1;  // the LF or NUL is trimmed with the blanks
        if (*start != '#') {
            TrimSpan(&begin, &stop);
        } else {
            stop = begin;
        }

        // Comment lines and lines of at most one character are skipped.
        if (stop - begin > 1) {
            if (*begin == '[') {
                const char* close =
                    static_cast<const char*>(memchr(begin, ']', static_cast<size_t>(stop - begin)));
                if (!close) {
                    error = "Line %d: Malformed group name";
                    break;
                }
                current = GetGroupN(begin + 1, static_cast<uint32_t>(close - begin - 1), true);
                ++line;
            } else {
                if (!current) {
                    error = "Line %d: Missing group name";
                    break;
                }
                const char* equals =
                    static_cast<const char*>(memchr(begin, '=', static_cast<size_t>(stop - begin)));
                if (!equals) {
                    error = "Line %d: Malformed assignment";
                    break;
                }
                const char* key = begin;
                const char* key_end = equals;
                const char* value = equals + 1;
                const char* value_end = stop;
                if (strip_inline_comments) {
                    const char* hash = static_cast<const char*>(
                        memchr(value, '#', static_cast<size_t>(value_end - value)));
                    if (hash) value_end = hash;
                }
                TrimSpan(&key, &key_end);
                TrimSpan(&value, &value_end);
                current->SetValueN(key, static_cast<uint32_t>(key_end - key), value,
                                   static_cast<uint32_t>(value_end - value));
                ++line;
            }
        }
        if (last) break;
        start = next;
    }

    if (error) {
        m_last_error = Morvane::string::Format(error, line);
        return false;
    }
    return true;
}

Morvane::string Options::BuildText(bool crlf, bool unused_only) const {
    const char* line_end = crlf ? "\r\n" : "\n";
    Morvane::string out = Morvane::string::Reserve(8000);
    for (const auto& entry : m_groups) {
        const Group* group = entry.second;
        if (unused_only && group->AllKeysUsed()) continue;
        group->ToText(out, nullptr, line_end, nullptr, unused_only);
        out.Append(line_end);
    }
    return out;
}

Morvane::string Options::GetText(bool crlf) {
    if (m_modified || IsCompactStore() || !CacheIsCurrent()) {
        m_text_cache = BuildText(crlf, false);
        m_cache_filled = true;
        m_cache_valid = true;
        m_cache_stamp = m_change_count;
        m_modified = 0;
    }
    return m_text_cache;
}

char* Options::ToText(bool crlf) {
    Morvane::string text = GetText(crlf);
    if (!m_cache_filled) return nullptr;
    return strdup(text.c_str());
}

Morvane::string Options::GetTextUnused(bool crlf) const { return BuildText(crlf, true); }

char* Options::ToTextUnused(bool crlf) const { return strdup(GetTextUnused(crlf).c_str()); }
