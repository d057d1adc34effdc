// Morvane::string: the program's counted text handle.
//
// A handle is one pointer to a shared, reference-counted representation (or
// null, which reads as ""). Copies share the representation; every change
// first makes it private to the changing handle (copy before write). The
// representation caches the text length so repeated queries do not count.
// Counts are plain integers: a string and all its copies stay on one thread.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace Morvane {

class string {
  public:
    struct Rep {
        char* data;              // NUL-terminated text, or null (no text yet)
        uint32_t capacity;       // bytes allocated for data; 0 when borrowed or absent
        uint8_t owns;            // 1 when data is a heap buffer this representation frees
        uint8_t length_unknown;  // set once, never cleared: cached_length is not trusted
        uint32_t cached_length;  // length when known; 0 means not cached
        uint32_t refs;           // handles sharing this representation

        // The length by the caching rule, without storing a fresh count.
        static uint32_t Length(const Rep* rep);
    };

    string() noexcept : m_rep(nullptr) {}
    // Heap copy of the text; a null text gives the empty form.
    string(const char* text);  // NOLINT(google-explicit-constructor): texts convert freely
    // Heap copy of at most count characters (stops early at a NUL).
    string(const char* text, uint32_t count);
    string(const string& other) noexcept;
    string(string&& other) noexcept : m_rep(other.m_rep) { other.m_rep = nullptr; }
    ~string() { Release(); }

    string& operator=(const string& other) noexcept;
    string& operator=(string&& other) noexcept;
    // The first count characters of text (stopping early at a NUL), written
    // into this string's own heap buffer when it is large enough and shared
    // with no other handle, so a text assigned again and again allocates
    // nothing; else a new heap copy. False when memory runs out.
    bool Assign(const char* text, uint32_t count);

    // Shares the caller's text without copying; the caller keeps it alive while
    // any handle refers to it. The first change copies it.
    static string Borrow(const char* text);
    // A heap buffer of n bytes holding "".
    static string Reserve(uint32_t n);

    void Release();

    // The text, or "" for the null handle or a representation without data.
    const char* c_str() const;
    // Counts only when the cache is unusable, and then stores the count.
    uint32_t Length() const;
    bool IsEmpty() const { return c_str()[0] == '\0'; }

    bool MakeWritable();
    char* GetBuffer(bool length_unknown);
    bool Inspect(const void** rep, uint32_t* capacity, bool* owns, bool* length_unknown,
                 uint32_t* length, uint32_t* refs, uint32_t* cached_length) const;

    bool Append(const char* text);
    bool Append(const string& text) { return Append(text.c_str()); }
    // At most count characters of text, stopping early at a NUL, as the
    // counted constructor takes them, without a copy made first.
    bool Append(const char* text, uint32_t count);
    bool AppendChar(char c);
    bool AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool AppendVFormat(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    bool SetCapacity(uint32_t len);
    void Truncate(uint32_t len);
    void Clear();
    void ToUpper();
    void TrimLineEnds();
    void Adopt(char* buffer, uint32_t size);
    void AdoptText(char* text);
    // A malloc'ed text the caller frees with free(); leaves the null handle.
    char* TakeBuffer();

    static string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static string VFormat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    static string Concat(const char* a, const char* b);
    // Texts ending with a null pointer.
    static string ConcatList(const char* first, ...) __attribute__((sentinel));
    string TailAfterCommonPrefix(const char* text) const;
    static string FromBitList(uint32_t mask, uint32_t count, int first, char separator, bool space,
                              bool lsb_first);

    bool StartsWith(const string& other) const;
    int FirstDifference(const char* text) const;

  private:
    explicit string(Rep* rep) noexcept : m_rep(rep) {}

    // Growth for the append family; see string.cpp.
    char* PrepareAppend(uint32_t len, uint32_t added, char** old_buffer);
    bool AppendBytes(const char* text, uint32_t count);

    Rep* m_rep;
};

}  // namespace Morvane

// C-text predicates, the comparators of maps and lists keyed by plain C text.
bool StrEqual(const char* a, const char* b);
bool StrGreater(const char* a, const char* b);
bool StrLess(const char* a, const char* b);
bool StrContains(const char* text, const char* pattern);

// An upper bound of the bytes the format will produce, NUL included, computed
// without formatting.
uint32_t EstimateFormatLength(const char* format, va_list args);
