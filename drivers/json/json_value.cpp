#include "drivers/json/json_value.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "drivers/json/json_text.h"

namespace {

// Created on first use and kept to the end of the process, so references
// handed out stay valid through static destruction too.
const std::string& SharedEmpty() {
    static const std::string* text = new std::string();
    return *text;
}
const std::string& SharedTrue() {
    static const std::string* text = new std::string("true");
    return *text;
}
const std::string& SharedFalse() {
    static const std::string* text = new std::string("false");
    return *text;
}
const JsonValue& SharedNull() {
    static const JsonValue* value = new JsonValue();
    return *value;
}

// A name holds no zero byte: a key given as a string ends at its first one,
// as it would given as a zero-terminated text.
std::string_view KeyOf(const std::string& key) { return std::string_view(key.c_str()); }

JsonValue::Array* CopyArray(const JsonValue::Array& from) {
    auto copy = std::make_unique<JsonValue::Array>();
    copy->m_elements = from.m_elements;
    return copy.release();
}

JsonValue::Object* CopyObject(const JsonValue::Object& from) {
    auto copy = std::make_unique<JsonValue::Object>();
    copy->m_names.reserve(from.m_names.size());
    for (const auto& name : from.m_names) {
        auto [at, added] = copy->m_members.emplace(name->first, name->second);
        copy->m_names.push_back(at);
    }
    return copy.release();
}

bool IsContainer(JsonValue::Type type) {
    return type == JsonValue::TypeArray || type == JsonValue::TypeObject;
}

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

}  // namespace

JsonValue::Composite::~Composite() = default;
JsonValue::Array::~Array() = default;
JsonValue::Object::~Object() = default;

JsonValue::JsonValue(Type type) : m_type(TypeNull) {
    m_u.uint_value = 0;
    switch (type) {
        case TypeNull:
            break;
        case TypeBool:
            m_u.bool_value = false;
            break;
        case TypeUInt:
        case TypeInt:
            m_u.uint_value = 0;
            break;
        case TypeReal:
            m_u.real_value = 0.0;
            break;
        case TypeString:
            m_u.string_value = new std::string();
            break;
        case TypeArray:
            m_u.array_value = new Array();
            break;
        case TypeObject:
            m_u.object_value = new Object();
            break;
        default:
            // Not one of the eight kinds: the value stays null.
            return;
    }
    m_type = type;
}

JsonValue::JsonValue(const char* text) : m_type(TypeString) {
    m_u.string_value = new std::string(text ? text : "");
}

JsonValue::JsonValue(const std::string& text) : m_type(TypeString) {
    m_u.string_value = new std::string(text);
}

JsonValue::JsonValue(std::string&& text) : m_type(TypeString) {
    m_u.string_value = new std::string(std::move(text));
}

JsonValue::JsonValue(const JsonValue& other) : m_type(other.m_type), m_u(other.m_u) {
    switch (m_type) {
        case TypeString:
            m_u.string_value = new std::string(*other.m_u.string_value);
            break;
        case TypeArray:
        case TypeObject:
            // Both containers derive from Composite with the count first.
            if (m_type == TypeArray) {
                ++m_u.array_value->m_count;
            } else {
                ++m_u.object_value->m_count;
            }
            break;
        default:
            break;
    }
}

void JsonValue::SetSigned(int64_t value) {
    if (value < 0) {
        m_type = TypeInt;
        m_u.int_value = value;
    } else {
        m_type = TypeUInt;
        m_u.uint_value = static_cast<uint64_t>(value);
    }
}

void JsonValue::Release() {
    const Type type = m_type;
    m_type = TypeNull;
    switch (type) {
        case TypeString:
            delete m_u.string_value;
            break;
        case TypeArray:
            if (--m_u.array_value->m_count == 0) delete m_u.array_value;
            break;
        case TypeObject:
            if (--m_u.object_value->m_count == 0) delete m_u.object_value;
            break;
        default:
            break;
    }
    m_u.uint_value = 0;
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this == &other) return *this;
    // Copied before the release: the other value may live inside this one.
    JsonValue copy(other);
    return *this = std::move(copy);
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this == &other) return *this;
    const Type type = other.m_type;
    const auto payload = other.m_u;
    other.m_type = TypeNull;
    Release();
    m_u = payload;
    m_type = type;
    return *this;
}

JsonValue& JsonValue::operator=(std::nullptr_t) {
    Release();
    return *this;
}

