// The firmware update through the recording host on the simulated
// bootloader: its events in order, each refusal of the device, and every
// fault at every position of its exchange.
#include "firmware/UpdateTask.h"
#include "tests/TaskTestSupport.h"
#include "tests/firmware/FirmwareFixture.h"

namespace {

using Events = std::vector<std::string>;

constexpr int kOk = UpdateOk;

class UpdateTaskTest : public TaskTest {
 protected:
  void SetUp() override {
    // Three blocks to program, one left erased between them.
    std::vector<uint8_t> image = PatternImage(4 * kFirmwareBlockSize);
    std::fill(image.begin() + kFirmwareBlockSize, image.begin() + 2 * kFirmwareBlockSize, uint8_t{0xFF});
    ASSERT_TRUE(WriteFirmwareFile(dir_.WidePath("f.dat"), image, static_cast<int32_t>(image.size()), 0x0400, 0x0401));
    path_ = dir_.WidePath("f.dat");
  }
  int Update(RecordingHost& host) {
    UpdateProgressLines lines;
    return UpdateFirmwareTask(Alt(), host, path_, lines);
  }

  ScratchDir dir_;
  std::wstring path_;
};

const Events kFailedLines = {"status: There was a protocol error.",
                             "status: This was most likely caused by prematurely removing the device.",
                             "status: Please reconnect and try again.", "idle", "status: Failed to update firmware."};

TEST_F(UpdateTaskTest, AnUpdateTellsItsProgressAndTheNewVersion) {
  Fresh("bootloader", true);
  RecordingHost host;
  EXPECT_EQ(Update(host), UpdateOk);
  EXPECT_EQ(host.Events(), (Events{"status: Updating firmware...", "progress: 20%", "progress: 50%",
                                   "progress: 70%", "progress: 100%",
                                   "result: New firmware version: 4.01", "result: Firmware updated successfully.",
                                   "idle"}));

  Fresh("bootloader", true);
  Alt().Close();
  RecordingHost none;
  EXPECT_EQ(Update(none), UpdateChannelNotOpened);
  EXPECT_EQ(none.Events(),
            (Events{"idle", "status: Altimeter not found. Make sure it is properly connected to the PC."}));
}

// The lines of a block the device refused: it answered, so nothing was removed.
Events RefusedLines(int block, const char* address) {
  return {"status: There was a protocol error.",
          "status: The device refused block " + std::to_string(block) + " (address " + address + ") of the firmware.",
          "status: Please reconnect and try again.", "idle", "status: Failed to update firmware."};
}

TEST_F(UpdateTaskTest, ADeviceThatRefusesTheEraseOrABlockIsAFailure) {
  struct Case {
    const char* name;
    std::function<void(SimFaults&)> fault;
    int result;
    Events last;
  };
  const Case cases[] = {
      // The erase's answer is the second; a wrong byte in it is a refusal.
      {"erase refused", [](SimFaults& f) { f.codeAt = 1, f.replyCode = 0; }, UpdateProtocolError, kFailedLines},
      {"block refused", [](SimFaults& f) { f.refuseBlock = 2; }, UpdateProtocolError, RefusedLines(2, "0x00080")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh("bootloader", true);
    c.fault(Device().faults);
    RecordingHost host;
    EXPECT_EQ(Update(host), c.result);
    const Events events = host.Events();
    ASSERT_GE(events.size(), c.last.size());
    EXPECT_EQ(Events(events.end() - static_cast<std::ptrdiff_t>(c.last.size()), events.end()), c.last);
    for (const std::string& e : events) EXPECT_NE(e, "result: Firmware updated successfully.");
  }
}

// Where the firmware the device ran is known (a connect routine sent it into
// its bootloader), a file with older firmware is asked about before anything
// is sent; the same version, a newer one or an unknown one is not.
TEST_F(UpdateTaskTest, AnOlderFirmwareThanTheDeviceRanIsAskedAboutFirst) {
  const std::string question =
      "ask: The device was running firmware 4.05; this file holds 4.01, an older version.\r\nInstall it anyway?";
  for (TaskAnswer answer : {TaskAnswer::No, TaskAnswer::None}) {
    Fresh("bootloader", true);
    Alt().versionBeforeBootloader = 0x0405;
    RecordingHost host;
    host.answer = [answer](uint32_t, uint32_t style) {
      EXPECT_EQ(style, TaskStyle::YesNo | TaskStyle::IconWarning);
      return answer;
    };
    EXPECT_EQ(Update(host), UpdateDeclined);
    EXPECT_EQ(host.Events(),
              (Events{question, "status: Firmware not updated: nothing was sent to the device.", "idle"}));
    EXPECT_EQ(Device().writesSeen, 0);
  }
  struct Case {
    uint16_t ran;
    bool asked;
  };
  for (const Case& c : {Case{0x0405, true}, Case{0x0402, true}, Case{0x0401, false}, Case{0x0400, false},
                        Case{0, false}}) {
    SCOPED_TRACE(c.ran);
    Fresh("bootloader", true);
    Alt().versionBeforeBootloader = c.ran;
    RecordingHost host;
    EXPECT_EQ(Update(host), UpdateOk);
    const Events events = host.Events();
    EXPECT_EQ(events.front().rfind("ask: ", 0) == 0, c.asked) << events.front();
    // What the device runs once it leaves the bootloader.
    EXPECT_EQ(Alt().versionBeforeBootloader.load(), 0x0401);
  }
}

TEST_F(UpdateTaskTest, EveryFaultAtEveryPositionOfAnUpdate) {
  Sweep([this](RecordingHost& h) { return Update(h); },
        [](const Events& clean) {
          const size_t updating = After(clean, "status: Updating firmware...");
          const Events timeout = {"status: There was a timeout on a read operation.",
                                  "status: This was most likely caused by prematurely removing the device.",
                                  "status: Please reconnect and try again.", "idle",
                                  "status: Failed to update firmware."};
          const Events hardware = {"status: The firmware version is not intended for use with your hardware version.",
                                   "status: Your hardware version: 4.63", "status: Expected version: 4.00", "idle",
                                   "status: Failed to update firmware."};
          // Progress lines are left out of the comparison: a failure may come after any of them.
          return std::vector<FailingStep>{{"the hardware version", updating, updating, hardware, UpdateWrongHardwareVersion},
                                          {"timeout", updating, updating, timeout, UpdateIoError},
                                          {"protocol", updating, updating, kFailedLines, UpdateProtocolError},
                                          {"block 0 refused", updating, updating, RefusedLines(0, "0x00000"),
                                           UpdateProtocolError},
                                          {"block 2 refused", updating, updating, RefusedLines(2, "0x00080"),
                                           UpdateProtocolError},
                                          {"block 3 refused", updating, updating, RefusedLines(3, "0x000c0"),
                                           UpdateProtocolError}};
        },
        kOk, "bootloader", true,
        {TaskFault::NoReply, TaskFault::WrongCode, TaskFault::Removal, TaskFault::LateReply, TaskFault::FailedWrite});
}

}  // namespace
