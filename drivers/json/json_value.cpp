#include "drivers/json/json_value.h"

#include <algorithm>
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
    copy->m_members = from.m_members;
    copy->m_order = from.m_order;
    return copy.release();
}

// Room for one more, growing by doubling (a reserve of size + 1 would copy
// the whole vector on every insertion).
template <typename T>
void MakeRoom(std::vector<T>& v) {
    if (v.size() == v.capacity()) v.reserve(v.empty() ? 4 : 2 * v.size());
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

int32_t JsonValue::Object::Find(std::string_view name) const {
    auto at = std::lower_bound(m_order.begin(), m_order.end(), name,
                               [this](uint32_t position, std::string_view wanted) {
                                   return std::string_view(m_members[position].name) < wanted;
                               });
    if (at == m_order.end() || m_members[*at].name != name) return -1;
    return static_cast<int32_t>(*at);
}

JsonValue& JsonValue::Object::Insert(uint32_t position, std::string_view name, JsonValue&& value) {
    Member member{std::string(name), std::move(value)};
    // Every allocation before the order changes; a failed insertion leaves
    // the members as they were.
    MakeRoom(m_order);
    auto slot = std::lower_bound(m_order.begin(), m_order.end(), name,
                                 [this](uint32_t at, std::string_view wanted) {
                                     return std::string_view(m_members[at].name) < wanted;
                                 });
    const size_t rank = static_cast<size_t>(slot - m_order.begin());
    JsonValue& added = m_members.insert(m_members.begin() + position, std::move(member))->value;
    if (position + 1 != m_members.size()) {
        for (uint32_t& at : m_order) {
            if (at >= position) ++at;
        }
    }
    m_order.insert(m_order.begin() + static_cast<std::ptrdiff_t>(rank), position);
    return added;
}

void JsonValue::Object::Erase(uint32_t position) {
    auto slot = std::find(m_order.begin(), m_order.end(), position);
    m_order.erase(slot);
    m_members.erase(m_members.begin() + position);
    for (uint32_t& at : m_order) {
        if (at > position) --at;
    }
}

void JsonValue::Object::SortNames() {
    auto by_name = [this](uint32_t a, uint32_t b) { return m_members[a].name < m_members[b].name; };
    // Stable: repeated names stay in insertion order, first place first.
    auto sort = [this, &by_name] {
        m_order.resize(m_members.size());
        for (uint32_t i = 0; i < m_order.size(); ++i) m_order[i] = i;
        if (m_order.size() > 16) {
            std::stable_sort(m_order.begin(), m_order.end(), by_name);
            return;
        }
        // Small objects, the common case: no buffer to allocate.
        for (size_t i = 1; i < m_order.size(); ++i) {
            const uint32_t moving = m_order[i];
            size_t j = i;
            for (; j > 0 && by_name(moving, m_order[j - 1]); --j) m_order[j] = m_order[j - 1];
            m_order[j] = moving;
        }
    };
    sort();
    bool repeated = false;
    for (size_t i = 1; i < m_order.size() && !repeated; ++i)
        repeated = m_members[m_order[i - 1]].name == m_members[m_order[i]].name;
    if (!repeated) return;

    std::vector<bool> dropped(m_members.size(), false);
    for (size_t first = 0; first < m_order.size();) {
        size_t last = first;
        while (last + 1 < m_order.size() &&
               m_members[m_order[last + 1]].name == m_members[m_order[first]].name)
            ++last;
        if (last != first) {
            m_members[m_order[first]].value = std::move(m_members[m_order[last]].value);
            for (size_t i = first + 1; i <= last; ++i) dropped[m_order[i]] = true;
        }
        first = last + 1;
    }
    size_t kept = 0;
    for (size_t i = 0; i < m_members.size(); ++i) {
        if (!dropped[i]) {
            if (kept != i) m_members[kept] = std::move(m_members[i]);
            ++kept;
        }
    }
    m_members.resize(kept);
    sort();
}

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
    if (m_type == TypeObject) return static_cast<uint32_t>(m_u.object_value->m_members.size());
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
    return m_u.object_value->m_members[index].value;
}

