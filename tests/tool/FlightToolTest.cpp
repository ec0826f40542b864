/*
 * Runs ulktool through a shell against simulated devices and fixture files. It checks downloads
 * into a folder, the csv, xml and plot exports, info, the help texts and the exact error text for
 * unusable input. Each test gets a fresh scratch folder and quotes its paths, so names with spaces
 * or non-ASCII bytes reach the tool whole. Statuses expected here are 0 on success, 1 when a file
 * cannot be read or written, 2 for a malformed command, and 3 when no usable device answers. Saved
 * flights are also reloaded with CAltimeter and compared with the tool's output.
 */
#include <filesystem>
#include <iterator>
#include <map>
#include <regex>

#include "device/Altimeter.h"
#include "tests/TestSupport.h"
#include "tests/flightdata/FlightTestSupport.h"

namespace {

class FlightToolTest : public ::testing::Test {
 protected:
  // One command below redirects standard input with <, so the commands go through a shell; single
  // quotes keep a path with spaces as one word.
  std::string Quoted(const std::filesystem::path& path) const { return "'" + path.string() + "'"; }
  ScratchDir dir;
};

TEST_F(FlightToolTest, DownloadSavesEveryFlightWithItsCsvAndTheExportsReproduceIt) {
  std::filesystem::path folder = dir.Path("flights");
  // The default simulator holds three flights, and --csv adds a table beside each saved data set.
  ToolRun run = RunTool("--device sim:clock=virtual download " + Quoted(folder) + " --csv");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = LinesOf(run.out);
  ASSERT_FALSE(lines.empty());
  std::smatch m;
  // The last line carries the packet count, which is later compared with the packets the saved
  // files hold.
  ASSERT_TRUE(std::regex_match(lines.back(), m, std::regex("Packets Read: ([0-9]+)")));
  int packets = std::stoi(m[1]);
  // Into a file: the saved files and the count, no line a packet.
  EXPECT_EQ(lines.size(), 7u);
  // Seven lines in all: a Saved line for each of three .ulk and three .csv files, then the count.
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("Saved ", 0), 0u) << lines[i];
  EXPECT_NE(run.err.find("Settings read successfully."), std::string::npos);

  int stored = 0;
  // Each flight-k.ulk must hold exactly one set, and its packets add to stored. The tool's exports
  // of it must equal the .csv saved by the download and the XML written by CAltimeter::WriteXml.
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    std::filesystem::path ulk = folder / ("flight-" + std::to_string(k) + ".ulk");
    std::filesystem::path csv = folder / ("flight-" + std::to_string(k) + ".csv");
    CAltimeter alt;
    ASSERT_TRUE(alt.LoadDataSet(ulk.wstring()));
    EXPECT_EQ(alt.CountDataSets(), 1);
    stored += static_cast<int>(alt.packets.size());
    // The tool's csv and xml write what the program's exports write.
    ASSERT_EQ(RunTool("csv " + Quoted(ulk) + " " + Quoted(dir.Path("again.csv"))).status, 0);
    EXPECT_EQ(ReadFileBytes(dir.Path("again.csv")), ReadFileBytes(csv));
    ASSERT_TRUE(alt.WriteXml(0, dir.WidePath("program.xml")));
    ASSERT_EQ(RunTool("xml " + Quoted(ulk) + " " + Quoted(dir.Path("tool.xml"))).status, 0);
    EXPECT_EQ(ReadFileBytes(dir.Path("tool.xml")), ReadFileBytes(dir.Path("program.xml")));
  }
  // Every downloaded packet must be in one of the three files, and no fourth file may exist.
  EXPECT_EQ(stored, packets);
  EXPECT_FALSE(std::filesystem::exists(folder / "flight-4.ulk"));
}

