#include "foundation/options/key.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t SpanLength(const char* text, uint32_t length) {
    if (!text) return 0;
    const void* nul = memchr(text, '\0', length);
    return nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - text) : length;
}

uint32_t TextLength(const char* text) {
    if (!text) return 0;
    size_t length = strlen(text);
    return length >= UINT32_MAX ? UINT32_MAX - 1 : static_cast<uint32_t>(length);
}

inline unsigned char Lower(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

bool IsLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsTrailingBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The part of a value a loose comparison looks at: up to the first '#',
// without the blanks around it. A value that opens with '#' gives a span of
// less than nothing (-1), so it never equals an empty value.
int64_t LooseSpan(const char* text, uint32_t length, const char** start) {
    if (length > 0 && text[0] == '#') {
        *start = text;
        return -1;
    }
    const char* hash = static_cast<const char*>(memchr(text, '#', length));
    const char* end = hash ? hash : text + length;
    const char* begin = text;
    while (begin < end && IsLeadingBlank(*begin)) ++begin;
    while (end > begin && IsTrailingBlank(end[-1])) --end;
    *start = begin;
    return end - begin;
}

}  // namespace

// One pass, no length scan first: the end of a span reads as a NUL, and a NUL
// ends either text, so shorter names sort first as with strcasecmp. Names in a
// store share long prefixes spelt alike, so bytes that are equal as they stand
// are passed over without folding their case.
int CompareOptionNames(const char* a, uint32_t a_length, const char* b, uint32_t b_length) {
    const uint32_t both = a_length < b_length ? a_length : b_length;
    uint32_t i = 0;
    for (; i < both; ++i) {
        const char x = a[i];
        const char y = b[i];
        if (x == y) {
            if (x == '\0') return 0;
            continue;
        }
        const int ca = Lower(x);
        const int cb = Lower(y);
        if (ca != cb) return ca - cb;
    }
    // A span ended here; past its end it reads as a NUL.
    const int ca = i < a_length ? Lower(a[i]) : 0;
    const int cb = i < b_length ? Lower(b[i]) : 0;
    return ca - cb;
}

bool OptionNamesEqual(const char* a, uint32_t a_length, const char* b, uint32_t b_length) {
    return CompareOptionNames(a, a_length, b, b_length) == 0;
}

bool OptionNameLess::operator()(const char* a, const char* b) const {
    return CompareOptionNames(a, UINT32_MAX, b, UINT32_MAX) < 0;
}

bool OptionNameLess::operator()(const char* a, const OptionName& b) const {
    return CompareOptionNames(a, UINT32_MAX, b.text, b.length) < 0;
}

bool OptionNameLess::operator()(const OptionName& a, const char* b) const {
    return CompareOptionNames(a.text, a.length, b, UINT32_MAX) < 0;
}

// ---- KeyString ----

KeyString::KeyString() noexcept : m_on_heap(0), m_length(0) { m_text.inline_text[0] = '\0'; }

KeyString::KeyString(const char* text) : KeyString() { Assign(text); }

KeyString::KeyString(const char* text, uint32_t length) : KeyString() { Assign(text, length); }

KeyString::KeyString(const KeyString& other) : KeyString() {
    Assign(other.c_str(), other.Length());
}

KeyString& KeyString::operator=(const KeyString& other) {
    if (this != &other) Assign(other.c_str(), other.Length());
    return *this;
}

KeyString::~KeyString() { FreeHeap(); }

void KeyString::FreeHeap() {
    if (m_on_heap) free(m_text.heap);
    m_on_heap = 0;
}

void KeyString::SetEmpty() {
    FreeHeap();
    m_text.inline_text[0] = '\0';
    m_length = 0;
}

bool KeyString::Assign(const char* text) { return Assign(text, TextLength(text)); }

bool KeyString::Assign(const char* text, uint32_t length) {
    length = SpanLength(text, length);
    if (length < kInlineSize) {
        // The source may live in our own heap buffer: move it before freeing.
        char copy[kInlineSize];
        if (length) memcpy(copy, text, length);
        FreeHeap();
        if (length) memcpy(m_text.inline_text, copy, length);
        m_text.inline_text[length] = '\0';
        m_length = length;
        return true;
    }
    if (m_on_heap && length <= m_length) {
        memmove(m_text.heap, text, length);
        m_text.heap[length] = '\0';
        m_length = length;
        return true;
    }
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!buffer) {
        SetEmpty();
        return false;
    }
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    FreeHeap();
    m_text.heap = buffer;
    m_on_heap = 1;
    m_length = length;
    return true;
}

void KeyString::Wipe() {
    char* text = m_on_heap ? m_text.heap : m_text.inline_text;
    memset(text, 0xFF, m_length);
}

// ---- Key ----

Key::Key(const char* name, const char* value)
    : m_name(name), m_value(value), m_compare_loosely(0), m_used(0) {}

Key::Key(const char* name, uint32_t name_length, const char* value, uint32_t value_length)
    : m_name(name, name_length), m_value(value, value_length), m_compare_loosely(0), m_used(0) {}

Key::~Key() = default;

bool Key::operator==(const Key& other) const {
    if (!OptionNamesEqual(GetName(), GetNameLength(), other.GetName(), other.GetNameLength()))
        return false;
    const char* a = GetValue();
    int64_t a_length = GetValueLength();
    const char* b = other.GetValue();
    int64_t b_length = other.GetValueLength();
    if (m_compare_loosely) {
        a_length = LooseSpan(a, GetValueLength(), &a);
        b_length = LooseSpan(b, other.GetValueLength(), &b);
    }
    if (a_length != b_length) return false;
    return a_length <= 0 || memcmp(a, b, static_cast<size_t>(a_length)) == 0;
}

void Key::ToText(Morvane::string& out, const char* line_end) const {
    out.AppendChar('\t');
    out.Append(GetName());
    out.Append(" = ");
    out.Append(GetValue());
    out.Append(line_end ? line_end : "");
}

void Key::Wipe() {
    m_name.Wipe();
    m_value.Wipe();
}

void WipeAndFree(char* text) {
    if (!text) return;
    memset(text, 0xFF, strlen(text));
    free(text);
}

void WipeString(Morvane::string& text) {
    uint32_t refs = 0;
    text.Inspect(nullptr, nullptr, nullptr, nullptr, nullptr, &refs, nullptr);
    if (refs != 1) return;
    uint32_t length = text.Length();
    char* buffer = text.GetBuffer(false);
    if (buffer) memset(buffer, 0xFF, length);
}
