// The registrar's script parser over any text: no read outside it, no stack overflow however
// deep its braces; a refusal says why, and an accepted script has a name on every key and nests
// no deeper than the parser allows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "transform/com/registry_script.h"

namespace {

// Keys at depth (1: under the root).
void Check(const std::vector<RegistryScriptKey>& keys, int depth) {
    if (!keys.empty() && depth > 16) std::abort();
    for (const RegistryScriptKey& key : keys) {
        if (key.name.empty()) std::abort();
        for (const RegistryScriptValue& value : key.values)
            if (value.name.empty() || (value.type != 's' && value.type != 'd')) std::abort();
        Check(key.subkeys, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<RegistryScriptRoot> roots;
    std::string error;
    if (!ParseRegistryScript(text, {{"MODULE", "C:\\Program Files\\HuevantaTransform.dll"}}, &roots,
                             &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const RegistryScriptRoot& root : roots) Check(root.keys, 1);
    return 0;
}
