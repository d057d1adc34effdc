#include "pki/x509/crypto_error.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <string>

namespace {

using Morvane::RecordCryptoError;
using Morvane::string;

// Queues the library's reasons for a PEM text it cannot read.
void FailAPemRead() {
    BIO* bio = BIO_new_mem_buf("-----BEGIN CERTIFICATE-----\n!!\n-----END CERTIFICATE-----\n", -1);
    EXPECT_EQ(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), nullptr);
    BIO_free(bio);
}

TEST(RecordCryptoError, PrefixReplacesAndEveryQueuedReasonFollows) {
    ERR_clear_error();
    string error = "earlier";
    RecordCryptoError("bool F()", &error, "it failed");
    EXPECT_EQ(std::string(error.c_str()), "bool F(): it failed");

    FailAPemRead();
    const unsigned long first = ERR_peek_error();
    ASSERT_NE(first, 0ul);
    char reason[301];
    ERR_error_string_n(first, reason, sizeof(reason));
    RecordCryptoError("bool F()", &error, "parse");
    const std::string text = error.c_str();
    EXPECT_EQ(text.rfind(std::string("bool F(): parse: ") + reason, 0), 0u) << text;
    EXPECT_EQ(ERR_peek_error(), 0ul);

    // No prefix: appended to what is there.
    error = "first";
    RecordCryptoError(nullptr, &error, ", then");
    RecordCryptoError("", &error, " more");
    EXPECT_EQ(std::string(error.c_str()), "first, then more");
}

}  // namespace
