// The row path computes exactly what CorrectPixels computes, in another layout: for each sRGB
// code c and input channel i the three products K[o][i] * truncate(decode[c]) (o = output
// channel) are stored side by side, so one pixel is three loads of four doubles, two additions
// in the same order (red, then green, then blue), the same clamp and truncation, and three
// lookups of pre-shifted device codes. IEEE addition and multiplication give the same bits in
// any lane of any instruction set, so every path below matches the reference byte for byte.
#include "transform/correction/row_correction.h"

#ifdef __FAST_MATH__
#error "the row path must compute exactly as CorrectPixels: build without -ffast-math"
#endif

#include <cstring>
#include <new>

#include "transform/correction/correction.h"
#include "transform/correction/processor_features.h"

// The wider kernels are compiled for their instruction set alone (a target attribute, and the
// set in the name: ...Sse2, ...Avx2, ...Avx512), never for the whole file, which runs on any
// i686; they run only where ChooseRowKernel allows them.
#if defined(__x86_64__) || defined(__i386__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports its own AVX-512 intrinsics' undefined-vector placeholders as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define HUEVANTA_X86 1
#define HUEVANTA_SSE2 __attribute__((target("sse2")))
#endif
// The kernels' helpers carry the instruction set of their target attribute in their names too:
// at any optimisation level, every instruction of a wider set stands in a function named for it.

struct RowCorrectionTables {
    // products[i][c][o] = CorrectionMatrix[o][i] * truncate(SrgbDecodeTable[c]); lane 3 holds
    // the white flag of the SSE2 and AVX2 kernels.
    alignas(32) double products[3][kTableSize][4];
    // Device code of output channel o at level l, already at its byte place in a sample.
    uint32_t inverse[3][kTableSize];
    // For the wide kernel: truncate(SrgbDecodeTable[c]), the device codes as bytes, the matrix.
    alignas(64) uint8_t level[kTableSize];
    alignas(64) uint8_t inverseByte[3][kTableSize];
    double matrix[9];
    // Whether some sum of three products may reach 2^31 (or is NaN).
    bool mayReachIntegerLimit;
    // Whether every device table gives 255 for level 255 (as the reader's tables always do).
    bool whiteKeptByTables;
    void (*kernel)(const RowCorrectionTables&, uint8_t*, size_t);
    // The plain allocation the tables were aligned in: an over-aligned new would need the
    // runtime's aligned allocator, which older Windows runtimes lack.
    unsigned char* block;
};

namespace {

RowCorrectionTables* NewRowCorrectionTables() {
    constexpr size_t align = alignof(RowCorrectionTables);
    unsigned char* block = new (std::nothrow) unsigned char[sizeof(RowCorrectionTables) + align];
    if (!block) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + align - 1) & ~(align - 1);
    RowCorrectionTables* tables = new (reinterpret_cast<void*>(at)) RowCorrectionTables;
    tables->block = block;
    return tables;
}

}  // namespace

void RowCorrectionTablesDeleter::operator()(RowCorrectionTables* tables) const {
    unsigned char* block = tables->block;
    tables->~RowCorrectionTables();
    delete[] block;
}

