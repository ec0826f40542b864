/*
 * Gives a 32-bit integer as wide decimal text, -42 as "-42".
 */
#include "base/ToWideDecimal.h"

std::wstring ToWideDecimal(int32_t value) { return std::to_wstring(value); }
