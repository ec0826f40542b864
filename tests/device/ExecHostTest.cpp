/*
 * Tests the host that runs an external shell command as the device: the command's output lines
 * become reports, or are traced and ignored, and the reports the tool writes reach the command's
 * input. Each test makes the host with MakeExecHost and installs it with InstallHidHost, so that
 * CAltimeter and CHidDevice go through it, and uninstalls it at the end. The hex list parsing and
 * formatting used for those lines are checked on their own.
 */
#include "device/ExecHost.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/TestSupport.h"

namespace {

class ExecHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The fixture script runs under sh from the source tree; when MakeExecHost fails it leaves
    // host empty and puts the reason in error.
    host = MakeExecHost(std::string("sh ") + ULK_SOURCE_DIR "/tests/fixtures/echo-device.sh", error);
    ASSERT_TRUE(host) << error;
    // Installing makes this the host that CAltimeter and CHidDevice use; TearDown installs nullptr
    // so the next test starts with none.
    InstallHidHost(host);
  }
  void TearDown() override { InstallHidHost(nullptr); }
  // Before the host: the device process starts talking as soon as it runs.
  TraceCapture trace;
  std::shared_ptr<HidHost> host;
};

TEST_F(ExecHostTest, ExternalDeviceConnectsAndAnswersCommands) {
  CAltimeter altimeter;
  uint16_t version = 0;
  ASSERT_EQ(altimeter.Connect(&version, false), Connected);
  EXPECT_EQ(version, 0x0405);
  // SendCommand(0x1234, 8) writes the report 00 34 12 08, and the reply must give the value back
  // with code 5.
  ASSERT_TRUE(altimeter.SendCommand(0x1234, 8));
  uint16_t value = 0;
  uint8_t code = 0;
  ASSERT_TRUE(altimeter.ReceiveReply(value, &code, 3000));
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(code, 5);
  // The malformed line was traced and otherwise ignored.
  EXPECT_TRUE(trace.Has("exec device: ignored line: this is not a report"));
}

TEST_F(ExecHostTest, UnplugFailsTheChannelAndIsTold) {
  std::vector<std::pair<uint32_t, std::wstring>> told;
  std::mutex m;
  std::condition_variable toldOne;
  host->SetDeviceChangeSink([&](uint32_t event, const DeviceNotification& n) {
    std::lock_guard<std::mutex> lock(m);
    told.emplace_back(event, n.name);
    toldOne.notify_all();
  });
  CAltimeter altimeter;
  ASSERT_EQ(altimeter.Connect(nullptr, false), Connected);
  // The assertions below expect the fixture to be gone after this command: the reply fails, later
  // writes fail and the walk finds no device.
  ASSERT_TRUE(altimeter.SendCommand(0, 0x63));
  uint16_t value = 0;
  EXPECT_FALSE(altimeter.ReceiveReply(value, nullptr, 3000));
  EXPECT_FALSE(altimeter.SendCommand(0, 1));
  EXPECT_TRUE(CHidDevice::FindDevices(2, 0, 0).empty());
  {
    // The removal is told from the host's reading thread.
    std::unique_lock<std::mutex> lock(m);
    // The wait is bounded at five seconds; if nothing is told, the size check below fails instead
    // of the test hanging.
    toldOne.wait_for(lock, std::chrono::seconds(5), [&] { return !told.empty(); });
  }
  // The sink captures these locals by reference, so it is cleared before they go out of scope.
  host->SetDeviceChangeSink(nullptr);
  std::lock_guard<std::mutex> lock(m);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, kDeviceRemoveComplete);
  // The told name must match this channel's device as the altimeter's own notification check sees
  // it.
  EXPECT_TRUE(altimeter.MatchesNotification(DeviceNotification{kDevTypDeviceInterface, told[0].second}));
}

// The trace as it is written, to wait for a line that the host's reading
// thread traces.
class TraceWaiter {
 public:
  // Only a whole traced line followed by a newline counts; the result is false after ten seconds
  // without it.
  bool WaitFor(const std::string& line) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return text_.find(line + "\n") != std::string::npos; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string text_;
  // Declared last, the tap is built after the mutex, condition and text it writes to, and
  // destroyed before them.
  TraceTap tap_{[this](std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(text);
    arrived_.notify_all();
  }};
};

