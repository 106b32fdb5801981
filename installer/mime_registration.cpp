// The browser's "Accepted Documents" entry for the system's MIME type. The key is never
// created here: a browser that does not have it gets nothing.
#include <cstring>

#include "common/win32_resource.h"
#include "installer/profile_builder.h"

namespace {
const REGSAM kAccess = KEY_READ | KEY_WRITE;

bool OpenAcceptedDocuments(UniqueRegKey& key) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAcceptedDocumentsKey, 0, kAccess, key.put()) ==
           ERROR_SUCCESS;
}
}  // namespace

bool CProfileBuilder::RegisterMimeType() {
    UniqueRegKey key;
    if (!OpenAcceptedDocuments(key)) return false;
    char mime[32] = {};
    std::memcpy(mime, kMimeType, sizeof(kMimeType) - 1);
    UniqueRegKey created;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAcceptedDocumentsKey, 0, mime,
                        REG_OPTION_NON_VOLATILE, kAccess, nullptr, created.put(),
                        &disposition) != ERROR_SUCCESS) {
        return false;
    }
    // The whole 32-byte buffer is the data: the text and its trailing zeros.
    return RegSetValueExA(created.get(), mime, 0, REG_SZ, reinterpret_cast<const BYTE*>(mime),
                          sizeof(mime)) == ERROR_SUCCESS;
}

bool CProfileBuilder::UnregisterMimeType() {
    UniqueRegKey key;
    if (!OpenAcceptedDocuments(key)) return false;
    return RegDeleteValueA(key.get(), kMimeType) == ERROR_SUCCESS;
}