TEST_F(FlightToolTest, DownloadOfAnEmptyMemoryOrWithoutADevice) {
  // An empty simulated memory still succeeds: the folder is created but stays empty. is_empty
  // would throw if the folder did not exist.
  ToolRun empty = RunTool("--device sim:empty,clock=virtual download " + Quoted(dir.Path("none")));
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "Packets Read: 0\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("none")));

  // exec:true runs a command that exits at once, so no altimeter answers and the status is 3.
  ToolRun absent = RunTool("--device exec:true download " + Quoted(dir.Path("absent")));
  EXPECT_EQ(absent.status, 3);
  EXPECT_NE(absent.err.find("Altimeter not found."), std::string::npos);

  // A download with no folder and a csv with no output file are usage errors, status 2.
  EXPECT_EQ(RunTool("download").status, 2);
  EXPECT_EQ(RunTool("csv " + Quoted(FixturePath("small-flight.ulk"))).status, 2);
}

// Downloading again into the same folder keeps every file there: a flight
// saved before, under any name and with a comment typed since, is named and
// skipped; a new one gets the number after the folder's highest.
TEST_F(FlightToolTest, ADownloadIntoAFolderOfFlightsAddsOnlyNewOnes) {
  const std::filesystem::path folder = dir.Path("flights");
  const std::string download = "--device sim:clock=virtual download " + Quoted(folder);
  // The first download writes flight-1.ulk to flight-3.ulk. Then set 1's file gets a new comment,
  // set 2's is renamed, set 3's is deleted with its bytes kept, and flight-7.csv raises the
  // folder's highest number to 7.
  ASSERT_EQ(RunTool(download).status, 0);
  const std::string third = ReadFileBytes(folder / "flight-3.ulk");
  CAltimeter alt;
  ASSERT_TRUE(alt.LoadDataSet((folder / "flight-1.ulk").wstring()));
  ASSERT_TRUE(alt.StoreCommentOf(0, "typed after the download"));
  ASSERT_TRUE(alt.SaveDataSet((folder / "flight-1.ulk").wstring(), 0));
  std::filesystem::rename(folder / "flight-2.ulk", folder / "Calm Day.dat");
  std::filesystem::remove(folder / "flight-3.ulk");
  WriteFileBytes(folder / "flight-7.csv", "a table kept from elsewhere");
  // Snapshot of every file's bytes, used to prove the next download changes none of them.
  std::map<std::string, std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    before[entry.path().filename().string()] = ReadFileBytes(entry.path());

  // Even with --force, sets 1 and 2 must be found under their current names despite the comment
  // and the rename. Set 3 becomes flight-8.ulk, one past 7, with its earlier bytes, and the fourth
  // line is the packet count.
  ToolRun again = RunTool(download + " --force");
  ASSERT_EQ(again.status, 0) << again.err;
  std::vector<std::string> lines = LinesOf(again.out);
  ASSERT_EQ(lines.size(), 4u) << again.out;
  EXPECT_EQ(lines[0], "Data set 1: already saved as flight-1.ulk");
  EXPECT_EQ(lines[1], "Data set 2: already saved as Calm Day.dat");
  EXPECT_EQ(lines[2], "Saved " + (folder / "flight-8.ulk").string());
  EXPECT_EQ(ReadFileBytes(folder / "flight-8.ulk"), third);
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(folder / name), bytes) << name;

  // The same device once more adds nothing.
  size_t files = before.size() + 1;
  // A third run without --force must match all three sets and save nothing, leaving one file more
  // than the snapshot: the new flight-8.ulk.
  ToolRun thirdTime = RunTool(download);
  ASSERT_EQ(thirdTime.status, 0) << thirdTime.err;
  EXPECT_EQ(thirdTime.out.find("Saved "), std::string::npos) << thirdTime.out;
  EXPECT_NE(thirdTime.out.find("Data set 3: already saved as flight-8.ulk\n"), std::string::npos) << thirdTime.out;
  EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {})), files);
}

