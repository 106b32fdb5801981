#include "transform/com/registry_script.h"

#include <cctype>

namespace {

// Keys nest at most this many levels below their root, however they are written: the parser
// recurses once per level.
constexpr int kMaxLevels = 16;

// A 'd' value: decimal, hexadecimal after 0x, octal after a leading 0, as C writes them; no sign
// or space, at most 0xFFFFFFFF. The same on every build (strtoul's range follows its long).
bool ParseNumber(const std::string& text, uint32_t* number) {
    size_t at = 0;
    uint64_t base = 10;
    if (text.size() > 1 && text[0] == '0') {
        const bool hex = text[1] == 'x' || text[1] == 'X';
        base = hex ? 16 : 8;
        at = hex ? 2 : 1;
    }
    if (at >= text.size()) return false;
    uint64_t n = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        uint64_t digit = 16;
        if (c >= '0' && c <= '9') digit = uint64_t(c - '0');
        if (c >= 'a' && c <= 'f') digit = uint64_t(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') digit = uint64_t(c - 'A' + 10);
        if (digit >= base) return false;
        n = n * base + digit;
        if (n > 0xFFFFFFFFu) return false;
    }
    *number = uint32_t(n);
    return true;
}

struct Token {
    std::string text;
    bool quoted = false;
    bool Is(const char* word) const { return !quoted && text == word; }
};

class Parser {
  public:
    Parser(const std::string& text, const RegistryReplacements& replacements, std::string* error)
        : text_(text), replacements_(replacements), error_(error) {}

    bool Script(std::vector<RegistryScriptRoot>* roots) {
        Token t;
        while (Next(&t)) {
            if (t.quoted || t.text == "{" || t.text == "}") return Fail("root key expected");
            RegistryScriptRoot root;
            root.root = t.text;
            if (!Expect("{") || !Body(&root.keys, nullptr, 1)) return false;
            roots->push_back(std::move(root));
        }
        return ok_;
    }

  private:
    // Keys (and, inside a key, named values) up to the closing brace; level is the level of the
    // keys it holds, 1 directly below the root. A key's braces may hold its named values at any
    // level; a key deeper than the limit is refused, whether or not it has braces.
    bool Body(std::vector<RegistryScriptKey>* keys, std::vector<RegistryScriptValue>* values,
              int level) {
        Token t;
        while (true) {
            if (!Next(&t)) return Fail("'}' expected");
            if (t.Is("}")) return true;
            if (t.Is("{")) return Fail("key name expected");
            if (values && (t.Is("val") || t.Is("Val"))) {
                RegistryScriptValue value;
                if (!Next(&t) || !Name(t, &value.name) || !Expect("=") || !Value(&value))
                    return Fail("named value expected");
                values->push_back(std::move(value));
                continue;
            }
            if (level > kMaxLevels) return Fail("keys nested too deeply");
            RegistryScriptKey key;
            if (t.Is("NoRemove")) key.flag = RegistryScriptKey::NoRemove;
            if (t.Is("ForceRemove")) key.flag = RegistryScriptKey::ForceRemove;
            if (t.Is("Delete")) key.flag = RegistryScriptKey::Delete;
            if (key.flag != RegistryScriptKey::Normal && !Next(&t))
                return Fail("key name expected");
            if (!Name(t, &key.name)) return false;
            if (!Peek(&t)) return Fail("'}' expected");
            if (t.Is("=")) {
                Next(&t);
                key.hasDefault = true;
                if (!Value(&key.defaultValue)) return false;
                if (!Peek(&t)) return Fail("'}' expected");
            }
            if (t.Is("{")) {
                Next(&t);
                if (!Body(&key.subkeys, &key.values, level + 1)) return false;
            }
            keys->push_back(std::move(key));
        }
    }

    bool Name(const Token& t, std::string* name) {
        if (!t.quoted && (t.text == "{" || t.text == "}" || t.text == "="))
            return Fail("name expected");
        return Replace(t.text, name) && (!name->empty() || Fail("empty name"));
    }

