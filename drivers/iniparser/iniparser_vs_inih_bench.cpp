// IniLoad beside inih's ini_parse on the same 1 MB option file on disk: both
// open, read and parse it and keep every key. inih keeps nothing itself, so its
// callback fills the plainest store an engineer would write: a hash map of
// sections to hash maps of keys to values. Before timing, both sides must have
// read the same keys with the same values.
#include <ini.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>

#include "drivers/iniparser/iniparser.h"
#include "foundation/testing/bench_compare.h"

namespace {

using Store = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

struct File {
    std::string path;
    size_t bytes = 0;
    size_t keys = 0;
};

// Sections of 5 to 40 keys with numbers, words, addresses and JSON texts,
// comment lines between them, every line shorter than inih's 200 bytes.
const File& OptionFile() {
    static const File file = [] {
        File f;
        std::mt19937 random(20261227);
        std::string text;
        for (int section = 0; text.size() < 1000000; ++section) {
            text += "# group " + std::to_string(section) + "\n[group_" + std::to_string(section) +
                    "]\n";
            const int keys = std::uniform_int_distribution<int>(5, 40)(random);
            for (int k = 0; k < keys; ++k) {
                const uint32_t n = random();
                text += "key_" + std::to_string(k) + " = ";
                switch (n % 4) {
                    case 0:
                        text += std::to_string(n);
                        break;
                    case 1:
                        text += "value_" + std::to_string(n % 1000);
                        break;
                    case 2:
                        text += "192.0." + std::to_string(n % 256) + "." +
                                std::to_string((n >> 8) % 256);
                        break;
                    default:
                        text += "[{\"asn\": " + std::to_string(n % 65536) + ", \"up\": true}]";
                }
                text += "\n";
                ++f.keys;
            }
            text += "\n";
        }
        char path[] = "/tmp/mrv_ini_bench_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) abort();
        close(fd);
        f.path = path;
        f.bytes = text.size();
        return f;
    }();
    return file;
}

int Keep(void* user, const char* section, const char* name, const char* value) {
    (*static_cast<Store*>(user))[section][name] = value;
    return 1;
}

// Both readers' results, key by key.
bool SameKeys(const IniDictionary* ours, const Store& store) {
    size_t count = 0;
    for (const auto& [section, keys] : store) {
        for (const auto& [name, value] : keys) {
            const char* read = IniGetString(ours, section + ":" + name, nullptr);
            if (read == nullptr || value != read) return false;
            ++count;
        }
    }
    return count == ours->m_keys.size() && count == OptionFile().keys;
}

bool CheckedEqual() {
    static const bool equal = [] {
        IniDictionary* ours = IniLoad(OptionFile().path.c_str());
        Store store;
        const bool same = ours != nullptr &&
                          ini_parse(OptionFile().path.c_str(), Keep, &store) == 0 &&
                          SameKeys(ours, store);
        IniFree(ours);
        return same;
    }();
    return equal;
}

void OursLoad(benchmark::State& state) {
    if (!CheckedEqual()) return state.SkipWithError("the readers disagree");
    for (auto _ : state) {
        IniDictionary* dictionary = IniLoad(OptionFile().path.c_str());
        if (dictionary == nullptr) return state.SkipWithError("load failed");
        benchmark::DoNotOptimize(dictionary);
        IniFree(dictionary);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * OptionFile().bytes));
}

void InihLoad(benchmark::State& state) {
    if (!CheckedEqual()) return state.SkipWithError("the readers disagree");
    for (auto _ : state) {
        Store store;
        if (ini_parse(OptionFile().path.c_str(), Keep, &store) != 0)
            return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(store);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * OptionFile().bytes));
}

}  // namespace

int main(int argc, char** argv) {
    for (auto* b : {benchmark::RegisterBenchmark("ours/Load1MB", OursLoad),
                    benchmark::RegisterBenchmark("inih/Load1MB", InihLoad)})
        b->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(6);
    const int status = Morvane::Testing::RunComparison(argc, argv);
    remove(OptionFile().path.c_str());
    return status;
}