// A mistyped export destroys no flight: a data set file (told by its bytes,
// whatever its name) and the file read are refused, named, before anything is
// written; any other file is made again.
TEST_F(FlightToolTest, AnExportNeverReplacesADataSetFileNorTheFileItReads) {
  // Three existing files: the fixture as flight-1.ulk, the same bytes as flight-2.dat, and a
  // 300-byte firmware image.
  const std::string flight = dir.Path("flight-1.ulk"), renamed = dir.Path("flight-2.dat"), image = dir.Path("app.bin");
  WriteFileBytes(flight, ReadFileBytes(FixturePath("small-flight.ulk")));
  WriteFileBytes(renamed, ReadFileBytes(FixturePath("small-flight.ulk")));
  WriteFileBytes(image, std::string(300, '\x5a'));
  const std::string pack = " --firmware-version 0x0402";
  struct Case {
    std::string args, named;
  };
  // Each destination is either a data set file under another extension or the command's own input,
  // whether spelled as given or through "./". The settings case needs a device, yet must fail
  // before connecting.
  const Case cases[] = {
      {"csv " + Quoted(flight) + " " + Quoted(renamed), renamed},
      {"xml " + Quoted(flight) + " " + Quoted(renamed), renamed},
      {"plot " + Quoted(flight) + " " + Quoted(renamed), renamed},
      {"xml " + Quoted(flight) + " " + Quoted(dir.Path("./flight-1.ulk")), dir.Path("./flight-1.ulk")},
      {"firmware pack " + Quoted(image) + " " + Quoted(renamed) + pack, renamed},
      {"firmware pack " + Quoted(image) + " " + Quoted(image) + pack, image},
      {"--device sim:clock=virtual settings --save " + Quoted(renamed), renamed},
  };
  const std::map<std::string, std::string> before{
      {flight, ReadFileBytes(flight)}, {renamed, ReadFileBytes(renamed)}, {image, ReadFileBytes(image)}};
  // Each case must exit 1 naming the destination, write nothing to standard output, never try to
  // connect, leave the three files unchanged and add no file to the folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("ulktool: " + c.named + " is ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Attempting to connect"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    for (const auto& [path, bytes] : before) EXPECT_EQ(ReadFileBytes(path), bytes) << path;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}), 3);
  }

  // An export of something else, made again over itself.
  const std::string table = dir.Path("flight-1.csv");
  // A plain file that is neither the input nor a data set gets overwritten with the fixture's CSV.
  WriteFileBytes(table, "an earlier export");
  ToolRun csv = RunTool("csv " + Quoted(flight) + " " + Quoted(table));
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(ReadFileBytes(table), ReadFileBytes(FixturePath("small-flight.csv")));
}

// Each command that reads a data set file says which and why it cannot use
// it, in the logbook's words.
TEST_F(FlightToolTest, AFileThatCannotBeUsedIsNamedWithItsReason) {
  // Inputs for the reasons below: a CSV without its column header, a data set cut to 26 + 64 + 10
  // bytes, an empty file, and one with a settings byte changed.
  const std::string fixture = ReadFileBytes(FixturePath("small-flight.ulk"));
  WriteFileBytes(dir.Path("table.csv"), ReadFileBytes(FixturePath("small-flight.csv")));
  WriteFileBytes(dir.Path("cut.ulk"), fixture.substr(0, 26 + 64 + 10));
  WriteFileBytes(dir.Path("empty.ulk"), "");
  std::string settings = fixture;
  settings[26 + 128 + 9] ^= 0x01;  // lineAValue, checksum left as it was
  WriteFileBytes(dir.Path("settings.ulk"), settings);
  struct Case {
    std::string file, reason;
  };
  const Case cases[] = {
      {dir.Path("missing.ulk"), "no such file or folder"},
      {dir.Root(), "a folder, not a data set file"},
      // A file named *.csv is taken for a simulation export.
      {dir.Path("table.csv"), "no header naming the columns before the first row"},
      {dir.Path("cut.ulk"), "damaged: the file ends inside its flight data"},
      {dir.Path("empty.ulk"), "empty file"},
  };
  // Output argument for the exports; no case may create this file.
  const std::string out = " " + Quoted(dir.Path("out"));
  for (const Case& c : cases) {
    for (const std::string& command :
         {std::string("info %"), "csv %" + out, "xml %" + out, "plot %" + out, std::string("emulate %")}) {
      const size_t at = command.find('%');
      const std::string args = command.substr(0, at) + Quoted(c.file) + command.substr(at + 1);
      SCOPED_TRACE(args);
      ToolRun run = RunTool(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "ulktool: " + c.file + ": " + c.reason + "\n");
    }
  }
  // A summary shows settings that fail their checksum; the exports, as the
  // program's, refuse them. Standard input is named "-".
  EXPECT_EQ(RunTool("info " + Quoted(dir.Path("settings.ulk"))).status, 0);
  // The bad-checksum file passes info, but csv refuses it, even when writing to standard output.
  EXPECT_EQ(RunTool("csv " + Quoted(dir.Path("settings.ulk")) + " -").err,
            "ulktool: " + dir.Path("settings.ulk") + ": damaged: its settings record fails its checksum\n");
  // Read from standard input, the CSV is named - and refused as not a data set file, rather than
  // being read as a simulation the way a .csv name is.
  EXPECT_EQ(RunTool("xml - - <" + Quoted(dir.Path("table.csv"))).err, "ulktool: -: not a data set file\n");
  // None of the failing exports created the output file.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
}

