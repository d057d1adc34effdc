#include "drivers/vossel/vossel_driver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/core/sys_path.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "net/framework/devices.h"

namespace {

namespace fs = std::filesystem;
using Morvane::VosselDriver;
using Morvane::VosselMgrInterface;
using Morvane::Testing::Put;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::Slurp;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TestTimerManager;
using Morvane::Testing::TraceCapture;

// The stack side: heap buffers, frames to send queued by the test, every
// received frame kept.
class StandInShim : public Morvane::Devices::Interface {
  public:
    ~StandInShim() override {
        for (uint8_t* frame : m_to_send) Free(frame);
    }
    uint8_t* AllocRxBuffer(uint32_t size, uint32_t, uint32_t reserve) override {
        if (m_refuse) return nullptr;
        ++m_out;
        return new uint8_t[size + reserve + 16] + reserve;
    }
    void FreeRxBuffer(uint8_t* data) override {
        --m_out;
        Free(data);
    }
    bool ReceiveFrame(uint8_t* data, uint32_t length) override {
        m_received.emplace_back(data, data + length);
        FreeRxBuffer(data);
        return true;
    }
    uint8_t* PullTxFrame(void*, uint32_t* length) override {
        if (m_to_send.empty()) return nullptr;
        uint8_t* frame = m_to_send.front();
        m_to_send.pop_front();
        *length = m_lengths.front();
        m_lengths.pop_front();
        return frame;
    }
    void Queue(const std::string& frame) {
        uint8_t* data = AllocRxBuffer(static_cast<uint32_t>(frame.size()), 16, 2);
        std::memcpy(data, frame.data(), frame.size());
        m_to_send.push_back(data);
        m_lengths.push_back(static_cast<uint32_t>(frame.size()));
    }

    bool m_refuse = false;
    int m_out = 0;  // buffers handed out and not yet back
    std::vector<std::vector<uint8_t>> m_received;
    std::deque<uint8_t*> m_to_send;
    std::deque<uint32_t> m_lengths;

