/*
 * Converts 32-bit integers to decimal text and back, without failing on malformed text.
 */
#include "items/descriptionnumber.h"

#include <cstdint>

std::string WriteDescriptionNumber(int32_t value) {
    return std::to_string(value);
}

int32_t ReadDescriptionNumber(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t magnitude = 0;
    // The magnitude of INT32_MIN, one above INT32_MAX, so "-2147483648" reads back exactly.
    constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        magnitude = magnitude * 10 + (text[at] - '0');
        // Capping at every digit keeps the next multiplication within 64 bits, however long the
        // text.
        if (magnitude > kLimit) magnitude = kLimit;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    // Only a positive value can still be out of range: 2147483648 becomes 2147483647.
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}
