// The main of a fuzz target built without libFuzzer: runs the target once on
// every file of the folders named on the command line, so the ordinary tests
// replay each seed corpus and every crash input kept there.
//
// Usage: <target> <folder or file>...
// Only the files directly in a folder are inputs; a subfolder is an error, as
// is a folder without inputs or a name that does not exist, so a corpus that
// moves or empties fails the test instead of passing on nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined only by the targets that need a set-up before the first input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

bool RunOne(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path, bytes)) {
        fprintf(stderr, "cannot read %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    // Named before it runs: a trap in the target prints nothing of its own.
    fprintf(stderr, "input %s (%zu bytes)\n", path.c_str(), bytes.size());
    // A block of exactly the input's size, as libFuzzer gives, so a read past
    // its end reaches the sanitizer's red zone.
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
    return true;
}

// Every file directly in the folder, in name order; false on any error or
// when there is none.
bool RunFolder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        fprintf(stderr, "cannot open folder %s: %s\n", folder.c_str(), strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    size_t run = 0;
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            fprintf(stderr, "%s is not a plain file\n", path.c_str());
            return false;
        }
        if (!RunOne(path)) return false;
        ++run;
    }
    if (run == 0) {
        fprintf(stderr, "folder %s holds no inputs\n", folder.c_str());
        return false;
    }
    printf("%zu inputs from %s\n", run, folder.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s <corpus folder or input file>...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        struct stat info;
        if (stat(argv[i], &info) != 0) {
            fprintf(stderr, "%s: %s\n", argv[i], strerror(errno));
            return 1;
        }
        bool ok = S_ISDIR(info.st_mode) ? RunFolder(argv[i]) : RunOne(argv[i]);
        if (!ok) return 1;
    }
    return 0;
}
