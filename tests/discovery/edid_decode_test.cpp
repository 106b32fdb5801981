#include "discovery/edid_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "support/edid_builder.h"

namespace {

struct BitFieldCase {
    uint32_t value;
    int32_t first;
    int32_t last;
    uint32_t expected;
    const char* why;
};

TEST(GetBitField, Table) {
    const BitFieldCase cases[] = {
        {0xB4, 2, 3, 1, "two bits"},
        {0xB4, 3, 2, 1, "reversed positions are exchanged"},
        {0xB4, 4, -1, 1, "last -1 is a single bit"},
        {0xB4, 0, -1, 0, "single clear bit"},
        {0xFFFF, 0, 15, 0xFFFF, "widest field"},
        {0xFFFF, 4, 14, 0x7FF, "inner field"},
        {0xFFFFFFFF, 1, 16, 0xFFFF, "16 bits ending at bit 16"},
        {0x10000, 16, 16, 1, "bit 16 itself"},
        {0xFFFFFFFF, 0, 16, 0, "17 bits wide"},
        {0xFFFFFFFF, 17, 17, 0, "first above 16"},
        {0xFFFFFFFF, 2, 17, 0, "last above 16"},
        {0xFFFFFFFF, 17, -1, 0, "single bit above 16"},
        {0xFFFFFFFF, 31, 0, 0, "reversed and too wide"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetBitField(c.value, c.first, c.last), c.expected) << c.why;
    }
}

struct CoefficientCase {
    uint16_t raw;
    float expected;
};

float DecodeD(uint16_t raw) {
    EdidBuilder b;
    b.Word(0x40, raw);
    return DecodeDescriptorCoefficient(b.data(), 0x40);
}

float DecodeM(uint16_t raw) {
    EdidBuilder b;
    b.Word(0x40, raw);
    return DecodeModelCoefficient(b.data(), 0x40);
}

TEST(CoefficientForms, DescriptorFormIsTwosComplementExceptMinimum) {
    const CoefficientCase cases[] = {
        {0x0465, 11.25f},  {0xFFFF, -0.01f}, {0x8001, -327.67f}, {0x8000, 0.0f},
        {0x7FFF, 327.67f}, {0x0000, 0.0f},   {0xFB9B, -11.25f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(DecodeD(c.raw), c.expected) << std::hex << c.raw;
    }
    EXPECT_FALSE(std::signbit(DecodeD(0x8000))) << "0x8000 reads as +0";
}

TEST(CoefficientForms, ModelFormIsSignAndMagnitude) {
    const CoefficientCase cases[] = {
        {0x8465, -11.25f},  {0x0465, 11.25f}, {0x8000, 0.0f},
        {0xFFFF, -327.67f}, {0x8001, -0.01f}, {0x7FFF, 327.67f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(DecodeM(c.raw), c.expected) << std::hex << c.raw;
    }
    EXPECT_FALSE(std::signbit(DecodeM(0x8000)));
}

TEST(CoefficientForms, ScaleIsTheSinglePrecisionHundredth) {
    // The integer times the float 0.01, not the float nearest to v / 100: for 10 the two differ.
    EXPECT_EQ(DecodeD(0x000A), 10 * 0.01f);
    EXPECT_NE(DecodeD(0x000A), 0.1f);
    EXPECT_EQ(DecodeD(0xFFF6), -10 * 0.01f);
    EXPECT_EQ(DecodeM(0x800A), -10 * 0.01f);
}

TEST(DecodeChromaticity, TenBitCoordinates) {
    EdidBuilder b;
    b.Byte(0x19, 0x80).Byte(0x1B, 0xA0);
    float chroma[8];
    DecodeChromaticity(b.data(), chroma);
    EXPECT_EQ(chroma[0], 0.626953125f);  // (160 * 4 + 2) / 1024
    for (int i = 1; i < 8; ++i) EXPECT_EQ(chroma[i], 0.0f) << i;

    // Each coordinate takes its own high byte and its own two low bits.
    const std::array<unsigned, 8> values = {641, 330, 285, 611, 153, 64, 320, 336};
    EdidBuilder all;
    all.Chromaticities(values);
    DecodeChromaticity(all.data(), chroma);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chroma[i], values[i] / 1024.0f) << i;

    EdidBuilder full;
    full.Chromaticities({1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023});
    DecodeChromaticity(full.data(), chroma);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chroma[i], 1023.0f / 1024.0f) << i;
}

TEST(DecodeChromaticity, AllZeroBlockGivesZeros) {
    EdidBuilder b;
    float chroma[8];
    for (float& f : chroma) f = 7.0f;
    DecodeChromaticity(b.data(), chroma);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(chroma[i], 0.0f) << i;
}

class DecodeCalibrationTest : public ::testing::Test {
  protected:
    bool Decode(const EdidBuilder& b) {
        for (float& f : calib) f = 99.0f;
        red = green = 42;
        return DecodeCalibration(b.data(), calib, &red, &green);
    }
    // c0 is always 0.06; c1, c2, c3 as given.
    void ExpectChannel(int channel, float c1, float c2, float c3) {
        EXPECT_FLOAT_EQ(calib[4 * channel + 0], 0.06f) << "channel " << channel;
        EXPECT_FLOAT_EQ(calib[4 * channel + 1], c1) << "channel " << channel;
        EXPECT_FLOAT_EQ(calib[4 * channel + 2], c2) << "channel " << channel;
        EXPECT_FLOAT_EQ(calib[4 * channel + 3], c3) << "channel " << channel;
    }
    static uint16_t D(int hundredths) { return EdidBuilder::DescriptorForm(hundredths); }
    static uint16_t M(int hundredths) { return EdidBuilder::ModelForm(hundredths); }