namespace {

constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr uint32_t kAlphaMask = 0xFF000000u;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;
constexpr int kBlueShift = 0;

uint32_t LoadSample(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreSample(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

void CorrectRowScalar(const RowCorrectionTables& t, uint8_t* samples, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        uint8_t* p = samples + 4 * x;
        const uint32_t v = LoadSample(p);
        if ((v & kWhite) == kWhite) continue;
        const double* r = t.products[0][(v >> kRedShift) & 0xFF];
        const double* g = t.products[1][(v >> kGreenShift) & 0xFF];
        const double* b = t.products[2][(v >> kBlueShift) & 0xFF];
        const int rd = TruncateToByte((r[0] + g[0]) + b[0]);
        const int gd = TruncateToByte((r[1] + g[1]) + b[1]);
        const int bd = TruncateToByte((r[2] + g[2]) + b[2]);
        StoreSample(p, t.inverse[0][rd] | t.inverse[1][gd] | t.inverse[2][bd] | (v & kAlphaMask));
    }
}

#ifdef HUEVANTA_X86

// Rows are corrected in chunks, in two passes. The first makes each pixel's three sums and
// truncates them; packs bring four pixels' results together as bytes: red, green and blue
// level and a white flag each (the sum of the fourth lane). The second looks up the device
// codes. Each pass has short chains of dependent operations, so many pixels are in flight at
// once; one pixel's chain from sample to store kept the processor waiting.
//
// min(255, x) caps and keeps NaN (the second operand wins); the truncation gives the integer
// minimum for NaN and anything below its range, and the signed then unsigned saturating packs
// take every negative to 0: together exactly the clamp of TruncateToByte.
constexpr size_t kChunk = 128;
constexpr size_t kRowBytes = sizeof(double[kTableSize][4]);

// The sample's three product entries (32 bytes each).
inline const double* RedEntry(const char* products, const uint8_t* s) {
    return reinterpret_cast<const double*>(products + (size_t(s[2]) << 5));
}
inline const double* GreenEntry(const char* products, const uint8_t* s) {
    return reinterpret_cast<const double*>(products + kRowBytes + (size_t(s[1]) << 5));
}
inline const double* BlueEntry(const char* products, const uint8_t* s) {
    return reinterpret_cast<const double*>(products + 2 * kRowBytes + (size_t(s[0]) << 5));
}

// With Fold, the first pass also sets every code of a pure white pixel to 255 (which the device
// tables keep as 255) and puts the sample's alpha in place of the flag, so the second pass needs
// neither the sample nor a test.
template <bool Fold>
HUEVANTA_SSE2 inline __m128i FoldWhiteAndAlphaSse2(__m128i codes, __m128i samples) {
    if (!Fold) return codes;
    codes = _mm_or_si128(codes, _mm_srai_epi32(codes, 31));
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(kAlphaMask));
    return _mm_or_si128(_mm_andnot_si128(alpha, codes), _mm_and_si128(alpha, samples));
}

template <__m128i (*Sums)(const char*, const uint8_t*), bool Fold>
HUEVANTA_SSE2 inline void CorrectChunksSse2(const RowCorrectionTables& t, uint8_t* samples,
                                            size_t width) {
    const char* products = reinterpret_cast<const char*>(t.products);
    alignas(16) uint8_t codes[4 * kChunk];
    for (size_t x = 0; x < width; x += kChunk) {
        uint8_t* p = samples + 4 * x;
        const size_t n = width - x < kChunk ? width - x : kChunk;
        size_t j = 0;
        for (; j + 4 <= n; j += 4) {
            const uint8_t* s = p + 4 * j;
            const __m128i q01 = _mm_packs_epi32(Sums(products, s), Sums(products, s + 4));
            const __m128i q23 = _mm_packs_epi32(Sums(products, s + 8), Sums(products, s + 12));
            const __m128i c = FoldWhiteAndAlphaSse2<Fold>(
                _mm_packus_epi16(q01, q23), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
            _mm_store_si128(reinterpret_cast<__m128i*>(codes + 4 * j), c);
        }
        for (; j < n; ++j) {
            const __m128i q = _mm_packs_epi32(Sums(products, p + 4 * j), _mm_setzero_si128());
            const __m128i c = FoldWhiteAndAlphaSse2<Fold>(
                _mm_packus_epi16(q, q), _mm_cvtsi32_si128(static_cast<int>(LoadSample(p + 4 * j))));
            StoreSample(codes + 4 * j, static_cast<uint32_t>(_mm_cvtsi128_si32(c)));
        }
#pragma GCC unroll 4
        for (j = 0; j < n; ++j) {
            const uint32_t c = LoadSample(codes + 4 * j);
            uint8_t* s = p + 4 * j;
            const uint32_t rgb = t.inverse[0][c & 0xFF] | t.inverse[1][(c >> 8) & 0xFF] |
                                 t.inverse[2][(c >> 16) & 0xFF];
            if (Fold) {
                StoreSample(s, rgb | (c & kAlphaMask));
            } else if (!(c >> 31)) {  // pure white stays as it is
                StoreSample(s, rgb | (LoadSample(s) & kAlphaMask));
            }
        }
    }
}

// The form of a kernel that the tables allow: capped sums or not, folded white and alpha or not.
template <__m128i (*CappedSums)(const char*, const uint8_t*),
          __m128i (*PlainSums)(const char*, const uint8_t*)>
HUEVANTA_SSE2 inline void CorrectRowFormSse2(const RowCorrectionTables& t, uint8_t* samples,
                                             size_t width) {
    if (t.mayReachIntegerLimit) {
        if (t.whiteKeptByTables) {
            CorrectChunksSse2<CappedSums, true>(t, samples, width);
        } else {
            CorrectChunksSse2<CappedSums, false>(t, samples, width);
        }
    } else if (t.whiteKeptByTables) {
        CorrectChunksSse2<PlainSums, true>(t, samples, width);
    } else {
        CorrectChunksSse2<PlainSums, false>(t, samples, width);
    }
}

// Cap: whether a sum may reach 2^31, where the truncation would give the integer minimum and
// so 0 in place of 255; the tables tell (see PrepareRowCorrection).
template <bool Cap>
HUEVANTA_SSE2 inline __m128i SumsSse2(const char* products, const uint8_t* v) {
    const double* r = RedEntry(products, v);
    const double* g = GreenEntry(products, v);
    const double* b = BlueEntry(products, v);
    __m128d rg = _mm_add_pd(_mm_add_pd(_mm_load_pd(r), _mm_load_pd(g)), _mm_load_pd(b));
    __m128d bw = _mm_add_pd(_mm_add_pd(_mm_load_pd(r + 2), _mm_load_pd(g + 2)), _mm_load_pd(b + 2));
    if (Cap) {
        rg = _mm_min_pd(_mm_set1_pd(255.0), rg);
        bw = _mm_min_pd(_mm_set1_pd(255.0), bw);
    }
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(rg), _mm_cvttpd_epi32(bw));
}

HUEVANTA_SSE2 __attribute__((flatten)) void CorrectRowSse2(const RowCorrectionTables& t,
                                                           uint8_t* samples, size_t width) {
    CorrectRowFormSse2<SumsSse2<true>, SumsSse2<false>>(t, samples, width);
}

#define HUEVANTA_AVX2 __attribute__((target("avx2")))

template <bool Cap>
HUEVANTA_AVX2 inline __m128i SumsAvx2(const char* products, const uint8_t* v) {
    __m256d s = _mm256_add_pd(_mm256_add_pd(_mm256_load_pd(RedEntry(products, v)),
                                            _mm256_load_pd(GreenEntry(products, v))),
                              _mm256_load_pd(BlueEntry(products, v)));
    if (Cap) s = _mm256_min_pd(_mm256_set1_pd(255.0), s);
    return _mm256_cvttpd_epi32(s);
}

HUEVANTA_AVX2 __attribute__((flatten)) void CorrectRowAvx2(const RowCorrectionTables& t,
                                                           uint8_t* samples, size_t width) {
    CorrectRowFormSse2<SumsAvx2<true>, SumsAvx2<false>>(t, samples, width);
}

#define HUEVANTA_AVX512 \
    __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))

