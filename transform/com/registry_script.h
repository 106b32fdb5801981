// Registry scripts of the COM registrar: the text format of the library's "REGISTRY"
// resources, parsed into a tree of keys. Portable: no Windows header; registrar_win32.cpp
// writes and removes the tree.
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {guid} = s 'Name'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Both'
//               }
//           }
//       }
//   }
//
// Names and values are bare words or 'quoted' (a doubled quote stands for one); a bare name in
// braces is read as one word only in a GUID's 38-character form. Values are s (text) or d (32-bit
// number: decimal, 0x hexadecimal or 0 octal, no sign). Keys nest at most 16 levels deep. %NAME% is
// replaced from the replacement list after the text is split into words, so a replacement can
// never change the script's structure; %% is a percent.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RegistryScriptValue {
    std::string name;  // empty: the key's default value
    char type = 's';   // 's' text, 'd' number
    std::string text;
    uint32_t number = 0;
};

struct RegistryScriptKey {
    enum Flag { Normal, NoRemove, ForceRemove, Delete };
    std::string name;
    Flag flag = Normal;
    bool hasDefault = false;
    RegistryScriptValue defaultValue;
    std::vector<RegistryScriptValue> values;
    std::vector<RegistryScriptKey> subkeys;
};

struct RegistryScriptRoot {
    std::string root;  // as written: HKCR, HKEY_CLASSES_ROOT, HKLM, ...
    std::vector<RegistryScriptKey> keys;
};

using RegistryReplacements = std::vector<std::pair<std::string, std::string>>;

// False (with error describing where) when the text is not a well-formed script or names a
// replacement that the list does not hold.
bool ParseRegistryScript(const std::string& text, const RegistryReplacements& replacements,
                         std::vector<RegistryScriptRoot>* roots, std::string* error);