    bool Value(RegistryScriptValue* value) {
        Token type, text;
        if (!Next(&type) || type.quoted || (type.text != "s" && type.text != "d"))
            return Fail("value type s or d expected");
        if (!Next(&text) || (!text.quoted && (text.text == "{" || text.text == "}")))
            return Fail("value expected");
        value->type = type.text[0];
        if (!Replace(text.text, &value->text)) return false;
        if (value->type == 'd' && !ParseNumber(value->text, &value->number))
            return Fail("bad number");
        return true;
    }

    bool Replace(const std::string& in, std::string* out) {
        out->clear();
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] != '%') {
                *out += in[i];
                continue;
            }
            const size_t end = in.find('%', i + 1);
            if (end == std::string::npos) return Fail("unclosed %");
            const std::string name = in.substr(i + 1, end - i - 1);
            if (name.empty()) {
                *out += '%';
            } else {
                bool found = false;
                for (const auto& r : replacements_) {
                    if (r.first == name) {
                        *out += r.second;
                        found = true;
                        break;
                    }
                }
                if (!found) return Fail("unknown replacement %" + name + "%");
            }
            i = end;
        }
        return true;
    }

    bool Expect(const char* word) {
        Token t;
        return (Next(&t) && t.Is(word)) || Fail(std::string("'") + word + "' expected");
    }

    bool Peek(Token* t) {
        const size_t at = at_;
        const bool got = Next(t);
        at_ = at;
        return got;
    }

    bool Next(Token* t) {
        if (!ok_) return false;
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
        if (at_ >= text_.size()) return false;
        t->text.clear();
        t->quoted = false;
        const char c = text_[at_];
        if ((c == '{' && !InBracedName(t->text)) || c == '}' || c == '=') {
            t->text = c;
            ++at_;
            return true;
        }
        if (c == '\'') {
            t->quoted = true;
            for (++at_;; ++at_) {
                if (at_ >= text_.size()) return Fail("unclosed quote");
                if (text_[at_] == '\'') {
                    if (at_ + 1 < text_.size() && text_[at_ + 1] == '\'') {
                        t->text += '\'';
                        ++at_;
                        continue;
                    }
                    ++at_;
                    return true;
                }
                t->text += text_[at_];
            }
        }
        while (at_ < text_.size()) {
            const char d = text_[at_];
            if (std::isspace(static_cast<unsigned char>(d)) || d == '=' || d == '\'' ||
                ((d == '{' || d == '}') && !InBracedName(t->text)))
                break;
            t->text += d;
            ++at_;
        }
        return true;
    }

    // A GUID written bare, {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}, is one name: its braces are
    // not the script's. Any other brace is.
    bool InBracedName(const std::string& sofar) const {
        if (!sofar.empty()) return sofar[0] == '{' && sofar.find('}') == std::string::npos;
        static const char kForm[] = "{hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh}";
        constexpr size_t kLength = sizeof kForm - 1;
        if (text_.size() - at_ < kLength) return false;
        for (size_t i = 0; i < kLength; ++i) {
            const unsigned char c = static_cast<unsigned char>(text_[at_ + i]);
            if (kForm[i] == 'h' ? !std::isxdigit(c) : c != kForm[i]) return false;
        }
        return true;
    }

    bool Fail(const std::string& what) {
        if (ok_ && error_) *error_ = what + " at offset " + std::to_string(at_);
        ok_ = false;
        return false;
    }

    const std::string& text_;
    const RegistryReplacements& replacements_;
    std::string* error_;
    size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace

bool ParseRegistryScript(const std::string& text, const RegistryReplacements& replacements,
                         std::vector<RegistryScriptRoot>* roots, std::string* error) {
    roots->clear();
    Parser parser(text, replacements, error);
    return parser.Script(roots);
}