// 256-entry byte table lookup of 64 indices: two 128-entry permutes, chosen by bit 7.
HUEVANTA_AVX512 inline __m512i Lookup256Avx512(__m512i index, const uint8_t* table) {
    const __m512i low =
        _mm512_permutex2var_epi8(_mm512_load_si512(table), index, _mm512_load_si512(table + 64));
    const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(table + 128), index,
                                                  _mm512_load_si512(table + 192));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// Byte 16 * channel + j of a planar block is byte 4 * j + channel of 16 samples, and back.
alignas(64) const uint8_t kToPlanar[64] = {
    0, 4, 8,  12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60,  //
    1, 5, 9,  13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61,  //
    2, 6, 10, 14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62,  //
    3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63,
};
alignas(64) const uint8_t kToSamples[64] = {
    0,  16, 32, 48, 1,  17, 33, 49, 2,  18, 34, 50, 3,  19, 35, 51,  //
    4,  20, 36, 52, 5,  21, 37, 53, 6,  22, 38, 54, 7,  23, 39, 55,  //
    8,  24, 40, 56, 9,  25, 41, 57, 10, 26, 42, 58, 11, 27, 43, 59,  //
    12, 28, 44, 60, 13, 29, 45, 61, 14, 30, 46, 62, 15, 31, 47, 63,
};

