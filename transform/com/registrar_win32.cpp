#include "transform/com/registrar_win32.h"

#include <cstring>
#include <string>

#include "common/win32_resource.h"

namespace {

HKEY RootKey(const std::string& name) {
    if (name == "HKCR" || name == "HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
    if (name == "HKCU" || name == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
    if (name == "HKLM" || name == "HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
    if (name == "HKU" || name == "HKEY_USERS") return HKEY_USERS;
    return nullptr;
}

LONG SetValue(HKEY key, const char* name, const RegistryScriptValue& value) {
    if (value.type == 'd')
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                              sizeof value.number);
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                          DWORD(value.text.size() + 1));
}

LONG Register(HKEY parent, const RegistryScriptKey& key) {
    if (key.flag == RegistryScriptKey::Delete) {
        DeleteRegistryTree(parent, key.name.c_str());
        return ERROR_SUCCESS;
    }
    if (key.flag == RegistryScriptKey::ForceRemove) DeleteRegistryTree(parent, key.name.c_str());
    UniqueRegKey handle;
    LONG status = RegCreateKeyExA(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, handle.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    if (key.hasDefault && (status = SetValue(handle.get(), nullptr, key.defaultValue)))
        return status;
    for (const RegistryScriptValue& value : key.values)
        if ((status = SetValue(handle.get(), value.name.c_str(), value))) return status;
    for (const RegistryScriptKey& subkey : key.subkeys)
        if ((status = Register(handle.get(), subkey))) return status;
    return ERROR_SUCCESS;
}

void Unregister(HKEY parent, const RegistryScriptKey& key) {
    if (key.flag == RegistryScriptKey::ForceRemove || key.flag == RegistryScriptKey::Delete) {
        DeleteRegistryTree(parent, key.name.c_str());
        return;
    }
    UniqueRegKey handle;
    if (RegOpenKeyExA(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, handle.put()) != ERROR_SUCCESS)
        return;
    for (const RegistryScriptKey& subkey : key.subkeys) Unregister(handle.get(), subkey);
    if (key.flag == RegistryScriptKey::NoRemove) return;
    for (const RegistryScriptValue& value : key.values)
        RegDeleteValueA(handle.get(), value.name.c_str());
    DWORD subkeys = 0;
    const bool empty =
        RegQueryInfoKeyA(handle.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0;
    handle.reset();
    // A key that still holds keys the script did not write is left to their owners. This check
    // is the guard on every system: the 9x family's RegDeleteKey takes the subkeys with it, so
    // the deletion is the same everywhere.
    if (empty) DeleteRegistryTree(parent, key.name.c_str());
}

}  // namespace

LONG DeleteRegistryTree(HKEY parent, const char* name) {
    UniqueRegKey handle;
    LONG status = RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, handle.put());
    if (status != ERROR_SUCCESS) return status;
    char child[MAX_PATH + 1];
    while (RegEnumKeyA(handle.get(), 0, child, sizeof child) == ERROR_SUCCESS) {
        if (DeleteRegistryTree(handle.get(), child) != ERROR_SUCCESS) break;
    }
    handle.reset();
    return RegDeleteKeyA(parent, name);
}

LONG ReadRegistryTree(HKEY parent, const char* name, RegistryTree* tree) {
    UniqueRegKey handle;
    LONG status = RegOpenKeyExA(parent, name, 0, KEY_READ, handle.put());
    if (status != ERROR_SUCCESS) return status;
    // From here on the key is there: no failure may read as its absence.
    const auto partly = [](LONG failure) {
        return failure == ERROR_FILE_NOT_FOUND ? LONG(ERROR_CANTREAD) : failure;
    };
    DWORD subkeys = 0, subkeyLength = 0, values = 0, valueNameLength = 0, dataLength = 0;
    if ((status =
             RegQueryInfoKeyA(handle.get(), nullptr, nullptr, nullptr, &subkeys, &subkeyLength,
                              nullptr, &values, &valueNameLength, &dataLength, nullptr, nullptr)))
        return partly(status);
    tree->name = name;
    tree->values.resize(values);
    std::vector<char> valueName(valueNameLength + 1);
    for (DWORD i = 0; i < values; ++i) {
        RegistryTree::Value& value = tree->values[i];
        DWORD nameLength = DWORD(valueName.size()), size = dataLength;
        value.data.resize(dataLength);
        if ((status = RegEnumValueA(handle.get(), i, valueName.data(), &nameLength, nullptr,
                                    &value.type, value.data.data(), &size)))
            return partly(status);
        value.name.assign(valueName.data(), nameLength);
        value.data.resize(size);
    }
    tree->subkeys.resize(subkeys);
    std::vector<char> child(subkeyLength + 1);
    for (DWORD i = 0; i < subkeys; ++i) {
        if ((status = RegEnumKeyA(handle.get(), i, child.data(), DWORD(child.size()))) ||
            (status = ReadRegistryTree(handle.get(), child.data(), &tree->subkeys[i])))
            return partly(status);
    }
    return ERROR_SUCCESS;
}

LONG WriteRegistryTree(HKEY parent, const RegistryTree& tree) {
    // What cannot be deleted first would stay beside what is put back.
    const LONG removed = DeleteRegistryTree(parent, tree.name.c_str());
    UniqueRegKey handle;
    LONG status = RegCreateKeyExA(parent, tree.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, handle.put(), nullptr);
    for (const RegistryTree::Value& value : tree.values) {
        if (status != ERROR_SUCCESS) return status;
        status = RegSetValueExA(handle.get(), value.name.c_str(), 0, value.type, value.data.data(),
                                DWORD(value.data.size()));
    }
    for (const RegistryTree& subkey : tree.subkeys) {
        if (status != ERROR_SUCCESS) return status;
        status = WriteRegistryTree(handle.get(), subkey);
    }
    if (status == ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) status = removed;
    return status;
}

HRESULT ApplyRegistryScript(const std::vector<RegistryScriptRoot>& roots, BOOL registering) {
    for (const RegistryScriptRoot& root : roots)
        if (!RootKey(root.root)) return E_FAIL;
    for (const RegistryScriptRoot& root : roots) {
        for (const RegistryScriptKey& key : root.keys) {
            if (!registering) {
                Unregister(RootKey(root.root), key);
                continue;
            }
            const LONG status = Register(RootKey(root.root), key);
            if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
        }
    }
    return S_OK;
}

HRESULT RunRegistryScript(HINSTANCE module, UINT resourceId, BOOL registering,
                          const RegistryReplacements& replacements) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), "REGISTRY");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!text) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    std::vector<RegistryScriptRoot> roots;
    std::string error;
    if (!ParseRegistryScript(std::string(text, SizeofResource(module, found)), replacements, &roots,
                             &error)) {
        OutputDebugStringA(("Registry script: " + error + "\n").c_str());
        return DISP_E_EXCEPTION;
    }
    return ApplyRegistryScript(roots, registering);
}
