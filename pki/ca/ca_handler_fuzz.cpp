// Arbitrary CCDP messages into the certificate-authority handler, on a
// simulated root with the key of test slot 2. The first byte is the kind,
// the second the flags, the third the length of the authority's name that
// follows; the rest is the body. A solicitation's child ends at once; it is
// reaped before the next input. Each input meets the handler and its
// directory as making the handler on the key alone left them.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/testing/test_support.h"
#include "messages/session/session_messages.h"
#include "pki/ca/ca_handler.h"
#include "pki/testing/ca_test_support.h"

namespace {

using namespace Morvane;

// A solicitation's child as a process that fails at once: spawned, not
// forked, since a fork of this program costs milliseconds.
pid_t QuickChild() {
    char name[] = "false";
    char* argv[] = {name, nullptr};
    pid_t pid = -1;
    return posix_spawnp(&pid, name, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

void Reap(CaHandler& handler) {
    KeyGenStatusCollector& collector = handler.Collector();
    for (int i = 0; i < 1000 && collector.Fd() >= 0; ++i) {
        pollfd p{collector.Fd(), POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        collector.OnRead();
    }
}

std::string& Directory() {
    static std::string directory;
    return directory;
}

const std::string& KeyFileText() {
    static const std::string text = Testing::StoreFileOf(
        {Testing::PemOfKey(Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2))});
    return text;
}

struct StartFile {
    std::string name;
    std::string text;
    mode_t mode;
};

// The directory's files as they stood when the handler was made: what an
// input saved or removed goes, since the handler reads the files again on
// some messages.
std::vector<StartFile>& StartFiles() {
    static std::vector<StartFile> files;
    return files;
}

// The whole text and mode of a regular file, false for anything else.
bool ReadFile(const std::string& path, std::string* text, mode_t* mode) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        *mode = st.st_mode;
        text->resize(static_cast<size_t>(st.st_size));
        ok = read(fd, text->data(), text->size()) == static_cast<ssize_t>(text->size());
        char more;
        ok = ok && read(fd, &more, 1) == 0;
    }
    close(fd);
    return ok;
}

void EmptyDirectory() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Directory(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

void KeepStartFiles() {
    StartFiles().clear();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Directory(), ignored)) {
        StartFile file{entry.path().filename().string(), {}, 0};
        if (!ReadFile(entry.path().string(), &file.text, &file.mode)) abort();
        StartFiles().push_back(std::move(file));
    }
}

// Most inputs change no file, or one: a file that still reads as it did is
// left, the rest are removed and written again.
void StartDirectoryAgain() {
    std::vector<bool> kept(StartFiles().size(), false);
    std::string text;
    DIR* dir = opendir(Directory().c_str());
    if (dir == nullptr) abort();
    std::vector<std::string> others;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        size_t i = 0;
        while (i < StartFiles().size() && StartFiles()[i].name != name) ++i;
        mode_t mode = 0;
        if (i < StartFiles().size() && ReadFile(Directory() + "/" + name, &text, &mode) &&
            mode == StartFiles()[i].mode && text == StartFiles()[i].text) {
            kept[i] = true;
            continue;
        }
        others.push_back(name);
    }
    closedir(dir);
    std::error_code ignored;
    for (const std::string& name : others)
        std::filesystem::remove_all(Directory() + "/" + name, ignored);
    for (size_t i = 0; i < StartFiles().size(); ++i) {
        if (kept[i]) continue;
        const std::string path = Directory() + "/" + StartFiles()[i].name;
        Testing::Put(path, StartFiles()[i].text);
        if (chmod(path.c_str(), StartFiles()[i].mode & 07777) != 0) abort();
    }
}

// The handler is made once: its key's load costs milliseconds. An input that
// leaves more than certificates in the two stores, which are emptied after
// it, gets the next input a handler made anew, on the key alone.
class Handler {
  public:
    CaHandler& StartAgain() {
        if (m_handler && !Changed()) {
            StartDirectoryAgain();
            return *m_handler;
        }
        m_handler.reset();
        EmptyDirectory();
        Testing::Put(Directory() + "/" + kLocalKeyFile, KeyFileText());
        m_handler = std::make_unique<CaHandler>(kCaCertDirectory);
        m_handler->SetDeviceId("12345");
        if (!m_handler->Init(2, nullptr)) abort();
        KeepStartFiles();
        m_flags = m_handler->GetStateFlags();
        m_key = m_handler->GetRsaKey();
        m_local = m_handler->GetLocalCert();
        m_local_count = m_handler->LocalCertStore().Objects().Count();
        return *m_handler;
    }
    // The stores' files go with the directory's next start: only what the
    // handler keeps in memory is emptied here.
    void End() {
        m_handler->ClearStore(1, false);
        m_handler->ClearStore(2, false);
    }

  private:
    bool Changed() const {
        return m_handler->GetStateFlags() != m_flags || m_handler->GetRsaKey() != m_key ||
               m_handler->GetLocalCert() != m_local ||
               m_handler->LocalCertStore().Objects().Count() != m_local_count ||
               m_handler->GetPendingSolicitation() != -1 || m_handler->KeyGenerationRunning() ||
               !m_handler->CrlStore().IsEmpty();
    }

    std::unique_ptr<CaHandler> m_handler;
    uint8_t m_flags = 0;
    const RSAkey* m_key = nullptr;
    const Certificate* m_local = nullptr;
    uint32_t m_local_count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    // The stores are saved at most inputs: on a memory file system that
    // costs microseconds, on a disk milliseconds.
    static std::string root =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/mrv_ca_fuzz_XXXXXX";
    if (mkdtemp(root.data()) == nullptr) abort();
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    setenv("MORVANE_SYSROOT", root.c_str(), 1);
    Directory() = root + kCaCertDirectory;
    std::filesystem::create_directories(Directory());
    CaHandler::SetChildStartForTest(&QuickChild);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 65536) return 0;
    const size_t name_length = data[2] % 16;
    if (3 + name_length > size) return 0;
    static Handler* const made = new Handler;
    CaHandler& handler = made->StartAgain();
    CCDPMsg message;
    message.SetCode(data[0]);
    message.SetFlags(data[1]);
    message.SetSequence(static_cast<uint32_t>(size));
    message.SetName(
        0, string(reinterpret_cast<const char*>(data + 3), static_cast<uint32_t>(name_length)));
    const size_t body = 3 + name_length;
    message.SetPayload(
        string(reinterpret_cast<const char*>(data + body), static_cast<uint32_t>(size - body)));
    std::unique_ptr<Message> reply = handler.HandleMessage(message);
    if (reply) {
        uint8_t out[65536 + 1024];
        uint32_t length = sizeof(out);
        (void)reply->Encode(out, &length);
    }
    Reap(handler);
    made->End();
    return 0;
}
