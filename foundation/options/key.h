// Key: one named value of an option group, and KeyString, the small-buffer
// text it keeps its name and value in.
//
// Most option names and values are short, so a KeyString holds up to 15
// characters inside itself and goes to the heap only beyond that. A Key also
// remembers whether anything has read it, which the unused-key report of the
// option store is built from.
//
// Names are compared ignoring letter case everywhere; values are compared
// exactly (a password hash or a key that changes only in letter case is a
// change).
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

// Small-buffer text. Invariant: m_length == strlen(c_str()); the text is inline
// exactly when m_on_heap is 0; a heap buffer holds at least m_length + 1 bytes.
class KeyString {
  public:
    static constexpr uint32_t kInlineSize = 16;  // bytes, NUL included

    KeyString() noexcept;
    // An allocation failure leaves the empty text.
    explicit KeyString(const char* text);
    KeyString(const char* text, uint32_t length);
    KeyString(const KeyString& other);
    KeyString& operator=(const KeyString& other);
    ~KeyString();

    // Replaces the text with the first length characters (stopping early at a
    // NUL). A text that fits inline frees any heap buffer; a longer one reuses
    // the heap buffer when it is not longer than the stored text. False when
    // memory ran out; the text is then empty.
    bool Assign(const char* text, uint32_t length);
    bool Assign(const char* text);

    const char* c_str() const { return m_on_heap ? m_text.heap : m_text.inline_text; }
    uint32_t Length() const { return m_length; }
    bool IsInline() const { return m_on_heap == 0; }

    // 0xFF over every character (the length stays, the NUL stays).
    void Wipe();

  private:
    void FreeHeap();
    void SetEmpty();

    union {
        char inline_text[kInlineSize];
        char* heap;  // malloc'ed, length + 1 bytes or more
    } m_text;
    uint8_t m_on_heap;
    uint32_t m_length;
};

class Key {
  public:
    Key(const char* name, const char* value);
    // The first name_length / value_length characters (stopping at a NUL).
    Key(const char* name, uint32_t name_length, const char* value, uint32_t value_length);
    virtual ~Key();

    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Plain accessors: they do not mark the key used (Group::GetValue does).
    const char* GetName() const { return m_name.c_str(); }
    uint32_t GetNameLength() const { return m_name.Length(); }
    const char* GetValue() const { return m_value.c_str(); }
    uint32_t GetValueLength() const { return m_value.Length(); }

    // For the key containers: a key held by a group is renamed through
    // Group::RenameKey and changed through Group::SetValue, which keep the
    // container's order and the owning set's text cache right.
    bool SetName(const char* name, uint32_t length) { return m_name.Assign(name, length); }
    bool SetValue(const char* value, uint32_t length) { return m_value.Assign(value, length); }
    bool SetValue(const char* value) { return m_value.Assign(value); }

    // Names equal ignoring case and values equal exactly. With m_compare_loosely
    // set on this (left) key, each value is first cut before its first '#' and
    // stripped of leading space, tab, CR and trailing space, tab, CR, LF.
    bool operator==(const Key& other) const;
    bool operator!=(const Key& other) const { return !(*this == other); }

    // Appends "\t%s = %s%s": tab, name, " = ", value, line end.
    void ToText(Morvane::string& out, const char* line_end) const;

    // 0xFF over the name and the value.
    void Wipe();

    KeyString m_name;           // as first given
    KeyString m_value;          // value text
    uint8_t m_compare_loosely;  // set from the group's flag before each comparison
    uint8_t m_used;             // set when the value is read through Group::GetValue
};

// Case-insensitive name order of the option store (the order of strcasecmp),
// on counted spans; a NUL ends a span early.
int CompareOptionNames(const char* a, uint32_t a_length, const char* b, uint32_t b_length);
bool OptionNamesEqual(const char* a, uint32_t a_length, const char* b, uint32_t b_length);

// A name span for lookups that must not copy the name first.
struct OptionName {
    const char* text;
    uint32_t length;
};

// Transparent strcasecmp order for maps keyed by C text, searchable by span.
struct OptionNameLess {
    using is_transparent = void;
    bool operator()(const char* a, const char* b) const;
    bool operator()(const char* a, const OptionName& b) const;
    bool operator()(const OptionName& a, const char* b) const;
};

// Option texts may hold password hashes: they are overwritten with 0xFF before
// their memory goes back. A malloc'ed C text, then freed (null is ignored).
void WipeAndFree(char* text);
// A string this handle alone holds; a text shared with other handles is left to them.
void WipeString(Morvane::string& text);
