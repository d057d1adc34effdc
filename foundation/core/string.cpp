#include "foundation/core/string.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

namespace Morvane {

namespace {

using Rep = string::Rep;

// refs is kept unsigned but read as signed: a count that has gone wrong must
// not make a representation look shared forever.
bool IsShared(const Rep* rep) { return static_cast<int32_t>(rep->refs) > 1; }

// The cached length is trusted only for an owned text whose length is known.
bool CacheUsable(const Rep* rep) {
    return rep->cached_length != 0 && rep->owns && !rep->length_unknown;
}

uint32_t CountText(const char* text) { return static_cast<uint32_t>(strlen(text)); }

Rep* NewRep(char* data, uint32_t capacity, bool owns, bool length_unknown, uint32_t cached_length) {
    Rep* rep = new (std::nothrow) Rep;
    if (!rep) return nullptr;
    rep->data = data;
    rep->capacity = capacity;
    rep->owns = owns ? 1 : 0;
    rep->length_unknown = length_unknown ? 1 : 0;
    rep->cached_length = cached_length;
    rep->refs = 1;
    return rep;
}

Rep* NewEmptyRep() { return NewRep(nullptr, 0, true, false, 0); }

// A heap buffer holding the first len characters of text and a NUL; size is
// the buffer's full size (at least len + 1).
char* CopyToBuffer(const char* text, uint32_t len, uint32_t size) {
    char* buffer = static_cast<char*>(malloc(size));
    if (!buffer) return nullptr;
    if (len) memcpy(buffer, text, len);
    buffer[len] = '\0';
    return buffer;
}

// A representation owning a heap copy of len characters; null when either
// allocation fails.
Rep* NewCopyRep(const char* text, uint32_t len) {
    if (len == UINT32_MAX) return nullptr;
    char* buffer = CopyToBuffer(text, len, len + 1);
    if (!buffer) return nullptr;
    Rep* rep = NewRep(buffer, len + 1, true, false, len);
    if (!rep) free(buffer);
    return rep;
}

void DropRep(Rep* rep) {
    if (!rep) return;
    --rep->refs;
    if (static_cast<int32_t>(rep->refs) > 0) return;
    if (rep->owns && rep->data) free(rep->data);
    delete rep;
}

}  // namespace

uint32_t string::Rep::Length(const Rep* rep) {
    if (!rep || !rep->data) return 0;
    if (CacheUsable(rep)) return rep->cached_length;
    return CountText(rep->data);
}

string::string(const char* text) : m_rep(nullptr) {
    if (!text) {
        m_rep = NewEmptyRep();
        return;
    }
    uint32_t len = CountText(text);
    m_rep = NewCopyRep(text, len);
    // Out of memory: a representation without text, which reads as "".
    if (!m_rep) m_rep = NewEmptyRep();
}

string::string(const char* text, uint32_t count) : m_rep(nullptr) {
    char* buffer = nullptr;
    uint32_t capacity = 0;
    if (text && count != UINT32_MAX) {
        buffer = static_cast<char*>(malloc(static_cast<size_t>(count) + 1));
        if (buffer) {
            // strncpy stops at a NUL in the text and pads the rest with NULs.
            strncpy(buffer, text, count);
            buffer[count] = '\0';
            capacity = count + 1;
        }
    }
    m_rep = NewRep(buffer, capacity, true, false, 0);
    if (!m_rep) free(buffer);
}

bool string::Assign(const char* text, uint32_t count) {
    const void* nul = text ? memchr(text, '\0', count) : nullptr;
    const uint32_t n =
        text ? (nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - text) : count) : 0;
    if (m_rep && !IsShared(m_rep) && m_rep->owns && m_rep->data && m_rep->capacity > n) {
        // The text may lie inside this very buffer.
        memmove(m_rep->data, text ? text : "", n);
        m_rep->data[n] = '\0';
        m_rep->cached_length = n;
        return true;
    }
    string copy(text, n);
    if (text && n != 0 && copy.c_str()[0] == '\0') return false;
    *this = std::move(copy);
    return true;
}

