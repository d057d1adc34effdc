// Fuzz target of JsonParser::Parse. A text that parses is written in both
// forms, and each written text must parse again to the same value (reals to
// about 15 significant digits, possibly back as an integer of that value).
// Nothing but a JsonParseException may leave the parser.
//
// Where nlohmann-json is installed, a differential check too: every text it
// accepts as strict JSON must parse here to an equal value. Its rules and ours
// differ, and those differences are let through: numbers are compared to 15
// digits, and not at all where an exponent has more than three digits (ours
// saturate at 999); \u surrogate pairs (ours are encoded one by one); names
// holding a zero byte (ours end there); nesting beyond 256 levels (ours is an
// error); a byte-order mark before the text, and a zero byte anywhere (it
// skips the one and ends the text at the other; neither is JSON).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/json/json_parser.h"
#include "drivers/json/json_value.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define MRV_JSON_DIFFERENTIAL 1
#endif

namespace {

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "json fuzz: %s\n", what);
    abort();
}

bool IsNumber(const JsonValue& v) {
    return v.GetType() == JsonValue::TypeUInt || v.GetType() == JsonValue::TypeInt ||
           v.GetType() == JsonValue::TypeReal;
}

// Equal to about 15 significant digits; below the normal range a double holds
// fewer, and a value at the top of the range may come back as infinity, since
// its 16 written digits round past the largest double.
bool CloseReals(double a, double b) {
    if (a == b) return true;
    if (std::isinf(a) || std::isinf(b)) {
        const double finite = std::isinf(a) ? b : a;
        const double infinite = std::isinf(a) ? a : b;
        return std::isfinite(finite) && std::fabs(finite) >= 1.797693134862315e308 &&
               std::signbit(finite) == std::signbit(infinite);
    }
    const double larger = std::max(std::fabs(a), std::fabs(b));
    if (larger < 2 * DBL_MIN) return true;
    return std::fabs(a - b) <= 5e-15 * larger;
}

// The number as a double exactly where the kind allows.
double NumberOf(const JsonValue& v) { return v.AsDouble(); }

bool CloseNumbers(const JsonValue& a, const JsonValue& b) {
    if (a.GetType() == b.GetType() && a.GetType() != JsonValue::TypeReal) return a == b;
    if (a.GetType() != JsonValue::TypeReal && b.GetType() != JsonValue::TypeReal) return false;
    return CloseReals(NumberOf(a), NumberOf(b));
}

// The writer ends a string at its first zero byte.
std::string Written(const std::string& text) { return std::string(text.c_str()); }

// The value read back from a written text against the one written.
bool ReadBack(const JsonValue& written, const JsonValue& read) {
    if (IsNumber(written)) return IsNumber(read) && CloseNumbers(written, read);
    if (written.GetType() != read.GetType()) return false;
    switch (written.GetType()) {
        case JsonValue::TypeString:
            return Written(written.AsString()) == read.AsString();
        case JsonValue::TypeArray:
        case JsonValue::TypeObject: {
            if (written.Size() != read.Size()) return false;
            for (uint32_t i = 0; i < written.Size(); ++i) {
                if (written.GetType() == JsonValue::TypeObject && written.KeyAt(i) != read.KeyAt(i))
                    return false;
                if (!ReadBack(written[i], read[i])) return false;
            }
            return true;
        }
        default:
            return written == read;
    }
}

JsonValue MustParse(const std::string& text, const char* what) {
    try {
        return JsonParser::Parse(text.c_str(), text.size());
    } catch (const JsonParseException&) {
        fprintf(stderr, "%s\n", text.c_str());
        Fail(what);
    }
}

#ifdef MRV_JSON_DIFFERENTIAL

using Strict = nlohmann::json;

bool HasLongExponent(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 'e' && data[i] != 'E') continue;
        size_t j = i + 1;
        if (j < size && (data[j] == '+' || data[j] == '-')) ++j;
        while (j < size && data[j] == '0') ++j;
        size_t digits = 0;
        while (j + digits < size && data[j + digits] >= '0' && data[j + digits] <= '9') ++digits;
        if (digits > 3) return true;
    }
    return false;
}

