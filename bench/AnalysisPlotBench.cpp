// One redraw of the analysis plot at 1280 x 1024 through the raster canvas,
// a flight with another on top, at 1,000, 10,000 and 22,800 samples (a full
// memory): the whole flight, and zoomed into a tenth of it. The goal is one
// display frame (16.7 ms). Also the read-out of a pointer position.
#include <benchmark/benchmark.h>

#include "bench/ModelFlights.h"
#include "flightdata/DataSets.h"
#include "plot/AnalysisPlot.h"
#include "plot/RasterCanvasCairo.h"
#include "records/SettingsRecord.h"
#include "simulator/SimFlightModel.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

FlightData ModelFlights(size_t samples, uint32_t firstSeed) {
  const std::vector<CFlashPacket> packets = ModelFlightPackets(samples, firstSeed);
  FlightData flight;
  float lastValid = 0;
  DecodeDataSet(packets, 0, flight, lastValid);
  return flight;
}

void Prepare(CAnalysisPlot& plot, size_t samples) {
  plot.SetFlight(ModelFlights(samples, 1));
  plot.SetOverlay(ModelFlights(samples, 5), {}, L"other.ulk");
}

void BM_AnalysisRedraw(benchmark::State& state) {
  const size_t samples = static_cast<size_t>(state.range(0));
  const bool zoomed = state.range(1) != 0;
  CAnalysisPlot plot(kWidth, kHeight);
  Prepare(plot, samples);
  if (zoomed) {
    const PlotArea a = plot.Area();
    const int tenth = (a.right - a.left) / 10;
    plot.ZoomTo({a.left + 4 * tenth, a.top + 50}, {a.left + 5 * tenth, a.bottom - 50});
  }
  RasterCanvas canvas(kWidth, kHeight);
  for (auto _ : state) {
    plot.Render(canvas);
    // Reading a pixel makes the canvas finish its strokes.
    benchmark::DoNotOptimize(canvas.Pixel(kWidth / 2, kHeight / 2));
  }
  state.counters["samples"] = static_cast<double>(samples);
}

void BM_AnalysisReadOut(benchmark::State& state) {
  CAnalysisPlot plot(kWidth, kHeight);
  Prepare(plot, 22800);
  plot.SetSeries(0x1F);
  int x = plot.Area().left;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plot.ReadOut(plot.TimeAt(x)));
    if (++x >= plot.Area().right) x = plot.Area().left;
  }
}

}  // namespace

BENCHMARK(BM_AnalysisRedraw)
    ->ArgsProduct({{1000, 10000, 22800}, {0, 1}})
    ->ArgNames({"samples", "zoomed"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisReadOut)->Unit(benchmark::kMicrosecond);
