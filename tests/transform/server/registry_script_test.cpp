// The registrar's script parser: the library's two scripts as shipped, and the malformed texts
// it must refuse rather than write half a tree. Natively and in the 32-bit build under Wine.
#include "transform/com/registry_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string ReadSource(const char* name) {
    std::ifstream f(std::string(HUEVANTA_SOURCE_DIR) + "/transform/" + name);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

const RegistryScriptKey* Find(const std::vector<RegistryScriptKey>& keys, const std::string& n) {
    for (const auto& k : keys)
        if (k.name == n) return &k;
    return nullptr;
}

TEST(RegistryScript, TransformScriptAsShipped) {
    std::vector<RegistryScriptRoot> roots;
    std::string error;
    ASSERT_TRUE(ParseRegistryScript(ReadSource("Huevanta.rgs"),
                                    {{"MODULE", "C:\\it's here\\HuevantaTransform.dll"}}, &roots,
                                    &error))
        << error;
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].root, "HKCR");
    const auto& keys = roots[0].keys;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].name, "HuevantaTransform.Huevanta.1");
    EXPECT_EQ(keys[0].defaultValue.text, "Huevanta Class");
    const RegistryScriptKey* progId = Find(keys, "HuevantaTransform.Huevanta");
    ASSERT_TRUE(progId);
    EXPECT_EQ(Find(progId->subkeys, "CurVer")->defaultValue.text, "HuevantaTransform.Huevanta.1");
    const RegistryScriptKey* clsid = Find(keys, "CLSID");
    ASSERT_TRUE(clsid);
    EXPECT_EQ(clsid->flag, RegistryScriptKey::NoRemove);
    EXPECT_FALSE(clsid->hasDefault);
    const RegistryScriptKey* object =
        Find(clsid->subkeys, "{FD4E0ED6-BF1A-4B26-AA2E-E9F2C41EA411}");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->flag, RegistryScriptKey::ForceRemove);
    const RegistryScriptKey* programmable = Find(object->subkeys, "Programmable");
    ASSERT_TRUE(programmable);
    EXPECT_EQ(programmable->flag, RegistryScriptKey::ForceRemove);
    EXPECT_FALSE(programmable->hasDefault);
    const RegistryScriptKey* server = Find(object->subkeys, "InprocServer32");
    ASSERT_TRUE(server);
    // A quote in the replacement stays text: it cannot end the value.
    EXPECT_EQ(server->defaultValue.text, "C:\\it's here\\HuevantaTransform.dll");
    ASSERT_EQ(server->values.size(), 1u);
    EXPECT_EQ(server->values[0].name, "ThreadingModel");
    EXPECT_EQ(server->values[0].text, "Both");
    EXPECT_EQ(Find(object->subkeys, "TypeLib")->defaultValue.text,
              "{653EF3B4-BBB8-4164-95E8-B6AB1BA1F250}");
    EXPECT_EQ(object->subkeys.size(), 5u);
}

TEST(RegistryScript, PageScriptHasNoProgIdOrTypeLibUnderItsClass) {
    std::vector<RegistryScriptRoot> roots;
    std::string error;
    ASSERT_TRUE(
        ParseRegistryScript(ReadSource("HuevantaPP.rgs"), {{"MODULE", "x.dll"}}, &roots, &error))
        << error;
    const RegistryScriptKey* object =
        Find(Find(roots[0].keys, "CLSID")->subkeys, "{49C60817-4A32-4B01-989D-C0712E4AA40B}");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->defaultValue.text, "HuevantaPP Class");
    ASSERT_EQ(object->subkeys.size(), 2u);
    EXPECT_TRUE(Find(object->subkeys, "Programmable"));
    EXPECT_EQ(Find(object->subkeys, "InprocServer32")->defaultValue.text, "x.dll");
}

