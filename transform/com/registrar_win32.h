// Runs a registry script held as a "REGISTRY" resource: register mode writes every key and
// value (a ForceRemove key is first deleted with everything below it); removal mode deletes the
// keys the script creates, except those marked NoRemove.
#pragma once

#include <windows.h>

#include "transform/com/registry_script.h"

HRESULT RunRegistryScript(HINSTANCE module, UINT resourceId, BOOL registering,
                          const RegistryReplacements& replacements);
HRESULT ApplyRegistryScript(const std::vector<RegistryScriptRoot>& roots, BOOL registering);
// Deletes name under parent with all its subkeys (RegDeleteKey alone does not on the NT family).
LONG DeleteRegistryTree(HKEY parent, const char* name);
