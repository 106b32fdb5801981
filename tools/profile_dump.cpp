#include "tools/profile_dump.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Every read checked against the end of the bytes; offsets and counts are widened before the
// test, so that no sum can wrap.
struct Bytes {
    const std::vector<uint8_t>& b;
    bool Has(uint64_t offset, uint64_t n) const {
        return offset <= b.size() && n <= b.size() - offset;
    }
    uint8_t U8(uint64_t o) const { return Has(o, 1) ? b[o] : 0; }
    uint16_t U16(uint64_t o) const { return Has(o, 2) ? uint16_t(b[o] << 8 | b[o + 1]) : 0; }
    uint32_t U32(uint64_t o) const {
        return Has(o, 4) ? (uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 |
                            uint32_t(b[o + 2]) << 8 | b[o + 3])
                         : 0;
    }
    double Fixed(uint64_t o) const { return int32_t(U32(o)) / 65536.0; }
    std::string Sig(uint64_t o) const {
        return Has(o, 4) ? std::string(reinterpret_cast<const char*>(&b[o]), 4) : std::string();
    }
};

class Text {
  public:
    void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text_ += line;
    }
    std::string Take() { return std::move(text_); }

  private:
    std::string text_;
};

const char kCut[] = "  (cut short by the end of the file)";

void DumpTagData(const Bytes& p, const std::string& type, uint64_t off, Text& out) {
    if (type == "XYZ ") {
        if (!p.Has(off, 20)) return out("%s", kCut);
        out("  X %.4f Y %.4f Z %.4f", p.Fixed(off + 8), p.Fixed(off + 12), p.Fixed(off + 16));
    } else if (type == "text" || type == "desc") {
        std::string text;
        for (uint64_t i = off + (type == "desc" ? 12 : 8);
             p.Has(i, 1) && p.b[i] != 0 && text.size() < 80; ++i) {
            text += char(p.b[i]);
        }
        out("  \"%s\"", text.c_str());
    } else if (type == "curv") {
        if (!p.Has(off, 12)) return out("%s", kCut);
        const uint32_t n = p.U32(off + 8);
        out("  %u entries:", n);
        for (uint32_t i : {0u, 1u, 64u, 128u, 192u, 254u, 255u}) {
            if (i >= n) break;
            if (!p.Has(off + 12 + 2 * uint64_t(i), 2)) return out("%s", kCut);
            out(" [%u]=%u", i, p.U16(off + 12 + 2 * uint64_t(i)));
        }
    } else if (type == "mft2") {
        if (!p.Has(off, 12)) return out("%s", kCut);
        out("  in %u out %u grid %u", p.U8(off + 8), p.U8(off + 9), p.U8(off + 10));
    }
}

// The installer's B2A0 grid: three 16-bit values per point of 17 x 17 x 17.
void DumpGridPoints(const Bytes& p, uint64_t off, Text& out) {
    struct Point {
        int i, j, k;
        const char* what;
    };
    const Point points[] = {{0, 8, 8, "L*0 a*0 b*0"},
                            {8, 8, 8, "L*50 a*0 b*0"},
                            {12, 4, 12, "L*75 a*-64 b*64"},
                            {16, 8, 8, "L*100 a*0 b*0"},
                            {16, 16, 16, "L*100 a*128 b*128"}};
    for (const Point& pt : points) {
        const uint64_t at = off + 64 + 6 * uint64_t(289 * pt.i + 17 * pt.j + pt.k);
        if (!p.Has(at, 6)) {
            out("      B2A0 %-18s%s\n", pt.what, kCut);
            continue;
        }
        out("      B2A0 %-18s -> R %5u G %5u B %5u\n", pt.what, p.U16(at), p.U16(at + 2),
            p.U16(at + 4));
    }
}

}  // namespace

std::string DumpProfile(const std::vector<uint8_t>& data) {
    Text out;
    const Bytes p{data};
    if (!p.Has(0, 132)) {
        out("file            %zu bytes: shorter than a header and its tag count\n", data.size());
        return out.Take();
    }
    out("file            %zu bytes, size field %u\n", data.size(), p.U32(0));
    out("cmm/version     '%s' %02X.%02X\n", p.Sig(4).c_str(), p.U8(8), p.U8(9));
    out("class/spaces    '%s' '%s' -> '%s'\n", p.Sig(12).c_str(), p.Sig(16).c_str(),
        p.Sig(20).c_str());
    out("created         %04u-%02u-%02u %02u:%02u:%02u (local time)\n", p.U16(24), p.U16(26),
        p.U16(28), p.U16(30), p.U16(32), p.U16(34));
    out("platform/creator '%s' '%s'\n", p.Sig(40).c_str(), p.Sig(80).c_str());
    out("illuminant      %.6f %.6f %.6f\n", p.Fixed(68), p.Fixed(72), p.Fixed(76));
    const uint32_t count = p.U32(128);
    out("tags            %u\n", count);
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t entry = 132 + 12 * uint64_t(k);
        if (!p.Has(entry, 12)) {
            out("  tag table%s\n", kCut);
            break;
        }
        const std::string sig = p.Sig(entry);
        const uint32_t off = p.U32(entry + 4), size = p.U32(entry + 8);
        out("  %-4s at %6u size %6u", sig.c_str(), off, size);
        if (!p.Has(off, 8)) {
            out("%s\n", kCut);
            continue;
        }
        const std::string type = p.Sig(off);
        out("  '%s'", type.c_str());
        DumpTagData(p, type, off, out);
        out("\n");
        if (type == "mft2" && p.U8(off + 10) == 17) DumpGridPoints(p, off, out);
    }
    return out.Take();
}
