// Feeds arbitrary bytes through Morvane::string as data (never as a format) and
// checks that every result keeps the length and the text in step. The last four
// bytes also pick one conversion of our own (flags, width, precision, length
// and conversion from fixed sets, the argument of its type from the bytes), and
// the estimate for it must hold what vsnprintf writes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/core/string.h"

namespace {

using Morvane::string;

// A trap ends the process, which the fuzzer records as a crash. Unlike assert, it stays active
// when NDEBUG is defined.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Length may answer from the cache while strlen counts afresh, so a stale cache shows up here.
// Inspect is called for its verdict alone, with no outputs requested.
void CheckString(const string& s) {
    Check(s.c_str() != nullptr);
    Check(s.Length() == strlen(s.c_str()));
    Check(s.Inspect(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// Estimate and Printed each start their own va_list, because reading the arguments uses a list up.
// The caller must therefore pass the same arguments to both.
uint32_t Estimate(const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t estimate = EstimateFormatLength(format, args);
    va_end(args);
    return estimate;
}

// With no buffer and size 0, vsnprintf writes nothing and returns the length it would need without
// the NUL, or a negative value on failure.
int Printed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int printed = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    return printed;
}

// These are the types as they travel through "...": char and short arguments are promoted to int,
// which is why hhd, hu and c are listed under kInt.
enum class Arg {
    kInt,
    kLong,
    kLongLong,
    kSize,
    kMax,
    kPtrDiff,
    kDouble,
    kLongDouble,
    kText,
    kPointer,
    kNone
};

struct Conversion {
    const char* suffix;
    Arg arg;
};

// The index is a byte modulo the table size: with 31 entries, byte 33 selects entry 2, "u". Adding
// or reordering entries changes which conversion a saved input exercises. The arg beside a suffix
// must be the type that suffix reads.
constexpr Conversion kConversions[] = {
    {"d", Arg::kInt},         {"i", Arg::kInt},         {"u", Arg::kInt},
    {"o", Arg::kInt},         {"x", Arg::kInt},         {"X", Arg::kInt},
    {"hhd", Arg::kInt},       {"hu", Arg::kInt},        {"c", Arg::kInt},
    {"ld", Arg::kLong},       {"lx", Arg::kLong},       {"lld", Arg::kLongLong},
    {"llo", Arg::kLongLong},  {"zu", Arg::kSize},       {"jd", Arg::kMax},
    {"td", Arg::kPtrDiff},    {"e", Arg::kDouble},      {"E", Arg::kDouble},
    {"f", Arg::kDouble},      {"F", Arg::kDouble},      {"g", Arg::kDouble},
    {"G", Arg::kDouble},      {"a", Arg::kDouble},      {"A", Arg::kDouble},
    {"Le", Arg::kLongDouble}, {"Lf", Arg::kLongDouble}, {"Lg", Arg::kLongDouble},
    {"La", Arg::kLongDouble}, {"s", Arg::kText},        {"p", Arg::kPointer},
    {"%", Arg::kNone},
};

// Builds one conversion between plain characters, so the estimate must count those too. For
// example, spec bytes 0x04, 8, 0x83 and 4 select the flag '#', width 8, precision 3 and entry 4,
// giving "<%#8.3x>".
void CheckOneConversion(const uint8_t* spec, const uint8_t* data, size_t size, const char* text) {
    std::string format = "<%";
    static const char kFlags[] = " +#-0'";
    for (int bit = 0; bit < 6; ++bit)
        if (spec[0] & (1 << bit)) format += kFlags[bit];
    // Zero means no width, since a written 0 would be read as a flag instead.
    if (spec[1]) format += std::to_string(spec[1]);
    // The top bit says whether there is a precision and the low seven bits give it, so an explicit
    // ".0" can occur as well as none at all.
    if (spec[2] & 0x80) format += "." + std::to_string(spec[2] & 0x7F);
    const Conversion& conversion = kConversions[spec[3] % std::size(kConversions)];
    format += conversion.suffix;
    format += ">";

    // With fewer than eight input bytes the rest of bits stays zero. Copying the pattern into
    // real, rather than converting the number, also reaches infinities, NaNs and denormals.
    uint64_t bits = 0;
    memcpy(&bits, data, size < sizeof(bits) ? size : sizeof(bits));
    double real;
    memcpy(&real, &bits, sizeof(real));
    const char* f = format.c_str();
    uint32_t estimate = 0;
    int printed = 0;
    // Reading a variadic argument as a type other than the one passed is undefined, so each case
    // casts to exactly what its suffixes expect.
    switch (conversion.arg) {
        case Arg::kInt:
            estimate = Estimate(f, static_cast<int>(bits));
            printed = Printed(f, static_cast<int>(bits));
            break;
        case Arg::kLong:
            estimate = Estimate(f, static_cast<long>(bits));
            printed = Printed(f, static_cast<long>(bits));
            break;
        case Arg::kLongLong:
            estimate = Estimate(f, static_cast<long long>(bits));
            printed = Printed(f, static_cast<long long>(bits));
            break;
        case Arg::kSize:
            estimate = Estimate(f, static_cast<size_t>(bits));
            printed = Printed(f, static_cast<size_t>(bits));
            break;
        case Arg::kMax:
            estimate = Estimate(f, static_cast<intmax_t>(bits));
            printed = Printed(f, static_cast<intmax_t>(bits));
            break;
        case Arg::kPtrDiff:
            estimate = Estimate(f, static_cast<ptrdiff_t>(bits));
            printed = Printed(f, static_cast<ptrdiff_t>(bits));
            break;
        case Arg::kDouble:
            estimate = Estimate(f, real);
            printed = Printed(f, real);
            break;
        case Arg::kLongDouble: {
            // Scaled, so that the exponents beyond a double's are met too.
            long double big = static_cast<long double>(real) * static_cast<long double>(real);
            estimate = Estimate(f, big);
            printed = Printed(f, big);
            break;
        }
        case Arg::kText:
            estimate = Estimate(f, text);
            printed = Printed(f, text);
            break;
        case Arg::kPointer:
            estimate = Estimate(f, static_cast<const void*>(text));
            printed = Printed(f, static_cast<const void*>(text));
            break;
        case Arg::kNone:
            estimate = Estimate(f);
            printed = Printed(f);
            break;
    }
    // A negative count is a formatting error and leaves no length to compare. Otherwise one byte
    // is added for the NUL: "<5>" prints 3 characters, so the estimate must be at least 4.
    Check(printed < 0 || estimate >= static_cast<uint32_t>(printed) + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The limit keeps the later casts of size to int and uint32_t exact, besides keeping single
    // runs short.
    if (size > 4096) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    uint32_t count = static_cast<uint32_t>(size);
    // The same bytes as C text (up to the first NUL).
    char* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';
    // An embedded NUL makes this shorter than size: the bytes 'a', 0, 'b' give size 3 and text_len
    // 1. Expected lengths below therefore use text_len.
    size_t text_len = strlen(text);

    // The raw bytes carry no terminator, so the count alone must stop the read when they hold no
    // NUL.
    string counted(bytes, count);
    CheckString(counted);
    Check(counted.Length() == text_len);
    Check(strcmp(counted.c_str(), text) == 0);

    string copied(text);
    CheckString(copied);
    // This handle points into text itself, so text has to stay allocated and unchanged while
    // borrowed still refers to it.
    string borrowed = string::Borrow(text);
    CheckString(borrowed);

    // Appends on a private, a shared and a borrowed string.
    string shared(copied);
    // copied, shared and appended now hold one representation. shared is never changed, so
    // comparing it with text later reveals any write that went through to the common buffer.
    string appended(copied);
    Check(appended.Append(text));
    // NUL bytes among these are accepted but add nothing, so the length need not grow by the
    // number of calls.
    for (size_t i = 0; i < size && i < 64; ++i) Check(appended.AppendChar(bytes[i]));
    CheckString(appended);
    Check(strcmp(shared.c_str(), text) == 0);
    Check(borrowed.Append(copied));
    CheckString(borrowed);
    // The append to borrowed must have gone to a copy; had it written in place, the caller's text
    // would now differ.
    Check(strcmp(text, copied.c_str()) == 0);

    // Formatting with the bytes as an argument only.
    string formatted = string::Format("%.*s", static_cast<int>(count), bytes);
    CheckString(formatted);
    Check(formatted.Length() == text_len);
    Check(appended.AppendFormat("%s", text));
    CheckString(appended);
    // The first argument points into the buffer being appended to, so the old text must remain
    // readable until formatting is done, even when the buffer grows.
    Check(appended.AppendFormat("[%s|%s]", appended.c_str(), text));
    CheckString(appended);
    Check(Estimate("%s", text) >= text_len + 1);
    // Two texts, the colon and the NUL make 2 * text_len + 2 bytes.
    Check(Estimate("%s:%s", text, text) >= 2 * text_len + 2);
    Check(Estimate("%.*s", static_cast<int>(count), bytes) >= text_len + 1);

    string trimmed(text);
    trimmed.TrimLineEnds();
    CheckString(trimmed);
    // Lengths are unsigned, so an empty result must be skipped before 1 is subtracted.
    if (trimmed.Length() > 0) {
        char last = trimmed.c_str()[trimmed.Length() - 1];
        Check(last != '\r' && last != '\n' && last != '\t');
    }
    string upper(shared);
    upper.ToUpper();
    CheckString(upper);
    Check(upper.Length() == text_len);
    Check(strcmp(shared.c_str(), text) == 0);

    // Comparisons between the two halves.
    size_t half = size / 2;
    string first(bytes, static_cast<uint32_t>(half));
    string second(bytes + half, static_cast<uint32_t>(size - half));
    CheckString(first);
    CheckString(second);
    // Negative results carry no position and go with an empty tail; others are an index into
    // first, and the tail must begin there.
    int difference = first.FirstDifference(second.c_str());
    Check(difference >= -2 && difference <= static_cast<int>(first.Length()));
    string tail = first.TailAfterCommonPrefix(second.c_str());
    CheckString(tail);
    if (difference >= 0)
        Check(strcmp(tail.c_str(), first.c_str() + difference) == 0);
    else
        Check(tail.IsEmpty());
    bool starts = first.StartsWith(second);
    Check(starts == (first.Length() >= second.Length() &&
                     strncmp(first.c_str(), second.c_str(), second.Length()) == 0));
    Check(StrEqual(first.c_str(), second.c_str()) == (strcmp(first.c_str(), second.c_str()) == 0));
    Check(StrLess(first.c_str(), second.c_str()) == StrGreater(second.c_str(), first.c_str()));

    // Changes in place.
    string truncated(copied);
    truncated.Truncate(static_cast<uint32_t>(half));
    CheckString(truncated);
    // The text may already be shorter than half, so this is a limit and not an equality.
    Check(truncated.Length() <= half);
    string resized(copied);
    Check(resized.SetCapacity(static_cast<uint32_t>(half)));
    CheckString(resized);
    char* taken = resized.TakeBuffer();
    // Even with half at 0 a buffer holding just the NUL is expected, hence the check against null.
    Check(taken != nullptr && strlen(taken) <= half);
    free(taken);
    CheckString(resized);

    // Four bytes form the mask, the fifth the count, up to 255 and so past the mask's 32 bits. The
    // sixth serves three times: as a signed first number, and through its two low bits as the
    // spacing and order flags.
    if (size >= 6) {
        uint32_t mask;
        memcpy(&mask, data, sizeof(mask));
        uint32_t bits = data[4];
        int first_number = static_cast<int8_t>(data[5]);
        string list = string::FromBitList(mask, bits, first_number, bytes[4], (data[5] & 1) != 0,
                                          (data[5] & 2) != 0);
        CheckString(list);
    }

    // The specification overlaps the bytes used as the argument, so short inputs can still drive a
    // conversion.
    if (size >= 4) CheckOneConversion(data + size - 4, data, size, text);

    free(text);
    return 0;
}
