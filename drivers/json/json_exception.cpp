/*
 * Supplies the texts and error numbers behind the JSON exceptions. A catcher holding a
 * JsonException reference reaches both through virtual calls: classes with fixed data answer with
 * literals, while the two runtime classes answer with what their constructors stored. A class that
 * defines no Code() here inherits the general number from JsonException.
 */
#include "drivers/json/json_exception.h"

namespace {
// The default arguments in the header write this number out again, so a change here must be made
// there too.
constexpr int32_t kGeneralCode = -32500;
constexpr int32_t kParseCode = -32700;
}  // namespace

JsonException::~JsonException() = default;
const char* JsonException::what() const noexcept { return "JSON exception"; }
int32_t JsonException::Code() const noexcept { return kGeneralCode; }

JsonRuntimeException::JsonRuntimeException(const std::string& message, int32_t code)
    : m_message(message), m_code(code) {}
JsonRuntimeException::~JsonRuntimeException() = default;
// The pointer leads into m_message, so it is good only while this exception object lives.
const char* JsonRuntimeException::what() const noexcept { return m_message.c_str(); }
int32_t JsonRuntimeException::Code() const noexcept { return m_code; }

JsonStaticRuntimeException::JsonStaticRuntimeException(const char* message, int32_t code)
    : m_message(message), m_code(code) {}
JsonStaticRuntimeException::~JsonStaticRuntimeException() = default;
// Hands back the caller's own pointer, with no allocation at any point.
const char* JsonStaticRuntimeException::what() const noexcept { return m_message; }
int32_t JsonStaticRuntimeException::Code() const noexcept { return m_code; }

JsonParseException::~JsonParseException() = default;
const char* JsonParseException::what() const noexcept { return "JSON parse error"; }
int32_t JsonParseException::Code() const noexcept { return kParseCode; }

JsonConversionException::~JsonConversionException() = default;
const char* JsonConversionException::what() const noexcept {
    return "JSON value could not be converted";
}

JsonIntegerRangeException::~JsonIntegerRangeException() = default;
const char* JsonIntegerRangeException::what() const noexcept {
    return "JSON integer value out of range";
}

JsonIndexRangeException::~JsonIndexRangeException() = default;
const char* JsonIndexRangeException::what() const noexcept {
    return "JSON value accessed with index not in valid range";
}

JsonAccessByIndexException::~JsonAccessByIndexException() = default;
const char* JsonAccessByIndexException::what() const noexcept {
    return "JSON value could not be accessed by index";
}

JsonAccessByKeyException::~JsonAccessByKeyException() = default;
const char* JsonAccessByKeyException::what() const noexcept {
    return "JSON value could not be accessed by key";
}
