// Writes the fpga module's /proc/fpga tree as C++ initializers, one file a
// line: its board path, its permission bits and the bit of each
// configuration (in Configs() order) whose tree holds it, first-made order.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kernel/fpga/tree/fpga_proc_tree.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    struct Seen {
        unsigned m_mode;
        unsigned m_configs;
    };
    std::vector<std::string> order;
    std::map<std::string, Seen> seen;
    const auto& configs = Morvane::FpgaTree::Configs();
    for (size_t i = 0; i < configs.size(); ++i) {
        std::vector<Morvane::FpgaTree::ProcFile> files;
        std::string error;
        if (!Morvane::FpgaTree::ListTree(configs[i].m_params, &files, &error)) {
            std::fprintf(stderr, "%s: %s (%s)\n", argv[0], error.c_str(), configs[i].m_name);
            return 1;
        }
        for (const auto& file : files) {
            auto [it, added] = seen.insert({file.m_path, {file.m_mode, 0}});
            if (added) order.push_back(file.m_path);
            if (it->second.m_mode != file.m_mode) {
                std::fprintf(stderr, "%s: %s changes its mode between configurations\n", argv[0],
                             file.m_path.c_str());
                return 1;
            }
            it->second.m_configs |= 1u << i;
        }
    }
    std::string text;
    char line[512];
    for (const std::string& path : order) {
        std::snprintf(line, sizeof line, "{\"%s\", 0%o, 0x%x},\n", path.c_str(), seen[path].m_mode,
                      seen[path].m_configs);
        text += line;
    }
    // Written only when it changed, so that nothing rebuilds after an
    // unchanged module.
    std::string old;
    if (FILE* in = std::fopen(argv[1], "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) old.append(buffer, got);
        std::fclose(in);
    }
    if (old == text) return 0;
    FILE* out = std::fopen(argv[1], "w");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
