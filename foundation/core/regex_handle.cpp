#include "foundation/core/regex_handle.h"

#include <regex.h>

#include <cstdlib>
#include <cstring>
#include <new>

struct RegexHandle::Shared {
    Morvane::string pattern;
    regex_t regex;
    uint8_t compiled = 0;  // 1 when regex holds a compiled expression
    uint32_t refs = 1;
};

RegexHandle::RegexHandle(const RegexHandle& other)
    : m_shared(other.m_shared), m_error(other.m_error) {
    if (m_shared) ++m_shared->refs;
}

RegexHandle& RegexHandle::operator=(const RegexHandle& other) {
    // Counted before letting go, so self-assignment keeps the object alive.
    Shared* shared = other.m_shared;
    if (shared) ++shared->refs;
    Release();
    m_shared = shared;
    m_error = other.m_error;
    return *this;
}

RegexHandle::~RegexHandle() { Release(); }

void RegexHandle::Release() {
    Shared* shared = m_shared;
    m_shared = nullptr;
    if (!shared || --shared->refs != 0) return;
    if (shared->compiled) regfree(&shared->regex);
    delete shared;
}

bool RegexHandle::SetPattern(const Morvane::string& pattern) {
    Release();
    m_shared = new (std::nothrow) Shared;
    if (!m_shared) {
        m_error = "Out of memory";
        return false;
    }
    m_shared->pattern = pattern;
    int code = regcomp(&m_shared->regex, m_shared->pattern.c_str(), 0);
    if (code == 0) {
        m_shared->compiled = 1;
        return true;
    }
    size_t size = regerror(code, &m_shared->regex, nullptr, 0);
    char* buffer = static_cast<char*>(std::malloc(size));
    if (buffer) {
        regerror(code, &m_shared->regex, buffer, size);
        m_error = buffer;
        std::free(buffer);
    } else {
        m_error = "Out of memory";
    }
    return false;
}

void RegexHandle::Clear() { Release(); }

bool RegexHandle::Match(const Morvane::string& text) {
    if (!m_shared) {
        m_error = "No pattern Set";
        return false;
    }
    if (!m_shared->compiled) {
        m_error = "Pattern Invalid";
        return false;
    }
    return regexec(&m_shared->regex, text.c_str(), 0, nullptr, 0) == 0;
}

bool RegexHandle::IsValid() const { return m_shared && m_shared->compiled; }

Morvane::string RegexHandle::GetPattern() const {
    return m_shared ? m_shared->pattern : Morvane::string("");
}

bool RegexHandle::operator<(const RegexHandle& other) const {
    if (!m_shared) return other.m_shared != nullptr;
    if (!other.m_shared) return false;
    return std::strcmp(m_shared->pattern.c_str(), other.m_shared->pattern.c_str()) < 0;
}

uint32_t RegexHandle::GetRefs() const { return m_shared ? m_shared->refs : 0; }
