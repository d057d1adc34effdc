// JsonValue: the program's JSON document model, one tagged value of eight
// kinds. Arrays and objects are shared between copies through a count and
// copied on the first change (copy on write), so handing a document around
// is cheap and a change never shows through another copy. Objects keep their
// members in insertion order for writing and by name (byte order) for lookup
// and equality.
//
// Failures throw the exceptions of json_exception.h; a failed operation leaves
// the value as it was. Counts take no lock: values that share a container stay
// on one thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "drivers/json/json_exception.h"

class JsonValue {
  public:
    enum Type : int32_t {
        TypeNull = 0,
        TypeBool = 1,
        TypeUInt = 2,  // every integer that is not negative
        TypeInt = 3,   // only negative integers (but the zero of JsonValue(TypeInt))
        TypeReal = 4,
        TypeString = 5,  // bytes, not validated
        TypeArray = 6,
        TypeObject = 7,
    };

    class Composite {
      public:
        Composite() = default;
        Composite(const Composite&) = delete;
        Composite& operator=(const Composite&) = delete;
        virtual ~Composite();

        uint32_t m_count = 1;  // values sharing this container
    };

    class Array : public Composite {
      public:
        ~Array() override;

        std::vector<JsonValue> m_elements;
    };

    class Object;  // below, as its members hold values

