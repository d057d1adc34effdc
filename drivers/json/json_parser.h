// JsonParser: reads JSON text into a JsonValue. The grammar is lenient: either
// quote for strings, // and /* */ comments, a comma before a closing bracket,
// a leading plus sign, hexadecimal integers. Numbers are converted without the
// C library's text-to-number functions, so integers come back exactly.
//
// Every syntax error is a JsonParseException, which carries no position; the
// caller's text is never changed. Containers may nest 256 levels deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/json/json_value.h"

class JsonParser {
  public:
    static constexpr uint32_t kMaxDepth = 256;

    // remaining: bytes that may be read; a zero byte ends the text earlier.
    JsonParser(const char* text, int32_t remaining);
    virtual ~JsonParser();

    // One value at the position, blanks and comments before it skipped. Also
    // reads the elements and member values of containers.
    virtual JsonValue ParseValue();

    // The whole text must be one value, with blanks and comments around it.
    static JsonValue Parse(const char* text);
    static JsonValue Parse(const char* text, size_t length);

  protected:
    bool AtEnd() const { return m_remaining <= 0 || *m_position == '\0'; }
    uint8_t ReadByte();
    void StepBack() {
        --m_position;
        ++m_remaining;
    }
    void SkipBlanksAndComments();

  private:
    void ExpectLetters(const char* letters);
    JsonValue ParseArray();
    JsonValue ParseObject();
    std::string ParseString(uint8_t quote);
    JsonValue ParseNumber();

    const char* m_position;       // the next byte to read
    int32_t m_remaining;          // bytes that may still be read
    uint32_t m_depth = 0;         // containers open around the position
    bool m_zero_escaped = false;  // a \u0000 was read since last cleared
};
