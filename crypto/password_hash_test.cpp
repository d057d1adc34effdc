#include "crypto/password_hash.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <string>

#include "crypto/six_bit_text.h"

namespace {

// Made with independent tools: Python's hashlib.pbkdf2_hmac (25000 rounds of
// SHA-512) with the 6-bit alphabet, and `openssl passwd -6 -salt abcdefgh`.
constexpr char kV3Secret[] =
    "$mrv3$NaCl./Salt$mHlGTVor.T9ZEQdG6R4AsucvmLDcDu2GjMq3sHOVWEuW2EdigRXNdNk4QL3CssNmPXUAmq9HNln"
    "tsssN033OoE";
constexpr char kV2Secret[] =
    "$mrv2$abcdefgh$ltjgWl6579NluT/Vi1nwEvcil.G5Nbc4NiXZaNGStk8PSwGfQv72N2CKPPrVACtLtip/cZ/1GM/"
    "O6IND4WQhG.";

TEST(SixBitText, EncodesMostSignificantBitsFirst) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"\xff", "zk"},
        {"abc", "MK7X"},
        {std::string("\x00\x01\x02\xff", 4), "..20zk"},
    };
    for (const Case& c : cases) {
        char out[16];
        ASSERT_TRUE(EncodeSixBitText(out, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                     sizeof out, static_cast<uint32_t>(c.bytes.size())));
        EXPECT_STREQ(out, c.text);
    }
    char small[4] = "xyz";
    EXPECT_FALSE(EncodeSixBitText(small, reinterpret_cast<const uint8_t*>("abc"), 4, 3));
    EXPECT_STREQ(small, "xyz");
    EXPECT_TRUE(EncodeSixBitText(small, reinterpret_cast<const uint8_t*>("ab"), 4, 2));
    EXPECT_STREQ(small, "MK6");
}

TEST(PasswordHash, VerifiesBothStoredForms) {
    EXPECT_TRUE(CheckPasswordHash("secret", kV3Secret));
    EXPECT_TRUE(CheckPasswordHash("secret", kV2Secret));
    for (const char* wrong : {"Secret", "secret ", "", "secre"}) {
        EXPECT_FALSE(CheckPasswordHash(wrong, kV3Secret)) << wrong;
        EXPECT_FALSE(CheckPasswordHash(wrong, kV2Secret)) << wrong;
    }
    std::string tampered = kV3Secret;
    tampered.back() = 'F';
    EXPECT_FALSE(CheckPasswordHash("secret", tampered.c_str()));
    EXPECT_FALSE(CheckPasswordHash("secret", (std::string(kV3Secret) + "x").c_str()));
}

TEST(PasswordHash, RefusesMalformedStoredForms) {
    const std::string longSalt(kPasswordSaltMax + 1, 'a');
    const std::string cases[] = {
        "",
        "mrv3$NaCl./Salt$hash",              // not starting with "$"
        "$mrv3",                             // no second "$"
        "$mrv3$NaCl./Salt",                  // no third "$"
        "$mrv4$NaCl./Salt$hash",             // unknown scheme
        "$MRV3$NaCl./Salt$hash",             // tags are exact
        "$$NaCl./Salt$hash",                 // empty scheme
        "$6$abcdefgh$ltjgWl6579NluT/Vi1nw",  // the plain crypt form is not a stored form
        "$mrv3$" + longSalt + "$hash",
    };
    for (const std::string& stored : cases) {
        EXPECT_FALSE(CheckPasswordHash("secret", stored.c_str())) << stored;
    }
    EXPECT_FALSE(CheckPasswordHash("secret", nullptr));
    EXPECT_FALSE(CheckPasswordHash(nullptr, kV3Secret));
}

TEST(PasswordHash, SaltOfTheLargestSizeVerifies) {
    // 512 'S' characters; the hash made with Python's hashlib as above.
    const std::string stored = "$mrv3$" + std::string(kPasswordSaltMax, 'S') +
                               "$57UCcphWVze7E8ozDTnCztN02Q3hAvIlZljhMaMIJ5J7SkDAc43glX92JCgto"
                               "Zdnr9LNn8MB1DmNYH.boe6xDE";
    EXPECT_TRUE(CheckPasswordHash("pw", stored.c_str()));
    EXPECT_FALSE(CheckPasswordHash("pW", stored.c_str()));
}

TEST(PasswordHash, NewHashesUseFreshSaltsAndVerify) {
    const Morvane::string first = HashNewPassword("correct horse", kPasswordHashV3);
    const Morvane::string second = HashNewPassword("correct horse", kPasswordHashV3);
    // "$mrv3$", 22 salt characters, "$", 86 hash characters.
    const std::string text = first.c_str();
    ASSERT_EQ(text.size(), 6u + 22 + 1 + 86) << text;
    EXPECT_EQ(text.substr(0, 6), "$mrv3$");
    EXPECT_EQ(text[28], '$');
    EXPECT_TRUE(IsSixBitText(text.c_str() + 6, 22));
    EXPECT_TRUE(IsSixBitText(text.c_str() + 29, 86));
    EXPECT_STRNE(first.c_str(), second.c_str());
    EXPECT_TRUE(CheckPasswordHash("correct horse", first.c_str()));
    EXPECT_TRUE(CheckPasswordHash("correct horse", second.c_str()));
    EXPECT_FALSE(CheckPasswordHash("correct horse!", first.c_str()));

    EXPECT_EQ(HashNewPassword("x", 0).Length(), 0u);
    EXPECT_EQ(HashNewPassword("x", 2).Length(), 0u);
    EXPECT_EQ(HashNewPassword(nullptr, kPasswordHashV3).Length(), 0u);
}

}  // namespace

namespace {

TEST(OsPasswordHash, IsMd5CryptWithAFreshSaltThatVerifies) {
    const Morvane::string a = MakeOsPasswordHash("secret");
    const Morvane::string b = MakeOsPasswordHash("secret");
    const std::string text = a.c_str();
    ASSERT_EQ(text.rfind("$1$", 0), 0u) << text;
    EXPECT_STRNE(a.c_str(), b.c_str());
    const size_t cut = text.find('$', 3);
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(text.size() - cut - 1, 22u);  // MD5-crypt's hash length
    // The system's crypt, given our text as the setting, agrees.
    struct crypt_data data = {};
    EXPECT_STREQ(crypt_r("secret", a.c_str(), &data), a.c_str());
    EXPECT_STRNE(crypt_r("Secret", a.c_str(), &data), a.c_str());
}

}  // namespace
