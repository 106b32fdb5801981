// BuildInverseTrcTable with arbitrary curve entries (the input, two bytes per entry, at the
// alignment the fuzzer gives): every code stays in 0..255, and the gamma form (up to 50
// entries) runs from 0 to 255 without falling.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "transform/correction/correction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t count = size / 2;
    if (count < 1 || count > 65536) return 0;
    std::unique_ptr<uint16_t[]> table;
    if (!BuildInverseTrcTable(data, static_cast<int32_t>(count), table)) std::abort();
    for (int i = 0; i < 256; ++i) {
        if (table[i] > 255) std::abort();
    }
    if (count <= 50) {
        if (table[0] != 0 || table[255] != 255) std::abort();
        for (int i = 1; i < 256; ++i) {
            if (table[i] < table[i - 1]) std::abort();
        }
    }
    return 0;
}
