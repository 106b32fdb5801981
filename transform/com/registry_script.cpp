#include "transform/com/registry_script.h"

#include <cctype>
#include <cstdlib>

namespace {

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
            if (!Expect("{") || !Body(&root.keys, nullptr)) return false;
            roots->push_back(std::move(root));
        }
        return ok_;
    }

  private:
    // Keys (and, inside a key, named values) up to the closing brace.
    bool Body(std::vector<RegistryScriptKey>* keys, std::vector<RegistryScriptValue>* values) {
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
                if (!Body(&key.subkeys, &key.values)) return false;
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
        if (value->type == 'd') {
            char* end = nullptr;
            const unsigned long n = std::strtoul(value->text.c_str(), &end, 0);
            if (value->text.empty() || *end || n > 0xFFFFFFFFul) return Fail("bad number");
            value->number = uint32_t(n);
        }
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

    // A GUID written bare, {xxxxxxxx-...}, is one name: its braces are not the script's.
    bool InBracedName(const std::string& sofar) const {
        if (!sofar.empty()) return sofar[0] == '{' && sofar.find('}') == std::string::npos;
        // At a '{' starting a word: a GUID when it is directly followed by a hex digit.
        return at_ + 1 < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_ + 1]));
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