TEST(RegistryScript, NumbersEscapesAndErrors) {
    std::vector<RegistryScriptRoot> roots;
    std::string error;
    ASSERT_TRUE(ParseRegistryScript("HKLM { 'a b' = s 'it''s 100%%' { val n = d '0x10' } }", {},
                                    &roots, &error))
        << error;
    const RegistryScriptKey& k = roots[0].keys[0];
    EXPECT_EQ(k.name, "a b");
    EXPECT_EQ(k.defaultValue.text, "it's 100%");
    EXPECT_EQ(k.values[0].type, 'd');
    EXPECT_EQ(k.values[0].number, 16u);

    const char* bad[] = {
        "HKCR { a = s 'x' ",           // unclosed key list
        "HKCR { a = s 'x }",           // unclosed quote
        "HKCR { a = q 'x' }",          // unknown value type
        "HKCR { a = s '%NOPE%' }",     // unknown replacement
        "HKCR { a = d 'ten' }",        // not a number
        "HKCR a",                      // root without braces
        "HKCR { = s 'x' }",            // key without a name
        "HKCR { a { val = s 'x' } }",  // named value without a name
        "HKCR { {b} = s 'x' }",        // braces that are no GUID are the script's
        "HKCR { {FD4E0ED6-BF1A-4B26-AA2E-E9F2C41EA41} = s 'x' }",  // one digit short of a GUID
    };
    for (const char* text : bad) {
        error.clear();
        EXPECT_FALSE(ParseRegistryScript(text, {}, &roots, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// 'd' numbers read alike on the 32-bit and the native build: no sign, no space, nothing past
// 32 bits.
TEST(RegistryScript, NumbersOfOneRuleOnEveryBuild) {
    const struct {
        const char* text;
        bool accepted;
        uint32_t number;
    } cases[] = {
        {"0", true, 0},           {"4294967295", true, 0xFFFFFFFFu},
        {"0x10", true, 16},       {"0XfF", true, 255},
        {"010", true, 8},         {"-1", false, 0},
        {"+1", false, 0},         {" 1", false, 0},
        {"1 ", false, 0},         {"99999999999", false, 0},
        {"4294967296", false, 0}, {"0x100000000", false, 0},
        {"0x", false, 0},         {"08", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        std::vector<RegistryScriptRoot> roots;
        std::string error;
        const bool parsed =
            ParseRegistryScript(std::string("HKCR { a = d '") + c.text + "' }", {}, &roots, &error);
        ASSERT_EQ(parsed, c.accepted) << "'" << c.text << "' " << error;
        if (parsed) {
            EXPECT_EQ(roots[0].keys[0].defaultValue.number, c.number) << c.text;
        }
    }
}

// A brace right after a name opens its subkeys, also when a hex digit follows it; a GUID in its
// full form is one name.
TEST(RegistryScript, BracesAfterANameOpenItsSubkeys) {
    std::vector<RegistryScriptRoot> roots;
    std::string error;
    ASSERT_TRUE(ParseRegistryScript(
        "HKCR { a {b = s 'x'} {0AAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} {c} }", {}, &roots, &error))
        << error;
    ASSERT_EQ(roots[0].keys.size(), 2u);
    EXPECT_EQ(roots[0].keys[0].name, "a");
    ASSERT_EQ(roots[0].keys[0].subkeys.size(), 1u);
    EXPECT_EQ(roots[0].keys[0].subkeys[0].name, "b");
    EXPECT_EQ(roots[0].keys[1].name, "{0AAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    ASSERT_EQ(roots[0].keys[1].subkeys.size(), 1u);
    EXPECT_EQ(roots[0].keys[1].subkeys[0].name, "c");
}

// Keys nest 16 levels deep below their root at most, whether the deepest key is written bare or
// with braces (which hold its named values); a deeper script is refused, not recursed into until
// the stack runs out. (No SCOPED_TRACE: in the 32-bit build it starts a thread, which breaks
// later tests under the i386 emulator.)
TEST(RegistryScript, NestingIsLimited) {
    const auto nested = [](int levels, bool braced) {
        std::string text = "HKCR {";
        for (int i = 1; i < levels; ++i) text += " k {";
        text += braced ? " k { val v = s 'x' }" : " k";
        for (int i = 0; i < levels; ++i) text += " }";
        return text;
    };
    for (const bool braced : {false, true}) {
        const char* form = braced ? "braced" : "bare";
        std::vector<RegistryScriptRoot> roots;
        std::string error;
        ASSERT_TRUE(ParseRegistryScript(nested(16, braced), {}, &roots, &error))
            << form << ": " << error;
        const RegistryScriptKey* key = &roots[0].keys[0];
        int levels = 1;
        for (; !key->subkeys.empty(); ++levels) key = &key->subkeys[0];
        EXPECT_EQ(levels, 16) << form;
        EXPECT_EQ(key->values.size(), braced ? 1u : 0u) << form;
        EXPECT_FALSE(ParseRegistryScript(nested(17, braced), {}, &roots, &error)) << form;
        EXPECT_FALSE(ParseRegistryScript(nested(200000, braced), {}, &roots, &error)) << form;
    }
}

}  // namespace