string::string(const string& other) noexcept : m_rep(other.m_rep) {
    if (m_rep) ++m_rep->refs;
}

string& string::operator=(const string& other) noexcept {
    // Count the other first so that assigning a string to itself keeps it alive.
    Rep* rep = other.m_rep;
    if (rep) ++rep->refs;
    DropRep(m_rep);
    m_rep = rep;
    return *this;
}

string& string::operator=(string&& other) noexcept {
    if (this != &other) {
        DropRep(m_rep);
        m_rep = other.m_rep;
        other.m_rep = nullptr;
    }
    return *this;
}

string string::Borrow(const char* text) {
    if (!text) return string(NewEmptyRep());
    return string(NewRep(const_cast<char*>(text), 0, false, true, 0));
}

string string::Reserve(uint32_t n) {
    // A buffer must hold at least its NUL; no bytes at all is the empty form.
    if (n == 0) return string(NewEmptyRep());
    char* buffer = static_cast<char*>(malloc(n));
    if (!buffer) return string(NewEmptyRep());
    buffer[0] = '\0';
    Rep* rep = NewRep(buffer, n, true, false, 0);
    if (!rep) free(buffer);
    return string(rep);
}

void string::Release() {
    DropRep(m_rep);
    m_rep = nullptr;
}

const char* string::c_str() const { return m_rep && m_rep->data ? m_rep->data : ""; }

uint32_t string::Length() const {
    if (!m_rep || !m_rep->data) return 0;
    if (CacheUsable(m_rep)) return m_rep->cached_length;
    m_rep->cached_length = CountText(m_rep->data);
    return m_rep->cached_length;
}

bool string::MakeWritable() {
    if (!m_rep) {
        m_rep = NewEmptyRep();
        return m_rep != nullptr;
    }
    if (!IsShared(m_rep)) {
        if (m_rep->owns) return true;
        if (m_rep->data) {
            uint32_t len = CountText(m_rep->data);
            if (len == UINT32_MAX) return false;
            char* buffer = CopyToBuffer(m_rep->data, len, len + 1);
            if (!buffer) return false;
            m_rep->data = buffer;
            m_rep->capacity = len + 1;
            m_rep->cached_length = len;
        }
        m_rep->owns = 1;
        return true;
    }
    Rep* copy;
    if (m_rep->data) {
        copy = NewCopyRep(m_rep->data, Rep::Length(m_rep));
    } else {
        copy = NewEmptyRep();
    }
    if (!copy) return false;
    --m_rep->refs;
    m_rep = copy;
    return true;
}

char* string::GetBuffer(bool length_unknown) {
    if (!MakeWritable()) return nullptr;
    m_rep->cached_length = 0;
    if (!m_rep->data) return nullptr;
    if (length_unknown) m_rep->length_unknown = 1;
    return m_rep->data;
}

bool string::Inspect(const void** rep, uint32_t* capacity, bool* owns, bool* length_unknown,
                     uint32_t* length, uint32_t* refs, uint32_t* cached_length) const {
    const Rep* r = m_rep;
    if (rep) *rep = r;
    if (capacity) *capacity = r ? r->capacity : 0;
    if (owns) *owns = r ? r->owns != 0 : false;
    if (length_unknown) *length_unknown = r ? r->length_unknown != 0 : false;
    if (length) *length = Rep::Length(r);
    if (refs) *refs = r ? r->refs : 0;
    if (cached_length) *cached_length = r ? r->cached_length : 0;
    if (!r || !CacheUsable(r)) return true;
    return r->cached_length == CountText(r->data ? r->data : "");
}

