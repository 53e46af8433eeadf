// Numbers in item descriptions ("width", "height", "size"): written as the
// signed decimal text of a 32-bit integer, read back leniently, the way
// atoi reads them: optional leading blanks and a sign, then digits up to the
// first non-digit; no digits read as 0. A number too large for 32 bits
// reads as the nearest one that fits, never as a wrapped value.
#pragma once

#include <cstdint>
#include <string>

std::string WriteDescriptionNumber(int32_t value);
int32_t ReadDescriptionNumber(const std::string& text);