// Eight levels of one channel as doubles.
HUEVANTA_AVX512 inline __m512d LevelsAvx512(const uint8_t* levels) {
    return _mm512_cvtepi64_pd(
        _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels))));
}

// 64 samples at a time, channels apart: the decode levels and the device codes are looked up
// 64 at once, the matrix is applied to eight pixels per instruction. Each lane does exactly
// the scalar operations of CorrectPixels, in the same order.
HUEVANTA_AVX512 __attribute__((flatten)) void CorrectRowAvx512(const RowCorrectionTables& t,
                                                               uint8_t* samples, size_t width) {
    const __m512i toPlanar = _mm512_load_si512(kToPlanar);
    const __m512i toSamples = _mm512_load_si512(kToSamples);
    const __m512i white = _mm512_set1_epi8(-1);
    const __m512d zero = _mm512_setzero_pd();
    const __m512d top = _mm512_set1_pd(255.0);
    __m512d k[9];
    for (int i = 0; i < 9; ++i) k[i] = _mm512_set1_pd(t.matrix[i]);

    const size_t blocks = width / 64;
    for (size_t blk = 0; blk < blocks; ++blk) {
        uint8_t* p = samples + 256 * blk;
        __m512i q[4];
        for (int g = 0; g < 4; ++g) {
            q[g] = _mm512_permutexvar_epi8(toPlanar, _mm512_loadu_si512(p + 64 * g));
        }
        // 4x4 transpose of 16-byte lanes: blue, green, red, alpha of all 64 samples.
        const __m512i t0 = _mm512_shuffle_i64x2(q[0], q[1], 0x44);
        const __m512i t1 = _mm512_shuffle_i64x2(q[0], q[1], 0xEE);
        const __m512i t2 = _mm512_shuffle_i64x2(q[2], q[3], 0x44);
        const __m512i t3 = _mm512_shuffle_i64x2(q[2], q[3], 0xEE);
        const __m512i blue = _mm512_shuffle_i64x2(t0, t2, 0x88);
        const __m512i green = _mm512_shuffle_i64x2(t0, t2, 0xDD);
        const __m512i red = _mm512_shuffle_i64x2(t1, t3, 0x88);
        const __m512i alpha = _mm512_shuffle_i64x2(t1, t3, 0xDD);

        alignas(64) uint8_t level[3][64];
        _mm512_store_si512(level[0], Lookup256Avx512(red, t.level));
        _mm512_store_si512(level[1], Lookup256Avx512(green, t.level));
        _mm512_store_si512(level[2], Lookup256Avx512(blue, t.level));

        __m512i device[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(),
                             _mm512_setzero_si512()};
        for (int part = 0; part < 4; ++part) {
            __m256i codes[3][2];
            for (int half = 0; half < 2; ++half) {
                const int at = 16 * part + 8 * half;
                const __m512d r = LevelsAvx512(level[0] + at);
                const __m512d g = LevelsAvx512(level[1] + at);
                const __m512d b = LevelsAvx512(level[2] + at);
                for (int o = 0; o < 3; ++o) {
                    __m512d s = _mm512_add_pd(
                        _mm512_add_pd(_mm512_mul_pd(k[3 * o], r), _mm512_mul_pd(k[3 * o + 1], g)),
                        _mm512_mul_pd(k[3 * o + 2], b));
                    s = _mm512_min_pd(_mm512_max_pd(s, zero), top);
                    codes[o][half] = _mm512_cvttpd_epi32(s);
                }
            }
            for (int o = 0; o < 3; ++o) {
                const __m128i bytes = _mm512_cvtepi32_epi8(
                    _mm512_inserti64x4(_mm512_castsi256_si512(codes[o][0]), codes[o][1], 1));
                switch (part) {  // the lane must be a constant
                    case 0:
                        device[o] = _mm512_inserti32x4(device[o], bytes, 0);
                        break;
                    case 1:
                        device[o] = _mm512_inserti32x4(device[o], bytes, 1);
                        break;
                    case 2:
                        device[o] = _mm512_inserti32x4(device[o], bytes, 2);
                        break;
                    default:
                        device[o] = _mm512_inserti32x4(device[o], bytes, 3);
                        break;
                }
            }
        }
        __mmask64 isWhite = _mm512_cmpeq_epi8_mask(red, white) &
                            _mm512_cmpeq_epi8_mask(green, white) &
                            _mm512_cmpeq_epi8_mask(blue, white);
        const __m512i outRed =
            _mm512_mask_blend_epi8(isWhite, Lookup256Avx512(device[0], t.inverseByte[0]), red);
        const __m512i outGreen =
            _mm512_mask_blend_epi8(isWhite, Lookup256Avx512(device[1], t.inverseByte[1]), green);
        const __m512i outBlue =
            _mm512_mask_blend_epi8(isWhite, Lookup256Avx512(device[2], t.inverseByte[2]), blue);

        const __m512i u0 = _mm512_shuffle_i64x2(outBlue, outGreen, 0x44);
        const __m512i u1 = _mm512_shuffle_i64x2(outBlue, outGreen, 0xEE);
        const __m512i u2 = _mm512_shuffle_i64x2(outRed, alpha, 0x44);
        const __m512i u3 = _mm512_shuffle_i64x2(outRed, alpha, 0xEE);
        const __m512i s[4] = {
            _mm512_shuffle_i64x2(u0, u2, 0x88), _mm512_shuffle_i64x2(u0, u2, 0xDD),
            _mm512_shuffle_i64x2(u1, u3, 0x88), _mm512_shuffle_i64x2(u1, u3, 0xDD)};
        for (int g = 0; g < 4; ++g) {
            _mm512_storeu_si512(p + 64 * g, _mm512_permutexvar_epi8(toSamples, s[g]));
        }
    }
    CorrectRowAvx2(t, samples + 256 * blocks, width % 64);
}