// A \u escape of a high surrogate: nlohmann-json joins it with the low one
// that must follow, ours encodes each on its own.
bool HasSurrogateEscape(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 2 < size; ++i) {
        if (data[i] == '\\' && data[i + 1] == 'u' && (data[i + 2] == 'd' || data[i + 2] == 'D'))
            return true;
    }
    return false;
}

// What the two parsers may differ on for one input.
struct Allowed {
    bool numbers;     // values may differ: an exponent of more than three digits
    bool surrogates;  // strings and names may differ
};

size_t DepthOf(const Strict& value) {
    size_t deepest = 0;
    if (value.is_structured()) {
        for (const auto& element : value) deepest = std::max(deepest, DepthOf(element));
        return deepest + 1;
    }
    return 0;
}

bool NameWithZero(const Strict& value) {
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            if (name.find('\0') != std::string::npos || NameWithZero(member)) return true;
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (NameWithZero(element)) return true;
        }
    }
    return false;
}

bool SameAsStrict(const JsonValue& ours, const Strict& theirs, const Allowed& allowed) {
    switch (theirs.type()) {
        case Strict::value_t::null:
            return ours.GetType() == JsonValue::TypeNull;
        case Strict::value_t::boolean:
            return ours.GetType() == JsonValue::TypeBool && ours.AsBool() == theirs.get<bool>();
        case Strict::value_t::number_unsigned:
            if (!IsNumber(ours)) return false;
            return allowed.numbers || CloseNumbers(ours, JsonValue(theirs.get<uint64_t>()));
        case Strict::value_t::number_integer:
            if (!IsNumber(ours)) return false;
            return allowed.numbers || CloseNumbers(ours, JsonValue(theirs.get<int64_t>()));
        case Strict::value_t::number_float:
            if (!IsNumber(ours)) return false;
            return allowed.numbers || CloseReals(ours.AsDouble(), theirs.get<double>());
        case Strict::value_t::string: {
            if (ours.GetType() != JsonValue::TypeString) return false;
            return allowed.surrogates || ours.AsString() == theirs.get_ref<const std::string&>();
        }
        case Strict::value_t::array: {
            if (ours.GetType() != JsonValue::TypeArray || ours.Size() != theirs.size())
                return false;
            for (uint32_t i = 0; i < ours.Size(); ++i) {
                if (!SameAsStrict(ours[i], theirs[i], allowed)) return false;
            }
            return true;
        }
        case Strict::value_t::object: {
            if (ours.GetType() != JsonValue::TypeObject || ours.Size() != theirs.size())
                return false;
            for (const auto& [name, member] : theirs.items()) {
                if (!ours.HasKey(name)) return allowed.surrogates;
                if (!SameAsStrict(ours[name], member, allowed)) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

void CheckAgainstStrict(const uint8_t* data, size_t size, const JsonValue* ours) {
    if (size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) return;
    if (memchr(data, 0, size)) return;
    const Strict theirs = Strict::parse(data, data + size, nullptr, false, false);
    if (theirs.is_discarded()) return;
    if (DepthOf(theirs) > JsonParser::kMaxDepth || NameWithZero(theirs)) return;
    if (!ours) Fail("strict JSON that the parser refused");
    const Allowed allowed{HasLongExponent(data, size), HasSurrogateEscape(data, size)};
    if (!SameAsStrict(*ours, theirs, allowed)) Fail("strict JSON read to another value");
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JsonValue value;
    bool parsed = true;
    try {
        value = JsonParser::Parse(reinterpret_cast<const char*>(data), size);
    } catch (const JsonParseException& e) {
        if (e.Code() != -32700) Fail("parse error with another code");
        parsed = false;
    }

    if (parsed) {
        if (!(value.DeepCopy() == value)) Fail("a deep copy differs");
        const JsonValue compact = MustParse(value.ToCompactText(), "compact text did not parse");
        if (!ReadBack(value, compact)) Fail("compact text read back to another value");
        const JsonValue pretty = MustParse(value.ToPrettyText(), "indented text did not parse");
        if (!ReadBack(value, pretty)) Fail("indented text read back to another value");
        if (!(compact == pretty)) Fail("the two written forms read back differently");
    }

#ifdef MRV_JSON_DIFFERENTIAL
    CheckAgainstStrict(data, size, parsed ? &value : nullptr);
#endif
    return 0;
}