    float calib[12];
    int32_t red;
    int32_t green;
};

TEST_F(DecodeCalibrationTest, RedThenGreenBlueDescriptors) {
    EdidBuilder b;
    b.Descriptor(1, 0x0F, {D(917), D(1101), D(127)})
        .Descriptor(2, 0x0E, {D(2500), D(5340), D(209), D(333), D(681), D(-17)});
    ASSERT_TRUE(Decode(b));
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 2);
    ExpectChannel(0, 1.27f, 11.01f, 9.17f);
    ExpectChannel(1, 2.09f, 53.4f, 25.0f);
    ExpectChannel(2, -0.17f, 6.81f, 3.33f);
}

TEST_F(DecodeCalibrationTest, LaterRedDescriptorReplacesEarlierOne) {
    EdidBuilder b;
    b.Descriptor(0, 0x0F, {D(100), D(200), D(300)})
        .Descriptor(1, 0x0F, {D(1), D(2), D(3)})
        .Descriptor(3, 0x0E, {D(4), D(5), D(6), D(7), D(8), D(9)});
    ASSERT_TRUE(Decode(b));
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 3);
    ExpectChannel(0, 0.03f, 0.02f, 0.01f);
}

TEST_F(DecodeCalibrationTest, GreenBlueBeforeTheOnlyRedEndsTheScan) {
    EdidBuilder b;
    b.Descriptor(0, 0x0E, {D(4), D(5), D(6), D(7), D(8), D(9)})
        .Descriptor(1, 0x0F, {D(1), D(2), D(3)});
    EXPECT_FALSE(Decode(b));
    EXPECT_EQ(red, -1);
    EXPECT_EQ(green, 0);

    // The same block for a listed model falls back to the fixed offsets.
    b.ModelId(0x52039851);
    ASSERT_TRUE(Decode(b));
    EXPECT_EQ(red, 0);
    EXPECT_EQ(green, 0);
}

TEST_F(DecodeCalibrationTest, RedAloneForAnUnlistedModelIsNoCalibration) {
    EdidBuilder b;
    b.Descriptor(2, 0x0F, {D(1), D(2), D(3)}).ModelId(0x52099851);
    EXPECT_FALSE(Decode(b));
    EXPECT_EQ(red, 2);
    EXPECT_EQ(green, -1);
}

TEST_F(DecodeCalibrationTest, TwoTermDescriptorInLastSlot) {
    EdidBuilder b;
    b.Descriptor(3, 0x0D, {D(917), D(1101), D(2500), D(5340), D(333), D(681)});
    ASSERT_TRUE(Decode(b));
    EXPECT_EQ(red, 3);
    EXPECT_EQ(green, 4);
    ExpectChannel(0, 0.0f, 11.01f, 9.17f);
    ExpectChannel(1, 0.0f, 53.4f, 25.0f);
    ExpectChannel(2, 0.0f, 6.81f, 3.33f);
}

TEST_F(DecodeCalibrationTest, TwoTermDescriptorEndsTheScan) {
    EdidBuilder b;
    b.Descriptor(0, 0x0D, {D(1), D(2), D(3), D(4), D(5), D(6)})
        .Descriptor(1, 0x0F, {D(100), D(200), D(300)})
        .Descriptor(2, 0x0E, {D(100), D(200), D(300), D(400), D(500), D(600)});
    ASSERT_TRUE(Decode(b));
    EXPECT_EQ(red, 0);
    EXPECT_EQ(green, 1);
    ExpectChannel(0, 0.0f, 0.02f, 0.01f);
}