#endif

using Kernel = void (*)(const RowCorrectionTables&, uint8_t*, size_t);

Kernel KernelOf(RowKernel kernel) {
#ifdef HUEVANTA_X86
    switch (kernel) {
        case RowKernel::Sse2:
            return CorrectRowSse2;
        case RowKernel::Avx2:
            return CorrectRowAvx2;
        case RowKernel::Avx512:
            return CorrectRowAvx512;
        default:
            break;
    }
#endif
    (void)kernel;
    return CorrectRowScalar;
}

// This process's processor and system, asked once.
struct KernelChoice {
    ProcessorFeatures features;
    bool systemSavesXmm;
};

const KernelChoice& ThisProcessor() {
    static const KernelChoice choice = {ReadProcessorFeatures(), SseRegistersUsable()};
    return choice;
}

}  // namespace

RowKernel ChooseRowKernel(const ProcessorFeatures& features, bool systemSavesXmm) {
#ifdef HUEVANTA_X86
    // Every wider set needs the SSE registers saved; AVX's own state is in the features.
    if (!systemSavesXmm) return RowKernel::Scalar;
    if (features.avx512) return RowKernel::Avx512;
    if (features.avx2) return RowKernel::Avx2;
    if (features.sse2) return RowKernel::Sse2;
#else
    (void)features;
    (void)systemSavesXmm;
#endif
    return RowKernel::Scalar;
}

