// The flash packet's bytes, and the small records a decode and a download fill.
#include "records/FlightData.h"

namespace {

// Little-endian: the byte at p is the lowest, so bytes 01 02 03 04 give 0x04030201.
uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

// Layout: type at 0, byte1 at 1, temperature at 2–3, then the 15 samples at 4 bytes each from
// offset 4, filling all 64 (4 + 15 × 4). A negative temperature keeps its two's-complement bits,
// so -1 is stored as FF FF.
std::array<uint8_t, 64> CFlashPacket::ToBytes() const {
  std::array<uint8_t, 64> bytes{};
  bytes[0] = type;
  bytes[1] = byte1;
  uint16_t t = static_cast<uint16_t>(temperature);
  bytes[2] = static_cast<uint8_t>(t & 0xFF);
  bytes[3] = static_cast<uint8_t>(t >> 8);
  for (int i = 0; i < kSamplesPerPacket; ++i) StoreLe32(&bytes[4 + 4 * static_cast<size_t>(i)], samples[static_cast<size_t>(i)]);
  return bytes;
}

// Reads exactly 64 bytes from bytes, so the caller must supply that many.
CFlashPacket CFlashPacket::FromBytes(const uint8_t* bytes) {
  CFlashPacket packet;
  packet.type = bytes[0];
  packet.byte1 = bytes[1];
  // Reinterpreted as signed, so FF FF reads back as -1.
  packet.temperature = static_cast<int16_t>(static_cast<uint16_t>(bytes[2] | (bytes[3] << 8)));
  for (int i = 0; i < kSamplesPerPacket; ++i) packet.samples[static_cast<size_t>(i)] = LoadLe32(bytes + 4 + 4 * i);
  return packet;
}

// selectedSet is left as it is.
void FlightData::Clear() {
  rawSamples.clear();
  altitudeMsl.clear();
  altitudeAgl.clear();
  smoothedAltitude.clear();
  velocity.clear();
  smoothedVelocity.clear();
  velocityKmh.clear();
  batteryVoltage.clear();
  temperature.clear();
}

void LivePreview::AddSample(uint32_t word) {
  if (word == kNoSample) return;
  // Only the low 20 bits count, scaled by 0.1; the top 12 bits are ignored.
  double alt = (word & 0xFFFFF) * 0.1;
  // The first sample sets the ground, so the series always starts at 0.
  if (altitude.empty()) groundLevel = alt;
  altitude.push_back(alt - groundLevel);
  int32_t m = static_cast<int32_t>(altitude.size());
  if (alt - groundLevel > maxAltitude) {
    maxAltitude = static_cast<float>(alt - groundLevel);
    // Sample i sits at time i / 10, the same spacing MapSeries uses.
    timeOfMax = static_cast<float>(m - 1) / 10.0f;
  }
  // The x extent grows in steps of 5 per 50 samples, rounded up past the count: 1 to 49 samples
  // give 5, and 50 give 10.
  bounds = {0, 0, ((m + 50) / 50) * 5, static_cast<int32_t>(maxAltitude)};
}

// groundLevel stays, but the next AddSample finds altitude empty and sets it again.
void LivePreview::Reset() {
  altitude.clear();
  timeOfMax = 0.0f;
  maxAltitude = 0.0f;
}
