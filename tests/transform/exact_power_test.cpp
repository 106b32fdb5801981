// The power behind the gamma tables and the sRGB decode table: the nearest double to x^y,
// from basic IEEE operations only, so that both builds agree bit for bit.
#include "transform/correction/exact_power.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct PowCase {
    double x, y, expected;
    const char* what;
};

// Expected values: x^y to 70 digits, rounded to the nearest double.
const PowCase kNearest[] = {
    {0x1.0101010101010p-8, 0x1.d19eb155f08a4p-2, 0x1.49ad780ff90acp-4, "gamma form, darkest code"},
    {0x1.0101010101010p-1, 0x1.d19eb155f08a4p-2, 0x1.764023ab7fe12p-1, "gamma form, mid code"},
    {0x1.fdfdfdfdfdfe0p-1, 0x1.0000000000000p+8, 0x1.767e8aeac0d3fp-2, "exponent 256"},
    {0x1.9191919191919p-1, 0x1.0001000100010p-8, 0x1.ff83ab2d987f0p-1, "gamma 255.996"},
    {0x1.b6db6db6db6dbp-2, 0x1.3f5c28f5c28f6p+2, 0x1.ddccb2307a430p-7, "fit, largest candidate"},
    {0x1.47ae147ae147bp-6, 0x1.47ae147ae147bp-7, 0x1.ec5b6f0f70076p-1, "fit, smallest candidate"},
    {0x1.f5c28f5c28f5cp-1, 0x1.199999999999ap+1, 0x1.e9bdf203bcd0dp-1, "fit"},
    {0x1.7d03aff8c4990p-4, 0x1.3333333333333p+1, 0x1.b6a31b5259c99p-9, "decode, first power code"},
    {0x1.975361f11b928p-1, 0x1.3333333333333p+1, 0x1.27b89f9ce8c4bp-1, "decode"},
    {0x1.0000000000000p-1, 0x1.0000000000000p-1, 0x1.6a09e667f3bcdp-1, "square root of 1/2"},
    {0x1.0000000000000p-2, 0x1.0000000000000p-1, 0x1.0000000000000p-1, "exact: 0.5"},
    {0x1.8000000000000p+0, 0x1.8000000000000p+1, 0x1.b000000000000p+1, "exact: 3.375"},
    {0x1.999999999999ap-4, -0x1.4000000000000p+1, 0x1.3c3a4edfa9758p+8, "negative exponent"},
    {0x1.56e1fc2f8f359p-997, 0x1.0000000000000p-1, 0x1.a2fe76a3f9475p-499, "tiny base"},
    {0x1.fffffffffffffp-1, 0x1.c6bf526340000p+49, 0x1.ca32cbada6c6ap-1, "base one ulp below 1"},
};

TEST(ExactPower, GivesTheNearestDouble) {
    for (const PowCase& c : kNearest) {
        EXPECT_EQ(exact::Pow(c.x, c.y), c.expected) << c.what;
        EXPECT_EQ(exact::ExpOfProduct(c.y, exact::Log(c.x)), c.expected) << c.what;
    }
}

TEST(ExactPower, ExponentOneGivesTheBaseForEveryTableCode) {
    for (int i = 1; i < 256; ++i) EXPECT_EQ(exact::Pow(i / 255.0, 1.0), i / 255.0) << i;
}

TEST(ExactPower, SpecialArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(exact::Pow(0.0, 2.4), 0.0);
    EXPECT_EQ(exact::Pow(0.0, 0.0), 1.0);
    EXPECT_EQ(exact::Pow(0.0, -1.0), inf);
    EXPECT_EQ(exact::Pow(1.0, 1e300), 1.0);
    EXPECT_EQ(exact::Pow(0.5, 2000.0), 0.0);  // below the normal range
    EXPECT_EQ(exact::Pow(2.0, 2000.0), inf);
    EXPECT_EQ(exact::Pow(2.0, 1023.0), 0x1p1023);
    EXPECT_EQ(exact::Pow(2.0, -1022.0), 0x1p-1022);
    EXPECT_TRUE(std::isnan(exact::Pow(-0.5, 2.0)));
}

#ifndef _WIN32
// The native C library's pow rounds to within one unit in the last place; ours must agree with it
// that closely over the arguments the tables use (a coarse check of every code path at once).
TEST(ExactPower, WithinOneUlpOfTheLibraryOverTheTableArguments) {
    for (int i = 1; i < 256; ++i) {
        const double x = i / 255.0;
        for (int k = 1; k <= 499; k += 7) {
            for (const double y : {k / 100.0, 100.0 / k}) {
                const double lib = std::pow(x, y);
                EXPECT_LE(std::fabs(exact::Pow(x, y) - lib), lib * 0x1p-52) << x << "^" << y;
            }
        }
    }
}

// Results at the bottom of the normal range and below it, against the x87 extended power (a
// 64-bit significand, so its own error is below 1/1000 of a unit of the double here): ours
// must be within half a unit, as everywhere else. A second rounding of the low part, or of the
// value already rounded to 53 bits, goes past it.
TEST(ExactPower, RoundsOnceNearAndBelowTheSmallestNormal) {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    const auto uniform = [&state] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    int checked = 0, beyondHalf = 0;
    for (int i = 0; i < 20000; ++i) {
        const double x = 0.05 + 0.9 * uniform();
        const double y = (-1076.0 + 66.0 * uniform()) * std::log(2.0) / std::log(x);
        const double ours = exact::Pow(x, y);
        const long double reference =
            powl(static_cast<long double>(x), static_cast<long double>(y));
        const double toward = reference < ours ? 0.0 : std::numeric_limits<double>::infinity();
        const long double unit = std::fabs(std::nextafter(ours, toward) - ours);
        const long double error = fabsl(static_cast<long double>(ours) - reference) / unit;
        if (error > 0.5L + 1.0L / 256) {
            ++beyondHalf;
            ADD_FAILURE() << std::hexfloat << x << "^" << y << " = " << ours << ", "
                          << static_cast<double>(error) << " units from " << reference;
            if (beyondHalf > 5) break;
        }
        ++checked;
    }
    EXPECT_EQ(beyondHalf, 0);
    EXPECT_GT(checked, 19000);
}
#endif

}  // namespace
