// Our JSON parser and compact writer beside RapidJSON's DOM on the same 1 MB
// strict-JSON document: parsing it into a tree, and writing that tree compact.
// RapidJSON's tree is checked equal to ours before anything is timed, and so
// is the text it writes, read back with our parser.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>

#include "drivers/json/json_bench_fixture.h"
#include "drivers/json/json_parser.h"
#include "drivers/json/json_value.h"
#include "foundation/testing/bench_compare.h"

namespace {

// The string is made once and lives until the program ends, so references to it can be held across
// a whole benchmark.
const std::string& Document() {
    static const std::string text = Morvane::Testing::JsonDocumentText();
    return text;
}

// Walks both trees together, led by the peer's type. Unlike a lookup by name, the object case
// compares members by position.
bool Agree(const JsonValue& ours, const rapidjson::Value& peer) {
    switch (peer.GetType()) {
        case rapidjson::kNullType:
            return ours.GetType() == JsonValue::TypeNull;
        // RapidJSON has separate types for false and true, so both labels lead to one comparison
        // of the values.
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return ours.GetType() == JsonValue::TypeBool && ours.AsBool() == peer.GetBool();
        case rapidjson::kNumberType:
            // RapidJSON has a single number type and tells through IsUint64 and IsInt64 which
            // integer forms fit. For -5, IsUint64 is false and our type is TypeInt, so the signed
            // test below compares it exactly.
            if (ours.GetType() == JsonValue::TypeUInt && peer.IsUint64())
                return ours.AsUInt64() == peer.GetUint64();
            if (ours.GetType() == JsonValue::TypeInt && peer.IsInt64())
                return ours.AsInt64() == peer.GetInt64();
            // Reals, and pairs whose integer kinds differ, are compared as doubles; a value of
            // ours that is not a number fails before AsDouble is called.
            return (ours.GetType() == JsonValue::TypeUInt || ours.GetType() == JsonValue::TypeInt ||
                    ours.GetType() == JsonValue::TypeReal) &&
                   Morvane::Testing::JsonNumbersAgree(ours.AsDouble(), peer.GetDouble());
        case rapidjson::kStringType:
            // The length is passed explicitly because a JSON string may hold an escaped NUL, where
            // a plain C string would end.
            return ours.GetType() == JsonValue::TypeString &&
                   ours.AsString() == std::string(peer.GetString(), peer.GetStringLength());
        case rapidjson::kArrayType: {
            if (ours.GetType() != JsonValue::TypeArray || ours.Size() != peer.Size()) return false;
            for (uint32_t i = 0; i < ours.Size(); ++i) {
                if (!Agree(ours[i], peer[i])) return false;
            }
            return true;
        }
        case rapidjson::kObjectType: {
            if (ours.GetType() != JsonValue::TypeObject || ours.Size() != peer.MemberCount())
                return false;
            uint32_t i = 0;
            for (auto m = peer.MemberBegin(); m != peer.MemberEnd(); ++m, ++i) {
                const std::string name(m->name.GetString(), m->name.GetStringLength());
                // Index i and iterator m advance together, so both trees must keep their members
                // in the same order: a, b against b, a fails at i = 0. The count test above keeps
                // i in range for KeyAt.
                if (ours.KeyAt(i) != name || !Agree(ours[i], m->value)) return false;
            }
            return true;
        }
    }
    // Each case above returns, so this is reached only by a type value outside those listed.
    return false;
}

std::string PeerCompact(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    // The text is copied out because the buffer is destroyed on return.
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Both sides read the document and write it once, and must agree, before any
// timing; a disagreement is reported by every benchmark.
const char* Disagreement() {
    static const char* const result = []() -> const char* {
        const std::string& text = Document();
        const JsonValue ours = JsonParser::Parse(text.c_str(), text.size());
        rapidjson::Document peer;
        peer.Parse(text.c_str(), text.size());
        // RapidJSON reports a syntax error through this flag instead of throwing, so it has to be
        // read before the tree is compared.
        if (peer.HasParseError()) return "RapidJSON refused the document";
        if (!Agree(ours, peer)) return "RapidJSON read another tree";
        const std::string written = PeerCompact(peer);
        if (!Agree(JsonParser::Parse(written.c_str(), written.size()), peer))
            return "RapidJSON wrote another tree";
        const std::string mine = ours.ToCompactText();
        // Parsing into peer again replaces its first tree. The comparison of RapidJSON's own
        // output needs that first tree and therefore comes earlier.
        peer.Parse(mine.c_str(), mine.size());
        if (peer.HasParseError() || !Agree(ours, peer)) return "our text read back differently";
        return nullptr;
    }();
    return result;
}

void OursParse(benchmark::State& state) {
    if (Disagreement()) return state.SkipWithError(Disagreement());
    const std::string& text = Document();
    for (auto _ : state) {
        JsonValue value = JsonParser::Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void PeerParse(benchmark::State& state) {
    if (Disagreement()) return state.SkipWithError(Disagreement());
    const std::string& text = Document();
    for (auto _ : state) {
        // A new document for each pass starts with an empty memory pool and releases it at the
        // end, so allocation and freeing are timed. A reused one would keep the pool of earlier
        // passes, since the pool does not free single values.
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        // SkipWithError does not leave the loop by itself, hence the return.
        if (document.HasParseError()) return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void OursWrite(benchmark::State& state) {
    if (Disagreement()) return state.SkipWithError(Disagreement());
    const std::string& text = Document();
    // The tree is built once, before the loop, so only the writing is timed.
    const JsonValue value = JsonParser::Parse(text.c_str(), text.size());
    for (auto _ : state) {
        std::string written = value.ToCompactText();
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void PeerWrite(benchmark::State& state) {
    if (Disagreement()) return state.SkipWithError(Disagreement());
    const std::string& text = Document();
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    for (auto _ : state) {
        // Buffer and writer are made anew for each pass: a writer handles one root value, and a
        // kept buffer would append each text to the last one. Our side likewise starts from an
        // empty string.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void Register() {
    // RegisterBenchmark returns a pointer to the new benchmark, which lets one loop give the same
    // unit, minimum time and repetitions to both libraries.
    for (auto* b : {benchmark::RegisterBenchmark("ours/Parse1MB", OursParse),
                    benchmark::RegisterBenchmark("rapidjson/Parse1MB", PeerParse),
                    benchmark::RegisterBenchmark("ours/WriteCompact1MB", OursWrite),
                    benchmark::RegisterBenchmark("rapidjson/WriteCompact1MB", PeerWrite)})
        b->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    // Registration happens at run time, so it has to precede the call that runs the comparison.
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
