// The memory image divided into data sets, and the decoding of one set into
// the series that the plot and the exports read.
#pragma once

#include <cstdint>
#include <vector>

#include "records/FlightData.h"

int32_t CountSets(const std::vector<CFlashPacket>& packets);

// One data set as the device writes it from its samples: fifteen words a
// packet, each packet with the temperature of its first sample, the first a
// set start. temperatures holds one value a word.
std::vector<CFlashPacket> PacketsOfSet(const std::vector<uint32_t>& words, const std::vector<int16_t>& temperatures);
// The index of the set's start packet; -1 when there is no such set.
int32_t FirstPacketOfSet(const std::vector<CFlashPacket>& packets, int32_t set);

// Decodes a set into a flight of its own. An implausible sample takes
// lastValidAltitude, which each plausible one replaces: a decode that must not
// depend on what was decoded before starts it at 0.
void DecodeDataSet(const std::vector<CFlashPacket>& packets, int32_t set, FlightData& flight,
                   float& lastValidAltitude);

// The first index of the series' largest value; -1 when the flight has no samples.
int32_t IndexOfMaximum(const FlightData& flight, const std::vector<double>& series);

// The last decoded altitude that passed the plausibility check on the
// program's own selection path (CAltimeter::SelectDataSet): one value for the
// whole process, carried from one decode to the next.
float LastValidAltitude();
void SetLastValidAltitude(float altitude);
