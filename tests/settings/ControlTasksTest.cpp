// The control operations through the recording host on the simulator: their
// events in order, and every fault at every position of their exchanges.
#include <cstring>

#include "resources/resource.h"
#include "settings/ControlTasks.h"
#include "tests/TaskTestSupport.h"

namespace {

using Events = std::vector<std::string>;
using Task = ControlOutcome (*)(CAltimeter&, TaskHost&);

// FailingStep and Sweep take outcomes as plain ints, so the two endings a fault may lead to are
// kept in that form.
constexpr int kDone = static_cast<int>(ControlOutcome::Done);
constexpr int kFailed = static_cast<int>(ControlOutcome::Failed);
const std::string kNotFound = "status: Altimeter not found. Make sure it is properly connected to the PC.";
// A question is recorded as the word ask followed by its string id, so this is the event of the
// firing warning.
const std::string kAskFire = "ask " + std::to_string(IDS_FIRE_LINES);

class ControlTasksTest : public TaskTest {
 protected:
  // Three samples to emulate keep the exchange short.
  void Decode() { Alt().flight.altitudeMsl = {1320.0, 1320.5, 1321.0}; }
};

TEST_F(ControlTasksTest, EachOperationInItsOrderWithOrWithoutAChannel) {
  struct Case {
    const char* name;
    Task task;
    std::vector<std::string> prefix;  // the events up to the reading or the events of the emulation
    std::string resultStart;          // the result line begins so; empty for none
    std::vector<std::string> suffix;
  };
  // Only the altitude read ends with a redraw. Firing asks before it acts and reports a fixed
  // result, so it has no varying result line to match.
  const Case cases[] = {
      {"altitude", ReadAltitudeTask, {"busy"}, "result: Current MSL Altitude: ", {"idle", "redraw"}},
      {"voltage", ReadVoltageTask, {"busy"}, "result: Current Voltage: ", {"idle"}},
      {"fire", FireLinesTask, {"busy", kAskFire, "status: Firing both lines for 2 seconds...", "result: Done."}, "",
       {"idle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    RecordingHost host;
    EXPECT_EQ(c.task(Alt(), host), ControlOutcome::Done);
    Events events = host.Events();
    if (!c.resultStart.empty()) {
      ASSERT_GT(events.size(), c.prefix.size());
      // The reading varies, so its line is checked only for its start: rfind from position 0
      // returns 0 exactly when the line begins with resultStart. The line is then removed so that
      // the remaining events compare whole.
      EXPECT_EQ(events[c.prefix.size()].rfind(c.resultStart, 0), 0u) << events[c.prefix.size()];
      events.erase(events.begin() + static_cast<std::ptrdiff_t>(c.prefix.size()));
    }
    Events want = c.prefix;
    want.insert(want.end(), c.suffix.begin(), c.suffix.end());
    EXPECT_EQ(events, want);

    Fresh();
    // With the channel closed, every task stops at the not-found status before asking or reading
    // anything, and answers NotConnected.
    Alt().Close();
    RecordingHost none;
    EXPECT_EQ(c.task(Alt(), none), ControlOutcome::NotConnected);
    EXPECT_EQ(none.Events(), (Events{"busy", kNotFound, "idle"}));
  }
}

// Whatever is connected to the lines goes off: only a Yes fires them.
TEST_F(ControlTasksTest, AnythingButYesToTheFiringQuestionFiresNothing) {
  for (TaskAnswer answer : {TaskAnswer::No, TaskAnswer::None, TaskAnswer::Ok}) {
    Fresh();
    RecordingHost host;
    // The callback also checks that the question is a Yes/No warning.
    host.answer = [answer](uint32_t, uint32_t style) {
      EXPECT_EQ(style, TaskStyle::YesNo | TaskStyle::IconWarning);
      return answer;
    };
    EXPECT_EQ(FireLinesTask(Alt(), host), ControlOutcome::Declined);
    EXPECT_EQ(host.Events(), (Events{"busy", kAskFire, "status: The lines were not fired.", "idle"}));
    // No write reached the simulated device, so nothing was fired.
    EXPECT_EQ(Device().writesSeen, 0);
  }
}

TEST_F(ControlTasksTest, TheAltitudeReadLeavesTheProgramsSettingsRecordAsItWas) {
  // A device whose settings differ from the program's in every byte.
  prepare = [](SimFlightComputer& d) {
    // Only the first 20 bytes are set, and the checksum bytes keep whatever the simulator holds.
    for (size_t i = 0; i < 20; ++i) d.settingsStore[i] = static_cast<uint8_t>(0xA0 + i);
  };
  Fresh();
  Alt().settings.lineAValue = 4321;
  unsigned char before[sizeof(SettingsRecord)];
  // The raw bytes of the whole record are kept, so a change to any field or to its packet shows in
  // the memcmp.
  std::memcpy(before, &Alt().settings, sizeof before);
  RecordingHost host;
  EXPECT_EQ(ReadAltitudeTask(Alt(), host), ControlOutcome::Done);
  EXPECT_EQ(std::memcmp(before, &Alt().settings, sizeof before), 0);
}

TEST_F(ControlTasksTest, AnEmulationTellsEachEventOfTheDeviceAsAResult) {
  Fresh();
  Decode();
  RecordingHost host;
  EXPECT_EQ(EmulateLaunchTask(Alt(), host), ControlOutcome::Done);
  const Events events = host.Events();
  ASSERT_GE(events.size(), 4u);
  // The question comes before busy here, while the firing task shows busy first.
  EXPECT_EQ(Events(events.begin(), events.begin() + 3), (Events{"ask 113", "busy", "result: Emulating..."}));
  EXPECT_EQ(Events(events.end() - 2, events.end()), (Events{"result: Done.", "idle"}));
  // Every event between the opening three and the closing two must be a result line.
  for (size_t i = 3; i + 2 < events.size(); ++i) EXPECT_EQ(events[i].rfind("result: ", 0), 0u) << events[i];
}

TEST_F(ControlTasksTest, EveryFaultAtEveryPositionEndsInTheFailingStepsLines) {
  struct Case {
    const char* name;
    Task task;
    // steps receives the events of a run with no fault, so the emulation case sizes its range from
    // how many events that run produced.
    std::function<std::vector<FailingStep>(const Events&)> steps;
  };
  const Case cases[] = {
      {"altitude", ReadAltitudeTask,
       [](const Events&) {
         // The altitude read has two exchanges that can fail, reading the settings and then the
         // altitude, and each ends in its own status line.
         return std::vector<FailingStep>{{"ReadSettings", 1, 1, {"status: Failed to read settings.", "idle"}, kFailed},
                                         {"ReadAltitude", 1, 1, {"status: Failed.", "idle"}, kFailed}};
       }},
      {"voltage", ReadVoltageTask,
       [](const Events&) { return std::vector<FailingStep>{{"ReadVoltage", 1, 1, {"status: Failed.", "idle"}, kFailed}}; }},
      {"fire", FireLinesTask,
       [](const Events&) { return std::vector<FailingStep>{{"FireLines", 3, 3, {"status: Failed.", "idle"}, kFailed}}; }},
      {"emulate", EmulateLaunchTask,
       [](const Events& clean) {
         // Event lines as far as the device got, then the end.
         return std::vector<FailingStep>{{"EmulateLaunch", 3, clean.size() - 2, {"result: Failed.", "idle"}, kFailed},
                                         {"EmulateLaunch", 3, clean.size() - 2, {"result: Done.", "idle"}, kDone}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing prepare makes every sweep use the stock simulator.
    prepare = nullptr;
    Sweep(
        [this, &c](RecordingHost& h) {
          // Decode runs inside each run, before the task, so every run has the same three samples.
          Decode();
          return static_cast<int>(c.task(Alt(), h));
        },
        c.steps, kDone);
    // Once a case has failed, the remaining cases are skipped.
    if (HasFailure()) return;
  }
}

}  // namespace
