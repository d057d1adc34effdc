/*
 * Checks the case-blind key lookup and the masked text of a small parsed store.
 */
#include "foundation/options/secret_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/options/options.h"

namespace Morvane {
namespace {

TEST(SecretKeysTest, MaskedTextShowsTheKeysButNeverTheirValues) {
    EXPECT_TRUE(IsSecretKey("enc", "ENC_KEY"));
    EXPECT_FALSE(IsSecretKey("ENC", "mode"));
    EXPECT_FALSE(IsSecretKey(nullptr, "enc_key"));
    Options options;
    ASSERT_TRUE(
        options.Parse("[ENC]\nenc_key = 0011223344\nmode = 1\n[LL]\nenc_key = plain\n", false));
    const std::string text = MaskedOptionsText(options).c_str();
    // The enc_key under LL stays readable because a secret needs both its group and its key to
    // match; mode shows that other keys of ENC pass through.
    EXPECT_EQ(text, "[ENC]\n\tenc_key = ********\n\tmode = 1\n\n[LL]\n\tenc_key = plain\n\n");
    // The store itself keeps its values.
    EXPECT_STREQ(options.GetValue("ENC", "enc_key"), "0011223344");
}

}  // namespace
}  // namespace Morvane
