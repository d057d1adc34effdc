// The exceptions of the JSON value model and parser, the one corner of the
// program that reports failures by throwing. Callers of the JSON code catch
// JsonException (or std::exception) and turn it into a result of their own.
//
// Each class answers what() with a fixed text and Code() with an error
// number: -32700 for a parse error, -32500 for everything else.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class JsonException : public std::exception {
  public:
    ~JsonException() override;
    const char* what() const noexcept override;
    virtual int32_t Code() const noexcept;
};

// Its message is copied at construction.
class JsonRuntimeException : public JsonException {
  public:
    explicit JsonRuntimeException(const std::string& message, int32_t code = -32500);
    ~JsonRuntimeException() override;
    const char* what() const noexcept override;
    int32_t Code() const noexcept override;

  private:
    std::string m_message;
    int32_t m_code;
};

// Its message is not copied: it must outlive the exception (a literal).
class JsonStaticRuntimeException : public JsonException {
  public:
    explicit JsonStaticRuntimeException(const char* message, int32_t code = -32500);
    ~JsonStaticRuntimeException() override;
    const char* what() const noexcept override;
    int32_t Code() const noexcept override;

  private:
    const char* m_message;
    int32_t m_code;
};

class JsonParseException : public JsonException {
  public:
    ~JsonParseException() override;
    const char* what() const noexcept override;
    int32_t Code() const noexcept override;
};

class JsonConversionException : public JsonException {
  public:
    ~JsonConversionException() override;
    const char* what() const noexcept override;
};

class JsonIntegerRangeException : public JsonException {
  public:
    ~JsonIntegerRangeException() override;
    const char* what() const noexcept override;
};

class JsonIndexRangeException : public JsonException {
  public:
    ~JsonIndexRangeException() override;
    const char* what() const noexcept override;
};

class JsonAccessByIndexException : public JsonException {
  public:
    ~JsonAccessByIndexException() override;
    const char* what() const noexcept override;
};

class JsonAccessByKeyException : public JsonException {
  public:
    ~JsonAccessByKeyException() override;
    const char* what() const noexcept override;
};