// Makes room for added more characters after the current len, following the
// growth rule, and returns where they go (the caller writes them and the NUL
// and sets cached_length). A replaced owned buffer is handed back in *old_buffer
// rather than freed, because the added text may live inside it.
char* string::PrepareAppend(uint32_t len, uint32_t added, char** old_buffer) {
    *old_buffer = nullptr;
    uint64_t need64 = static_cast<uint64_t>(len) + added + 1;
    if (need64 > UINT32_MAX) return nullptr;
    uint32_t need = static_cast<uint32_t>(need64);

    if (IsShared(m_rep)) {
        char* buffer = CopyToBuffer(m_rep->data ? m_rep->data : "", len, need);
        if (!buffer) return nullptr;
        Rep* rep = NewRep(buffer, need, true, false, len);
        if (!rep) {
            free(buffer);
            return nullptr;
        }
        --m_rep->refs;
        m_rep = rep;
        return buffer + len;
    }
    if (need <= m_rep->capacity) return m_rep->data + len;

    uint64_t doubled = static_cast<uint64_t>(m_rep->capacity) * 2;
    uint32_t size =
        doubled > need ? static_cast<uint32_t>(doubled > UINT32_MAX ? UINT32_MAX : doubled) : need;
    char* buffer = CopyToBuffer(m_rep->data ? m_rep->data : "", len, size);
    if (!buffer) return nullptr;
    if (m_rep->owns) *old_buffer = m_rep->data;
    m_rep->data = buffer;
    m_rep->capacity = size;
    m_rep->owns = 1;
    return buffer + len;
}

bool string::AppendBytes(const char* text, uint32_t count) {
    if (!m_rep) {
        m_rep = NewCopyRep(text, count);
        return m_rep != nullptr;
    }
    uint32_t len = Length();
    char* old_buffer;
    char* dest = PrepareAppend(len, count, &old_buffer);
    if (!dest) return false;
    if (count) memcpy(dest, text, count);
    dest[count] = '\0';
    m_rep->cached_length = len + count;
    free(old_buffer);
    return true;
}

bool string::Append(const char* text) {
    if (!text) return true;
    size_t count = strlen(text);
    if (count >= UINT32_MAX) return false;
    return AppendBytes(text, static_cast<uint32_t>(count));
}

bool string::Append(const char* text, uint32_t count) {
    if (!text) return true;
    const void* nul = memchr(text, '\0', count);
    return AppendBytes(text,
                       nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - text) : count);
}

bool string::AppendChar(char c) {
    if (c == '\0') return true;
    return AppendBytes(&c, 1);
}

bool string::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = AppendVFormat(format, args);
    va_end(args);
    return ok;
}

bool string::AppendVFormat(const char* format, va_list args) {
    if (!format) return true;
    va_list measure;
    va_copy(measure, args);
    int measured = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (measured < 1) return true;  // empty output or a formatting error
    uint32_t added = static_cast<uint32_t>(measured);

    bool was_null = !m_rep;
    if (was_null) {
        m_rep = NewEmptyRep();
        if (!m_rep) return false;
    }
    uint32_t len = Length();
    char* old_buffer;
    char* dest = PrepareAppend(len, added, &old_buffer);
    if (!dest) {
        // A failure leaves the string as it was, the null handle included.
        if (was_null) Release();
        return false;
    }
    int written = vsnprintf(dest, static_cast<size_t>(added) + 1, format, args);
    dest[added] = '\0';
    if (written < 0) {
        dest[0] = '\0';
        written = 0;
    }
    m_rep->cached_length =
        len + (static_cast<uint32_t>(written) < added ? static_cast<uint32_t>(written) : added);
    free(old_buffer);
    return true;
}

