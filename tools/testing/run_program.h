#pragma once

// The tools' tests: a temporary folder, files read and written whole, and a
// program run in a folder with its standard input given and its output and
// exit status taken. Header-only: this folder is not a library.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/testing/exec_program.h"

namespace Morvane::Testing {

using Bytes = std::vector<uint8_t>;

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = "/tmp/mrv_tool_XXXXXX";
        // Without its folder a test would write where the host keeps its own files.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_dir = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Dir() const { return m_dir; }
    std::string operator/(const std::string& name) const { return m_dir + "/" + name; }

  private:
    std::string m_dir;
};

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct ProgramResult {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs program with args (no shell) in folder cwd, input on its standard
// input. With file_size_limit at 0 or more, no file it writes may grow past
// that many bytes: a write beyond fails (EFBIG), which shows how the program
// takes a full disk. A program of this build (built true) goes through the
// emulator when the tests run under one; the host's own programs never do.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd, const std::string& input = "",
                                long file_size_limit = -1, bool built = false) {
    ProgramResult result;
    char out_name[] = "/tmp/mrv_run_out_XXXXXX";
    char err_name[] = "/tmp/mrv_run_err_XXXXXX";
    char in_name[] = "/tmp/mrv_run_in_XXXXXX";
    int out = mkstemp(out_name);
    int err = mkstemp(err_name);
    int in = mkstemp(in_name);
    if (out < 0 || err < 0 || in < 0) return result;
    if (!input.empty() && write(in, input.data(), input.size()) != ssize_t(input.size()))
        return result;
    lseek(in, 0, SEEK_SET);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {rlim_t(file_size_limit), rlim_t(file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (built) {
            ExecBuiltProgram(program, program, args);
        } else {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
        }
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    close(in);
    close(out);
    close(err);
    result.out = ReadText(out_name);
    result.err = ReadText(err_name);
    unlink(in_name);
    unlink(out_name);
    unlink(err_name);
    return result;
}

// A program of this build, run as RunProgram does.
inline ProgramResult RunBuiltProgram(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::string& input = "", long file_size_limit = -1) {
    return RunProgram(program, args, cwd, input, file_size_limit, true);
}

// The path of a program found on PATH, or "".
inline std::string FindProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

}  // namespace Morvane::Testing