RowKernel ChosenRowKernel() {
    static const RowKernel chosen =
        ChooseRowKernel(ThisProcessor().features, ThisProcessor().systemSavesXmm);
    return chosen;
}

void PrepareRowCorrection(CorrectionState* state) {
    state->rowTables.reset();
    if (!state->ready) return;
    std::unique_ptr<RowCorrectionTables, RowCorrectionTablesDeleter> t(NewRowCorrectionTables());
    if (!t) return;
    const double* k = state->CorrectionMatrix;
    for (int c = 0; c < kTableSize; ++c) {
        const double level = static_cast<int>(state->SrgbDecodeTable[c]);
        for (int i = 0; i < 3; ++i) {
            for (int o = 0; o < 3; ++o) t->products[i][c][o] = k[3 * o + i] * level;
            // The kernels' white flag: the sum is 150 for pure white only, 100 at most otherwise,
            // so bit 7 of its byte tells.
            t->products[i][c][3] = c == kTableSize - 1 ? 50.0 : 0.0;
        }
    }
    // Three products below 2^29 each sum to less than 2^31 (NaN fails the test).
    t->mayReachIntegerLimit = false;
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < kTableSize; ++c) {
            for (int o = 0; o < 3; ++o) {
                if (!(t->products[i][c][o] < 0x1p29)) t->mayReachIntegerLimit = true;
            }
        }
    }
    static const int kShift[3] = {kRedShift, kGreenShift, kBlueShift};
    for (int o = 0; o < 3; ++o) {
        for (int l = 0; l < kTableSize; ++l) {
            // CorrectPixels stores the table entry into a byte.
            t->inverse[o][l] = static_cast<uint32_t>(state->InverseTrcTable[o][l] & 0xFF)
                               << kShift[o];
        }
    }
    t->whiteKeptByTables = true;
    for (int o = 0; o < 3; ++o) {
        if (t->inverse[o][kTableSize - 1] != 0xFFu << kShift[o]) t->whiteKeptByTables = false;
    }
    for (int c = 0; c < kTableSize; ++c) {
        t->level[c] = static_cast<uint8_t>(static_cast<int>(state->SrgbDecodeTable[c]));
    }
    for (int o = 0; o < 3; ++o) {
        for (int l = 0; l < kTableSize; ++l) {
            t->inverseByte[o][l] = static_cast<uint8_t>(state->InverseTrcTable[o][l]);
        }
    }
    for (int i = 0; i < 9; ++i) t->matrix[i] = k[i];
    t->kernel = KernelOf(ChosenRowKernel());
    state->rowTables = std::move(t);
}

int CorrectSampleRow(const CorrectionState* state, uint8_t* samples, size_t width) {
    if (!state->ready) return 0;
    if (state->rowTables) {
        state->rowTables->kernel(*state->rowTables, samples, width);
        return 1;
    }
    for (size_t x = 0; x < width; ++x) {
        uint8_t* p = samples + 4 * x;
        uint8_t rgb[3] = {p[2], p[1], p[0]};
        CorrectPixels(state, rgb, 1);
        p[2] = rgb[0];
        p[1] = rgb[1];
        p[0] = rgb[2];
    }
    return 1;
}

bool IsRowKernelAvailable(RowKernel kernel) {
    const KernelChoice& here = ThisProcessor();
    switch (kernel) {
        case RowKernel::Scalar:
            return true;
#ifdef HUEVANTA_X86
        case RowKernel::Sse2:
            return here.systemSavesXmm && here.features.sse2;
        case RowKernel::Avx2:
            return here.systemSavesXmm && here.features.avx2;
        case RowKernel::Avx512:
            return here.systemSavesXmm && here.features.avx512;
#endif
        default:
            (void)here;
            return false;
    }
}

bool CorrectSampleRowWith(const CorrectionState* state, RowKernel kernel, uint8_t* samples,
                          size_t width) {
    if (!state->ready || !state->rowTables || !IsRowKernelAvailable(kernel)) return false;
    KernelOf(kernel)(*state->rowTables, samples, width);
    return true;
}