const JsonValue& JsonValue::operator[](int32_t index) const {
    if (!IsContainer(m_type)) throw JsonAccessByIndexException();
    if (index < 0) throw JsonIndexRangeException();
    return (*this)[static_cast<uint32_t>(index)];
}

const JsonValue* JsonValue::FindMember(std::string_view key) const {
    if (m_type != TypeObject) return nullptr;
    const int32_t at = m_u.object_value->Find(key);
    return at < 0 ? nullptr : &m_u.object_value->m_members[at].value;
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
    if (index >= m_u.object_value->m_members.size()) throw JsonIndexRangeException();
    return m_u.object_value->m_members[index].name;
}

const std::string& JsonValue::KeyAt(uint32_t index) const {
    if (m_type != TypeObject) throw JsonAccessByKeyException();
    return CheckedKeyAt(index);
}

int32_t JsonValue::PositionOf(std::string_view key) const {
    if (m_type != TypeObject) return -1;
    return m_u.object_value->Find(key);
}

int32_t JsonValue::IndexOfKey(const char* key) const { return PositionOf(key ? key : ""); }

int32_t JsonValue::IndexOfKey(const std::string& key) const { return PositionOf(KeyOf(key)); }

std::string JsonValue::NameAt(uint32_t index) const {
    if (!IsContainer(m_type)) throw JsonAccessByIndexException();
    if (index >= Size()) throw JsonIndexRangeException();
    if (m_type == TypeObject) return m_u.object_value->m_members[index].name;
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
    if (start >= end) return slice;
    if (m_type == TypeArray) {
        const auto& elements = m_u.array_value->m_elements;
        slice.m_u.array_value->m_elements.assign(elements.begin() + start, elements.begin() + end);
    } else {
        const auto& members = m_u.object_value->m_members;
        slice.m_u.object_value->m_members.assign(members.begin() + start, members.begin() + end);
        slice.m_u.object_value->SortNames();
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
            const Object& mine = *m_u.object_value;
            const Object& theirs = *other.m_u.object_value;
            if (&mine == &theirs) return true;
            if (mine.m_members.size() != theirs.m_members.size()) return false;
            for (size_t i = 0; i < mine.m_order.size(); ++i) {
                const Object::Member& a = mine.m_members[mine.m_order[i]];
                const Object::Member& b = theirs.m_members[theirs.m_order[i]];
                if (a.name != b.name || !(a.value == b.value)) return false;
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
        Object& object = *copy.m_u.object_value;
        for (const Object::Member& member : m_u.object_value->m_members)
            object.m_members.push_back(Object::Member{member.name, member.value.DeepCopy()});
        object.m_order = m_u.object_value->m_order;
        return copy;
    }
    return *this;
}

JsonValue& JsonValue::ValueAt(uint32_t index) {
    Unshare();
    if (m_type == TypeArray) return m_u.array_value->m_elements[index];
    return m_u.object_value->m_members[index].value;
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
    const int32_t at = object.Find(key);
    if (at >= 0) return object.m_members[at].value;
    return object.Insert(static_cast<uint32_t>(object.m_members.size()), key, JsonValue());
}

JsonValue& JsonValue::operator[](const char* key) { return MemberFor(key ? key : ""); }

JsonValue& JsonValue::operator[](const std::string& key) { return MemberFor(KeyOf(key)); }

std::vector<JsonValue>& JsonValue::OwnElements() {
    Unshare();
    return m_u.array_value->m_elements;
}

JsonValue::Object& JsonValue::OwnObject() {
    Unshare();
    return *m_u.object_value;
}

JsonValue& JsonValue::OwnMember(std::string&& name) { return MemberFor(KeyOf(name)); }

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
    const int32_t at = object.Find(key);
    if (at >= 0) {
        object.m_members[at].value = std::move(copy);
        return;
    }
    object.Insert(index, key, std::move(copy));
}

void JsonValue::EraseAt(int32_t index) {
    if (!IsContainer(m_type)) throw JsonAccessByIndexException();
    if (index < 0 || static_cast<uint32_t>(index) >= Size()) return;
    Unshare();
    if (m_type == TypeArray) {
        auto& elements = m_u.array_value->m_elements;
        elements.erase(elements.begin() + index);
    } else {
        m_u.object_value->Erase(static_cast<uint32_t>(index));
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
