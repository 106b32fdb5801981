// Writes the profiles of tests/transform/data and their correction digests (native build):
//   transform_write_fixtures DIR
// The files are checked in; both builds' tests load them and must reproduce the digests.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/transform/correction_digest.h"
#include "tests/transform/installer_profiles.h"
#include "tests/transform/profile_bytes.h"
#include "transform/correction/correction.h"
#include "transform/correction/profile_reader.h"

using namespace profile_bytes;

namespace {

struct Fixture {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<uint16_t> Identity(int count) {
    std::vector<uint16_t> e;
    for (int i = 0; i < count; ++i) e.push_back(static_cast<uint16_t>(65535LL * i / (count - 1)));
    return e;
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> f;
    f.push_back({"installer-default-matrix.icm", InstallerDefaultProfile(false)});
    f.push_back({"installer-default-lut.icm", InstallerDefaultProfile(true)});

    const Colorants typical;
    {
        // One-entry curves (gammas 2.19921875, 2.3984375 and 0 read as 1.0), tags scattered
        // at odd offsets.
        Builder b;
        b.Tag("rTRC", Curve({563}), 1)
            .Tag("rXYZ", Xyz(typical.r[0], typical.r[1], typical.r[2]), 3)
            .Tag("gTRC", Curve({614}), 2)
            .Tag("gXYZ", Xyz(typical.g[0], typical.g[1], typical.g[2]), 1)
            .Tag("bTRC", Curve({0}), 1)
            .Tag("bXYZ", Xyz(typical.b[0], typical.b[1], typical.b[2]), 1);
        f.push_back({"gamma-curves.icm", b.Build()});
    }
    // Fitted gammas: 2, 17 and 50 entries.
    f.push_back({"fitted-curves.icm", MatrixShaper(typical, GammaSamples(2.2, 2),
                                                   GammaSamples(1.9, 17), GammaSamples(2.45, 50))
                                          .Build()});
    {
        // Sampled: 51 entries; 1024 entries that dip in the middle; 256 that reach the top at
        // entry 200 and end at 65534.
        std::vector<uint16_t> dip = GammaSamples(2.2, 1024);
        for (int i = 400; i < 500; ++i) dip[i] = static_cast<uint16_t>(dip[i] / 2);
        std::vector<uint16_t> early = Identity(256);
        for (int i = 0; i < 256; ++i) early[i] = static_cast<uint16_t>(i < 200 ? 327 * i : 65535);
        early[255] = 65534;
        f.push_back({"sampled-curves.icm",
                     MatrixShaper(typical, GammaSamples(2.0, 51), dip, early).Build()});
    }
    {
        // Nearly parallel colorants: a correction matrix in the tens of thousands, every sum
        // far outside 0..255.
        Colorants c = typical;
        for (int i = 0; i < 3; ++i) c.g[i] = c.r[i] + (i == 2 ? 1.0 / 65536 : 0.0);
        f.push_back({"near-singular.icm",
                     MatrixShaper(c, Identity(256), Identity(256), Identity(256)).Build()});
    }
    {
        // A negative colorant value and a wide gamut: sums below 0 and above 255.
        Colorants c;
        c.r[0] = 0.7, c.r[1] = 0.25, c.r[2] = -0.02;
        c.g[0] = 0.15, c.g[1] = 0.72, c.g[2] = 0.05;
        c.b[0] = 0.12, c.b[1] = 0.03, c.b[2] = 0.79;
        f.push_back(
            {"wide-gamut.icm",
             MatrixShaper(c, GammaSamples(1.8), GammaSamples(2.2), GammaSamples(2.6)).Build()});
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: transform_write_fixtures DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string digests;
    for (const Fixture& fx : Fixtures()) {
        const std::string path = dir + "/" + fx.name;
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(fx.bytes.data(), 1, fx.bytes.size(), out) != fx.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(out);
        CorrectionState state;
        if (!LoadProfileFromFile(&state, path.c_str())) {
            std::fprintf(stderr, "%s does not load\n", path.c_str());
            return 1;
        }
        digests += correction_digest::Line(fx.name, correction_digest::Compute(state)) + "\n";
        ReleaseCorrectionTables(&state);
    }
    const std::string path = dir + "/correction-digests.txt";
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return 1;
    std::fputs(digests.c_str(), out);
    std::fclose(out);
    std::fputs(digests.c_str(), stdout);
    return 0;
}
