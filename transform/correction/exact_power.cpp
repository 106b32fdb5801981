/*
 * Logarithms and exponentials in double-double arithmetic, so that a power rounds as if it were
 * computed exactly. Log returns its value as a high and low part; ExpOfProduct takes an exponent
 * together with such a value, so one logarithm can serve many exponents without being taken again.
 * Pow handles the special operands (NaN, zero, one, infinities, negative bases) and otherwise
 * combines the two. The helpers in the unnamed namespace add, multiply and divide pairs whose low
 * part holds the rounding error of the high part.
 */
#include "transform/correction/exact_power.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace exact {
namespace {

// A double-double number: the unevaluated sum hi + lo with |lo| <= ulp(hi) / 2.
struct Dd {
    double hi;
    double lo;
};

// s is the rounded sum and the second part its exact rounding error, whatever the relative sizes
// of a and b.
Dd TwoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Cheaper than TwoSum, but the error term is exact only with the larger part first, so every
// caller passes the high part as a.
Dd QuickTwoSum(double a, double b) {  // |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp split into two 26-bit halves; the arguments here stay far below the overflow range.
void Split(double a, double* hi, double* lo) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    *hi = t - (t - a);
    *lo = a - *hi;
}

// p is the rounded product; because each product of 26-bit halves is exact in double, the second
// part is the exact error of a * b.
Dd TwoProd(double a, double b) {
    const double p = a * b;
    double ah, al, bh, bl;
    Split(a, &ah, &al);
    Split(b, &bh, &bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// High and low parts are summed separately and renormalized twice, so the result again keeps |lo|
// within half an ulp of hi.
Dd Add(Dd a, Dd b) {
    Dd s = TwoSum(a.hi, b.hi);
    const Dd t = TwoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = QuickTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return QuickTwoSum(s.hi, s.lo);
}

Dd Neg(Dd a) { return {-a.hi, -a.lo}; }

// The product a.lo * b.lo is dropped: it lies below the precision the pair carries.
Dd Mul(Dd a, Dd b) {
    Dd p = TwoProd(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return QuickTwoSum(p.hi, p.lo);
}

Dd MulDouble(Dd a, double b) {
    Dd p = TwoProd(a.hi, b);
    p.lo += a.lo * b;
    return QuickTwoSum(p.hi, p.lo);
}

// Three quotient digits, each taken from the remainder the previous one left, so q3 corrects the
// last bits of q1 + q2.
Dd Div(Dd a, Dd b) {
    const double q1 = a.hi / b.hi;
    Dd r = Add(a, Neg(MulDouble(b, q1)));
    const double q2 = r.hi / b.hi;
    r = Add(r, Neg(MulDouble(b, q2)));
    const double q3 = r.hi / b.hi;
    return Add(QuickTwoSum(q1, q2), Dd{q3, 0.0});
}

// Multiplies by 2^e exactly for results in the normal range (-1022 <= e <= 1023).
double PowerOfTwo(int e) {
    // Writes e into the exponent field with a zero mantissa; for example e = -1 gives the field
    // 1022, which is 0.5.
    const uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

constexpr Dd kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;

// 1 / (2k + 1), k = 0..22: the series of atanh.
constexpr Dd kOddReciprocal[] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.5555555555555p-2, 0x1.5555555555555p-56},
    {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {0x1.2492492492492p-3, 0x1.2492492492492p-57},
    {0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58},
    {0x1.745d1745d1746p-4, -0x1.745d1745d1746p-59},
    {0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58},
    {0x1.1111111111111p-4, 0x1.1111111111111p-60},
    {0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61},
    {0x1.af286bca1af28p-5, 0x1.af286bca1af28p-59},
    {0x1.8618618618618p-5, 0x1.8618618618618p-59},
    {0x1.642c8590b2164p-5, 0x1.642c8590b2164p-60},
    {0x1.47ae147ae147bp-5, -0x1.eb851eb851eb8p-61},
    {0x1.2f684bda12f68p-5, 0x1.2f684bda12f68p-59},
    {0x1.1a7b9611a7b96p-5, 0x1.1a7b9611a7b96p-61},
    {0x1.0842108421084p-5, 0x1.0842108421084p-60},
    {0x1.f07c1f07c1f08p-6, -0x1.f07c1f07c1f08p-61},
    {0x1.d41d41d41d41dp-6, 0x1.0750750750750p-60},
    {0x1.bacf914c1bad0p-6, -0x1.bacf914c1bad0p-60},
    {0x1.a41a41a41a41ap-6, 0x1.0690690690690p-60},
    {0x1.8f9c18f9c18fap-6, -0x1.f3831f3831f38p-61},
    {0x1.7d05f417d05f4p-6, 0x1.7d05f417d05f4p-62},
    {0x1.6c16c16c16c17p-6, -0x1.f49f49f49f49fp-61},
};

// 1 / k!, k = 0..12: the series of exp.
constexpr Dd kInvFactorial[] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p-1, 0x0.0p+0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
    {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
};

// 2^(j/32), j = 0..31.
constexpr Dd kExp2Fraction[32] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
};

constexpr double kThirtyTwoOverLn2 = 0x1.71547652b82fep+5;

}  // namespace

// Pow calls this only with finite positive x; x is split into 2^e * m and log x = e ln2 + log m.
LogValue Log(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int e = static_cast<int>((bits >> 52) & 0x7FF);
    if (e == 0) {  // subnormal: bring into the normal range first
        x *= 0x1p54;
        std::memcpy(&bits, &x, sizeof bits);
        e = static_cast<int>((bits >> 52) & 0x7FF) - 54;
    }
    e -= 1023;
    // Keeps the mantissa bits and sets the exponent field to that of 1.0, giving m in [1, 2).
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    std::memcpy(&m, &bits, sizeof m);  // 1 <= m < 2
    // Folding m above sqrt2 down into [sqrt2/2, sqrt2] keeps |s| small enough for 23 series terms:
    // m = 1.5 becomes 0.75, s = -0.25 / 1.75, about -0.143.
    if (m > kSqrt2) {
        m *= 0.5;
        e += 1;
    }
    // log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.1716.
    const Dd s = Div(Dd{m - 1.0, 0.0}, TwoSum(m, 1.0));  // m - 1 is exact here
    const Dd z = Mul(s, s);
    constexpr int terms = sizeof kOddReciprocal / sizeof kOddReciprocal[0];
    Dd p = kOddReciprocal[terms - 1];
    // Horner's rule in z = s^2: p = sum of z^k / (2k + 1), so log m = 2 s p.
    for (int k = terms - 2; k >= 0; --k) p = Add(Mul(p, z), kOddReciprocal[k]);
    Dd logm = Mul(s, p);
    // Doubling is exact on both parts and keeps them normalized.
    logm.hi *= 2.0;
    logm.lo *= 2.0;
    const double ed = static_cast<double>(e);
    // e * ln2 is formed exactly from ln2's high part, and the low part's product is added on its
    // own.
    Dd elog2 = TwoProd(ed, kLn2.hi);
    elog2 = Add(elog2, Dd{ed * kLn2.lo, 0.0});
    const Dd r = Add(elog2, logm);
    return {r.hi, r.lo};
}

// The product y * log is kept in double-double so its rounding does not enter the power; the
// double estimate only screens NaN and the ranges where the result is infinite or zero.
double ExpOfProduct(double y, const LogValue& log) {
    const double approx = y * log.hi;
    if (approx != approx) return approx;
    if (approx > 709.8) return std::numeric_limits<double>::infinity();
    if (approx < -745.2) return 0.0;
    Dd r = TwoProd(y, log.hi);
    r = Add(r, Dd{y * log.lo, 0.0});

    // r = (32 m + j) ln2 / 32 + t, 0 <= j < 32, |t| <= ln2 / 64 (plus rounding).
    const int n = static_cast<int>(r.hi * kThirtyTwoOverLn2 + (r.hi < 0 ? -0.5 : 0.5));
    const double nd = static_cast<double>(n);
    const Dd ln2Part = {kLn2.hi / 32, kLn2.lo / 32};
    Dd t = Add(r, Neg(TwoProd(nd, ln2Part.hi)));
    t = Add(t, Dd{-(nd * ln2Part.lo), 0.0});
    // With two's complement, n & 31 is never negative and (n - j) / 32 is the floor of n / 32: n =
    // -1 gives j = 31, ne = -1.
    const int j = n & 31;
    int ne = (n - j) / 32;

    constexpr int terms = sizeof kInvFactorial / sizeof kInvFactorial[0];
    Dd p = kInvFactorial[terms - 1];
    // Degree-12 Taylor series of exp(t) by Horner's rule; |t| is at most about ln2 / 64.
    for (int k = terms - 2; k >= 0; --k) p = Add(Mul(p, t), kInvFactorial[k]);
    Dd v = Mul(p, kExp2Fraction[j]);

    // PowerOfTwo cannot form 2^1024, so one factor of two moves into v first.
    if (ne > 1023) {
        v.hi *= 2.0;
        v.lo *= 2.0;
        ne -= 1;
    }
    if (ne < -1021) {
        // A subnormal result. Scaled by 2^600 both parts are normal and exact; the product of the
        // high part by 2^-600 rounds it once onto the subnormal grid, and where that high part
        // lay exactly halfway between two grid points the low part decides the direction.
        const double up = PowerOfTwo(ne + 600);
        const double high = v.hi * up, low = v.lo * up;
        double result = high * PowerOfTwo(-600);
        const double rest = high - result * PowerOfTwo(600);  // exact
        constexpr double kHalfStep = 0x1p-475;                // half of 2^-1074, scaled by 2^600
        if (rest == kHalfStep && low > 0) result += 0x1p-1074;
        if (rest == -kHalfStep && low < 0) result -= 0x1p-1074;
        return result;
    }
    // Normal: v.hi + v.lo rounded once, then scaled exactly. (Scaling each part first would
    // round the low part on its own where it falls below the normal range.)
    return (v.hi + v.lo) * PowerOfTwo(ne);
}

// The checks run in order: y == 0 gives 1 even for zero or infinite x, and x == 1 gives 1 even for
// an infinite y.
double Pow(double x, double y) {
    const double inf = std::numeric_limits<double>::infinity();
    if (x != x || y != y || x < 0) return std::numeric_limits<double>::quiet_NaN();
    if (y == 0 || x == 1) return 1.0;
    // A zero base gives 0 for a positive exponent and infinity for a negative one.
    if (x == 0) return y > 0 ? 0.0 : inf;
    if (x == inf) return y > 0 ? inf : 0.0;
    // Here x is neither 1 nor 0, so an infinite exponent only asks whether x lies below or above
    // 1.
    if (y == inf) return x < 1 ? 0.0 : inf;
    if (y == -inf) return x < 1 ? inf : 0.0;
    return ExpOfProduct(y, Log(x));
}

}  // namespace exact
