#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/ProgramInfo.h"
#include "settings/AboutText.h"

namespace {

// The program's version, as written once in VERSION.
std::wstring VersionFile() {
  std::ifstream in(ULK_SOURCE_DIR "/VERSION");
  std::string line;
  std::getline(in, line);
  return std::wstring(line.begin(), line.end());
}

// The box names no web page: the project has none.
TEST(AboutText, FourPiecesWithTheProgramsOwnVersions) {
  std::vector<std::wstring> pieces = AboutTextPieces();
  ASSERT_FALSE(VersionFile().empty());
  EXPECT_EQ(pieces, (std::vector<std::wstring>{
                        L"Software is version " + VersionFile() + L" and is designed for:\r\n\r\n",
                        L"Firmware version 4.0x\r\n", L"Bootloader version 4.0x\r\n", L"Hardware version 4.0x\r\n"}));
  EXPECT_EQ(kProgramTitle, L"ULK USB " + VersionFile());
}

}  // namespace
