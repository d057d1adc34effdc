// The NMS's password answer checked against the stored hash forms, as the
// management link checks it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "crypto/password_hash.h"
#include "foundation/testing/test_support.h"
#include "messages/session/session_messages.h"

namespace {

// 24 bytes in all: 4 of header, 4 + 8 for the padded name and 4 + 4 for the password. The length
// fields give the text without its padding, so the name is 5 and not 8.
const uint8_t kChallengeRsp[] = {
    0x00, 0x00, 0x00, 0x0E,                         // header: version 0, type 14
    0x00, 0x00, 0x00, 0x05,                         // user name length 5
    'a',  'd',  'm',  'i',  'n', 0x00, 0x00, 0x00,  // "admin" and 3 bytes of padding
    0x00, 0x00, 0x00, 0x04,                         // password length 4
    'p',  '@',  's',  's',                          // "p@ss", no padding
};

TEST(PasswordChallengeRspMsg, VerifyNeedsTheExactUserNameAndTheRightPassword) {
    // Each call draws a new random salt, so the stored text differs from run to run and can't be
    // compared with a constant.
    const Morvane::string stored = HashNewPassword("p@ss", kPasswordHashV3);
    ASSERT_FALSE(stored.IsEmpty());
    struct Case {
        const char* sentUser;
        const char* sentPassword;
        const char* levelUser;
        bool verified;
    };
    // Only the first row matches in both name and password; every other row changes one thing.
    const Case cases[] = {
        {"admin", "p@ss", "admin", true},
        {"admin", "p@ss", "Admin", false},   // letter case of the level's name
        {"ADMIN", "p@ss", "admin", false},   // letter case of the sent name
        {"admin ", "p@ss", "admin", false},  // trailing space
        {"admi", "p@ss", "admin", false},    // prefix
        {"admin", "p@sS", "admin", false},
        {"admin", "", "admin", false},
        {"admin", "p@ss", nullptr, false},
    };
    for (const Case& c : cases) {
        PasswordChallengeRspMsg message(Morvane::string(c.sentUser),
                                        Morvane::string(c.sentPassword));
        // Verify gets the hash check as a function, so the test runs the real CheckPasswordHash.
        EXPECT_EQ(message.Verify(c.levelUser, stored.c_str(), CheckPasswordHash), c.verified)
            << c.sentUser << "/" << c.sentPassword << " against "
            << (c.levelUser ? c.levelUser : "null");
    }

    // What arrives off the wire verifies the same way.
    PasswordChallengeRspMsg decoded(kChallengeRsp, sizeof kChallengeRsp);
    ASSERT_TRUE(decoded.IsDecoded());
    EXPECT_TRUE(decoded.Verify("admin", stored.c_str(), CheckPasswordHash));
}

TEST(PasswordChallengeRspMsg, VerifyRefusesMalformedStoredForms) {
    const std::string stored = HashNewPassword("p@ss", kPasswordHashV3).c_str();
    std::string altered = stored;
    // Swaps the last hash character for a different one and keeps the length, so the refusal comes
    // from comparing the contents.
    altered.back() = altered.back() == 'A' ? 'B' : 'A';
    const std::string longSalt = "$mrv3$" + std::string(513, 's') + "$hash";
    // ParseStored stops most of these by shape: no leading '$', a missing second or third '$', or
    // a tag other than the exact lower-case ones. The altered form parses well and fails only at
    // the final comparison.
    const char* forms[] = {
        "",
        "p@ss",
        "mrv3$salt$hash",
        "$mrv3",
        "$mrv3$salt",
        "$mrv9$salt$hash",
        "$MRV3$salt$hash",
        altered.c_str(),
        longSalt.c_str(),
        nullptr,
    };
    PasswordChallengeRspMsg message(Morvane::string("admin"), Morvane::string("p@ss"));
    for (const char* form : forms) {
        EXPECT_FALSE(message.Verify("admin", form, CheckPasswordHash)) << (form ? form : "null");
    }
}

TEST(PasswordChallengeRspMsg, NothingIsLoggedOnTheWayInOrOut) {
    // Capturing starts before the hash is made, so it covers hashing, decoding and both outcomes
    // of Verify.
    Morvane::Testing::TraceCapture trace;
    const Morvane::string stored = HashNewPassword("p@ss", kPasswordHashV3);
    PasswordChallengeRspMsg decoded(kChallengeRsp, sizeof kChallengeRsp);
    EXPECT_FALSE(decoded.Verify("root", stored.c_str(), CheckPasswordHash));
    EXPECT_TRUE(decoded.Verify("admin", stored.c_str(), CheckPasswordHash));
    // One byte short: the password length says 4 but only 3 bytes follow, so decoding fails.
    PasswordChallengeRspMsg cut(kChallengeRsp, sizeof kChallengeRsp - 1);
    EXPECT_FALSE(cut.IsDecoded());
    EXPECT_TRUE(trace.lines().empty());
}

}  // namespace