bool string::SetCapacity(uint32_t len) {
    if (len == UINT32_MAX) return false;
    uint32_t size = len + 1;
    if (!m_rep) {
        char* buffer = static_cast<char*>(malloc(size));
        if (!buffer) return false;
        buffer[0] = '\0';
        m_rep = NewRep(buffer, size, true, false, 0);
        if (!m_rep) {
            free(buffer);
            return false;
        }
        return true;
    }
    if (!IsShared(m_rep) && m_rep->owns && m_rep->data && m_rep->capacity == size) return true;

    uint32_t keep = Rep::Length(m_rep);
    if (keep > len) keep = len;
    char* buffer = CopyToBuffer(m_rep->data ? m_rep->data : "", keep, size);
    if (!buffer) return false;
    if (IsShared(m_rep)) {
        Rep* rep = NewRep(buffer, size, true, false, 0);
        if (!rep) {
            free(buffer);
            return false;
        }
        --m_rep->refs;
        m_rep = rep;
        return true;
    }
    if (m_rep->owns) free(m_rep->data);
    m_rep->data = buffer;
    m_rep->capacity = size;
    m_rep->owns = 1;
    m_rep->cached_length = 0;
    return true;
}

void string::Truncate(uint32_t len) {
    // A text already no longer than len is left alone, so a shared or borrowed
    // text is not copied for nothing.
    if (!m_rep || Rep::Length(m_rep) <= len) return;
    if (!MakeWritable()) return;
    if (m_rep->capacity > len) {
        m_rep->data[len] = '\0';
        m_rep->cached_length = 0;
    }
}

void string::Clear() {
    if (!m_rep) return;
    if (!MakeWritable()) return;
    if (!m_rep->data) {
        Release();
        return;
    }
    m_rep->data[0] = '\0';
    m_rep->cached_length = 0;
}

void string::ToUpper() {
    if (!m_rep || !m_rep->data) return;
    if (!MakeWritable() || !m_rep->data) return;
    uint32_t count = 0;
    for (char* p = m_rep->data; *p; ++p, ++count) {
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    }
    m_rep->cached_length = count;
}

void string::TrimLineEnds() {
    uint32_t len = Length();
    uint32_t keep = len;
    const char* text = c_str();
    while (keep > 0 && (text[keep - 1] == '\r' || text[keep - 1] == '\n' || text[keep - 1] == '\t'))
        --keep;
    if (keep == len) return;
    if (!MakeWritable()) return;
    m_rep->data[keep] = '\0';
    m_rep->cached_length = keep;
}

void string::Adopt(char* buffer, uint32_t size) {
    if (!m_rep || IsShared(m_rep)) {
        Rep* rep = NewEmptyRep();
        if (!rep) {
            // The buffer is ours from the call on; nothing may hold it now.
            free(buffer);
            return;
        }
        if (m_rep) --m_rep->refs;
        m_rep = rep;
    } else if (m_rep->owns && m_rep->data && m_rep->data != buffer) {
        free(m_rep->data);
    }
    m_rep->data = buffer;
    m_rep->owns = 1;
    m_rep->cached_length = 0;
    if (buffer && size > 0) {
        m_rep->capacity = size;
        buffer[size - 1] = '\0';
    } else {
        m_rep->capacity = 0;
    }
}

void string::AdoptText(char* text) {
    if (!text) {
        Adopt(nullptr, 0);
        return;
    }
    size_t len = strlen(text);
    if (len >= UINT32_MAX) {
        free(text);
        Adopt(nullptr, 0);
        return;
    }
    Adopt(text, static_cast<uint32_t>(len) + 1);
    if (m_rep && m_rep->data == text) m_rep->cached_length = static_cast<uint32_t>(len);
}

char* string::TakeBuffer() {
    if (!m_rep) return nullptr;
    if (!m_rep->data) {
        Release();
        return nullptr;
    }
    if (!IsShared(m_rep) && m_rep->owns) {
        char* buffer = m_rep->data;
        m_rep->data = nullptr;
        Release();
        return buffer;
    }
    uint32_t len = Rep::Length(m_rep);
    if (len == UINT32_MAX) return nullptr;
    char* copy = CopyToBuffer(m_rep->data, len, len + 1);
    if (!copy) return nullptr;
    Release();
    return copy;
}

string string::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    string result = VFormat(format, args);
    va_end(args);
    return result;
}

