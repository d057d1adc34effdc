// RegexHandle: a counted handle on a compiled POSIX regular expression (basic
// syntax, case-sensitive), used by the console to filter its output.
//
// Copies of a handle share one compiled object; the last handle to let go
// frees it. Each handle keeps the text of its last failure. Counts are plain
// integers: a handle and its copies stay on one thread.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

class RegexHandle {
  public:
    RegexHandle() = default;
    RegexHandle(const RegexHandle& other);
    RegexHandle& operator=(const RegexHandle& other);
    ~RegexHandle();

    // Compiles the pattern into a new shared object (the old one is let go).
    // On a compile failure the error is the system's text for it and the
    // object stays, marked not compiled.
    bool SetPattern(const Morvane::string& pattern);
    // Drops the pattern.
    void Clear();
    // Drops this handle's reference to the shared object; the last reference
    // frees the compiled expression, the pattern and the object.
    void Release();
    // True on a match; false with "No pattern Set" or "Pattern Invalid" when
    // there is nothing compiled to match with.
    bool Match(const Morvane::string& text);
    // There is an object and it compiled.
    bool IsValid() const;
    // The pattern, or "" when there is none.
    Morvane::string GetPattern() const;
    // The text of the last failure.
    Morvane::string GetError() const { return m_error; }
    // Without a pattern first; patterns by strcmp.
    bool operator<(const RegexHandle& other) const;

    // References to the shared object, 0 without one (for tests and reports).
    uint32_t GetRefs() const;

  private:
    struct Shared;

    Shared* m_shared = nullptr;  // null when no pattern is set
    Morvane::string m_error;     // text of the last failure
};
