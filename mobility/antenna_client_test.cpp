/*
 * Walks the one process-wide manager through no client, a client with the default answer, one with
 * its own answer, and none again.
 */
#include "mobility/antenna_client.h"

#include <gtest/gtest.h>

namespace {

using Morvane::AntennaClient;
using Morvane::AntennaClientManager;

class SkewClient : public AntennaClient {
  public:
    uint8_t GetSkewCnAdjustment() override { return 7; }
};

TEST(AntennaClients, TheManagerAnswersTheCurrentClientsAdjustmentOrZero) {
    AntennaClientManager& manager = AntennaClientManager::Instance();
    EXPECT_EQ(manager.GetCurrentClient(), nullptr);
    EXPECT_EQ(manager.GetSkewCnAdjustment(), 0);

    AntennaClient plain;
    manager.SetCurrentClient(&plain);
    EXPECT_EQ(manager.GetSkewCnAdjustment(), 0);

    SkewClient skew;
    manager.SetCurrentClient(&skew);
    EXPECT_EQ(manager.GetCurrentClient(), &skew);
    EXPECT_EQ(manager.GetSkewCnAdjustment(), 7);
    // The manager outlives this test's clients, so the pointer must be cleared before they go out
    // of scope.
    manager.SetCurrentClient(nullptr);
    EXPECT_EQ(manager.GetSkewCnAdjustment(), 0);
}

}  // namespace
