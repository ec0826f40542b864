// The exports' number format, shared by the CSV, the XML and the tool's JSON.
#pragma once

#include <string>

// A double as a default narrow output stream writes it (general notation, six
// significant digits), without the cost of a stream.
std::string FormatStreamNumber(double value);
void AppendStreamNumber(std::string& out, double value);
