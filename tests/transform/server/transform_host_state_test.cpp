// The shipped transform inside a host whose floating-point state is not the system's: pixels as
// the arithmetic defines them, and the host's state back afterwards. Also the instruction set
// that the library corrects with on this machine.
// clang-format off
#include <windows.h>
#include <icm.h>  // needs windows.h first
// clang-format on

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/screen_associations.h"
#include "tests/transform/expected_kernel.h"
#include "tests/transform/server/transform_library.h"
#include "transform/correction/correction.h"
#include "transform/correction/floating_point_scope.h"
#include "transform/correction/processor_features.h"
#include "transform/correction/profile_reader.h"

namespace {

constexpr ULONG kWidth = 259, kHeight = 64;  // rows longer than a chunk of every kernel, and a tail
const char kProfileName[] = "HuevantaHostStateTest.icm";
// Curves fitted by a gamma: their tables come from powers, whose last bits depend on the precision.
const std::string kFixture = std::string(HUEVANTA_TRANSFORM_TEST_DATA) + "/fitted-curves.icm";

// What a 3-D device leaves a host with: 24-bit precision; and here rounding toward zero, in
// MXCSR also flush to zero and denormals as zero.
constexpr uint16_t kHostControlWord = 0x0C7F;
constexpr uint32_t kHostMxcsr = 0x1F80 | 0x6000 | 0x8000 | 0x0040;

std::vector<DXSAMPLE> OpaquePicture() {
    std::vector<DXSAMPLE> p(kWidth * kHeight);
    uint32_t x = 2024;
    for (DXSAMPLE& s : p) {
        x = x * 1103515245u + 12345u;
        s = {uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24), 255};
    }
    p[5] = {255, 255, 255, 255};
    return p;
}

// Every pixel as the arithmetic defines it, computed here per pixel (this program keeps the
// system's 53-bit state).
std::vector<DXSAMPLE> Reference(const std::vector<DXSAMPLE>& picture) {
    CorrectionState state;
    EXPECT_TRUE(LoadProfileFromFile(&state, kFixture.c_str()));
    EXPECT_TRUE(state.ready);
    std::vector<DXSAMPLE> out = picture;
    for (DXSAMPLE& s : out) {
        uint8_t rgb[3] = {s.Red, s.Green, s.Blue};
        CorrectPixels(&state, rgb, 1);
        s.Red = rgb[0], s.Green = rgb[1], s.Blue = rgb[2];
    }
    ReleaseCorrectionTables(&state);
    return out;
}

std::vector<DXSAMPLE> Correct(IDXTransform* t, const std::vector<DXSAMPLE>& picture) {
    std::vector<DXSAMPLE> out(picture.size());
    Ptr<IDXSurface> in, result;
    if (CreateMemorySurface(kWidth, kHeight, DXPF_ARGB32, &in.p) != S_OK ||
        CreateMemorySurface(kWidth, kHeight, DXPF_PMARGB32, &result.p) != S_OK)
        return {};
    {
        Ptr<IDXARGBReadWritePtr> w;
        if (in->LockSurface(nullptr, INFINITE, DXLOCKF_READWRITE, IID_IDXARGBReadWritePtr, w.put(),
                            nullptr) != S_OK)
            return {};
        for (ULONG y = 0; y < kHeight; ++y) {
            w->MoveToRow(y);
            w->PackAndMove(const_cast<DXSAMPLE*>(&picture[y * kWidth]), kWidth);
        }
    }
    IUnknown* ins[] = {in.p};
    IUnknown* outs[] = {result.p};
    if (t->Setup(ins, 1, outs, 1, 0) != S_OK) return {};
    const HRESULT hr = t->Execute(nullptr, nullptr, nullptr);
    t->Setup(nullptr, 0, nullptr, 0, 0);
    if (hr != S_OK) return {};
    Ptr<IDXARGBReadPtr> r;
    if (result->LockSurface(nullptr, INFINITE, DXLOCKF_READ, IID_IDXARGBReadPtr, r.put(),
                            nullptr) != S_OK)
        return {};
    for (ULONG y = 0; y < kHeight; ++y) {
        r->MoveToRow(y);
        r->UnpackPremult(&out[y * kWidth], kWidth, FALSE);
    }
    return out;
}

long FirstDifference(const std::vector<DXSAMPLE>& a, const std::vector<DXSAMPLE>& b) {
    if (a.size() != b.size()) return -2;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return long(i);
    }
    return -1;
}

const char* KernelTrace(RowKernel kernel) {
    switch (kernel) {
        case RowKernel::Avx512:
            return "Row kernel: AVX-512\n";
        case RowKernel::Avx2:
            return "Row kernel: AVX2\n";
        case RowKernel::Sse2:
            return "Row kernel: SSE2\n";
        default:
            return "Row kernel: scalar\n";
    }
}

// The fixture profile installed and associated with the screen for one test.
class HostState : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "GetICMProfileA needs an X display";
        ASSERT_TRUE(profile_.Begin(kProfileName));
        ASSERT_TRUE(profile_.Associate(kFixture)) << GetLastError();
        CreateTransform(t_, IID_IDXTransform);
        // One band, on this thread: the host's state is this thread's.
        Ptr<IDXBandSettings> bands;
        ASSERT_EQ(t_->QueryInterface(IID_IDXBandSettings, bands.put()), S_OK);
        ASSERT_EQ(bands->SetMaxBands(1), S_OK);
    }
    ScreenTestProfile profile_;
    Ptr<IDXTransform> t_;
};

TEST_F(HostState, CorrectsWithTheKernelOfThisProcessor) {
    const std::vector<DXSAMPLE> picture = OpaquePicture();
    DebugTextCapture trace;
    ASSERT_TRUE(trace.active());
    EXPECT_EQ(FirstDifference(Correct(t_.p, picture), Reference(picture)), -1);
    const std::vector<std::string> expected = {
        "OnSetup invoked\n", "WorkProc invoked\n", "Locked input and output surfaces\n",
        KernelTrace(ExpectedKernelHere()), "leaving WorkProc\n"};
    EXPECT_EQ(trace.events(), expected);
    // This machine's processors have SSE2 at least, which Wine's systems save.
    EXPECT_NE(int(ExpectedKernelHere()), int(RowKernel::Scalar));
}

TEST_F(HostState, AHostAt24BitPrecisionRoundingTowardZeroGetsTheSamePixelsAndItsStateBack) {
    const std::vector<DXSAMPLE> picture = OpaquePicture();
    const std::vector<DXSAMPLE> reference = Reference(picture);
    const bool sse = SseRegistersUsable();
    const uint16_t ownWord = ReadX87ControlWord();
    const uint32_t ownMxcsr = sse ? ReadMxcsrSse() : 0;

    WriteX87ControlWord(kHostControlWord);
    if (sse) WriteMxcsrSse(kHostMxcsr);
    const std::vector<DXSAMPLE> out = Correct(t_.p, picture);
    const uint16_t hostWord = ReadX87ControlWord();
    const uint32_t hostMxcsr = sse ? ReadMxcsrSse() : 0;
    WriteX87ControlWord(ownWord);
    if (sse) WriteMxcsrSse(ownMxcsr);

    EXPECT_EQ(FirstDifference(out, reference), -1);
    EXPECT_EQ(hostWord, kHostControlWord);
    if (sse) EXPECT_EQ(hostMxcsr, kHostMxcsr);
}

}  // namespace
