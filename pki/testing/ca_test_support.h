// The certificate-authority handler's test fixture: a simulated root, a
// handler on its certificate directory with the device id DID_12345 and the
// key of test slot 2 (so that no test waits for a key generation unless it
// asks for one), CCDP messages built field by field, and the child reaped
// through its pipe with a bound.
#pragma once

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <poll.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"
#include "messages/session/session_messages.h"
#include "pki/ca/ca_handler.h"
#include "pki/testing/test_ca.h"

namespace Morvane::Testing {

inline std::string PemOfKey(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

// One text in the disk store's file form.
inline std::string StoreFileOf(const std::vector<std::string>& texts, const std::string& label = "",
                               int counter = 0) {
    std::string file = "==0010==\n" + label + "\n" + std::to_string(counter) + "\n" +
                       std::to_string(texts.size()) + "\n";
    for (const std::string& text : texts) file += std::to_string(text.size()) + "\n" + text;
    return file;
}

struct CcdpFields {
    uint8_t kind = 0;
    uint32_t sequence = 0;
    uint8_t flags = 0;
    std::string name = "";
    int32_t number = 0;
    std::string body = "";
    uint32_t connection = 0;
};

inline CCDPMsg Ccdp(const CcdpFields& f) {
    CCDPMsg m;
    m.SetCode(f.kind);
    m.SetSequence(f.sequence);
    m.SetFlags(f.flags);
    m.SetName(0, f.name.c_str());
    m.SetNumber(0, f.number);
    m.SetPayload(f.body.c_str());
    m.SetConnectionId(f.connection);
    return m;
}

class CaHandlerTest : public ::testing::Test {
  public:
    static constexpr const char* kDir = kCaCertDirectory;

    void SetUp() override {
        ASSERT_FALSE(m_root.Dir().empty());
        // The board has the folder above the certificate directory.
        std::filesystem::create_directories(m_root.Dir() + "/etc/morvane");
        m_handler = std::make_unique<CaHandler>(kDir);
        m_handler->SetDeviceId("12345");
    }
    void TearDown() override {
        Reap();
        CaHandler::SetRegenerationForTest(nullptr);
        m_handler.reset();
    }

    std::string Path(const std::string& name) const {
        return m_root.Dir() + kDir + (name.empty() ? "" : "/" + name);
    }
    std::string File(const char* name) const { return Slurp(Path(name)); }

    // The key of test slot 2 in the key store, then Init.
    bool InitWithKey(int slot = 2) {
        Put(Path(kLocalKeyFile), StoreFileOf({PemOfKey(TestKey(TestKeyKind::kRsa2048, slot))}));
        return m_handler->Init(2, nullptr);
    }

    std::unique_ptr<CCDPMsg> Handle(const CcdpFields& f) {
        CCDPMsg m = Ccdp(f);
        std::unique_ptr<Message> reply = m_handler->HandleMessage(m);
        return std::unique_ptr<CCDPMsg>(static_cast<CCDPMsg*>(reply.release()));
    }

    // Feeds the collector until the child has been reaped.
    void Reap() {
        if (!m_handler) return;
        KeyGenStatusCollector& collector = m_handler->Collector();
        for (int i = 0; i < 10000 && collector.Fd() >= 0; ++i) {
            pollfd p{collector.Fd(), POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) break;
            collector.OnRead();
        }
    }

    TempSysRoot m_root{"mrv_ca"};
    TestCa m_ca;
    std::unique_ptr<CaHandler> m_handler;
};

}  // namespace Morvane::Testing
