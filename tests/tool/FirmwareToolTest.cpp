// ulktool's firmware commands, run as the user runs them.
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/firmware/FirmwareFixture.h"

namespace {

// Packs a 1000-byte image, reads its summary back, then updates a simulated device whose flash is
// kept in flash.bin.
TEST(FirmwareToolTest, PackAndUpdateProgramTheDeviceFromItsApplicationFirmware) {
  ScratchDir dir;
  std::vector<uint8_t> image = PatternImage(1000);
  // Bytes 64 to 127 become 0xFF, so the second 64-byte block is left out. Of the blocks 0 to 15
  // that cover 1000 bytes (15 × 64 = 960 < 1000), 15 are programmed and block 1 is skipped.
  std::fill_n(image.begin() + 64, 64, uint8_t{0xFF});
  WriteFileBytes(dir.Path("image.bin"), image);

  ToolRun pack =
      RunTool("firmware pack " + dir.Path("image.bin") + " " + dir.Path("a.dat") + " --firmware-version 0x0401");
  ASSERT_EQ(pack.status, 0) << pack.err;
  ToolRun info = RunTool("firmware info " + dir.Path("a.dat"));
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out,
            "File version: 1.00\nRequired bootloader version: 4.00\nFirmware version: 4.01\nLength: 1000\n"
            "Blocks: 0 to 15, 15 programmed (0, 2-15)\n");

  // The simulator runs 4.05: firmware 4.01 is refused without --yes, before
  // the device is sent into its bootloader.
  const std::string device = "--device sim:clock=virtual,image=" + dir.Path("flash.bin");
  // Without --yes the older version is refused with status 2 and nothing on standard output.
  ToolRun older = RunTool(device + " update " + dir.Path("a.dat"));
  EXPECT_EQ(older.status, 2);
  EXPECT_EQ(older.out, "");
  EXPECT_EQ(older.err,
            "Device found, but is not in bootloader mode.\n"
            "The device was running firmware 4.05; this file holds 4.01, an older version.\nInstall it anyway?\n"
            "ulktool: run it with --yes to go ahead\n");
  // No flash.bin exists afterwards, so the simulated flash was never written.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("flash.bin")));

  // The same command with --yes goes ahead and must exit 0.
  ToolRun update = RunTool(device + " update " + dir.Path("a.dat") + " --yes");
  EXPECT_EQ(update.status, 0) << update.err;
  // The outcome on standard output; how it went on standard error, without
  // the percentages where standard error is no terminal.
  EXPECT_EQ(update.out, "New firmware version: 4.01\nFirmware updated successfully.\n");
  EXPECT_EQ(update.err,
            "Device found, but is not in bootloader mode.\n"
            "Device connected in bootloader mode.\nDevice bootloader version: 4.00\nUpdating firmware...\n");
  // The simulated device kept what it was given: the packed image over erased flash.
  image.resize(kFirmwareImageSize, 0xFF);
  // The image, padded with 0xFF to kFirmwareImageSize, must match flash.bin byte for byte,
  // including the skipped block, which stays 0xFF.
  EXPECT_EQ(ReadFileBytes<std::vector<uint8_t>>(dir.Path("flash.bin")), image);
}

// One failing update case.
struct ToolCase {
  const char* name;
  // Text appended to sim:clock=virtual; empty means the default simulator.
  const char* scenario;
  const char* packOptions;  // nullptr: the file is written by hand
  // Bytes written as f.dat when packOptions is null; empty means no file is made at all.
  std::vector<uint8_t> rawFile;
  bool fileProblem;    // told before the device is looked at
  std::string lines;  // before "Failed to update firmware."
};

