// The settings operations through the recording host on the simulator: their
// events in order, each answer to their questions, a form that holds a bad
// number, and every fault at every position of their exchanges.
#include "resources/resource.h"
#include "settings/SettingsTasks.h"
#include "tests/TaskTestSupport.h"

namespace {

using Events = std::vector<std::string>;

// The events of a clean read, in order. The write, reset and calibration expectations embed this
// block whole, because each of those operations ends by reading the settings back.
const Events kReadEvents = {"status: Attempting to connect to device.", "status: Altimeter found! Reading settings...",
                            "status: Settings read successfully.", "show", "idle", "redraw"};

// Joins the lists in the order given. An empty list of parts gives no events.
Events Concat(std::initializer_list<Events> parts) {
  Events all;
  for (const Events& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A clean write: the form, the clearing question (logged by its string id, 116), then connect,
// clear, write, show and redraw. After that comes the whole read back, and "idle" last.
const Events kWriteEvents = Concat({{"form", "ask 116", "status: Attempting to connect to device.",
                                     "status: Clearing data... please wait a few seconds.", "status: Data cleared.",
                                     "status: Writing settings...", "status: Settings written successfully.", "show",
                                     "redraw"},
                                    kReadEvents,
                                    {"idle"}});

// The sweeps work with outcomes as ints. Each run converts its outcome through Code, and kDone and
// kFailed are the ends it is expected to reach.
int Code(SettingsOutcome o) { return static_cast<int>(o); }
constexpr int kDone = static_cast<int>(SettingsOutcome::Done);
constexpr int kFailed = static_cast<int>(SettingsOutcome::Failed);

// The index just after the n-th (from 0) event equal to line.
size_t AfterNth(const Events& events, const std::string& line, int n) {
  // The post-decrement counts matches down, so the match seen while n is 0 is the n-th. For
  // example, with {"a","b","a"}, line "a" and n = 1, the first "a" lowers n to 0 and the second
  // returns 3.
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i] == line && n-- == 0) return i + 1;
  // When there are too few matches, the test fails and the position past every event is returned.
  ADD_FAILURE() << "no " << n << "th \"" << line << "\"";
  return events.size();
}

// The read's own failing step, at its n-th run within an operation.
FailingStep ReadStep(const Events& clean, int n, Events after, int outcome, size_t resume = FailingStep::kEnds) {
  // The step begins and ends just after the n-th "Reading settings..." line. Its expected tail is
  // the retry and the read failure, followed by the caller's after events.
  const size_t at = AfterNth(clean, "status: Altimeter found! Reading settings...", n);
  Events tail = {"retry", "status: Failed to read settings."};
  tail.insert(tail.end(), after.begin(), after.end());
  return {"ReadSettings #" + std::to_string(n), at, at, tail, outcome, resume};
}

// Places a single-position step right after the given status line. The step's name, tail and
// outcome are the caller's.
FailingStep OneStep(const Events& clean, const std::string& name, const std::string& line, Events tail, int outcome) {
  const size_t at = After(clean, line);
  return {name, at, at, std::move(tail), outcome};
}

// The form as it shows the default settings.
SettingsControls DefaultForm() {
  // LoadDefaults then ParsePacket is the same sequence the damaged-read test uses to build its
  // expected defaults. The form therefore starts from the default record.
  SettingsRecord shown;
  shown.LoadDefaults();
  shown.ParsePacket();
  return ShowSettingsForm(shown);
}

// Fresh, prepare, Alt, Device and Sweep come from TaskTest.
class SettingsTasksTest : public TaskTest {};

TEST_F(SettingsTasksTest, ReadShowsTheDeviceRecordOrTheDefaultsInPlaceOfADamagedOne) {
  Fresh();
  RecordingHost host;
  // A clean device answers Done and shows exactly the simulator's default packet.
  EXPECT_EQ(ReadSettingsTask(Alt(), host), SettingsOutcome::Done);
  EXPECT_EQ(host.Events(), kReadEvents);
  ASSERT_TRUE(host.shown);
  EXPECT_EQ(host.shown->packet, kSimDefaultSettings);

  // A damaged packet is never shown: the defaults are, and the packet as read is told.
  prepare = [](SimFlightComputer& d) { d.settingsStore[3] ^= 0x40; };
  // prepare is set before Fresh, so the new simulator starts with byte 3 of its stored settings
  // having bit 0x40 flipped, which fails the checksum.
  Fresh();
  RecordingHost damaged;
  SettingsPacket asRead{};
  // The third argument receives the packet exactly as it came off the device, even though the
  // defaults are what is shown.
  EXPECT_EQ(ReadSettingsTask(Alt(), damaged, &asRead), SettingsOutcome::DefaultsShown);
  EXPECT_EQ(damaged.Events(), (Events{"status: Attempting to connect to device.",
                                      "status: Altimeter found! Reading settings...",
                                      "status: Checksum failed. The device settings are invalid.",
                                      "status: Displaying default settings.", "show", "idle", "redraw"}));
  // The packet that was told still carries the flipped bit, not the defaults.
  EXPECT_EQ(asRead[3], kSimDefaultSettings[3] ^ 0x40);
  // The expected defaults are built by the same LoadDefaults and ParsePacket steps as DefaultForm.
  SettingsRecord defaults;
  defaults.LoadDefaults();
  defaults.ParsePacket();
  EXPECT_EQ(damaged.shown->packet, defaults.packet);
}

TEST_F(SettingsTasksTest, WithoutAChannelEveryTaskSaysSoAndTouchesNothing) {
  struct Case {
    const char* name;
    // A std::function holds both plain task functions and lambdas. This lets read pass its
    // optional argument and calibrate its ground of 300 m.
    std::function<SettingsOutcome(CAltimeter&, TaskHost&)> run;
    Events events;
  };
  const std::string notFound = "status: Altimeter not found. Make sure it is properly connected to the PC.";
  // The write still shows its form and asks the clearing question before trying to connect. Reset
  // asks before going busy. Calibrate goes busy and reports the missing channel before any form or
  // question.
  const Case cases[] = {
      {"read", [](CAltimeter& a, TaskHost& h) { return ReadSettingsTask(a, h); },
       {"status: Attempting to connect to device.", "retry", notFound}},
      {"write", WriteSettingsTask, {"form", "ask 116", "status: Attempting to connect to device.", "retry", notFound}},
      {"reset", ResetSettingsTask, {"ask 116", "busy", notFound, "idle"}},
      {"calibrate", [](CAltimeter& a, TaskHost& h) { return CalibrateTask(a, h, 300); }, {"busy", notFound, "idle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Closing after Fresh leaves a simulator with no open channel.
    Alt().Close();
    RecordingHost host;
    EXPECT_EQ(c.run(Alt(), host), SettingsOutcome::NotConnected);
    EXPECT_EQ(host.Events(), c.events);
    EXPECT_EQ(Device().writesSeen, 0);
  }
}

TEST_F(SettingsTasksTest, AnythingButYesToTheClearingQuestionLeavesTheDeviceUntouched) {
  // No, None and Ok all decline. Only Yes to the clearing question goes on.
  for (TaskAnswer answer : {TaskAnswer::No, TaskAnswer::None, TaskAnswer::Ok}) {
    for (auto task : {WriteSettingsTask, ResetSettingsTask}) {
      // The write shows its form before the question, while the reset asks straight away.
      const Events declined =
          task == WriteSettingsTask ? Events{"form", "ask 116", "idle"} : Events{"ask 116", "idle"};
      Fresh();
      // A snapshot of the flash, compared afterwards to show that nothing was erased.
      const std::vector<uint8_t> flash = Device().flash;
      RecordingHost host;
      host.answer = [answer](uint32_t, uint32_t) { return answer; };
      EXPECT_EQ(task(Alt(), host), SettingsOutcome::Declined);
      EXPECT_EQ(host.Events(), declined);
      EXPECT_EQ(Device().writesSeen, 0);
      EXPECT_EQ(Device().flash, flash);
    }
  }
}

// The warnings of a large Mach inhibit and a disabled line come before the
// question that lets the flights go, and each can stop the write: anything
// but Yes leaves the device, its flights and the record as they were.
TEST_F(SettingsTasksTest, TheWarningsComeFirstAndCanStopTheWrite) {
  // Questions are logged as "ask" followed by their string id.
  const std::string inhibit = "ask " + std::to_string(IDS_INHIBIT_LARGE);
  const std::string disabled = "ask " + std::to_string(IDS_LINES_DISABLED);
  struct Case {
    const wchar_t* machInhibit;
    int lineBMode;
    TaskAnswer toInhibit, toDisabled;
    Events asked;  // after "form"
    SettingsOutcome outcome;
  };
  const TaskAnswer yes = TaskAnswer::Yes, no = TaskAnswer::No, none = TaskAnswer::None;
  // "21", "20.1" and "25" are above 20 and trigger the inhibit warning, while "20" does not. A
  // disabled Line B triggers the disabled warning. When both apply, inhibit is asked before
  // disabled, and both come before question 116.
  const Case cases[] = {
      {L"21", Disabled, yes, yes, {inhibit, disabled, "ask 116"}, SettingsOutcome::Done},
      {L"21", Disabled, no, yes, {inhibit, "idle"}, SettingsOutcome::Declined},
      {L"21", Disabled, none, yes, {inhibit, "idle"}, SettingsOutcome::Declined},
      {L"21", Disabled, yes, no, {inhibit, disabled, "idle"}, SettingsOutcome::Declined},
      {L"20.1", Altitude, no, yes, {inhibit, "idle"}, SettingsOutcome::Declined},
      {L"25", Altitude, yes, yes, {inhibit, "ask 116"}, SettingsOutcome::Done},
      {L"3", Disabled, yes, no, {disabled, "idle"}, SettingsOutcome::Declined},
      // The boundary: 20 s exactly is not large.
      {L"20", Altitude, no, no, {"ask 116"}, SettingsOutcome::Done},
  };
  for (const Case& c : cases) {
    // The case index comes from pointer difference within the array.
    SCOPED_TRACE(static_cast<int>(&c - cases));
    Fresh();
    const std::vector<uint8_t> flash = Device().flash;
    const auto store = Device().settingsStore;
    const SettingsRecord before = Alt().settings;
    SettingsControls form = ShowSettingsForm(before);
    form.machInhibit = c.machInhibit;
    form.lineB.checkedMode = c.lineBMode;
    // A delay typed as "3" makes the written record differ from the one read. It is checked as 30
    // tenths after the write.
    form.lineA.delay = L"3";
    RecordingHost host;
    host.form = form;
    // Both warnings must use Yes/No with a warning icon and No as the default. Every other
    // question, including 116, is answered Yes.
    host.answer = [&c](uint32_t id, uint32_t style) {
      if (id == IDS_INHIBIT_LARGE || id == IDS_LINES_DISABLED) {
        EXPECT_EQ(style, TaskStyle::YesNo | TaskStyle::IconWarning | TaskStyle::DefaultNo);
      }
      if (id == IDS_INHIBIT_LARGE) return c.toInhibit;
      if (id == IDS_LINES_DISABLED) return c.toDisabled;
      return TaskAnswer::Yes;
    };
    EXPECT_EQ(WriteSettingsTask(Alt(), host), c.outcome);
    const Events events = host.Events();
    Events expected = {"form"};
    expected.insert(expected.end(), c.asked.begin(), c.asked.end());
    // Checked before slicing, so the begin-plus-size range never passes the end.
    ASSERT_GE(events.size(), expected.size());
    EXPECT_EQ(Events(events.begin(), events.begin() + static_cast<long>(expected.size())), expected);
    // A declined write ends right after its asked events, with no write, no erase, an unchanged
    // store and an unchanged host record.
    if (c.outcome == SettingsOutcome::Declined) {
      EXPECT_EQ(events.size(), expected.size());
      EXPECT_EQ(Device().writesSeen, 0);
      EXPECT_EQ(Device().flash, flash);
      EXPECT_EQ(Device().settingsStore, store);
      EXPECT_EQ(Alt().settings.packet, before.packet);
      EXPECT_EQ(Alt().settings.lineADelay, before.lineADelay);
      continue;
    }
    // What the device holds now is what the form said.
    SettingsRecord stored;
    stored.packet = Device().settingsStore;
    ASSERT_TRUE(stored.ParsePacket());
    // The expected packet is the record as it stood before, filled from the same form and rebuilt.
    // The device must hold exactly that packet.
    SettingsRecord typed = before;
    ASSERT_FALSE(CollectSettingsForm(form, typed));
    typed.BuildPacket();
    EXPECT_EQ(stored.packet, typed.packet);
    // "3" seconds typed into the form are stored as 30 tenths.
    EXPECT_EQ(stored.lineADelay, 30);
  }
}

// The form shows whole seconds and volts; a write with those fields untouched
// puts back the very tenths the device held, and the changed field as typed.
TEST_F(SettingsTasksTest, AWriteKeepsTheTenthsOfTheFieldsTheUserDidNotTouch) {
  // Writes values in tenths into the simulator's store before Fresh, so the read sees 2.5 s, 2.5
  // s, 8.5 V and a Line B time of 3.5 s.
  prepare = [](SimFlightComputer& d) {
    SettingsRecord tenths;
    tenths.packet = d.settingsStore;
    tenths.ParsePacket();
    tenths.lineADelay = 25;    // 2.5 s
    tenths.machInhibit = 25;   // 2.5 s
    tenths.minBattery = 85;    // 8.5 V
    tenths.lineBMode = Time;
    tenths.lineBValue = 35;    // 3.5 s
    tenths.BuildPacket();
    d.settingsStore = tenths.packet;
  };
  Fresh();
  RecordingHost read;
  ASSERT_EQ(ReadSettingsTask(Alt(), read), SettingsOutcome::Done);
  SettingsControls form = ShowSettingsForm(*read.shown);
  // Only Line B's delay is changed; "1" is expected back as 10 tenths.
  form.lineB.delay = L"1";
  RecordingHost write;
  write.form = form;
  ASSERT_EQ(WriteSettingsTask(Alt(), write), SettingsOutcome::Done);
  SettingsRecord stored;
  stored.packet = Device().settingsStore;
  ASSERT_TRUE(stored.ParsePacket());
  // The untouched fields keep their tenths rather than the whole numbers the form showed.
  EXPECT_EQ(stored.lineADelay, 25);
  EXPECT_EQ(stored.machInhibit, 25);
  EXPECT_EQ(stored.minBattery, 85);
  EXPECT_EQ(stored.lineBValue, 35);
  EXPECT_EQ(stored.lineBDelay, 10);
}

TEST_F(SettingsTasksTest, AFormWithANumberThatDoesNotFitIsRefusedBeforeTheDeviceIsTouched) {
  Fresh();
  SettingsControls form = DefaultForm();
  // The refusal happens before any connection: the events are the form, the Line A on-time range
  // question, and idle.
  form.lineA.onTime = L"25.6";
  RecordingHost host;
  host.form = form;
  const SettingsRecord before = Alt().settings;
  EXPECT_EQ(WriteSettingsTask(Alt(), host), SettingsOutcome::FormRefused);
  EXPECT_EQ(host.Events(), (Events{"form", "ask " + std::to_string(IDS_LINE_A_ON_TIME_RANGE), "idle"}));
  EXPECT_EQ(Device().writesSeen, 0);
  EXPECT_EQ(Alt().settings.packet, before.packet);
}

TEST_F(SettingsTasksTest, ResetAndCalibrateInTheirOrder) {
  Fresh();
  RecordingHost reset;
  EXPECT_EQ(ResetSettingsTask(Alt(), reset), SettingsOutcome::Done);
  // A reset asks, goes busy, clears, resets, reads back, then goes idle and redraws.
  EXPECT_EQ(reset.Events(), Concat({{"ask 116", "busy", "status: Clearing data... please wait a few seconds.",
                                     "status: Data cleared.", "status: Resetting...", "status: Settings have been reset."},
                                    kReadEvents,
                                    {"idle", "redraw"}}));

}

// The calibration asks once, before anything on the device is cleared or
// written, and writes what the form holds with the new offset.
TEST_F(SettingsTasksTest, CalibrateAsksFirstAndKeepsWhatTheFormHolds) {
  // A declined calibration shows the form and the clearing question, then says nothing was done.
  // Flash and store are left as they were.
  for (TaskAnswer answer : {TaskAnswer::No, TaskAnswer::None}) {
    Fresh();
    const std::vector<uint8_t> flash = Device().flash;
    const auto store = Device().settingsStore;
    RecordingHost declined;
    declined.answer = [answer](uint32_t, uint32_t) { return answer; };
    EXPECT_EQ(CalibrateTask(Alt(), declined, 1330), SettingsOutcome::Declined);
    EXPECT_EQ(declined.Events(), (Events{"busy", "form", "ask 116",
                                         "status: Calibration not done: nothing was cleared or written.", "idle"}));
    EXPECT_EQ(Device().flash, flash);
    EXPECT_EQ(Device().settingsStore, store);
  }

  // A calibration writes the form, so the form's warnings come first too.
  {
    Fresh();
    const std::vector<uint8_t> flash = Device().flash;
    SettingsControls form = DefaultForm();
    // A disabled Line A raises the disabled warning. Answering No there ends the calibration
    // before question 116 is ever asked.
    form.lineA.checkedMode = Disabled;
    RecordingHost warned;
    warned.form = form;
    warned.answer = [](uint32_t id, uint32_t) { return id == IDS_LINES_DISABLED ? TaskAnswer::No : TaskAnswer::Yes; };
    EXPECT_EQ(CalibrateTask(Alt(), warned, 1330), SettingsOutcome::Declined);
    EXPECT_EQ(warned.Events(), (Events{"busy", "form", "ask " + std::to_string(IDS_LINES_DISABLED),
                                       "status: Calibration not done: nothing was cleared or written.", "idle"}));
    EXPECT_EQ(Device().flash, flash);
  }

  // The simulator stands at 1320 m; the ground is said to be 1330 m. The
  // form holds an edit the user has not written yet.
  Fresh();
  const std::vector<uint8_t> flash = Device().flash;
  SettingsControls form = DefaultForm();
  form.lineA.delay = L"3";
  RecordingHost calibrate;
  calibrate.form = form;
  EXPECT_EQ(CalibrateTask(Alt(), calibrate, 1330), SettingsOutcome::Done);
  const Events events = calibrate.Events();
  // The offset line follows "Calibrating...". Its figure depends on the simulator's reading, so it
  // is taken from the events instead of being spelled out.
  const size_t offset = After(events, "status: Calibrating...");
  ASSERT_LT(offset, events.size());
  const std::string offsetLine = events[offset];
  EXPECT_EQ(events, Concat({{"busy", "form", "ask 116", "status: Calibrating...", offsetLine,
                             "status: Clearing data... please wait a few seconds.", "status: Data cleared.",
                             "status: Writing settings...", "status: Settings written successfully.", "show", "redraw"},
                            kReadEvents,
                            {"idle", "status: Calibration complete.", "idle", "redraw"}}));
  // The number after "status: Offset: " should be near 1330 − 1320 = 10 m, within 2.
  const int difference = std::stoi(offsetLine.substr(std::string("status: Offset: ").size()));
  EXPECT_NEAR(difference, 10, 2);
  SettingsRecord stored;
  stored.packet = Device().settingsStore;
  ASSERT_TRUE(stored.ParsePacket());
  // A fresh device starts from an old offset of 0. The stored offset is that 0 combined with the
  // measured difference.
  EXPECT_EQ(stored.altitudeOffset, CalibratedOffset(0, difference));
  // The unwritten edit in the form (3 s) is written along with the offset.
  EXPECT_EQ(stored.lineADelay, 30);
  EXPECT_NE(Device().flash, flash);  // the flights are gone, as the user agreed
}

// The device holds an offset of -128 ... 127 m. One that needs more is told
// before anything is cleared, and a limited calibration says what it applied.
TEST_F(SettingsTasksTest, AnOffsetBeyondWhatTheDeviceHoldsIsAskedAboutAndToldAsApplied) {
  struct Case {
    const char* scenario;  // where the simulator stands
    uint32_t ground;       // what the user says the ground is
    int32_t applied;
    const char* limit;      // the question's figure
    const char* direction;  // how the device would still read
  };
  // At 1320 m with a ground of 1000 m, the difference is about −320, which is clamped to −128 and
  // leaves the device reading high. The reverse case clamps to 127 and leaves it reading low.
  const Case cases[] = {
      {"ground=1320", 1000, -128, "128 m", " m high"},
      {"ground=1000", 1320, 127, "127 m", " m low"},
  };
  for (const Case& c : cases) {
    for (TaskAnswer answer : {TaskAnswer::No, TaskAnswer::None, TaskAnswer::Yes}) {
      SCOPED_TRACE(std::string(c.scenario) + " answered " + std::to_string(static_cast<int>(answer)));
      Fresh(c.scenario);
      const std::vector<uint8_t> flash = Device().flash;
      const auto store = Device().settingsStore;
      RecordingHost host;
      std::vector<uint32_t> styles;
      // The limit question carries id 0, since its text is logged in full. Only that question gets
      // the case's answer; every other question gets Yes.
      host.answer = [&](uint32_t id, uint32_t style) {
        if (id == 0) styles.push_back(style);
        return id == 0 ? answer : TaskAnswer::Yes;
      };
      const SettingsOutcome outcome = CalibrateTask(Alt(), host, c.ground);
      const Events events = host.Events();
      const size_t at = After(events, "status: Calibrating...");
      // Requiring at + 1 to be in range guarantees the offset line and the question after it both
      // exist.
      ASSERT_LT(at + 1, events.size());
      const int difference = std::stoi(events[at].substr(std::string("status: Offset: ").size()));
      // What is left is |difference − applied|. For example, −319 against −128 leaves 191 m high.
      const std::string left = std::to_string(std::abs(difference - c.applied)) + c.direction;
      EXPECT_EQ(Events(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(at + 2)),
                (Events{"busy", "form", "ask 116", "status: Calibrating...", events[at],
                        "ask: The device can correct its altitude by at most " + std::string(c.limit) +
                            "; it would still read " + left + ". Calibrate anyway?"}));
      // Exactly one limit question is asked, with Yes/No and a warning icon but no default-No
      // style.
      EXPECT_EQ(styles, std::vector<uint32_t>{TaskStyle::YesNo | TaskStyle::IconWarning});
      SettingsRecord stored;
      stored.packet = Device().settingsStore;
      ASSERT_TRUE(stored.ParsePacket());
      // Anything but Yes ends with only the not-done status and idle, and flash and store are
      // unchanged.
      if (answer != TaskAnswer::Yes) {
        EXPECT_EQ(outcome, SettingsOutcome::Declined);
        EXPECT_EQ(Events(events.begin() + static_cast<std::ptrdiff_t>(at + 2), events.end()),
                  (Events{"status: Calibration not done: nothing was cleared or written.", "idle"}));
        EXPECT_EQ(Device().flash, flash);
        EXPECT_EQ(Device().settingsStore, store);
        continue;
      }
      EXPECT_EQ(outcome, SettingsOutcome::Done);
      EXPECT_EQ(stored.altitudeOffset, c.applied);
      // A limited calibration never reports plain completion. Its own line is third from the end.
      for (const std::string& e : events) EXPECT_NE(e, "status: Calibration complete.");
      EXPECT_EQ(events.end()[-3], "status: Calibration complete as far as the device allows: offset " +
                                      std::to_string(c.applied) + "m applied; it still reads " + left + ".");
    }
  }
}

// wanted is old + difference, and applied is wanted clamped to −128 … 127. For example, −100 + −50
// = −150 clamps to −128 with 22 m still reading high, and 100 + 28 = 128 clamps to 127 with 1 m
// low. The figure in the question is 128 on the negative side and 127 on the positive side.
TEST(CalibrationOffset, WhatTheDeviceHoldsAndWhatIsLeft) {
  struct Case {
    int32_t old, difference, wanted, applied;
    const wchar_t* question;  // empty: within what the device holds
    const wchar_t* line;
  };
  const Case cases[] = {
      {5, 13, 18, 18, L"", L""},
      {0, -128, -128, -128, L"", L""},
      {0, 127, 127, 127, L"", L""},
      {0, -319, -319, -128,
       L"The device can correct its altitude by at most 128 m; it would still read 191 m high. Calibrate anyway?",
       L"Calibration complete as far as the device allows: offset -128m applied; it still reads 191 m high.\r\n"},
      {-100, -50, -150, -128,
       L"The device can correct its altitude by at most 128 m; it would still read 22 m high. Calibrate anyway?",
       L"Calibration complete as far as the device allows: offset -128m applied; it still reads 22 m high.\r\n"},
      {100, 28, 128, 127,
       L"The device can correct its altitude by at most 127 m; it would still read 1 m low. Calibrate anyway?",
       L"Calibration complete as far as the device allows: offset 127m applied; it still reads 1 m low.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.old) + " + " + std::to_string(c.difference));
    const CalibrationOffset offset = CalibrationOffsetFor(c.old, c.difference);
    EXPECT_EQ(offset.wanted, c.wanted);
    EXPECT_EQ(offset.applied, c.applied);
    // An empty question string marks a case that fits, where Limited must be false and no texts
    // are compared.
    EXPECT_EQ(offset.Limited(), *c.question != L'\0');
    if (!offset.Limited()) continue;
    EXPECT_EQ(CalibrationLimitQuestion(offset), c.question);
    EXPECT_EQ(CalibrationLimitedLine(offset), c.line);
  }
}

TEST_F(SettingsTasksTest, EveryFaultAtEveryPositionEndsInTheFailingStepsLines) {
  SCOPED_TRACE("read");
  // A read has one failing step: the first settings read. After it the run ends Failed, while a
  // clean run ends Done.
  Sweep([this](RecordingHost& h) { return Code(ReadSettingsTask(Alt(), h)); },
        [](const Events& clean) { return std::vector<FailingStep>{ReadStep(clean, 0, {}, kFailed)}; }, kDone);
}

TEST_F(SettingsTasksTest, EveryFaultAtEveryPositionOfAWrite) {
  Sweep([this](RecordingHost& h) { return Code(WriteSettingsTask(Alt(), h)); },
        [](const Events& clean) {
          // A failed clear or write ends the write Failed. A failed read back still ends Done,
          // followed only by "idle".
          return std::vector<FailingStep>{
              OneStep(clean, "ClearMemory", "status: Clearing data... please wait a few seconds.",
                      {"idle", "status: Failed to clear data."}, kFailed),
              OneStep(clean, "WriteSettings", "status: Writing settings...",
                      {"retry", "status: Failed to write settings."}, kFailed),
              // The settings are on the device: a read back that fails does not undo that.
              ReadStep(clean, 0, {"idle"}, kDone)};
        },
        kDone);
}

TEST_F(SettingsTasksTest, EveryFaultAtEveryPositionOfAReset) {
  Sweep([this](RecordingHost& h) { return Code(ResetSettingsTask(Alt(), h)); },
        [](const Events& clean) {
          // A reset fails at its clear or its reset command. A failed read back still ends Done,
          // followed by idle and redraw.
          return std::vector<FailingStep>{
              OneStep(clean, "ClearMemory", "status: Clearing data... please wait a few seconds.",
                      {"idle", "status: Failed to clear data."}, kFailed),
              OneStep(clean, "ResetSettings", "status: Resetting...", {"status: Failed to reset settings.", "idle"},
                      kFailed),
              ReadStep(clean, 0, {"idle", "redraw"}, kDone)};
        },
        kDone);
}

TEST_F(SettingsTasksTest, EveryFaultAtEveryPositionOfACalibration) {
  Sweep([this](RecordingHost& h) { return Code(CalibrateTask(Alt(), h, 1330)); },
        [](const Events& clean) {
          // In the clean run this position holds the offset line. Both the read into the copy and
          // the altitude read fail there, without a retry line.
          const size_t calibrating = After(clean, "status: Calibrating...");
          const Events failed = {"status: Failed to calibrate.", "idle", "redraw"};
          // A failed write of the calibrated settings retries, reports the write failure, then the
          // calibration failure, idle and redraw.
          Events write = {"retry", "status: Failed to write settings."};
          write.insert(write.end(), failed.begin(), failed.end());
          return std::vector<FailingStep>{
              OneStep(clean, "ClearMemory", "status: Clearing data... please wait a few seconds.",
                      {"idle", "status: Failed to clear data."}, kFailed),
              {"ReadSettings into the copy", calibrating, calibrating, {"status: Failed to read settings.", "idle"}, kFailed},
              {"ReadAltitude", calibrating, calibrating, {"status: Failed.", "idle"}, kFailed},
              OneStep(clean, "WriteSettings", "status: Writing settings...", write, kFailed),
              ReadStep(clean, 0, {"idle", "status: Calibration complete.", "idle", "redraw"}, kDone)};
        },
        kDone);
}

}  // namespace
