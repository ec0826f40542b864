// ulktool plot, run as the user runs it: the PNG it writes, read back.
#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace {

// The colour the default plot is expected to have at (600, 200).
constexpr uint32_t kLightBlue = 0xB4B4FF;

// A decoded image, pixels row by row with no stride padding.
struct Png {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  // Cairo keeps alpha in the top byte of each 32-bit pixel; the mask leaves only red, green and
  // blue for comparison with 0xRRGGBB constants.
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};

bool ReadPng(const std::filesystem::path& path, Png& png) {
  // On a failed read cairo returns a surface in an error state, which the status check catches and
  // which still has to be destroyed.
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    png.width = cairo_image_surface_get_width(surface);
    png.height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows may be padded past width times four bytes, so each row is read from its own stride
    // offset.
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x)
        png.pixels.push_back(reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x]);
  }
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

TEST(PlotCommand, WritesThePngOfDataSetZero) {
  ScratchDir dir;
  std::string fixture = FixturePath("small-flight.ulk").string();
  // Paths are quoted for the shell; --size sets the PNG's width and height.
  ASSERT_EQ(RunTool("plot '" + fixture + "' '" + dir.Path("plot.png") + "' --size 640x480").status, 0);
  Png png;
  ASSERT_TRUE(ReadPng(dir.Path("plot.png"), png));
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 480);
  size_t red = 0, green = 0;
  for (uint32_t p : png.pixels) {
    red += (p & 0xFFFFFF) == 0xFF0000;
    green += (p & 0xFFFFFF) == 0x008000;
  }
  // More than a hundred pure red and a hundred 0x008000 pixels show that both traces were drawn,
  // not just the frame.
  EXPECT_GT(red, 100u);
  EXPECT_GT(green, 100u);
  EXPECT_EQ(png.At(600, 200), kLightBlue);

  // Without --size the PNG is 1280 by 800.
  ASSERT_EQ(RunTool("plot '" + fixture + "' '" + dir.Path("default.png") + "'").status, 0);
  ASSERT_TRUE(ReadPng(dir.Path("default.png"), png));
  EXPECT_EQ(png.width, 1280);
  EXPECT_EQ(png.height, 800);
}

TEST(PlotCommand, RefusesBadArgumentsAndFiles) {
  ScratchDir dir;
  std::string fixture = "'" + FixturePath("small-flight.ulk").string() + "'";
  std::string out = "'" + dir.Path("out.png") + "'";
  WriteFileBytes(dir.Path("junk.ulk"), "not a data set");
  struct Case {
    std::string arguments;
    int status;
  };
  // Bad arguments give status 2: no output path, a size without x, a zero width, an oversized
  // height and --size without a value. A missing input, a file that is no data set and an output
  // folder that does not exist give status 1.
  const std::vector<Case> cases = {
      {"plot " + fixture, 2},
      {"plot " + fixture + " " + out + " --size 640", 2},
      {"plot " + fixture + " " + out + " --size 0x480", 2},
      {"plot " + fixture + " " + out + " --size 640x99999", 2},
      {"plot " + fixture + " " + out + " --size", 2},
      {"plot '" + dir.Path("missing.ulk") + "' " + out, 1},
      {"plot '" + dir.Path("junk.ulk") + "' " + out, 1},
      {"plot " + fixture + " '" + dir.Path("no/such/dir.png") + "'", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(RunTool(c.arguments).status, c.status) << c.arguments;
  // No case may leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("out.png")));
}

TEST(PlotCommand, AnalysisDrawsAFlightWithAnotherOnTop) {
  ScratchDir dir;
  const std::string fixture = "'" + FixturePath("small-flight.ulk").string() + "'";
  const std::string simulation = "'" + FixturePath("simulation-metric.csv").string() + "'";
  for (const std::string& extra :
       std::vector<std::string>{"", " --with " + simulation, " --with " + fixture + ":1 --units imperial",
                                " --series temperature,altitude"}) {
    // Every variant draws the simulation CSV as the main plot: alone, with itself on top, with set
    // 1 of the flight in imperial units, or with only two series.
    ToolRun run = RunTool("plot --analysis " + simulation + " '" + dir.Path("a.png") + "' --size 800x500" + extra);
    ASSERT_EQ(run.status, 0) << extra << run.err;
    EXPECT_EQ(run.out, "");
    Png png;
    ASSERT_TRUE(ReadPng(dir.Path("a.png"), png));
    EXPECT_EQ(png.width, 800);
    EXPECT_EQ(png.height, 500);
    size_t altitude = 0;
    for (uint32_t p : png.pixels) altitude += (p & 0xFFFFFF) == 0x1F5FBF;
    // More than 500 pixels of the altitude colour in every variant.
    EXPECT_GT(altitude, 500u) << extra;
    EXPECT_EQ(png.At(2, 498), 0xFFFFFFu);  // the background, not the main plot's
  }
}

TEST(PlotCommand, AnalysisNamesTheInputsItRefuses) {
  ScratchDir dir;
  const std::string fixture = "'" + FixturePath("small-flight.ulk").string() + "'";
  const std::string out = "'" + dir.Path("out.png") + "'";
  WriteFileBytes(dir.Path("junk.ulk"), "not a data set");
  WriteFileBytes(dir.Path("broken.csv"), "# nothing\n1,2\n");
  struct Case {
    std::string arguments;
    int status;
    std::string error;  // in standard error
  };
  // Options that need --analysis fail without it and name it, and bad values name their option.
  // Inputs that cannot be read give status 1 and name the file, and a set index the file lacks
  // gives has no data set 9.
  const std::vector<Case> cases = {
      {"--with " + fixture, 2, "--analysis"},
      {"--units imperial", 2, "--analysis"},
      {"--series altitude", 2, "--analysis"},
      {"--analysis --units furlongs", 2, "--units"},
      {"--analysis --series altitude,speed", 2, "--series"},
      {"--analysis --with", 2, "--with"},
      {"--analysis --with '" + dir.Path("missing.ulk") + "'", 1, "missing.ulk: no such file or folder"},
      {"--analysis --with '" + dir.Path("junk.ulk") + "'", 1, "junk.ulk: not a data set file"},
      {"--analysis --with '" + dir.Path("broken.csv") + "'", 1, "broken.csv: "},
      {"--analysis --with " + fixture + ":9", 1, "has no data set 9"},
  };
  for (const Case& c : cases) {
    ToolRun run = RunTool("plot " + fixture + " " + out + " " + c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.arguments << ": " << run.err;
  }
  // Standard input can feed only one input, so - for both the flight and --with is a usage error;
  // the shell redirects the fixture in.
  ToolRun both = RunTool("plot - " + out + " --analysis --with - < " + fixture);
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("standard input"), std::string::npos) << both.err;
  // None of the refused runs writes out.png.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("out.png")));
}