TEST_F(DecodeCalibrationTest, TimingDescriptorWithTagLikeFourthByteDecodes) {
    // A detailed timing descriptor (pixel clock in bytes 0..1) whose byte 3 is a tag value.
    for (uint8_t tag : {0x0D, 0x0E, 0x0F}) {
        EdidBuilder b;
        b.Byte(0x36, 0x01).Byte(0x37, 0x1D).Byte(0x38, 0x80).Descriptor(0, tag);
        if (tag == 0x0F) b.Descriptor(1, 0x0E);
        if (tag == 0x0E) b.Descriptor(1, 0x0F);
        const bool found = Decode(b);
        EXPECT_EQ(found, tag != 0x0E) << int(tag);
        EXPECT_EQ(tag == 0x0E ? green : red, 0) << int(tag);
    }
}

TEST_F(DecodeCalibrationTest, ListedModelUsesFixedOffsets) {
    EdidBuilder b;
    b.ModelId(0x52089851)
        .ModelCoefficients(
            {M(917), M(1101), M(127), M(2500), M(5340), M(209), M(333), M(681), M(-17)});
    ASSERT_TRUE(Decode(b));
    EXPECT_EQ(red, 0);
    EXPECT_EQ(green, 0);
    ExpectChannel(0, 1.27f, 11.01f, 9.17f);
    ExpectChannel(1, 2.09f, 53.4f, 25.0f);
    ExpectChannel(2, -0.17f, 6.81f, 3.33f);
}

TEST_F(DecodeCalibrationTest, EveryListedModelAndNoOther) {
    for (uint32_t id = 0x52009851; id <= 0x52099851; id += 0x00010000) {
        EdidBuilder b;
        b.ModelId(id);
        const bool listed = id != 0x52009851 && id != 0x52099851;
        EXPECT_EQ(Decode(b), listed) << std::hex << id;
    }
    EdidBuilder swapped;  // bytes in the wrong order are another model
    swapped.Byte(8, 0x52).Byte(9, 0x01).Byte(10, 0x98).Byte(11, 0x51);
    EXPECT_FALSE(Decode(swapped));
}

TEST_F(DecodeCalibrationTest, ListedModelWithCompleteDescriptorsTakesTheDescriptors) {
    EdidBuilder b;
    b.ModelId(0x52019851)
        .Descriptor(1, 0x0F, {D(1), D(2), D(3)})
        .Descriptor(3, 0x0E, {D(4), D(5), D(6), D(7), D(8), D(9)})
        .ModelCoefficients(
            {M(500), M(500), M(500), M(500), M(500), M(500), M(500), M(500), M(500)});
    ASSERT_TRUE(Decode(b));
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 3);
    ExpectChannel(0, 0.03f, 0.02f, 0.01f);
    ExpectChannel(1, 0.06f, 0.05f, 0.04f);
    ExpectChannel(2, 0.09f, 0.08f, 0.07f);
}

TEST_F(DecodeCalibrationTest, AllZeroBlockHasNoCalibration) {
    EdidBuilder b;
    EXPECT_FALSE(Decode(b));
    EXPECT_EQ(red, -1);
    EXPECT_EQ(green, -1);
}

TEST(EdidDecoding, AnyBlockDecodesWithinItsBytes) {
    // Random blocks, with tags forced into the slots now and then; the sanitizers watch the reads.
    std::mt19937 rng(12345);
    for (int n = 0; n < 2000; ++n) {
        EdidBuilder b;
        for (int i = 0; i < 256; ++i) b.Byte(i, static_cast<uint8_t>(rng()));
        if (n % 3 == 0) b.Descriptor(static_cast<int>(rng() % 4), 0x0D + rng() % 3);
        if (n % 5 == 0) b.ModelId(0x52019851 + 0x00010000 * (rng() % 8));
        float chroma[8];
        float calib[12];
        int32_t red = 0;
        int32_t green = 0;
        DecodeChromaticity(b.data(), chroma);
        const bool found = DecodeCalibration(b.data(), calib, &red, &green);
        for (float f : chroma) ASSERT_TRUE(f >= 0.0f && f < 1.0f);
        if (found) {
            ASSERT_TRUE(red >= 0 && red <= 3);
            ASSERT_TRUE(green >= 0 && green <= 4);
            for (float f : calib) ASSERT_TRUE(std::fabs(f) <= 327.67f);
        }
    }
}

}  // namespace