string string::VFormat(const char* format, va_list args) {
    if (!format) return string();
    va_list measure;
    va_copy(measure, args);
    int measured = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (measured < 1) return string();
    uint32_t size = static_cast<uint32_t>(measured) + 1;
    char* buffer = static_cast<char*>(malloc(size));
    if (!buffer) return string();
    int written = vsnprintf(buffer, size, format, args);
    buffer[size - 1] = '\0';
    if (written < 0) {
        buffer[0] = '\0';
        written = 0;
    }
    uint32_t len =
        static_cast<uint32_t>(written) < size - 1 ? static_cast<uint32_t>(written) : size - 1;
    Rep* rep = NewRep(buffer, size, true, false, len);
    if (!rep) {
        free(buffer);
        return string();
    }
    return string(rep);
}

string string::Concat(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    size_t la = strlen(a);
    size_t lb = strlen(b);
    if (la + lb >= UINT32_MAX) return string();
    uint32_t len = static_cast<uint32_t>(la + lb);
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
    if (!buffer) return string();
    memcpy(buffer, a, la);
    memcpy(buffer + la, b, lb);
    buffer[len] = '\0';
    Rep* rep = NewRep(buffer, len + 1, true, false, len);
    if (!rep) free(buffer);
    return string(rep);
}

string string::ConcatList(const char* first, ...) {
    if (!first) return string();
    va_list args;
    va_start(args, first);
    va_list measure;
    va_copy(measure, args);
    uint64_t total = strlen(first);
    for (const char* text = va_arg(measure, const char*); text;
         text = va_arg(measure, const char*)) {
        total += strlen(text);
    }
    va_end(measure);
    if (total >= UINT32_MAX) {
        va_end(args);
        return string();
    }
    uint32_t len = static_cast<uint32_t>(total);
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
    if (!buffer) {
        va_end(args);
        return string();
    }
    size_t at = strlen(first);
    memcpy(buffer, first, at);
    for (const char* text = va_arg(args, const char*); text; text = va_arg(args, const char*)) {
        size_t n = strlen(text);
        memcpy(buffer + at, text, n);
        at += n;
    }
    va_end(args);
    buffer[len] = '\0';
    Rep* rep = NewRep(buffer, len + 1, true, false, len);
    if (!rep) free(buffer);
    return string(rep);
}

string string::TailAfterCommonPrefix(const char* text) const {
    int at = FirstDifference(text);
    if (at < 0) return string();
    return string(c_str() + at);
}

string string::FromBitList(uint32_t mask, uint32_t count, int first, char separator, bool space,
                           bool lsb_first) {
    if (count > 32) count = 32;
    // At most 32 numbers of up to 11 characters, each after a separator and a space.
    char text[32 * 13 + 1];
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bit = lsb_first ? i : count - 1 - i;
        if (!((mask >> bit) & 1u)) continue;
        if (at > 0) {
            if (separator != '\0') text[at++] = separator;
            if (space) text[at++] = ' ';
        }
        // Summed wide so a first near the int limit cannot overflow.
        long long number = static_cast<long long>(first) + i;
        int n = snprintf(text + at, sizeof(text) - at, "%lld", number);
        if (n > 0) at += static_cast<size_t>(n);
    }
    if (at == 0) return string();
    return string(text);
}

bool string::StartsWith(const string& other) const {
    uint32_t len = other.Length();
    if (Length() < len) return false;
    return strncmp(c_str(), other.c_str(), len) == 0;
}

int string::FirstDifference(const char* text) const {
    if (!text) text = "";
    uint32_t len = Length();
    if (len < strlen(text)) return -1;
    const char* mine = c_str();
    for (uint32_t i = 0; i < len; ++i) {
        if (mine[i] != text[i]) return static_cast<int>(i);
    }
    return -2;
}

}  // namespace Morvane

