// Trigonometry in degrees, the unit of every angle in the engine.
#pragma once

#include <cmath>

namespace kestrel {

inline constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
inline constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Evaluated in double and rounded once, so a float argument loses nothing extra.
inline float SinDeg(double a) { return static_cast<float>(std::sin(a * kDegToRad)); }
inline float CosDeg(double a) { return static_cast<float>(std::cos(a * kDegToRad)); }
inline float TanDeg(double a) { return static_cast<float>(std::tan(a * kDegToRad)); }
inline float ASinDeg(double v) { return static_cast<float>(std::asin(v) * kRadToDeg); }
inline float ACosDeg(double v) { return static_cast<float>(std::acos(v) * kRadToDeg); }
inline float ATanDeg(double v) { return static_cast<float>(std::atan(v) * kRadToDeg); }
inline float ATan2Deg(double y, double x) { return static_cast<float>(std::atan2(y, x) * kRadToDeg); }

}  // namespace kestrel