// Sets are counted from 1, as the program and the logbook count them.
TEST_F(FlightToolTest, HelpCountsDataSetsFromOne) {
  // Every export and emulate help must count sets from 1, and no help text may show "data set 0"
  // or "k+1".
  for (const char* command : {"csv", "xml", "plot", "emulate"}) {
    ToolRun help = RunTool(std::string(command) + " --help");
    EXPECT_NE(help.out.find("data set 1 "), std::string::npos) << help.out;
  }
  for (const char* command :
       {"--help", "download --help", "csv --help", "xml --help", "plot --help", "emulate --help"}) {
    ToolRun help = RunTool(command);
    EXPECT_EQ(help.out.find("data set 0"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("k+1"), std::string::npos) << help.out;
  }
}

TEST_F(FlightToolTest, ExportsOfTheFixtureAndTheirFailures) {
  // The fixture's exports must match the stored CSV and XML byte for byte.
  ASSERT_EQ(RunTool("csv " + Quoted(FixturePath("small-flight.ulk")) + " " + Quoted(dir.Path("s.csv"))).status, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("s.csv")), ReadFileBytes(FixturePath("small-flight.csv")));
  ASSERT_EQ(RunTool("xml " + Quoted(FixturePath("small-flight.ulk")) + " " + Quoted(dir.Path("s.xml"))).status, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("s.xml")), ReadFileBytes(FixturePath("small-flight.xml")));

  WriteFileBytes(dir.Path("junk.ulk"), "not a data set file at all");
  // An input that is not a data set must leave no output file behind.
  ToolRun junk = RunTool("csv " + Quoted(dir.Path("junk.ulk")) + " " + Quoted(dir.Path("j.csv")));
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.err, "ulktool: " + dir.Path("junk.ulk") + ": not a data set file\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("j.csv")));
  // A destination inside a missing folder must fail with the program's own save message.
  ToolRun unwritable =
      RunTool("xml " + Quoted(FixturePath("small-flight.ulk")) + " " + Quoted(dir.Path("missing/s.xml")));
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("Error saving file."), std::string::npos);
}