  private:
    static void Free(uint8_t* data) { delete[](data - 2); }
};

int64_t Stat(VosselDriver& driver, int which) {
    const Value& value = driver.Stats().GetValue(which);
    return value.GetKind() == Value::kUnsigned ? value.AsUInt() : value.AsInt();
}

TEST(VosselDriver, ConversionReplacesTheJsonFileOnlyWhenItSucceeds) {
    TraceCapture capture;
    TempSysRoot root;
    ASSERT_FALSE(root.Dir().empty());
    const std::string opt = root.Dir() + VosselDriver::kOptionFile;
    const std::string json = root.Dir() + VosselDriver::kJsonFile;
    fs::create_directories(fs::path(json).parent_path());

    Put(opt, "[bgp]\nasn = 65001\nrouter_id = '\"192.0.2.1\"'\n");
    ASSERT_TRUE(VosselDriver::ConvertOptionFile());
    const std::string good = Slurp(json);
    EXPECT_EQ(good,
              "{\n"
              "\t\"bgp\": {\n"
              "\t\t\"asn\": 65001,\n"
              "\t\t\"router_id\": \"192.0.2.1\"\n"
              "\t}\n"
              "}");
    EXPECT_TRUE(capture.Has(0, "Converting talvor.opt to talvor.json\n"));

    // A bare word is no JSON value: the conversion fails and the last good file stays.
    Put(opt, "[bgp]\nasn = 65002\nrouter_id = router\n");
    EXPECT_FALSE(VosselDriver::ConvertOptionFile());
    EXPECT_EQ(Slurp(json), good);
    EXPECT_FALSE(fs::exists(root.Dir() + VosselDriver::kJsonTempFile));

    capture.Clear();
    fs::remove(opt);
    EXPECT_FALSE(VosselDriver::ConvertOptionFile());
    EXPECT_TRUE(capture.Has(0, "cannot parse file: " + opt + "\n"));
    EXPECT_EQ(Slurp(json), good);

    // No folder for the output.
    fs::remove_all(root.Dir() + "/var/run");
    Put(opt, "[bgp]\nasn = 1\n");
    capture.Clear();
    EXPECT_FALSE(VosselDriver::ConvertOptionFile());
    EXPECT_TRUE(capture.Has(0, "Unable to create config file: " + json + "\n"));
}

TEST(VosselDriver, ReloadWithoutATunDeviceFails) {
    TraceCapture capture;
    TempSysRoot root;
    VosselDriver driver;
    EXPECT_FALSE(driver.Reload(nullptr, nullptr));
    EXPECT_EQ(capture.texts(0), (std::vector<std::string>{
                                    "inside tap Reload",
                                    "in vosseldriver init socket \n",
                                    "Tap interface open failed \n",
                                    "Failed to init tap interface ",
                                    "Error in vossel driver Init",
                                }));
    EXPECT_LT(driver.Fd(), 0);
}

TEST(VosselDriver, ReadsHandEveryFrameUpAndCountDrops) {
    TraceCapture capture;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    StandInShim shim;
    VosselDriver driver;
    driver.SetInterface(&shim);
    driver.UseDescriptor(pair[0]);
    driver.Params().SetInt("read_limit", 3);

    const std::string frame(60, '\x5A');
    for (int i = 0; i < 4; ++i) ASSERT_EQ(write(pair[1], frame.data(), frame.size()), 60);
    driver.OnReadable();  // three of the four: the batch limit
    EXPECT_EQ(shim.m_received.size(), 3u);
    EXPECT_EQ(Stat(driver, VosselDriver::kRxPackets), 3);
    EXPECT_EQ(Stat(driver, VosselDriver::kRxBytes), 180);

    // The fourth, then EAGAIN, which counts nothing.
    driver.OnReadable();
    EXPECT_EQ(shim.m_received.size(), 4u);
    EXPECT_EQ(Stat(driver, VosselDriver::kRxDropped), 0);

    // A frame under 15 bytes ends the batch as a drop, the frame after it waits.
    ASSERT_EQ(write(pair[1], "fourteen bytes", 14), 14);
    ASSERT_EQ(write(pair[1], frame.data(), frame.size()), 60);
    driver.OnReadable();
    EXPECT_EQ(Stat(driver, VosselDriver::kRxDropped), 1);
    EXPECT_EQ(shim.m_received.size(), 4u);
    driver.OnReadable();
    EXPECT_EQ(shim.m_received.size(), 5u);
    // A 15-byte frame goes up whole.
    ASSERT_EQ(write(pair[1], "fifteen bytes!!", 15), 15);
    driver.OnReadable();
    ASSERT_EQ(shim.m_received.size(), 6u);
    EXPECT_EQ(std::string(shim.m_received[5].begin(), shim.m_received[5].end()), "fifteen bytes!!");

    shim.m_refuse = true;
    ASSERT_EQ(write(pair[1], frame.data(), frame.size()), 60);
    capture.Clear();
    driver.OnReadable();
    EXPECT_TRUE(capture.Has(0, "Buffer allocation failed size = 1540\n"));
    EXPECT_EQ(shim.m_out, 0);
    driver.SetInterface(nullptr);
    close(pair[1]);
}

// A stand-in descriptor whose reads fail with the errors a test queues first.
class ScriptedReadDriver : public VosselDriver {
  public:
    std::deque<int> m_read_errors;