// Each case packs or writes f.dat, runs update on a simulator and expects status 1, nothing on
// standard output, and the case's lines followed by the failure line.
TEST(FirmwareToolTest, EveryFailureIsToldWithItsLines) {
  const std::string removed =
      "This was most likely caused by prematurely removing the device.\nPlease reconnect and try again.\n";
  // A header with its first byte zeroed, which the tool must refuse as not a firmware file.
  std::vector<uint8_t> wrongMagic = FirmwareHeader();
  wrongMagic[0] = 0;
  // A header padded with 0x4D to 5000 bytes, for the case where the file ends early.
  std::vector<uint8_t> truncated = FirmwareHeader();
  truncated.resize(5000, 0x4D);
  const ToolCase cases[] = {
      {"no file", "", nullptr, {}, true, "The file could not be opened.\n"},
      {"not a firmware file", "", nullptr, wrongMagic, true, "This is not a valid firmware file.\n"},
      {"length past the image", "", "--firmware-version 0x0401 --length 131073", {}, true,
       "This is not a valid firmware file.\n"},
      {"format 1.01", "", "--firmware-version 0x0401 --format-version 0x0101", {}, true,
       "Incorrect file version.\nFile version: 1.01\nExpected version: 1.00\n"},
      {"firmware 5.00", "", "--firmware-version 0x0500", {}, true,
       "The firmware version is not intended for use with this software version.\n"
       "New firmware version: 5.00\nExpected version: 4.00\n"},
      {"bootloader 4.10", "", "--firmware-version 0x0401 --bootloader-version 0x0410", {}, true,
       "The firmware version is not intended for use with this bootloader version.\n"
       "Your device bootloader version: 4.00\nExpected version: 4.10\n"},
      // The simulator runs 4.05: the same version is no question.
      {"hardware 3.00", ",hardware-version=0x0300", "--firmware-version 0x0405", {}, false,
       "The firmware version is not intended for use with your hardware version.\n"
       "Your hardware version: 3.00\nExpected version: 4.00\n"},
      {"erase not answered", ",erase-silent", "--firmware-version 0x0405", {}, false,
       "There was a timeout on a read operation.\n" + removed},
      {"removed while programming", ",unplug-at-block=0", "--firmware-version 0x0405", {}, false,
       "There was a timeout on a read operation.\n" + removed},
      {"block refused", ",refuse-block=0", "--firmware-version 0x0405", {}, false,
       "There was a protocol error.\nThe device refused block 0 (address 0x00000) of the firmware.\n"
       "Please reconnect and try again.\n"},
      {"file ends early", "", nullptr, truncated, true, "There was a protocol error.\n" + removed},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // f.dat comes one of three ways: packed from a 500-byte pattern, written from raw bytes, or
    // not made at all for the no-file case.
    if (c.packOptions) {
      WriteFileBytes(dir.Path("image.bin"), PatternImage(500));
      ASSERT_EQ(
          RunTool("firmware pack " + dir.Path("image.bin") + " " + dir.Path("f.dat") + " " + c.packOptions).status, 0);
    } else if (!c.rawFile.empty()) {
      WriteFileBytes(dir.Path("f.dat"), c.rawFile);
    }
    // The scenario extends the simulator spec, so ",erase-silent" gives
    // sim:clock=virtual,erase-silent.
    ToolRun run = RunTool(std::string("--device sim:clock=virtual") + c.scenario + " update " + dir.Path("f.dat"));
    EXPECT_EQ(run.status, 1) << run.err;
    // Failures are told on standard error only.
    EXPECT_EQ(run.out, "");
    // File problems are found before the device is contacted, so standard error must hold only the
    // lines and the final failure.
    if (c.fileProblem) {
      // The application firmware was left alone: not sent into its bootloader.
      EXPECT_EQ(run.err, c.lines + "Failed to update firmware.\n");
    } else {
      const std::string told = "Updating firmware...\n" + c.lines + "Failed to update firmware.\n";
      // Device failures come after the switch to the bootloader. Standard error must start with
      // that notice and end with the update line, the case's lines and the failure line.
      EXPECT_EQ(run.err.rfind("Device found, but is not in bootloader mode.\n", 0), 0u) << run.err;
      // Guards the subtraction below: a shorter error text would wrap the size_t and make substr
      // throw.
      ASSERT_GE(run.err.size(), told.size());
      EXPECT_EQ(run.err.substr(run.err.size() - told.size()), told);
    }
  }
}

TEST(FirmwareToolTest, NoBootloaderToReach) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("image.bin"), PatternImage(500));
  ASSERT_EQ(
      RunTool("firmware pack " + dir.Path("image.bin") + " " + dir.Path("f.dat") + " --firmware-version 0x0401").status,
      0);
  // A device already in its bootloader, at version 0x0300, must be reported as incompatible and as
  // no altimeter found, with exit status 3.
  ToolRun run =
      RunTool("--device sim:clock=virtual,bootloader,bootloader-version=0x0300 update " + dir.Path("f.dat"));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("Device found in bootloader mode, but has incompatible", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("Altimeter not found. Make sure it is properly connected to the PC.\n"), std::string::npos);
}

// As the update dialog does: an application firmware too old to talk to is
// sent into its bootloader all the same, since it is what gets updated.
TEST(FirmwareToolTest, AnIncompatibleApplicationFirmwareIsUpdated) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("image.bin"), PatternImage(500));
  ASSERT_EQ(
      RunTool("firmware pack " + dir.Path("image.bin") + " " + dir.Path("f.dat") + " --firmware-version 0x0401").status,
      0);
  // An application firmware at 0x0310 is still switched to its bootloader and updated to 4.01.
  ToolRun run = RunTool("--device sim:clock=virtual,version=0x0310 update " + dir.Path("f.dat"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "New firmware version: 4.01\nFirmware updated successfully.\n");
  EXPECT_EQ(run.err.rfind("Device found, but is not in bootloader mode.\nDevice connected in bootloader mode.\n", 0), 0u)
      << run.err;
}

TEST(FirmwareToolTest, LeaveBootloaderSendsTheDeviceBack) {
  ScratchDir dir;
  // leave-bootloader must succeed on a device in its bootloader and exit 3 on one running its
  // application. A pack without its output file is a usage error, status 2.
  EXPECT_EQ(RunTool("--device sim:clock=virtual,bootloader leave-bootloader").status, 0);
  ToolRun none = RunTool("--device sim:clock=virtual leave-bootloader");
  EXPECT_EQ(none.status, 3);
  EXPECT_EQ(RunTool("firmware pack only-one-argument").status, 2);
}

}  // namespace