TEST_F(FlightToolTest, InfoSummarisesTheFixture) {
  ToolRun json = RunTool("info --json " + Quoted(FixturePath("small-flight.ulk")));
  ASSERT_EQ(json.status, 0) << json.err;
  // Pairs are matched as text, so the space after the colon and the number formatting are part of
  // the check. The comment pair shows double quotes escaped in JSON, while <, & and ' stay as they
  // are.
  for (const char* pair : {"\"packets\": 2", "\"dataSets\": 1", "\"samples\": 4", "\"apogeeAgl\": 35.5",
                           "\"apogeeTime\": 0.3", "\"maxVelocity\": 33.1954", "\"maxVelocityTime\": 0.2",
                           "\"settingsValid\": true", "\"lineAFirstFired\": 0.2", "\"lineBFirstFired\": 0.3",
                           "\"comment\": \"Test <flight> & \\\"A\\\"'s\"",
                           "\"settingsPacket\": \"013c001400500000329600960000000400001414e902\""})
    EXPECT_NE(json.out.find(pair), std::string::npos) << pair << "\n" << json.out;
  // The whole JSON document must be on one line.
  EXPECT_EQ(LinesOf(json.out).size(), 1u);

  ToolRun text = RunTool("info " + Quoted(FixturePath("small-flight.ulk")));
  ASSERT_EQ(text.status, 0);
  // Each text fact must stand as a whole line, with altitudes to a tenth of a metre.
  for (const char* line : {"Samples: 4 (0.3 s)", "Ground altitude: 1320.0 m MSL", "Apogee: 35.5 m AGL at 0.3 s",
                           "Battery minimum: 8.2 V", "Temperature: -1.2 to 21.5 C", "Settings: checksum valid, "
                           "packet 013c001400500000329600960000000400001414e902"})
    EXPECT_NE(text.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << text.out;
}

TEST_F(FlightToolTest, InfoShowsAFileWhoseSettingsFailTheirChecksum) {
  std::string bytes = ReadFileBytes(FixturePath("small-flight.ulk"));
  bytes[26 + 128 + 9] ^= 0x01;  // lineAValue, checksum left as it was
  WriteFileBytes(dir.Path("bad.ulk"), bytes);
  // A bad checksum does not stop info: it reports settingsValid false and still shows the changed
  // lineAValue of 151.
  ToolRun json = RunTool("info --json " + Quoted(dir.Path("bad.ulk")));
  ASSERT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"settingsValid\": false"), std::string::npos);
  EXPECT_NE(json.out.find("\"lineAValue\": 151"), std::string::npos);
  // A missing file makes info exit 1.
  EXPECT_EQ(RunTool("info " + Quoted(dir.Path("nothing.ulk"))).status, 1);
}

}  // namespace

namespace {

// Found by fuzzing: a file name outside ASCII (or not UTF-8 at all) made the
// tool abort on an exception from the path conversion of the C locale.
TEST_F(FlightToolTest, FileNamesOutsideAsciiAreFilesLikeAnyOther) {
  // A folder name with non-ASCII UTF-8 bytes and a space. The download must create it and print
  // its path byte for byte in the Saved line.
  const std::string folder = dir.Path("fl\xC3\xBCge \xD1\x84");
  ToolRun download = RunTool("--device sim:clock=virtual download '" + folder + "' --csv");
  ASSERT_EQ(download.status, 0) << download.err;
  EXPECT_TRUE(std::filesystem::exists(folder + "/flight-1.ulk"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/flight-1.csv"));
  EXPECT_NE(download.out.find("Saved " + folder + "/flight-1.ulk"), std::string::npos);

  // Renamed to a non-ASCII name, the file must still work as info's input and beside an xml
  // destination of the same kind.
  std::filesystem::rename(folder + "/flight-1.ulk", folder + "/\xC3\xA9t\xC3\xA9.ulk");
  ToolRun info = RunTool("info '" + folder + "/\xC3\xA9t\xC3\xA9.ulk'");
  EXPECT_EQ(info.status, 0) << info.err;
  ToolRun xml = RunTool("xml '" + folder + "/\xC3\xA9t\xC3\xA9.ulk' '" + folder + "/\xC3\xA9t\xC3\xA9.xml'");
  EXPECT_EQ(xml.status, 0) << xml.err;
  EXPECT_TRUE(std::filesystem::exists(folder + "/\xC3\xA9t\xC3\xA9.xml"));

  // Bytes that are no UTF-8 at all name no file, and say so.
  ToolRun broken = RunTool("info '" + dir.Path("f\xF1\xFF\xFF\xFF.ulk") + "'");
  // Bytes that are not valid UTF-8 must end in status 1 with a message on standard error.
  EXPECT_EQ(broken.status, 1);
  EXPECT_FALSE(broken.err.empty());
}

}  // namespace
