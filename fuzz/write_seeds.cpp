// Writes the seed corpora of the fuzz targets:  fuzz_write_seeds SOURCE_DIR CORPUS_DIR
// profile_reader: the correction fixtures (both installer variants among them) and hand-made
// edge cases; inverse_trc: curve entries of every form; edid_decode: the sample monitors and
// built blocks with descriptors and with a listed model; registry_script: the library's two
// registry scripts.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "discovery/discovery_settings.h"
#include "tests/support/edid_builder.h"
#include "tests/transform/profile_bytes.h"

using namespace profile_bytes;

namespace {

std::string g_corpus;
int g_failures = 0;

void Write(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string dir = g_corpus + "/" + target;
    mkdir(g_corpus.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) ++g_failures;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) ++g_failures;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

std::vector<uint8_t> FromHex(const std::vector<uint8_t>& text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (uint8_t c : text) {
        if (std::isxdigit(c)) digits += static_cast<char>(c);
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<uint8_t> Entries(const std::vector<uint16_t>& curve) {
    std::vector<uint8_t> bytes = Curve(curve);
    return std::vector<uint8_t>(bytes.begin() + 12, bytes.end());
}

std::vector<uint16_t> Identity(int count) {
    std::vector<uint16_t> e;
    for (int i = 0; i < count; ++i) e.push_back(static_cast<uint16_t>(65535LL * i / (count - 1)));
    return e;
}

void ProfileSeeds(const std::string& source) {
    const std::string data = source + "/tests/transform/data/";
    for (const char* f :
         {"installer-default-matrix.icm", "installer-default-lut.icm", "gamma-curves.icm",
          "fitted-curves.icm", "sampled-curves.icm", "near-singular.icm", "wide-gamut.icm"}) {
        Write("profile_reader", f, ReadFile(data + f));
    }
    const Colorants c;
    const std::vector<uint16_t> id = Identity(256);
    std::vector<uint8_t> good = MatrixShaper(c, id, id, id).Build();
    Write("profile_reader", "short-curves",
          MatrixShaper(c, {563}, {0, 40000}, Identity(51)).Build());
    std::vector<uint8_t> cut(good.begin(), good.begin() + 200);
    Write("profile_reader", "truncated", cut);
    std::vector<uint8_t> huge = good;
    Put32(huge, 128, 0x7FFFFFFF);
    Write("profile_reader", "huge-count", huge);
    Builder dup = MatrixShaper(c, id, id, id);
    dup.Tag("rXYZ", Xyz(0.5, 0.25, 0.01), 3).Tag("gTRC", Curve({300}), 1);
    Write("profile_reader", "duplicates-unaligned", dup.Build());
    Builder far = MatrixShaper(c, id, id, id);
    far.TagAt("bTRC", 0xFFFFFFF0u);
    Write("profile_reader", "offset-near-wrap", far.Build());
    Builder missing;
    missing.Tag("rXYZ", Xyz(c.r[0], c.r[1], c.r[2])).Tag("gXYZ", Xyz(c.g[0], c.g[1], c.g[2]));
    missing.Tag("bXYZ", Xyz(c.b[0], c.b[1], c.b[2])).Tag("rTRC", Curve(id)).Tag("gTRC", Curve(id));
    Write("profile_reader", "no-bTRC", missing.Build());
}

void CurveSeeds() {
    Write("inverse_trc", "identity-256", Entries(Identity(256)));
    Write("inverse_trc", "gamma-563", Entries({563}));
    Write("inverse_trc", "fit-50", Entries(GammaSamples(2.25, 50)));
    Write("inverse_trc", "flat-top-51", Entries(std::vector<uint16_t>(51, 65535)));
    std::vector<uint16_t> early = Identity(256);
    for (int i = 250; i < 256; ++i) early[i] = 65535;
    Write("inverse_trc", "early-top", Entries(early));
    std::vector<uint16_t> last = Identity(256);
    last[255] = 65534;
    Write("inverse_trc", "last-65534", Entries(last));
    std::vector<uint16_t> falling;
    for (int i = 0; i < 256; ++i) falling.push_back(static_cast<uint16_t>(65535 - 257 * i));
    Write("inverse_trc", "falling", Entries(falling));
}

void EdidSeeds(const std::string& source) {
    for (const char* f : {"sample-monitor.hex", "uncalibrated-monitor.hex"}) {
        Write("edid_decode", f, FromHex(ReadFile(source + "/data/" + f)));
    }
    EdidBuilder descriptors;
    descriptors.StandardHeader()
        .Chromaticities({644, 338, 287, 606, 154, 69, 320, 337})
        .Descriptor(0, 0x0F, {0x0130, 0x0451, 0x0395})
        .Descriptor(1, 0x0E, {0x00D1, 0x14DC, 0x09C4, 0x0011, 0x02A9, 0x014D})
        .ValidChecksum();
    Write("edid_decode", "descriptors", {descriptors.Bytes().begin(), descriptors.Bytes().end()});
    EdidBuilder model;
    model.StandardHeader()
        .ModelId(kCalibratedModelIds[0])
        .ModelCoefficients({0x0395, 0x0451, 0x8130, 0x09C4, 0x14DC, 0x00D1, 0x014D, 0x02A9, 0x0011})
        .ValidChecksum();
    Write("edid_decode", "listed-model", {model.Bytes().begin(), model.Bytes().end()});
    EdidBuilder twoTerm;
    twoTerm.StandardHeader().Descriptor(2, 0x0D, {0x0100, 0x0200, 0x0300, 0x0400, 0x0500, 0x0600});
    Write("edid_decode", "two-term", {twoTerm.Bytes().begin(), twoTerm.Bytes().end()});
}

void ScriptSeeds(const std::string& source) {
    for (const char* f : {"Huevanta.rgs", "HuevantaPP.rgs"}) {
        Write("registry_script", f, ReadFile(source + "/transform/" + f));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_write_seeds SOURCE_DIR CORPUS_DIR\n");
        return 2;
    }
    g_corpus = argv[2];
    ProfileSeeds(argv[1]);
    CurveSeeds();
    EdidSeeds(argv[1]);
    ScriptSeeds(argv[1]);
    if (g_failures) std::fprintf(stderr, "fuzz_write_seeds: %d files not written\n", g_failures);
    return g_failures ? 1 : 0;
}
