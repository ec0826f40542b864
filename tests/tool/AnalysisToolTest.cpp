// info's analysis keys, compare, and simulations wherever ulktool takes a flight.
#include <nlohmann/json.hpp>

#include "simulator/SimFlightModel.h"
#include "tests/TestSupport.h"

namespace {

using nlohmann::json;

// Each test runs ulktool commands on flights it writes itself and on CSV simulation fixtures, and
// gets a fresh scratch folder through dir.
class AnalysisToolTest : public ::testing::Test {
 protected:
  // RunTool's command goes through a shell, so single quotes keep a path with spaces as one word.
  std::string Quoted(const std::filesystem::path& path) const { return "'" + path.string() + "'"; }
  // Quoted path of a simulation fixture; by default it is the metric export, which most of the
  // tests below pass.
  std::string Simulation(const char* name = "simulation-metric.csv") const { return Quoted(FixturePath(name)); }

  // A flight of the model saved as a download saves it.
  std::string SaveModelFlight(const SimRecordedFlight& r, const char* name) {
    // Packs r.words into packets in order. A new packet begins at every multiple of
    // kSamplesPerPacket, takes the temperature recorded with its first sample and starts with
    // every slot set to kNoSample. A last packet that is only partly filled therefore keeps
    // kNoSample in its tail.
    CAltimeter altimeter;
    for (size_t i = 0; i < r.words.size(); ++i) {
      if (i % kSamplesPerPacket == 0) {
        altimeter.packets.emplace_back();
        // Only the first packet is marked kSetStartType, so the whole flight reads back as one
        // data set; every later packet gets type 3.
        altimeter.packets.back().type = altimeter.packets.size() == 1 ? kSetStartType : 3;
        altimeter.packets.back().temperature = r.temperatures[i];
        altimeter.packets.back().samples.fill(kNoSample);
      }
      altimeter.packets.back().samples[i % kSamplesPerPacket] = r.words[i];
    }
    // The file lands in the scratch folder, and the returned path is already quoted for the
    // command line.
    EXPECT_TRUE(altimeter.SaveDataSet(dir.WidePath(name), 0));
    return Quoted(dir.Path(name));
  }

  // Two saved flights in one file: the first's header and tail around both sets' packets.
  static std::string TwoSets(const std::string& first, const std::string& second) {
    // Reads a file's packet count from bytes 24 and 25, low byte first: bytes 0x05 and 0x01 give 5
    // + 256 = 261.
    auto count = [](const std::string& file) {
      return static_cast<size_t>(static_cast<uint8_t>(file[24]) | (static_cast<uint8_t>(file[25]) << 8));
    };
    const size_t n1 = count(first), n2 = count(second);
    std::string bytes = first.substr(0, 24);
    bytes += static_cast<char>((n1 + n2) & 0xFF);
    bytes += static_cast<char>((n1 + n2) >> 8);
    // Writes the first file's n1 packets of 64 bytes from offset 26, then the second file's n2,
    // then whatever the first file holds after its packets. With n1 = 3 and n2 = 2 the count
    // becomes 5, and the copied tail starts at 26 + 192 = 218 in the first file.
    bytes += first.substr(26, 64 * n1) + second.substr(26, 64 * n2) + first.substr(26 + 64 * n1);
    return bytes;
  }

