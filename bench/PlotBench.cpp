// Drawing a full flight memory (22,800 samples) at 1000 pixels wide: every
// segment as recorded versus the column reduction that DrawSeries does.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>

#include "device/Altimeter.h"
#include "plot/RasterCanvasCairo.h"
#include "plot/RecordingCanvas.h"
#include "plot/SeriesPath.h"

namespace {

// The canvas size for every drawing; the width is also given to each RecordingCanvas, so counted
// and rastered drawings cover the same columns.
constexpr int kWidth = 1000;
constexpr int kHeight = 600;
const PlotPen kPen{kPlotRed, 2.0f};

// A fixed series of 22,800 values: the curve 2000·sin(πt)·e^(−2t) over t in [0,1) plus an integer
// 0..19 from a linear congruential step seeded with 1, so every run draws the same data. At i =
// 11,400, t = 0.5 and the curve gives 2000·e^(−1), about 736, before the noise.
struct FullFlight {
  CAltimeter altimeter;
  std::vector<double> altitude;
  FullFlight() : altitude(22800) {
    uint32_t noise = 1;
    for (size_t i = 0; i < altitude.size(); ++i) {
      noise = noise * 1103515245u + 12345u;
      double t = static_cast<double>(i) / altitude.size();
      altitude[i] = 2000 * std::sin(3.14159 * t) * std::exp(-2 * t) + static_cast<double>((noise >> 16) % 20);
    }
    // Both drawings read this one frame: DrawPlain passes it to MapSeries, and DrawReduced calls
    // DrawSeries on this same altimeter.
    altimeter.plotFrame = PlotFrame{0, -50, 2280, 2100, kWidth, kHeight};
  }
};

// A function-local static, built on its first call and then shared by every benchmark in the
// process.
FullFlight& Flight() {
  static FullFlight flight;
  return flight;
}

// Every sample becomes a mapped point, and DrawSegments draws them as recorded, with no column
// reduction.
void DrawPlain(PlotCanvas& canvas) {
  std::vector<PlotPoint> points;
  MapSeries(Flight().altimeter.plotFrame, Flight().altitude, points);
  DrawSegments(canvas, kPen, points);
}

void DrawReduced(PlotCanvas& canvas) { Flight().altimeter.DrawSeries(canvas, kPen, Flight().altitude); }

// Counts the lines one drawing makes. With keepLines off, only LineCount is read from the canvas
// afterwards.
size_t CountSegments(void (*draw)(PlotCanvas&)) {
  RecordingCanvas canvas(kWidth);
  canvas.keepLines = false;
  draw(canvas);
  return canvas.LineCount();
}

// A new canvas each pass keeps the count from growing across iterations; the counter reports the
// last pass.
void BM_PlotSegmentsRecorded(benchmark::State& state, void (*draw)(PlotCanvas&)) {
  size_t segments = 0;
  for (auto _ : state) {
    RecordingCanvas canvas(kWidth);
    canvas.keepLines = false;
    draw(canvas);
    segments = canvas.LineCount();
    benchmark::DoNotOptimize(segments);
  }
  state.counters["segments"] = static_cast<double>(segments);
}

// One canvas for the whole run, cleared before every pass so each drawing starts on the same
// background.
void BM_PlotRaster(benchmark::State& state, void (*draw)(PlotCanvas&)) {
  RasterCanvas canvas(kWidth, kHeight);
  for (auto _ : state) {
    canvas.Clear(0xB4B4FF);
    draw(canvas);
    benchmark::DoNotOptimize(canvas.Pixel(500, 300));
  }
}

// Processor time of the calling thread in seconds: tv_sec plus tv_nsec·1e-9, so 2 s and
// 500,000,000 ns give 2.5.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both ways in one run, so that the ratios stand side by side. Only the
// drawing is timed (processor time of this thread: the machine may be busy);
// reading a pixel makes the canvas finish its strokes.
void BM_PlotReductionRatio(benchmark::State& state) {
  RasterCanvas canvas(kWidth, kHeight);
  double plain = 0, reduced = 0;
  for (auto _ : state) {
    canvas.Clear(0xB4B4FF);
    double start = ThreadSeconds();
    DrawPlain(canvas);
    benchmark::DoNotOptimize(canvas.Pixel(500, 300));
    double middle = ThreadSeconds();
    // This second clear lies between middle and resumed, so neither drawing's time includes it.
    canvas.Clear(0xB4B4FF);
    double resumed = ThreadSeconds();
    DrawReduced(canvas);
    benchmark::DoNotOptimize(canvas.Pixel(500, 300));
    double end = ThreadSeconds();
    plain += middle - start;
    reduced += end - resumed;
  }
  // Counted after the timed loop on recording canvases, so the counting adds nothing to plain or
  // reduced.
  double plainSegments = static_cast<double>(CountSegments(DrawPlain));
  double reducedSegments = static_cast<double>(CountSegments(DrawReduced));
  state.counters["segments_plain"] = plainSegments;
  state.counters["segments_reduced"] = reducedSegments;
  // Reduced segments over plain segments: for instance 2,000 against 20,000 gives 0.1.
  state.counters["segment_ratio"] = reducedSegments / plainSegments;
  // Zero when no plain drawing time was measured, which keeps the division from dividing by zero.
  state.counters["time_ratio"] = plain > 0 ? reduced / plain : 0;
}

}  // namespace

// Each capture registers one benchmark per draw function, named after the function's role, plain
// or reduced.
BENCHMARK_CAPTURE(BM_PlotSegmentsRecorded, plain, DrawPlain);
BENCHMARK_CAPTURE(BM_PlotSegmentsRecorded, reduced, DrawReduced);
BENCHMARK_CAPTURE(BM_PlotRaster, plain, DrawPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlotRaster, reduced, DrawReduced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotReductionRatio)->Unit(benchmark::kMillisecond);
