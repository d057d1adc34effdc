// AntennaClient and AntennaClientManager: the mobile antenna clients as the
// link services see them.
//
// A remote on a moving platform talks to its antenna controller through one
// client at a time; the manager holds the process's current client (or none).
// The link services ask the client only for the skew C/N adjustment that goes
// into the ACM status report. Event-loop thread only.
#pragma once

#include <cstdint>

namespace Morvane {

class AntennaClient {
  public:
    AntennaClient() = default;
    AntennaClient(const AntennaClient&) = delete;
    AntennaClient& operator=(const AntennaClient&) = delete;
    virtual ~AntennaClient() = default;

    // The C/N adjustment for the antenna's skew; clients without skew logic
    // answer 0.
    virtual uint8_t GetSkewCnAdjustment() { return 0; }
};

class AntennaClientManager {
  public:
    static AntennaClientManager& Instance();

    // Not owned; null: none. A client that goes away clears itself first.
    void SetCurrentClient(AntennaClient* client) { m_client = client; }
    AntennaClient* GetCurrentClient() const { return m_client; }
    // The current client's adjustment, 0 without one.
    uint8_t GetSkewCnAdjustment() const { return m_client ? m_client->GetSkewCnAdjustment() : 0; }

  private:
    AntennaClientManager() = default;

    AntennaClient* m_client = nullptr;
};

}  // namespace Morvane