  ScratchDir dir;
};

// info --json of a flight whose truth the model knows: every key, within the
// analysis' table test's tolerances (tests/flightdata/FlightAnalysisTest.cpp).
TEST_F(AnalysisToolTest, InfoGivesEveryAnalysisKeyOfAModelFlightWithinTolerance) {
  // The model flight's words and temperatures feed SaveModelFlight, and its truth supplies every
  // expected value below.
  const SimRecordedFlight r = SimulateFlight(1320.0, 1050, 2.2, kDefaultSettingsPacket, 2);
  const SimRecordedFlight::Truth& t = r.truth;
  ToolRun run = RunTool("info --json " + SaveModelFlight(r, "model.ulk"));
  ASSERT_EQ(run.status, 0) << run.err;
  const json info = json::parse(run.out);
  // Truth heights are indexed by tenths of a second: 12.34 s rounds to index 123, so a line's
  // firing time maps to the height the model had then.
  auto height = [&](double seconds) { return t.height[static_cast<size_t>(std::lround(seconds * 10))]; };
  EXPECT_NEAR(info["launchTime"].get<double>(), t.launch, 0.2);
  EXPECT_NEAR(info["burnoutTime"].get<double>(), t.burnout, 0.3);
  EXPECT_NEAR(info["timeToApogee"].get<double>(), t.apogee - t.launch, 0.6);
  // Tolerances are relative where a value scales with the flight, here 10 % of the lift-off
  // acceleration.
  EXPECT_NEAR(info["maxAcceleration"].get<double>(), t.liftOffAcceleration, 0.1 * t.liftOffAcceleration);
  EXPECT_GT(info["maxMach"].get<double>(), 0.3);
  EXPECT_LT(info["maxMach"].get<double>(), 0.6);
  EXPECT_NEAR(info["lineAFiredAltitude"].get<double>(), height(t.lineAFired), 1.5);
  EXPECT_NEAR(info["lineBFiredAltitude"].get<double>(), height(t.lineBFired), 1.5);
  EXPECT_NEAR(info["descentRateLineA"].get<double>(), t.drogueRate, 0.15 * t.drogueRate);
  EXPECT_NEAR(info["descentRateLineB"].get<double>(), t.mainRate, 0.05 * t.mainRate);
  EXPECT_NEAR(info["landingTime"].get<double>(), t.landed, 0.5);
  // Landing speed is allowed 5 % of the main descent rate plus half a unit, so a slow descent
  // still gets a usable margin.
  EXPECT_NEAR(info["landingSpeed"].get<double>(), t.mainRate, 0.05 * t.mainRate + 0.5);
  EXPECT_NEAR(info["flightTime"].get<double>(), t.landed - t.launch, 0.6);
  EXPECT_NEAR(info["batteryAtLaunch"].get<double>(), 8.4, 0.2);
  std::vector<std::string> events;
  for (const json& e : info["events"]) events.push_back(e["event"].get<std::string>());
  // The list must hold exactly these six names in this order, so index 2 is apogee, whose time
  // must equal the top-level apogeeTime.
  EXPECT_EQ(events, (std::vector<std::string>{"launch", "burnout", "apogee", "lineA", "lineB", "landing"}));
  EXPECT_EQ(info["events"][2]["time"], info["apogeeTime"]);
  // The keys that were there keep their values.
  EXPECT_NEAR(info["lineAFirstFired"].get<double>(), t.lineAFired, 1e-9);

  // Imperial units in the text, SI in JSON.
  ToolRun text = RunTool("info --units imperial " + SaveModelFlight(r, "model.ulk"));
  // The text report of the same flight must print feet and miles per hour, while the JSON above
  // stays in SI.
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find(" ft AGL at "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(" mph) at "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("descent under it: "), std::string::npos) << text.out;
}

TEST_F(AnalysisToolTest, ASimulationIsAFlightForInfoCsvAndTheLogbook) {
  // The imperial export is read without --ground, so info must warn on standard error that the
  // site is at 0 m above sea level.
  ToolRun info = RunTool("info --json " + Simulation("simulation-imperial.csv"));
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.err.find("the launch site is taken as 0 m above sea level"), std::string::npos) << info.err;
  const json sim = json::parse(info.out);
  // A simulation carries no settings or battery readings, so these keys must compare equal to
  // null.
  EXPECT_EQ(sim["settings"], nullptr);
  EXPECT_EQ(sim["batteryMin"], nullptr);
  EXPECT_EQ(sim["batteryAtLaunch"], nullptr);
  // The simulation's own data sit under the simulation key: whether the ground was chosen, and the
  // export's event list under its own names.
  EXPECT_EQ(sim["simulation"]["groundChosen"], true);
  EXPECT_EQ(sim["simulation"]["events"][4]["event"], "APOGEE");
  EXPECT_NEAR(sim["descentRateLineB"].get<double>(), 6.0, 0.1);

  // With the ground given, no notice is written: standard error must be empty, and the JSON
  // carries the altitude.
  ToolRun grounded = RunTool("info --json --ground 1320 " + Simulation());
  ASSERT_EQ(grounded.status, 0) << grounded.err;
  EXPECT_EQ(grounded.err, "");
  EXPECT_EQ(json::parse(grounded.out)["groundAltitudeMsl"], 1320);

  // With - as the destination, csv writes to standard output. The metric fixture gives 464 lines,
  // and the row after the header begins with time 0 and the given ground of 1320.
  ToolRun csv = RunTool("csv --ground 1320 " + Simulation() + " -");
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = LinesOf(csv.out);
  ASSERT_EQ(rows.size(), 464u);
  EXPECT_EQ(rows[1].rfind("0,0,18,1320,0,", 0), 0u) << rows[1];

  // The logbook comment names the set number and the file. Its descent rate must equal the one
  // info gave for the imperial export, so both fixtures come to the same SI value.
  ToolRun logbook = RunTool("logbook --json " + Simulation());
  ASSERT_EQ(logbook.status, 0) << logbook.err;
  const json row = json::parse(logbook.out)[0];
  EXPECT_EQ(row["comment"], "Simulation 1 (simulation-metric.csv)");
  EXPECT_EQ(row["descentRateLineB"], sim["descentRateLineB"]);

  // A broken export is refused with what is wrong with it.
  WriteFileBytes(dir.Path("broken.csv"), "# Sim\n# Time (s),Height (m)\n0,0\n0.1,1\n");
  // The header names Height where Altitude is required. The tool must exit 1, write nothing to
  // standard output, and name both the file and the missing column.
  ToolRun broken = RunTool("info " + Quoted(dir.Path("broken.csv")));
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_NE(broken.err.find("broken.csv: no column named Altitude in the header"), std::string::npos) << broken.err;
}

TEST_F(AnalysisToolTest, CompareGivesBothValuesTheirDifferenceAndTheRmsOfTheAltitude) {
  const std::string flight = SaveModelFlight(SimulateFlight(1320.0, 420, 1.4, kDefaultSettingsPacket, 1), "a.ulk");
  const char* keys[] = {"apogeeAgl", "timeToApogee", "maxVelocity", "descentRateLineA", "descentRateLineB",
                        "flightTime"};

  // A flight compared with itself must give exact zeros for every key's difference and percent,
  // and for both RMS values.
  ToolRun self = RunTool("compare --json " + flight + " " + flight);
  ASSERT_EQ(self.status, 0) << self.err;
  const json same = json::parse(self.out);
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(same[key]["difference"], 0);
    EXPECT_EQ(same[key]["percent"], 0);
  }
  EXPECT_EQ(same["rmsAltitudeClimb"], 0);
  EXPECT_EQ(same["rmsAltitude"], 0);

