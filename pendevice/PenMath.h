// Float helpers of the pen library: conversions that never overflow an int32
// and divisions that never give NaN or infinity.
#pragma once

#include <cmath>
#include <cstdint>

constexpr float kInt32Low = -2147483648.0f;
constexpr float kInt32High = 2147483520.0f;  // largest float below 2^31

inline int32_t ClampToInt32(float v) {
    if (std::isnan(v)) return 0;
    if (v <= kInt32Low) return INT32_MIN;
    if (v >= kInt32High) return static_cast<int32_t>(kInt32High);
    return static_cast<int32_t>(v);
}

inline int32_t SaturateInt32(int64_t v) {
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Truncation toward zero into 64 bits, saturating far beyond any int32.
inline int64_t TruncToInt64(float v) {
    constexpr float kLimit = 4611686018427387904.0f;  // 2^62
    if (std::isnan(v)) return 0;
    if (v <= -kLimit) return -static_cast<int64_t>(kLimit);
    if (v >= kLimit) return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(v);
}

// Truncation toward zero.
inline int32_t TruncToInt(float v) { return ClampToInt32(std::trunc(v)); }

// Nearest integer, halves away from zero.
inline int32_t NearestInt(float v) { return ClampToInt32(std::round(v)); }

// num / den, or 0 when the divisor is 0 or the quotient is not finite.
inline float SafeDiv(float num, float den) {
    if (den == 0.0f) return 0.0f;
    float q = num / den;
    return std::isfinite(q) ? q : 0.0f;
}
