// Runs a registry script held as a "REGISTRY" resource: register mode writes every key and
// value (a ForceRemove key is first deleted with everything below it); removal mode deletes the
// keys the script creates, except those marked NoRemove.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "transform/com/registry_script.h"

HRESULT RunRegistryScript(HINSTANCE module, UINT resourceId, BOOL registering,
                          const RegistryReplacements& replacements);
HRESULT ApplyRegistryScript(const std::vector<RegistryScriptRoot>& roots, BOOL registering);
// Deletes name under parent with all its subkeys (RegDeleteKey alone does not on the NT family).
LONG DeleteRegistryTree(HKEY parent, const char* name);

// A key with its values and everything below it, read to be put back exactly as it was.
struct RegistryTree {
    struct Value {
        std::string name;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };
    std::string name;
    std::vector<Value> values;
    std::vector<RegistryTree> subkeys;
};
// Reads name under parent: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when there is no such key, another
// error when the key is there but cannot be read whole.
LONG ReadRegistryTree(HKEY parent, const char* name, RegistryTree* tree);
// Puts tree back as name under parent, in place of whatever is there now; an error when the key
// could not be put back exactly as the tree holds it.
LONG WriteRegistryTree(HKEY parent, const RegistryTree& tree);