  // Against the simulation, difference is flight minus other, and percent is that difference over
  // other: 100 against 80 gives 20 and 25. The tolerance grows with the difference and keeps a
  // small floor, so near-equal values still pass.
  ToolRun against = RunTool("compare --json " + flight + " " + Simulation());
  ASSERT_EQ(against.status, 0) << against.err;
  const json c = json::parse(against.out);
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(c[key]["flight"].is_number() && c[key]["other"].is_number());
    const double f = c[key]["flight"], o = c[key]["other"];
    EXPECT_NEAR(c[key]["difference"].get<double>(), f - o, 1e-3 * std::abs(f - o) + 1e-4);
    EXPECT_NEAR(c[key]["percent"].get<double>(), (f - o) / o * 100, 1e-3 * std::abs(f - o) / o * 100 + 1e-3);
  }
  // The climb's RMS must be positive, while the whole flight's RMS need only be non-negative.
  EXPECT_GT(c["rmsAltitudeClimb"].get<double>(), 0.0);
  EXPECT_GE(c["rmsAltitude"].get<double>(), 0.0);

  // A set by its number (from 1); one the file does not hold is an error.
  const std::string other = SaveModelFlight(SimulateFlight(1320.0, 900, 2.0, kDefaultSettingsPacket, 4), "b.ulk");
  // two.ulk holds b's set first and a's second, and a bare file name picks set 1. The three picks
  // therefore pair with b, a and b, and an RMS of 0 shows the right set was read.
  WriteFileBytes(dir.Path("two.ulk"), TwoSets(ReadFileBytes(dir.Path("b.ulk")), ReadFileBytes(dir.Path("a.ulk"))));
  for (auto [set, alone] : {std::pair{":1", other}, std::pair{":2", flight}, std::pair{"", other}}) {
    SCOPED_TRACE(set);
    ToolRun picked = RunTool("compare --json " + Quoted(dir.Path("two.ulk") + set) + " " + alone);
    ASSERT_EQ(picked.status, 0) << picked.err;
    EXPECT_EQ(json::parse(picked.out)["rmsAltitude"], 0);
  }
  // Asking for set 3 of a two-set file must exit 1 and name the missing set number.
  ToolRun missing = RunTool("compare " + Quoted(dir.Path("two.ulk") + ":3") + " " + flight);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("has no data set 3"), std::string::npos) << missing.err;

  // The imperial text form must label apogee, print feet and report the RMS difference.
  ToolRun text = RunTool("compare --units imperial " + flight + " " + Simulation());
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Apogee"), std::string::npos);
  EXPECT_NE(text.out.find(" ft "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("RMS altitude difference: "), std::string::npos) << text.out;
}

TEST_F(AnalysisToolTest, EmulatingASimulationShowsItsEventsBesideTheDevicesAndRefusesAGroundOutOfRange) {
  // The virtual clock lets the emulation run without waiting in real time.
  ToolRun run = RunTool("--device sim:clock=virtual emulate --ground 1320 " + Simulation());
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> beside;
  const std::vector<std::string> lines = LinesOf(run.out);
  // Each line that starts with "  at " follows the device message it belongs to. The pair is
  // joined with the second line's text from its first colon on, as in "Launch detected. |: LIFTOFF
  // at 0.02 s".
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i].rfind("  at ", 0) == 0) beside.push_back(lines[i - 1] + " |" + lines[i].substr(lines[i].find(':')));
  // The device's default settings: line A at apogee, line B at 150 m.
  ASSERT_EQ(beside.size(), 4u) << run.out;
  EXPECT_EQ(beside[0], "Launch detected. |: LIFTOFF at 0.02 s");
  EXPECT_EQ(beside[1], "Apogee detected. |: APOGEE at 9.515 s");
  EXPECT_EQ(beside[2], "Line A fired. |: RECOVERY_DEVICE_DEPLOYMENT at 9.515 s");
  EXPECT_EQ(beside[3], "Line B fired. |: RECOVERY_DEVICE_DEPLOYMENT at 21.844 s");

  // Altitudes the protocol cannot carry: refused before the device is looked at.
  for (const char* ground : {"-5", "32500"}) {
    SCOPED_TRACE(ground);
    ToolRun refused = RunTool(std::string("--device sim:clock=virtual emulate --ground ") + ground + " " + Simulation());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.find("Device Connected."), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("simulation-metric.csv: "), std::string::npos) << refused.err;
  }
}

}  // namespace
