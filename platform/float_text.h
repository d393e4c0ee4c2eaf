#pragma once
// The shortest text of a double that reads back as the same value: plain notation when
// the decimal exponent lies in -4..5 (2, 0.5, 0.0001, 123456), otherwise exponent
// notation with at least two exponent digits (1e+06, 1.5e-05); NaN, +Inf, -Inf.

#include <string>

namespace qob::platform {

void AppendFloat(std::string& out, double value);
std::string FloatText(double value);

}  // namespace qob::platform