// Null texts read as "".
bool StrEqual(const char* a, const char* b) { return strcmp(a ? a : "", b ? b : "") == 0; }
bool StrGreater(const char* a, const char* b) { return strcmp(a ? a : "", b ? b : "") > 0; }
bool StrLess(const char* a, const char* b) { return strcmp(a ? a : "", b ? b : "") < 0; }
bool StrContains(const char* text, const char* pattern) {
    return strstr(text ? text : "", pattern ? pattern : "") != nullptr;
}

namespace {

// The integer argument of a conversion, by the size its modifiers name.
enum class IntSize { kInt, kLong, kLongLong, kSize, kMax, kPtrDiff };

void SkipInteger(va_list* args, IntSize size) {
    switch (size) {
        case IntSize::kInt:
            (void)va_arg(*args, int);
            break;
        case IntSize::kLong:
            (void)va_arg(*args, long);
            break;
        case IntSize::kLongLong:
            (void)va_arg(*args, long long);
            break;
        case IntSize::kSize:
            (void)va_arg(*args, size_t);
            break;
        case IntSize::kMax:
            (void)va_arg(*args, intmax_t);
            break;
        case IntSize::kPtrDiff:
            (void)va_arg(*args, ptrdiff_t);
            break;
    }
}

// Whether the integer argument is wider than 32 bits, which doubles its estimate.
bool IsWide(IntSize size) {
    switch (size) {
        case IntSize::kInt:
            return false;
        case IntSize::kLong:
            return sizeof(long) > 4;
        case IntSize::kLongLong:
            return true;
        case IntSize::kSize:
            return sizeof(size_t) > 4;
        case IntSize::kMax:
            return sizeof(intmax_t) > 4;
        case IntSize::kPtrDiff:
            return sizeof(ptrdiff_t) > 4;
    }
    return true;
}

uint64_t Max3(uint64_t a, uint64_t b, uint64_t c) {
    uint64_t m = a > b ? a : b;
    return m > c ? m : c;
}

constexpr uint64_t kNumberLimit = 0x7fffffff;

}  // namespace