// A device on the host, and a channel to it.
struct ExecChannel {
  explicit ExecChannel(const std::string& command) {
    std::string error;
    host = MakeExecHost(command, error);
    if (!host) {
      ADD_FAILURE() << error;
      return;
    }
    InstallHidHost(host);
    // connected stays false when the host could not be made, so tests assert on it before going
    // on.
    connected = altimeter.Connect(nullptr, false) == Connected;
  }
  ~ExecChannel() {
    // Closing first lets the altimeter release its handles through the host that opened them.
    altimeter.Close();
    InstallHidHost(nullptr);
  }
  std::shared_ptr<HidHost> host;
  CAltimeter altimeter;
  bool connected = false;
};

TEST(ExecHostChannels, RepliesLeftUnreadDoNotReachTheNextChannel) {
  TraceWaiter trace;
  // Echoes each command's argument, then says so on a line the host ignores.
  ExecChannel channel(
      "echo 'HID 03db 0002 0405'; while read -r kind b0 b1 b2 b3 rest; do "
      "echo \"R 00 $b1 $b2 05\"; echo \"answered $b1$b2\"; done");
  ASSERT_TRUE(channel.connected);
  // A download cancelled with a reply in flight: the reply is there, unread.
  ASSERT_TRUE(channel.altimeter.SendCommand(0xbbaa, 2));
  // The script writes the reply before the answered line, so once that line is traced the reply
  // has reached the host and sits unread.
  ASSERT_TRUE(trace.WaitFor("exec device: ignored line: answered aabb"));
  channel.altimeter.Close();
  // After reopening, the read must give 0x0201 from the new command, not the stale 0xbbaa from the
  // closed channel.
  ASSERT_EQ(channel.altimeter.Connect(nullptr, false), Connected);
  ASSERT_TRUE(channel.altimeter.SendCommand(0x0201, 8));
  uint16_t value = 0;
  ASSERT_TRUE(channel.altimeter.ReceiveReply(value, nullptr, 3000));
  EXPECT_EQ(value, 0x0201);
}

TEST(ExecHostChannels, AWriteTheDeviceDoesNotTakeInTimeFails) {
  // The device never reads: its input pipe fills after a few thousand reports.
  ExecChannel channel("echo 'HID 03db 0002 0405'; exec sleep 60");
  ASSERT_TRUE(channel.connected);
  CAltimeter& altimeter = channel.altimeter;
  const uint8_t report[4] = {0, 0x10, 0x05, 22};
  int taken = 0;
  // Each write waits up to 20 ms; the loop stops at the first write the device does not take in
  // time, and the cap of a million keeps it bounded if none fails.
  while (taken < 1000000 &&
         channel.host->WriteReport(altimeter.writeHandle, report, 4, altimeter.overlapped, 20))
    ++taken;
  // Over 100 taken shows writes go through while the pipe has room; under a million shows they do
  // stop.
  EXPECT_GT(taken, 100);
  EXPECT_LT(taken, 1000000);
  auto start = std::chrono::steady_clock::now();
  // The timed-out write must fail only after its whole 50 ms wait.
  EXPECT_FALSE(channel.host->WriteReport(altimeter.writeHandle, report, 4, altimeter.overlapped, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(ExecHexLines, ParseRejectsMalformedLists) {
  std::vector<uint8_t> bytes;
  // Two hex digits per byte, in either case, with single spaces between.
  EXPECT_TRUE(ParseHexBytes("00 0a FF", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 10, 255}));
  // Rejected in turn: empty, one digit, a doubled space, a trailing space, a non-hex digit, three
  // digits, a leading space.
  for (const char* bad : {"", "0", "00  01", "00 ", "0g", "000 1", " 00"}) EXPECT_FALSE(ParseHexBytes(bad, bytes)) << bad;
  std::string tooLong;
  // This builds 66 bytes, 00 followed by 65 times " 00", and the list is rejected.
  for (int i = 0; i < 66; ++i) tooLong += i ? " 00" : "00";
  EXPECT_FALSE(ParseHexBytes(tooLong, bytes));
  const uint8_t report[4] = {0, 0xab, 0x01, 5};
  // Formatting writes lowercase two-digit bytes joined by single spaces, the form the parser
  // accepts.
  EXPECT_EQ(FormatHexBytes(report, 4), "00 ab 01 05");
}

}  // namespace
