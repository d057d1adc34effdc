// Our JSON parser and compact writer beside nlohmann::json on the same 1 MB
// strict-JSON document: parsing it into a tree, and writing that tree compact.
// nlohmann's tree is checked equal to ours before anything is timed, and so
// is the text it writes, read back with our parser. Its objects are sorted
// by name, so members are compared by name.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "drivers/json/json_bench_fixture.h"
#include "drivers/json/json_parser.h"
#include "drivers/json/json_value.h"
#include "foundation/testing/bench_compare.h"

namespace {

using Peer = nlohmann::json;

// The text is built on the first call and kept in a function-local static, so the check and the
// benchmarks in this program read one buffer by reference.
const std::string& Document() {
    static const std::string text = Morvane::Testing::JsonDocumentText();
    return text;
}

bool IsNumber(const JsonValue& v) {
    return v.GetType() == JsonValue::TypeUInt || v.GetType() == JsonValue::TypeInt ||
           v.GetType() == JsonValue::TypeReal;
}

// The peer's type picks the case and ours has to fit it. Arrays and objects recurse, and the first
// mismatch ends the walk with false.
bool Agree(const JsonValue& ours, const Peer& peer) {
    switch (peer.type()) {
        case Peer::value_t::null:
            return ours.GetType() == JsonValue::TypeNull;
        case Peer::value_t::boolean:
            return ours.GetType() == JsonValue::TypeBool && ours.AsBool() == peer.get<bool>();
        // nlohmann's parser stores integers without a minus sign as number_unsigned and negative
        // ones as number_integer.
        case Peer::value_t::number_unsigned:
            // Two unsigned values are compared as integers because a double is exact only up to
            // 2^53: 9007199254740993 would round to 9007199254740992 and match its neighbour.
            if (ours.GetType() == JsonValue::TypeUInt)
                return ours.AsUInt64() == peer.get<uint64_t>();
            return IsNumber(ours) &&
                   Morvane::Testing::JsonNumbersAgree(ours.AsDouble(), peer.get<double>());
        case Peer::value_t::number_integer:
            if (ours.GetType() == JsonValue::TypeInt) return ours.AsInt64() == peer.get<int64_t>();
            // The sign is tested before the cast. Without that, -1 would become
            // 18446744073709551615 and could equal a large unsigned value of ours.
            if (ours.GetType() == JsonValue::TypeUInt && peer.get<int64_t>() >= 0)
                return ours.AsUInt64() == uint64_t(peer.get<int64_t>());
            return IsNumber(ours) &&
                   Morvane::Testing::JsonNumbersAgree(ours.AsDouble(), peer.get<double>());
        case Peer::value_t::number_float:
            return IsNumber(ours) &&
                   Morvane::Testing::JsonNumbersAgree(ours.AsDouble(), peer.get<double>());
        case Peer::value_t::string:
            return ours.GetType() == JsonValue::TypeString &&
                   ours.AsString() == peer.get_ref<const std::string&>();
        case Peer::value_t::array: {
            // Comparing the sizes first keeps index i within both arrays in the loop below.
            if (ours.GetType() != JsonValue::TypeArray || ours.Size() != peer.size()) return false;
            for (uint32_t i = 0; i < ours.Size(); ++i) {
                if (!Agree(ours[i], peer[i])) return false;
            }
            return true;
        }
        case Peer::value_t::object: {
            if (ours.GetType() != JsonValue::TypeObject || ours.Size() != peer.size()) return false;
            for (const auto& [name, member] : peer.items()) {
                // HasKey comes first, so a missing name is a mismatch and is never used as an
                // index. The peer's names are distinct and the counts are equal, so finding them
                // all also proves that ours has no extra member.
                if (!ours.HasKey(name) || !Agree(ours[name], member)) return false;
            }
            return true;
        }
        // Binary and discarded values end here, as neither has a counterpart among our types.
        default:
            return false;
    }
}

// Both sides read the document and write it once, and must agree, before any
// timing; a disagreement is reported by every benchmark.
const char* Disagreement() {
    // The lambda runs once, on the first call, and later calls return the stored pointer. Null
    // means agreement; otherwise it points to a string literal, which stays valid for the whole
    // run.
    static const char* const result = []() -> const char* {
        const std::string& text = Document();
        const JsonValue ours = JsonParser::Parse(text.c_str(), text.size());
        // No callback is passed and exceptions are off, so a syntax error gives a discarded value
        // for the next line to test.
        const Peer peer = Peer::parse(text, nullptr, false);
        if (peer.is_discarded()) return "nlohmann::json refused the document";
        if (!Agree(ours, peer)) return "nlohmann::json read another tree";
        const std::string written = peer.dump();
        if (!Agree(JsonParser::Parse(written.c_str(), written.size()), peer))
            return "nlohmann::json wrote another tree";
        const Peer mine = Peer::parse(ours.ToCompactText(), nullptr, false);
        if (mine.is_discarded() || !Agree(ours, mine)) return "our text read back differently";
        return nullptr;
    }();
    return result;
}

void OursParse(benchmark::State& state) {
    // This call comes before the loop, so building the document and checking both libraries stay
    // outside the measured time.
    if (Disagreement()) return state.SkipWithError(Disagreement());
    const std::string& text = Document();
    for (auto _ : state) {
        // The tree is destroyed at the end of each pass, so the time covers freeing it as well as
        // parsing.
        JsonValue value = JsonParser::Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void PeerParse(benchmark::State& state) {
    if (Disagreement()) return state.SkipWithError(Disagreement());
    const std::string& text = Document();
    for (auto _ : state) {
        // Exceptions are left on here. Disagreement() has already parsed the same text without an
        // error.
        Peer value = Peer::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void OursWrite(benchmark::State& state) {
    if (Disagreement()) return state.SkipWithError(Disagreement());
    const std::string& text = Document();
    const JsonValue value = JsonParser::Parse(text.c_str(), text.size());
    for (auto _ : state) {
        std::string written = value.ToCompactText();
        benchmark::DoNotOptimize(written);
    }
    // The rate is based on the source text, not on the length written, so both writers are
    // measured against the same byte count.
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void PeerWrite(benchmark::State& state) {
    if (Disagreement()) return state.SkipWithError(Disagreement());
    const Peer value = Peer::parse(Document());
    for (auto _ : state) {
        std::string written = value.dump();
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * Document().size()));
}

void Register() {
    // All four get the same settings, which keeps the rows comparable. Six repetitions of at least
    // 0.2 s each come to about 4.8 s of measuring in all.
    for (auto* b : {benchmark::RegisterBenchmark("ours/Parse1MB", OursParse),
                    benchmark::RegisterBenchmark("nlohmann/Parse1MB", PeerParse),
                    benchmark::RegisterBenchmark("ours/WriteCompact1MB", OursWrite),
                    benchmark::RegisterBenchmark("nlohmann/WriteCompact1MB", PeerWrite)})
        b->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