JsonValue& JsonValue::operator=(bool value) {
    Release();
    m_u.bool_value = value;
    m_type = TypeBool;
    return *this;
}

JsonValue& JsonValue::operator=(float value) { return *this = static_cast<double>(value); }

JsonValue& JsonValue::operator=(double value) {
    Release();
    m_u.real_value = value;
    m_type = TypeReal;
    return *this;
}

JsonValue& JsonValue::operator=(const char* text) {
    // Copied before the release: the text may be this value's own.
    auto copy = std::make_unique<std::string>(text ? text : "");
    Release();
    m_u.string_value = copy.release();
    m_type = TypeString;
    return *this;
}

JsonValue& JsonValue::operator=(const std::string& text) {
    auto copy = std::make_unique<std::string>(text);
    Release();
    m_u.string_value = copy.release();
    m_type = TypeString;
    return *this;
}

void JsonValue::SetEmptyArray() {
    auto array = std::make_unique<Array>();
    Release();
    m_u.array_value = array.release();
    m_type = TypeArray;
}

void JsonValue::SetEmptyObject() {
    auto object = std::make_unique<Object>();
    Release();
    m_u.object_value = object.release();
    m_type = TypeObject;
}

void JsonValue::Unshare() {
    if (m_type == TypeArray && m_u.array_value->m_count > 1) {
        Array* copy = CopyArray(*m_u.array_value);
        --m_u.array_value->m_count;
        m_u.array_value = copy;
    } else if (m_type == TypeObject && m_u.object_value->m_count > 1) {
        Object* copy = CopyObject(*m_u.object_value);
        --m_u.object_value->m_count;
        m_u.object_value = copy;
    }
}

uint32_t JsonValue::Size() const {
    if (m_type == TypeArray) return static_cast<uint32_t>(m_u.array_value->m_elements.size());
    if (m_type == TypeObject) return static_cast<uint32_t>(m_u.object_value->m_names.size());
    return 0;
}

bool JsonValue::AsBool() const {
    switch (m_type) {
        case TypeNull:
            return false;
        case TypeBool:
            return m_u.bool_value;
        case TypeUInt:
            return m_u.uint_value != 0;
        case TypeInt:
            return true;
        case TypeReal:
            return m_u.real_value != 0.0;
        case TypeString:
            return !m_u.string_value->empty();
        case TypeArray:
        case TypeObject:
            return Size() != 0;
    }
    return false;
}

int32_t JsonValue::AsInt() const {
    switch (m_type) {
        case TypeNull:
            return 0;
        case TypeBool:
            return m_u.bool_value ? 1 : 0;
        case TypeUInt:
            if (m_u.uint_value > uint64_t{INT32_MAX}) throw JsonIntegerRangeException();
            return static_cast<int32_t>(m_u.uint_value);
        case TypeInt:
            if (m_u.int_value < INT32_MIN || m_u.int_value > INT32_MAX)
                throw JsonIntegerRangeException();
            return static_cast<int32_t>(m_u.int_value);
        case TypeReal:
            // Written so that not-a-number fails too.
            if (!(m_u.real_value >= -2147483648.0 && m_u.real_value <= 2147483647.0))
                throw JsonIntegerRangeException();
            return static_cast<int32_t>(m_u.real_value);
        default:
            throw JsonConversionException();
    }
}

uint32_t JsonValue::AsUInt() const {
    switch (m_type) {
        case TypeNull:
            return 0;
        case TypeBool:
            return m_u.bool_value ? 1 : 0;
        case TypeUInt:
            if (m_u.uint_value > uint64_t{UINT32_MAX}) throw JsonIntegerRangeException();
            return static_cast<uint32_t>(m_u.uint_value);
        case TypeInt:
            if (m_u.int_value != 0) throw JsonIntegerRangeException();
            return 0;
        case TypeReal:
            if (!(m_u.real_value >= 0.0 && m_u.real_value <= 4294967295.0))
                throw JsonIntegerRangeException();
            return static_cast<uint32_t>(m_u.real_value);
        default:
            throw JsonConversionException();
    }
}

int64_t JsonValue::AsInt64() const {
    switch (m_type) {
        case TypeNull:
            return 0;
        case TypeBool:
            return m_u.bool_value ? 1 : 0;
        case TypeUInt:
            if (m_u.uint_value > uint64_t{INT64_MAX}) throw JsonIntegerRangeException();
            return static_cast<int64_t>(m_u.uint_value);
        case TypeInt:
            return m_u.int_value;
        case TypeReal:
            if (!(m_u.real_value >= -kTwoTo63 && m_u.real_value <= kTwoTo63))
                throw JsonIntegerRangeException();
            // 2^63 itself passes the check but has no int64_t: it saturates.
            if (m_u.real_value >= kTwoTo63) return INT64_MAX;
            return static_cast<int64_t>(m_u.real_value);
        default:
            throw JsonConversionException();
    }
}