    JsonValue() : m_type(TypeNull) { m_u.uint_value = 0; }
    // The empty value of the kind: null, false, 0, 0.0, "", [] or {}.
    // Explicit: a kind compared with a value would otherwise read as its empty value.
    explicit JsonValue(Type type);
    JsonValue(bool value) : m_type(TypeBool) { m_u.bool_value = value; }  // NOLINT
    // Every integer width; a signed one is held by its sign.
    template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool>)
        JsonValue(T value) {  // NOLINT(google-explicit-constructor)
        if constexpr (std::is_signed_v<T>) {
            SetSigned(static_cast<int64_t>(value));
        } else {
            m_type = TypeUInt;
            m_u.uint_value = static_cast<uint64_t>(value);
        }
    }
    JsonValue(float value) : JsonValue(static_cast<double>(value)) {}       // NOLINT
    JsonValue(double value) : m_type(TypeReal) { m_u.real_value = value; }  // NOLINT
    JsonValue(const char* text);                                            // NOLINT
    JsonValue(const std::string& text);                                     // NOLINT
    JsonValue(std::string&& text);                                          // NOLINT
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept : m_type(other.m_type), m_u(other.m_u) {
        other.m_type = TypeNull;
    }
    ~JsonValue() { Release(); }

    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    JsonValue& operator=(std::nullptr_t);
    JsonValue& operator=(bool value);
    template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool>) JsonValue& operator=(T value) {
        return *this = JsonValue(value);
    }
    JsonValue& operator=(float value);
    JsonValue& operator=(double value);
    JsonValue& operator=(const char* text);
    JsonValue& operator=(const std::string& text);

    void SetEmptyArray();
    void SetEmptyObject();

    // Reading; none of these changes the value or copies a container.
    Type GetType() const { return m_type; }
    uint32_t Size() const;
    bool AsBool() const;
    // The number readers check the kind first (a string or container is a
    // JsonConversionException), then the range (JsonIntegerRangeException).
    // Reals are cut toward zero.
    int32_t AsInt() const;
    uint32_t AsUInt() const;
    int64_t AsInt64() const;    // the real 2^63 gives the largest int64_t
    uint64_t AsUInt64() const;  // the real 2^64 gives the largest uint64_t
    float AsFloat() const;
    double AsDouble() const;
    std::string ToString() const;
    // null "", booleans "true"/"false", strings themselves; nothing else.
    const std::string& AsString() const;

    const JsonValue& operator[](uint32_t index) const;
    const JsonValue& operator[](int32_t index) const;
    // A missing member reads as a shared null and is not added.
    const JsonValue& operator[](const char* key) const;
    const JsonValue& operator[](const std::string& key) const;
    bool HasKey(const char* key) const;
    bool HasKey(const std::string& key) const;
    const std::string& KeyAt(uint32_t index) const;
    // -1 when the value is no object or has no such member.
    int32_t IndexOfKey(const char* key) const;
    int32_t IndexOfKey(const std::string& key) const;
    // An array's index in decimal, an object's name at that position.
    std::string NameAt(uint32_t index) const;
    // Positions start up to start + count or the end, whichever comes first.
    JsonValue Slice(uint32_t start, uint32_t count) const;
    // Numbers compare across kinds with reals; objects by name, not by order.
    bool operator==(const JsonValue& other) const;
    // Shares no container with this value.
    JsonValue DeepCopy() const;

    // Changing; each first gives this value a container of its own.
    JsonValue& operator[](uint32_t index);
    JsonValue& operator[](int32_t index);
    // A missing member is added at the end of insertion order as null.
    JsonValue& operator[](const char* key);
    JsonValue& operator[](const std::string& key);
    void Append(const JsonValue& value);
    void Append(JsonValue&& value);
    // An index equal to the size appends.
    void InsertAt(uint32_t index, const JsonValue& value);
    // An existing member of that name keeps its position and takes the value.
    void InsertMember(uint32_t index, const std::string& name, const JsonValue& value);
    // A negative index or one not below the size does nothing.
    void EraseAt(int32_t index);
    bool EraseKey(const char* key);
    bool EraseKey(const std::string& key);
    // Appends the other's elements (array) or sets the members that NameAt
    // names for each of the other's positions (object).
    void Merge(const JsonValue& other);

    // Text forms (json_writer.cpp): compact, or indented with tabs.
    std::string ToCompactText() const;
    void WriteCompact(std::ostream& out) const;
    std::string ToPrettyText() const;
    void WritePretty(std::ostream& out) const;

    // Internal: the containers themselves, for the parser and writer, which
    // walk them without the checks of the public operations.
    const Array* ArrayData() const { return m_u.array_value; }
    const Object* ObjectData() const { return m_u.object_value; }
    bool BoolData() const { return m_u.bool_value; }
    uint64_t UIntData() const { return m_u.uint_value; }
    int64_t IntData() const { return m_u.int_value; }
    double RealData() const { return m_u.real_value; }
    const std::string& StringData() const { return *m_u.string_value; }
    // The parser's fast paths: this value's own container.
    std::vector<JsonValue>& OwnElements();
    Object& OwnObject();
    JsonValue& OwnMember(std::string&& name);
    JsonValue& MemberFor(std::string_view key);

  private:
    void SetSigned(int64_t value);
    // Leaves the value null.
    void Release();
    // Gives the value a container of its own (count 1).
    void Unshare();
    const std::string& CheckedKeyAt(uint32_t index) const;
    const JsonValue* FindMember(std::string_view key) const;
    int32_t PositionOf(std::string_view key) const;
    bool EraseName(std::string_view key);
    JsonValue& ValueAt(uint32_t index);

    Type m_type;
    union {
        bool bool_value;
        uint64_t uint_value;
        int64_t int_value;
        double real_value;
        std::string* string_value;  // owned
        Array* array_value;         // shared, counted
        Object* object_value;       // shared, counted
    } m_u;
};

class JsonValue::Object : public JsonValue::Composite {
  public:
    struct Member {
        std::string name;  // holds no zero byte
        JsonValue value;
    };

    ~Object() override;

    // The position of the member of that name in insertion order, or -1.
    int32_t Find(std::string_view name) const;
    // Adds a member whose name is not there yet at that position.
    JsonValue& Insert(uint32_t position, std::string_view name, JsonValue&& value);
    void Erase(uint32_t position);
    // After members were appended without the name order (the parser, which
    // sorts once rather than inserting one by one): sorts it, and merges
    // repeated names into the first place with the last value.
    void SortNames();

    // Insertion order. A deque, so that a reference to a member's value stays
    // valid while members are added at the end, as a map's would:
    // obj["new"] = obj["old"] takes its reference to "old" first.
    std::deque<Member> m_members;
    // The map by name: positions of m_members in byte order of their names.
    std::vector<uint32_t> m_order;
};

// The text written as a JSON string, quotes and escapes included.
std::string JsonQuoteText(const char* text);
