// The download and clear operations through the recording host on the
// simulator: their events in order, what the memory image holds after each
// end, and every fault at every position of their exchanges.
#include "flightdata/DownloadTasks.h"
#include "tests/TaskTestSupport.h"

namespace {

using Events = std::vector<std::string>;

// Sweep deals in ints, so the outcomes it compares are cast.
constexpr int kDone = static_cast<int>(DownloadOutcome::Done);
constexpr int kFailed = static_cast<int>(DownloadOutcome::Failed);
// Status line after a failed connection, expected from both tasks.
const std::string kNotFound = "status: Altimeter not found. Make sure it is properly connected to the PC.";

// Counts the pictures the operation asks for.
struct CountingView : DownloadView {
  void ShowImage() override { ++images; }
  void ShowPacket(int packetIndex) override { packets.push_back(packetIndex); }
  void ShowLivePreview(int) override { ++previews; }
  // Calls to ShowImage and ShowLivePreview are counted; ShowPacket indexes are kept in order.
  int images = 0;
  int previews = 0;
  std::vector<int> packets;
};

class DownloadTasksTest : public TaskTest {
 protected:
  // Tests that need other device content set prepare again before calling Fresh; here everything
  // after the first two 64-byte packets is erased.
  void SetUp() override {
    // Two recorded packets keep the exchange short.
    prepare = [](SimFlightComputer& d) { std::fill(d.flash.begin() + 2 * 64, d.flash.end(), uint8_t{0xFF}); };
  }
};

TEST_F(DownloadTasksTest, ADownloadTellsEachPacketAndEndsWithTheCount) {
  Fresh();
  RecordingHost host;
  CountingView view;
  EXPECT_EQ(DownloadTask(Alt(), host, view), DownloadOutcome::Done);
  // Connection, settings read, one progress event per packet, then the final count, between busy
  // and idle.
  EXPECT_EQ(host.Events(), (Events{"busy", "status: Attempting to connect to device.",
                                   "status: Altimeter found! Reading settings...", "status: Settings read successfully.",
                                   "status: Reading data...", "progress: Packet Read: 0", "progress: Packet Read: 1",
                                   "status: Data read successfully.", "result: Packets Read: 2", "idle"}));
  EXPECT_EQ(view.images, 1);  // emptied at the start
  EXPECT_EQ(view.packets, (std::vector<int>{0, 1}));
  EXPECT_GT(view.previews, 0);
  // Both packets are in the image and form one set.
  EXPECT_EQ(Alt().ImagePacketCount(), 2u);
  EXPECT_EQ(Alt().CountDataSets(), 1);

  // An erased device: nothing to show, and the main window's preview is reset and drawn.
  prepare = [](SimFlightComputer& d) { std::fill(d.flash.begin(), d.flash.end(), uint8_t{0xFF}); };
  Fresh();
  // A preview sample left from earlier, which the download must clear.
  Alt().livePreview.AddSample(13200);
  RecordingHost empty;
  EXPECT_EQ(DownloadTask(Alt(), empty, view), DownloadOutcome::Done);
  const Events events = empty.Events();
  // With nothing read, "redraw" comes between the result and idle.
  EXPECT_EQ(Events(events.end() - 3, events.end()), (Events{"result: Packets Read: 0", "redraw", "idle"}));
  EXPECT_TRUE(Alt().LivePreviewNow().altitude.empty());
}

TEST_F(DownloadTasksTest, WithoutAChannelNothingIsAskedOfTheDevice) {
  Fresh();
  // Three packets in the image, then the channel is closed.
  Alt().packets.resize(3);
  Alt().Close();
  RecordingHost host;
  CountingView view;
  EXPECT_EQ(DownloadTask(Alt(), host, view), DownloadOutcome::NotConnected);
  // "retry" comes before the not-found status, and there is no idle event.
  EXPECT_EQ(host.Events(), (Events{"busy", "status: Attempting to connect to device.", "retry", kNotFound}));
  // The image is emptied even though the device was never reached.
  EXPECT_EQ(Alt().ImagePacketCount(), 0u);

  RecordingHost clear;
  EXPECT_EQ(ClearTask(Alt(), clear, view), ClearOutcome::NotConnected);
  // The clear still asks question 107 before finding no channel, and no write reaches the device.
  EXPECT_EQ(clear.Events(), (Events{"ask 107", "idle", kNotFound}));
  EXPECT_EQ(Device().writesSeen, 0);
}

TEST_F(DownloadTasksTest, ACancelledDownloadLeavesNothingBehind) {
  Fresh();
  Alt().flight.altitudeMsl = {1.0, 2.0};
  Alt().livePreview.AddSample(13200);
  struct CancellingView : DownloadView {
    explicit CancellingView(CAltimeter& a) : altimeter(a) {}
    // Setting cancelRequested at the first packet stops the download.
    void ShowPacket(int) override { altimeter.cancelRequested = true; }
    CAltimeter& altimeter;
  } view(Alt());
  RecordingHost host;
  EXPECT_EQ(DownloadTask(Alt(), host, view), DownloadOutcome::Cancelled);
  EXPECT_EQ(host.Events().back(), "status: Failed to read data.");
  // A cancelled download empties the image, the decoded flight and the live preview.
  EXPECT_EQ(Alt().ImagePacketCount(), 0u);
  EXPECT_FALSE(Alt().FlightDecoded());
  EXPECT_TRUE(Alt().LivePreviewNow().altitude.empty());
}

TEST_F(DownloadTasksTest, AClearErasesTheDeviceAndEmptiesTheImageButNotThePlot) {
  Fresh();
  Alt().packets.resize(2);
  Alt().flight.altitudeMsl = {1.0, 2.0};
  RecordingHost host;
  CountingView view;
  EXPECT_EQ(ClearTask(Alt(), host, view), ClearOutcome::Done);
  EXPECT_EQ(host.Events(), (Events{"ask 107", "status: Clearing data... please wait a few seconds.",
                                   "result: Data cleared successfully.", "idle"}));
  EXPECT_EQ(Alt().ImagePacketCount(), 0u);
  // The clear empties the image but leaves the decoded flight in place.
  EXPECT_TRUE(Alt().FlightDecoded());
  EXPECT_EQ(view.images, 1);
  // Every byte of the simulator's memory is erased to 0xFF.
  EXPECT_TRUE(std::all_of(Device().flash.begin(), Device().flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

// "Are you sure?" is the clear's first step: anything but an explicit Yes
// (No, a box that failed) ends it before the device or the image is touched.
TEST_F(DownloadTasksTest, AClearGoesOnlyOnAnExplicitYes) {
  for (TaskAnswer answer : {TaskAnswer::No, TaskAnswer::None, TaskAnswer::Ok}) {
    SCOPED_TRACE(static_cast<int>(answer));
    Fresh();
    Alt().packets.resize(2);
    // Writes made before the clear are the baseline; a declined clear must add none.
    const int writes = Device().writesSeen;
    RecordingHost host;
    host.answer = [answer](uint32_t, uint32_t) { return answer; };
    CountingView view;
    EXPECT_EQ(ClearTask(Alt(), host, view), ClearOutcome::Declined);
    EXPECT_EQ(host.Events(), (Events{"ask 107", "idle"}));
    EXPECT_EQ(Device().writesSeen, writes);
    EXPECT_EQ(Alt().ImagePacketCount(), 2u);
    EXPECT_EQ(view.images, 0);
  }
}

TEST_F(DownloadTasksTest, EveryFaultAtEveryPositionOfADownload) {
  // The second lambda gets the events of a run without faults and returns, for each step whose
  // failure ends the task, where that step sits in them, the events expected after the failure and
  // the outcome; the last argument is the outcome of the run without faults.
  Sweep(
      [this](RecordingHost& h) {
        DownloadView none;
        return static_cast<int>(DownloadTask(Alt(), h, none));
      },
      [](const Events& clean) {
        // A failed settings read or memory read ends with "retry" and its status and yields
        // Failed.
        const size_t settings = After(clean, "status: Altimeter found! Reading settings...");
        const size_t data = After(clean, "status: Reading data...");
        return std::vector<FailingStep>{
            {"ReadSettings", settings, settings, {"retry", "status: Failed to read settings."}, kFailed},
            {"ReadFlightMemory", data, data, {"retry", "status: Failed to read data."}, kFailed}};
      },
      kDone);
}

TEST_F(DownloadTasksTest, EveryFaultAtEveryPositionOfAClear) {
  Sweep(
      [this](RecordingHost& h) {
        DownloadView none;
        return static_cast<int>(ClearTask(Alt(), h, none));
      },
      [](const Events&) {
        // Position 2 follows "ask 107" and the clearing status; a failure there gives idle, then
        // the failed status.
        return std::vector<FailingStep>{
            {"ClearMemory", 2, 2, {"idle", "status: Failed to clear data."}, static_cast<int>(ClearOutcome::Failed)}};
      },
      static_cast<int>(ClearOutcome::Done));
}

}  // namespace