uint64_t JsonValue::AsUInt64() const {
    switch (m_type) {
        case TypeNull:
            return 0;
        case TypeBool:
            return m_u.bool_value ? 1 : 0;
        case TypeUInt:
            return m_u.uint_value;
        case TypeInt:
            if (m_u.int_value != 0) throw JsonIntegerRangeException();
            return 0;
        case TypeReal:
            if (!(m_u.real_value >= 0.0 && m_u.real_value <= kTwoTo64))
                throw JsonIntegerRangeException();
            if (m_u.real_value >= kTwoTo64) return UINT64_MAX;
            return static_cast<uint64_t>(m_u.real_value);
        default:
            throw JsonConversionException();
    }
}

float JsonValue::AsFloat() const { return static_cast<float>(AsDouble()); }

double JsonValue::AsDouble() const {
    switch (m_type) {
        case TypeNull:
            return 0.0;
        case TypeBool:
            return m_u.bool_value ? 1.0 : 0.0;
        case TypeUInt:
            return static_cast<double>(m_u.uint_value);
        case TypeInt:
            return static_cast<double>(m_u.int_value);
        case TypeReal:
            return m_u.real_value;
        default:
            throw JsonConversionException();
    }
}

std::string JsonValue::ToString() const {
    char text[32];
    switch (m_type) {
        case TypeNull:
            return std::string();
        case TypeBool:
            return m_u.bool_value ? "true" : "false";
        case TypeUInt:
            snprintf(text, sizeof(text), "%" PRIu64, m_u.uint_value);
            return text;
        case TypeInt:
            snprintf(text, sizeof(text), "%" PRId64, m_u.int_value);
            return text;
        case TypeReal: {
            std::string out;
            JsonAppendReal(out, m_u.real_value);
            return out;
        }
        case TypeString:
            return *m_u.string_value;
        default:
            throw JsonConversionException();
    }
}

const std::string& JsonValue::AsString() const {
    switch (m_type) {
        case TypeNull:
            return SharedEmpty();
        case TypeBool:
            return m_u.bool_value ? SharedTrue() : SharedFalse();
        case TypeString:
            return *m_u.string_value;
        default:
            throw JsonConversionException();
    }
}

const JsonValue& JsonValue::operator[](uint32_t index) const {
    if (!IsContainer(m_type)) throw JsonAccessByIndexException();
    if (index >= Size()) throw JsonIndexRangeException();
    if (m_type == TypeArray) return m_u.array_value->m_elements[index];
    return m_u.object_value->m_names[index]->second;
}

const JsonValue& JsonValue::operator[](int32_t index) const {
    if (!IsContainer(m_type)) throw JsonAccessByIndexException();
    if (index < 0) throw JsonIndexRangeException();
    return (*this)[static_cast<uint32_t>(index)];
}

const JsonValue* JsonValue::FindMember(std::string_view key) const {
    if (m_type != TypeObject) return nullptr;
    const auto& members = m_u.object_value->m_members;
    auto at = members.find(key);
    return at == members.end() ? nullptr : &at->second;
}

const JsonValue& JsonValue::operator[](const char* key) const {
    if (m_type != TypeObject) throw JsonAccessByKeyException();
    const JsonValue* member = FindMember(key ? key : "");
    return member ? *member : SharedNull();
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
    if (m_type != TypeObject) throw JsonAccessByKeyException();
    const JsonValue* member = FindMember(KeyOf(key));
    return member ? *member : SharedNull();
}

bool JsonValue::HasKey(const char* key) const { return FindMember(key ? key : "") != nullptr; }

bool JsonValue::HasKey(const std::string& key) const { return FindMember(KeyOf(key)) != nullptr; }

const std::string& JsonValue::CheckedKeyAt(uint32_t index) const {
    if (index >= m_u.object_value->m_names.size()) throw JsonIndexRangeException();
    return m_u.object_value->m_names[index]->first;
}

const std::string& JsonValue::KeyAt(uint32_t index) const {
    if (m_type != TypeObject) throw JsonAccessByKeyException();
    return CheckedKeyAt(index);
}