  protected:
    ssize_t ReadTap(void* buffer, size_t length) override {
        if (m_read_errors.empty()) return VosselDriver::ReadTap(buffer, length);
        errno = m_read_errors.front();
        m_read_errors.pop_front();
        return -1;
    }
};

TEST(VosselDriver, HostDownSilencesTheTapFor100MsAndCountsADrop) {
    TraceCapture capture;
    Morvane::ManualClock clock;
    Morvane::SetClock(&clock);
    TestTimerManager timers;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    StandInShim shim;
    {
        ScriptedReadDriver driver;
        driver.SetInterface(&shim);
        driver.SetTimerManager(&timers);
        driver.UseDescriptor(pair[0]);
        driver.EnableTx();
        const std::string frame(60, '\x5A');
        ASSERT_EQ(write(pair[1], frame.data(), frame.size()), 60);

        driver.m_read_errors = {EHOSTDOWN};
        driver.OnReadable();
        EXPECT_EQ(driver.Events(), 0);
        EXPECT_EQ(Stat(driver, VosselDriver::kRxDropped), 1);
        EXPECT_TRUE(shim.m_received.empty());
        EXPECT_EQ(shim.m_out, 0);
        clock.AdvanceMs(99);
        timers.RunExpired();
        EXPECT_EQ(driver.Events(), 0);
        clock.AdvanceMs(1);
        timers.RunExpired();
        EXPECT_EQ(driver.Events(), VosselDriver::kFullInterest);
        // The frame that waited through the pause comes up after it.
        driver.OnReadable();
        EXPECT_EQ(shim.m_received.size(), 1u);

        // Another error counts a drop without a pause; EAGAIN counts nothing.
        driver.m_read_errors = {EIO};
        driver.OnReadable();
        driver.m_read_errors = {EAGAIN};
        driver.OnReadable();
        EXPECT_EQ(Stat(driver, VosselDriver::kRxDropped), 2);
        EXPECT_EQ(driver.Events(), VosselDriver::kFullInterest);
        driver.SetInterface(nullptr);
    }
    Morvane::SetClock(nullptr);
    close(pair[1]);
}

TEST(VosselDriver, WritesKeepTheFrameThatMetEagain) {
    TraceCapture capture;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    StandInShim shim;
    {
        VosselDriver driver;
        driver.SetInterface(&shim);
        driver.UseDescriptor(pair[0]);
        driver.Params().SetInt("write_limit", 2);
        for (char c : {'a', 'b', 'c'}) shim.Queue(std::string(40, c));

        driver.OnWritable();  // two: the batch limit
        EXPECT_EQ(Stat(driver, VosselDriver::kTxPackets), 2);
        EXPECT_EQ(Stat(driver, VosselDriver::kTxBytes), 80);
        driver.OnWritable();  // the third, then nothing left: read interest only
        EXPECT_EQ(Stat(driver, VosselDriver::kTxPackets), 3);
        EXPECT_EQ(driver.Events(), VosselDriver::kIdleInterest);
        driver.EnableTx();
        EXPECT_EQ(driver.Events(), VosselDriver::kFullInterest);
        char got[64];
        for (char c : {'a', 'b', 'c'}) {
            ASSERT_EQ(recv(pair[1], got, sizeof got, 0), 40);
            EXPECT_EQ(got[0], c);
        }

        // Fill the peer's queue until a write meets EAGAIN: that frame waits.
        int sent = 0;
        while (true) {
            shim.Queue(std::string(1000, 'x'));
            driver.OnWritable();
            if (driver.HasPendingFrame()) break;
            ASSERT_LT(++sent, 100000);
        }
        const int64_t packets = Stat(driver, VosselDriver::kTxPackets);
        while (recv(pair[1], got, sizeof got, MSG_DONTWAIT) > 0) {
        }
        driver.OnWritable();
        EXPECT_FALSE(driver.HasPendingFrame());
        EXPECT_EQ(Stat(driver, VosselDriver::kTxPackets), packets + 1);
        EXPECT_EQ(Stat(driver, VosselDriver::kTxDropped), 0);

        // Another failure drops the frame.
        close(pair[1]);
        shim.Queue(std::string(40, 'z'));
        driver.OnWritable();
        EXPECT_EQ(Stat(driver, VosselDriver::kTxDropped), 1);
        // A pending frame is released with the driver.
        driver.SetInterface(&shim);
    }
    EXPECT_EQ(shim.m_out, 0);
}

TEST(VosselDriver, NetworkStateRepeatsAtLevelFour) {
    TraceCapture capture;
    TempSysRoot root;
    fs::create_directories(root.Dir() + "/var/run/morvane");
    VosselDriver::ResetLastNetworkState();
    VosselDriver driver;

    // No manager yet: the send fails and the link is opened again.
    driver.SendNetworkState(true);
    EXPECT_EQ(capture.texts(0), (std::vector<std::string>{
                                    "Network message sent failed... is vosselmanager up?\n",
                                    "Trying Initialising vosselmanager_Interface again\n",
                                }));
    EXPECT_TRUE(VosselDriver::LastNetworkStateUp());

    const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (root.Dir() + VosselMgrInterface::kManagerPath).c_str(),
                 sizeof address.sun_path - 1);
    ASSERT_EQ(bind(manager, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    capture.Clear();
    driver.SendNetworkState(true);
    driver.SendNetworkState(false);
    driver.SendNetworkState(false);
    EXPECT_EQ(capture.tagged(),
              "[4]Network state message sent with status = 1 size = 27 \n"
              "[0]Network state message sent with status = 0 size = 29 \n"
              "[4]Network state message sent with status = 0 size = 29 \n");
    char got[64];
    for (const char* text : {"vossel_all network_state up", "vossel_all network_state down",
                             "vossel_all network_state down"}) {
        const ssize_t n = recv(manager, got, sizeof got, MSG_DONTWAIT);
        EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), text);
    }
    close(manager);
    VosselDriver::ResetLastNetworkState();
}

