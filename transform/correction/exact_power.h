// Powers computed from IEEE basic operations only (+, -, *, /), in double-double arithmetic.
// The C runtimes of the two builds (glibc natively, the Windows runtime under mingw) round
// pow differently in the last bit, and a truncated table entry can follow that bit. These
// functions give the same bits in every build that keeps SSE2 double math and does not
// contract into fused multiply-adds, and they round to the nearest double except in cases
// within about 2^-100 of a midpoint.
#pragma once

#ifdef __FAST_MATH__
#error "the exact arithmetic needs IEEE semantics: build without -ffast-math"
#endif

namespace exact {

// log(x) as an unevaluated sum hi + lo.
struct LogValue {
    double hi;
    double lo;
};

// x finite and > 0.
LogValue Log(double x);

// exp(y * log), rounded to a double, subnormal results included; +inf on overflow, 0 below
// about -745.2 for y * log.
double ExpOfProduct(double y, const LogValue& log);

// x^y for x >= 0 and finite y; x = 0 gives 0 for y > 0, 1 for y = 0, +inf for y < 0;
// x < 0 or a NaN argument gives NaN.
double Pow(double x, double y);

}  // namespace exact