int32_t JsonValue::PositionOf(std::string_view key) const {
    if (m_type != TypeObject) return -1;
    const Object& object = *m_u.object_value;
    auto at = object.m_members.find(key);
    if (at == object.m_members.end()) return -1;
    for (size_t i = 0; i < object.m_names.size(); ++i) {
        if (object.m_names[i] == at) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t JsonValue::IndexOfKey(const char* key) const { return PositionOf(key ? key : ""); }

int32_t JsonValue::IndexOfKey(const std::string& key) const { return PositionOf(KeyOf(key)); }

std::string JsonValue::NameAt(uint32_t index) const {
    if (!IsContainer(m_type)) throw JsonAccessByIndexException();
    if (index >= Size()) throw JsonIndexRangeException();
    if (m_type == TypeObject) return m_u.object_value->m_names[index]->first;
    char text[16];
    snprintf(text, sizeof(text), "%" PRIu32, index);
    return text;
}

JsonValue JsonValue::Slice(uint32_t start, uint32_t count) const {
    if (!IsContainer(m_type)) throw JsonAccessByIndexException();
    JsonValue slice(m_type);
    const uint64_t size = Size();
    // In 64 bits, so a start and count past the 32-bit end stop at the end.
    const uint64_t end = std::min<uint64_t>(size, uint64_t{start} + count);
    for (uint64_t i = start; i < end; ++i) {
        if (m_type == TypeArray) {
            slice.m_u.array_value->m_elements.push_back(m_u.array_value->m_elements[i]);
        } else {
            const auto& member = m_u.object_value->m_names[i];
            slice.OwnMember(std::string(member->first)) = member->second;
        }
    }
    return slice;
}

bool JsonValue::operator==(const JsonValue& other) const {
    if (m_type != other.m_type) {
        if (m_type == TypeReal) return other == *this;
        if (other.m_type != TypeReal) return false;
        if (m_type == TypeUInt) return static_cast<double>(m_u.uint_value) == other.m_u.real_value;
        if (m_type == TypeInt) return static_cast<double>(m_u.int_value) == other.m_u.real_value;
        return false;
    }
    switch (m_type) {
        case TypeNull:
            return true;
        case TypeBool:
            return m_u.bool_value == other.m_u.bool_value;
        case TypeUInt:
            return m_u.uint_value == other.m_u.uint_value;
        case TypeInt:
            return m_u.int_value == other.m_u.int_value;
        case TypeReal:
            return m_u.real_value == other.m_u.real_value;
        case TypeString:
            return *m_u.string_value == *other.m_u.string_value;
        case TypeArray:
            return m_u.array_value == other.m_u.array_value ||
                   m_u.array_value->m_elements == other.m_u.array_value->m_elements;
        case TypeObject: {
            const auto& mine = m_u.object_value->m_members;
            const auto& theirs = other.m_u.object_value->m_members;
            if (mine.size() != theirs.size()) return false;
            for (auto a = mine.begin(), b = theirs.begin(); a != mine.end(); ++a, ++b) {
                if (a->first != b->first || !(a->second == b->second)) return false;
            }
            return true;
        }
    }
    return false;
}

JsonValue JsonValue::DeepCopy() const {
    if (m_type == TypeArray) {
        JsonValue copy(TypeArray);
        auto& elements = copy.m_u.array_value->m_elements;
        elements.reserve(m_u.array_value->m_elements.size());
        for (const JsonValue& element : m_u.array_value->m_elements)
            elements.push_back(element.DeepCopy());
        return copy;
    }
    if (m_type == TypeObject) {
        JsonValue copy(TypeObject);
        for (const auto& member : m_u.object_value->m_names)
            copy.OwnMember(std::string(member->first)) = member->second.DeepCopy();
        return copy;
    }
    return *this;
}

JsonValue& JsonValue::ValueAt(uint32_t index) {
    Unshare();
    if (m_type == TypeArray) return m_u.array_value->m_elements[index];
    return m_u.object_value->m_names[index]->second;
}

JsonValue& JsonValue::operator[](uint32_t index) {
    if (!IsContainer(m_type)) throw JsonAccessByIndexException();
    if (index >= Size()) throw JsonIndexRangeException();
    return ValueAt(index);
}

JsonValue& JsonValue::operator[](int32_t index) {
    if (!IsContainer(m_type)) throw JsonAccessByIndexException();
    if (index < 0 || static_cast<uint32_t>(index) >= Size()) throw JsonIndexRangeException();
    return ValueAt(static_cast<uint32_t>(index));
}

JsonValue& JsonValue::MemberFor(std::string_view key) {
    if (m_type != TypeObject) throw JsonAccessByKeyException();
    Unshare();
    Object& object = *m_u.object_value;
    auto at = object.m_members.find(key);
    if (at != object.m_members.end()) return at->second;
    at = object.m_members.emplace(std::string(key), JsonValue()).first;
    try {
        object.m_names.push_back(at);
    } catch (...) {
        object.m_members.erase(at);
        throw;
    }
    return at->second;
}

JsonValue& JsonValue::operator[](const char* key) { return MemberFor(key ? key : ""); }

JsonValue& JsonValue::operator[](const std::string& key) { return MemberFor(KeyOf(key)); }

std::vector<JsonValue>& JsonValue::OwnElements() {
    Unshare();
    return m_u.array_value->m_elements;
}

JsonValue& JsonValue::OwnMember(std::string&& name) {
    Unshare();
    Object& object = *m_u.object_value;
    if (name.find('\0') != std::string::npos) name.resize(name.find('\0'));
    auto [at, added] = object.m_members.try_emplace(std::move(name));
    if (added) {
        try {
            object.m_names.push_back(at);
        } catch (...) {
            object.m_members.erase(at);
            throw;
        }
    }
    return at->second;
}

void JsonValue::Append(const JsonValue& value) { Append(JsonValue(value)); }

void JsonValue::Append(JsonValue&& value) {
    if (m_type != TypeArray) throw JsonAccessByIndexException();
    // Taken before the change: the value may be one of this array's elements.
    JsonValue copy(std::move(value));
    Unshare();
    m_u.array_value->m_elements.push_back(std::move(copy));
}

void JsonValue::InsertAt(uint32_t index, const JsonValue& value) {
    if (m_type != TypeArray) throw JsonAccessByIndexException();
    if (index > Size()) throw JsonIndexRangeException();
    JsonValue copy(value);
    Unshare();
    auto& elements = m_u.array_value->m_elements;
    elements.insert(elements.begin() + index, std::move(copy));
}

void JsonValue::InsertMember(uint32_t index, const std::string& name, const JsonValue& value) {
    if (m_type != TypeObject) throw JsonAccessByKeyException();
    if (index > Size()) throw JsonIndexRangeException();
    JsonValue copy(value);
    const std::string_view key = KeyOf(name);
    Unshare();
    Object& object = *m_u.object_value;
    auto at = object.m_members.find(key);
    if (at != object.m_members.end()) {
        at->second = std::move(copy);
        return;
    }
    at = object.m_members.emplace(std::string(key), std::move(copy)).first;
    try {
        object.m_names.insert(object.m_names.begin() + index, at);
    } catch (...) {
        object.m_members.erase(at);
        throw;
    }
}

void JsonValue::EraseAt(int32_t index) {
    if (!IsContainer(m_type)) throw JsonAccessByIndexException();
    if (index < 0 || static_cast<uint32_t>(index) >= Size()) return;
    Unshare();
    if (m_type == TypeArray) {
        auto& elements = m_u.array_value->m_elements;
        elements.erase(elements.begin() + index);
    } else {
        Object& object = *m_u.object_value;
        auto at = object.m_names[index];
        object.m_names.erase(object.m_names.begin() + index);
        object.m_members.erase(at);
    }
}

bool JsonValue::EraseName(std::string_view key) {
    if (m_type != TypeObject) throw JsonAccessByKeyException();
    const int32_t position = PositionOf(key);
    if (position < 0) return false;
    EraseAt(position);
    return true;
}

bool JsonValue::EraseKey(const char* key) { return EraseName(key ? key : ""); }

bool JsonValue::EraseKey(const std::string& key) { return EraseName(KeyOf(key)); }

void JsonValue::Merge(const JsonValue& other) {
    if (!IsContainer(m_type) || !IsContainer(other.m_type)) throw JsonAccessByIndexException();
    // Shared, not copied: the other may be this value or inside it.
    const JsonValue from(other);
    const uint32_t size = from.Size();
    if (m_type == TypeArray) {
        Unshare();
        auto& elements = m_u.array_value->m_elements;
        for (uint32_t i = 0; i < size; ++i) elements.push_back(from[i]);
        return;
    }
    for (uint32_t i = 0; i < size; ++i) (*this)[from.NameAt(i)] = from[i];
}