TEST(VosselDriver, BgpEventConsole) {
    TraceCapture capture;
    TempSysRoot root;
    fs::create_directories(root.Dir() + "/var/run/morvane");
    VosselDriver driver;
    driver.SendNetworkState(false);  // opens the link
    ASSERT_NE(driver.ManagerLink(), nullptr);
    RecordingWritable out;
    auto run = [&](std::vector<const char*> words) {
        VosselDriver::BgpEventCommand(&driver, &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    };
    const std::string usage = "Usage: show|set <vlan id> <peer ip address> <state-up|down>";
    EXPECT_EQ(run({"bgpevent", "set", "10", "192.0.2.1", "up"}), "");
    EXPECT_EQ(run({"bgpevent", "set", "10", "192.0.2.14", "up"}), "");
    EXPECT_EQ(run({"bgpevent", "set", "11", "198.51.100.7", "gone"}), "");
    EXPECT_EQ(run({"bgpevent", "show"}),
              "BGP Peer Up on VLAN 10: 192.0.2.1 192.0.2.14  \n"
              "BGP Peer Down on VLAN 11: 198.51.100.7  \n");
    EXPECT_EQ(run({"bgpevent", "set", "10", "192.0.2.1", "down"}), "");
    EXPECT_EQ(run({"bgpevent", "show"}),
              "BGP Peer Up on VLAN 10: 192.0.2.14  \n"
              "BGP Peer Down on VLAN 11: 198.51.100.7  \n"
              "BGP Peer Down on VLAN 10: 192.0.2.1  \n");
    for (std::vector<const char*> words : std::vector<std::vector<const char*>>{
             {"bgpevent"},
             {"bgpevent", "list"},
             {"bgpevent", "set", "10", "192.0.2.1"},
             {"bgpevent", "set", "10", "192.0.2.1", "up", "extra"},
             {"bgpevent", "set", "ten", "192.0.2.1", "up"},
             {"bgpevent", "set", "-1", "192.0.2.1", "up"},
             {"bgpevent", "set", "99999999999", "192.0.2.1", "up"},
         })
        EXPECT_EQ(run(words), usage) << words.size();
}

}  // namespace