uint32_t EstimateFormatLength(const char* format, va_list args_in) {
    if (!format) return 1;
    va_list args;
    va_copy(args, args_in);
    uint64_t total = 1;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            ++total;
            ++p;
            continue;
        }
        const char* start = p++;
        uint64_t item = 0, width = 0, precision = 0;
        bool in_precision = false, has_precision = false;
        bool sign_space = false, alternate = false, grouping = false, sign = false;
        bool is_long = false, long_double = false;
        IntSize int_size = IntSize::kInt;
        bool done = false;
        while (!done) {
            char c = *p;
            if (c == '\0') {
                total += static_cast<uint64_t>(p - start);
                va_end(args);
                return static_cast<uint32_t>(total > UINT32_MAX ? UINT32_MAX : total);
            }
            ++p;
            bool integer = false;
            bool floating = false;
            switch (c) {
                case ' ':
                case '+':
                    sign_space = true;
                    break;
                case '#':
                    alternate = true;
                    break;
                case '\'':
                    grouping = true;
                    break;
                case '-':
                case '0':
                case 'h':
                    break;
                case '.':
                    in_precision = true;
                    has_precision = true;
                    break;
                case '1':
                case '2':
                case '3':
                case '4':
                case '5':
                case '6':
                case '7':
                case '8':
                case '9': {
                    uint64_t n = static_cast<uint64_t>(c - '0');
                    while (*p >= '0' && *p <= '9') {
                        n = n * 10 + static_cast<uint64_t>(*p - '0');
                        if (n > kNumberLimit) n = kNumberLimit;
                        ++p;
                    }
                    if (in_precision) {
                        if (n > precision) precision = n;
                    } else if (n > width) {
                        width = n;
                    }
                    break;
                }
                case '*': {
                    int64_t v = va_arg(args, int);
                    if (!in_precision) {
                        uint64_t w = static_cast<uint64_t>(v < 0 ? -v : v);
                        if (w > width) width = w;
                    } else if (v < 0) {
                        // A negative precision is as none at all.
                        has_precision = false;
                    } else if (static_cast<uint64_t>(v) > precision) {
                        precision = static_cast<uint64_t>(v);
                    }
                    break;
                }
                case 'l':
                    if (is_long) {
                        int_size = IntSize::kLongLong;
                    } else {
                        int_size = IntSize::kLong;
                    }
                    is_long = true;
                    break;
                case 'L':
                case 'q':
                    is_long = long_double = true;
                    int_size = IntSize::kLongLong;
                    break;
                case 'z':
                    int_size = IntSize::kSize;
                    break;
                case 'j':
                    int_size = IntSize::kMax;
                    break;
                case 't':
                    int_size = IntSize::kPtrDiff;
                    break;
                case '$':
                    total += 1024;
                    break;
                case '%':
                    item = 1;
                    done = true;
                    break;
                case 'c':
                case 'C':
                    (void)va_arg(args, int);
                    item = (c == 'C' || is_long) ? 16 : 1;
                    done = true;
                    break;
                case 's':
                case 'S': {
                    bool wide = c == 'S' || is_long;
                    if (wide) {
                        const wchar_t* text = va_arg(args, const wchar_t*);
                        if (has_precision)
                            item = precision;
                        else
                            item = text ? static_cast<uint64_t>(wcslen(text)) * MB_LEN_MAX : 8;
                        total += 1024;
                    } else {
                        const char* text = va_arg(args, const char*);
                        if (has_precision)
                            item = precision;
                        else
                            item = text ? strlen(text) : 8;
                    }
                    done = true;
                    break;
                }
                case 'd':
                case 'i':
                    item = 15;
                    integer = true;
                    break;
                case 'u':
                    item = 14;
                    integer = true;
                    break;
                case 'o':
                    item = 17;
                    integer = true;
                    break;
                case 'D':
                case 'I':
                case 'O':
                case 'U':
                    item = 17;
                    is_long = true;
                    if (int_size == IntSize::kInt) int_size = IntSize::kLong;
                    integer = true;
                    break;
                case 'x':
                case 'X':
                    item = 10;
                    integer = true;
                    break;
                case 'e':
                case 'E':
                case 'f':
                case 'F':
                case 'g':
                case 'G':
                case 'a':
                case 'A':
                    floating = true;
                    break;
                case 'p':
                case 'P':
                    (void)va_arg(args, void*);
                    // "0x" and two digits a byte.
                    item = 2 + 2 * sizeof(void*);
                    alternate = true;
                    done = true;
                    break;
                case 'n':
                    (void)va_arg(args, void*);
                    item = 0;
                    done = true;
                    break;
                case 'm':
                    item = 256;
                    done = true;
                    break;
                default:
                    break;
            }
            if (integer) {
                SkipInteger(&args, int_size);
                sign = true;
                if (IsWide(int_size)) item *= 2;
                done = true;
            }
            if (floating) {
                int exponent = 0;
                bool finite;
                if (long_double) {
                    long double v = va_arg(args, long double);
                    finite = std::isfinite(v);
                    if (finite) (void)frexpl(v, &exponent);
                } else {
                    double v = va_arg(args, double);
                    finite = std::isfinite(v);
                    if (finite) (void)frexp(v, &exponent);
                }
                item = (precision > 24 ? precision : 24) + 10;
                if ((c == 'f' || c == 'F') && finite && exponent >= 0)
                    item += static_cast<uint64_t>(floor(exponent * 0.30102999566398120 + 1));
                if (c == 'a' || c == 'A') item += 2;
                if (grouping) item *= 2;
                sign = true;
                done = true;
            }
            if (item != 0) done = true;
        }
        total += Max3(item, width, precision);
        if (alternate) total += 2;
        if (sign_space || sign) total += 1;
        if (total > UINT32_MAX) total = UINT32_MAX;
    }
    va_end(args);
    return static_cast<uint32_t>(total > UINT32_MAX ? UINT32_MAX : total);
}
