// Brace-, comment- and string-aware scan of the top level of an effect file.
#include "platform/gfxutil/effect_prepass.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>
#include <strings.h>

namespace platform::gfxutil {

namespace {

// The casts to unsigned char here and below matter because isalnum and its kin are undefined for
// negative values, which a plain char above 127 may have.
bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
// Compares without case. Where the code tests with == instead, as for 'row_major' or 'struct' in
// ReadDeclaration, the spelling must match exactly.
bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A simple token reader over a range of the text; comments and preprocessor lines are skipped.
struct Tokens {
  // Held by reference, so the string must outlive the reader and the views it hands out.
  const std::string& s;
  // Both are offsets into the whole string, not into the range. A reader over one item therefore
  // yields positions that LineOf and Blank can use directly.
  size_t pos, end;
  // Two characters at `at` (the second may lie past `end`, as a comparison with the text would).
  bool Pair(size_t at, char first, char second) const {
    // Reading c[at] at s.size() is allowed, since data() ends in a null character; the character
    // after it is not, hence the size test before the second comparison.
    const char* c = s.data();
    return c[at] == first && at + 1 < s.size() && c[at + 1] == second;
  }
  // Moves pos to the next token or to end. A '#' is treated like '//' wherever a token could
  // start, so directives never reach the callers as tokens.
  void Skip() {
    const char* c = s.data();  // read as plain characters: the scan may cover a whole large file
    while (pos < end) {
      if (std::isspace(static_cast<unsigned char>(c[pos]))) {
        ++pos;
      } else if (Pair(pos, '/', '/') || c[pos] == '#') {
        while (pos < end && c[pos] != '\n') ++pos;
      } else if (Pair(pos, '/', '*')) {
        // The search runs over the whole string, so a comment that closes beyond this range must
        // be cut off at end rather than followed outside it.
        const size_t close = s.find("*/", pos + 2);
        pos = close == std::string::npos || close + 2 > end ? end : close + 2;
      } else {
        break;
      }
    }
  }
  // Not a pure test: it moves pos over blanks and comments first, so afterwards pos stands on a
  // token or at the end.
  bool AtEnd() { Skip(); return pos >= end; }
  // An identifier, a number, a string literal (with its quotes) or one character.
  std::string Next() { return std::string(NextView()); }
  // The same, as a view of the text: the scan of a whole file makes no string per token.
  std::string_view NextView() {
    Skip();
    // The empty view is the end marker. No real token is empty, so callers may compare the result
    // with a bracket or name without testing for the end.
    if (pos >= end) return {};
    const char* c = s.data();
    const size_t start = pos;
    if (c[pos] == '"') {
      ++pos;
      while (pos < end && c[pos] != '"') pos += c[pos] == '\\' ? 2 : 1;
      // Steps over the closing quote. An escape takes two characters and may carry pos past end,
      // and an unclosed string stops at end, so the result is clamped.
      pos = std::min(pos + 1, end);
    } else if (IsIdent(c[pos]) || c[pos] == '.') {
      while (pos < end && (IsIdent(c[pos]) || c[pos] == '.')) ++pos;
    } else {
      // Any other character stands alone: '-1.5' comes as '-' and '1.5', and '==' as two '='
      // tokens.
      ++pos;
    }
    return std::string_view(c + start, pos - start);
  }
  std::string Peek() {
    // Keeps the position from before the blanks, so pos after a Peek may still lie on white space
    // in front of the token just seen.
    const size_t keep = pos;
    std::string t = Next();
    pos = keep;
    return t;
  }
};

// Drops the first and last character when the text opens with a quote. Escapes inside stay as
// written.
std::string Unquote(const std::string& t) {
  return t.size() >= 2 && t.front() == '"' ? t.substr(1, t.size() - 2) : t;
}

// Collects the numbers of an initialiser or annotation and ignores whatever lies between them, so
// 'float4(1, 0.5, 0, 1)' and '{1, 0.5, 0, 1}' give the same four values.
std::vector<float> Numbers(const std::string& text) {
  std::vector<float> numbers;
  const char* p = text.c_str();
  while (*p) {
    if (std::isdigit(static_cast<unsigned char>(*p)) || ((*p == '-' || *p == '.') && std::isdigit(static_cast<unsigned char>(p[1])))) {
      // In 'float4x4(' both digits follow an identifier character and are passed over, so a
      // constructor's name adds no values.
      if (p > text.c_str() && IsIdent(p[-1])) { ++p; continue; }  // digits inside a name (float4)
      char* after = nullptr;
      numbers.push_back(std::strtof(p, &after));
      // strtof stops in front of a suffix, so '1.0f' leaves the 'f' for the loop below to drop.
      // The fallback of one character guarantees progress.
      p = after > p ? after : p + 1;
      while (*p == 'f' || *p == 'F' || *p == 'h') ++p;
    } else if (strncasecmp(p, "true", 4) == 0 && !IsIdent(p[4]) && (p == text.c_str() || !IsIdent(p[-1]))) {
      // Accepted as whole words, without case: 'TRUE' adds 1, while 'trueColor' adds nothing
      // because an identifier character follows.
      numbers.push_back(1.0f), p += 4;
    } else if (strncasecmp(p, "false", 5) == 0 && !IsIdent(p[5]) && (p == text.c_str() || !IsIdent(p[-1]))) {
      numbers.push_back(0.0f), p += 5;
    } else {
      ++p;
    }
  }
  return numbers;
}

// `< type name = value; ... >` starting at the '<' token.
std::vector<EffectAnnotation> ReadAnnotations(Tokens& t) {
  std::vector<EffectAnnotation> list;
  // Annotations are optional: without a '<' nothing is consumed, so callers may call this wherever
  // a list could stand.
  if (t.Peek() != "<") return list;
  t.Next();
  while (!t.AtEnd() && t.Peek() != ">") {
    EffectAnnotation a;
    a.type = t.Next();
    a.name = t.Next();
    std::string value;
    if (t.Peek() == "=") {
      t.Next();
      while (!t.AtEnd() && t.Peek() != ";" && t.Peek() != ">") value += t.Next() + " ";
    }
    if (t.Peek() == ";") t.Next();
    // Each token was added with a blank after it, so the last character is cut before unquoting:
    // '"abc" ' becomes '"abc"' and then 'abc'. A value that doesn't open with a quote is read as
    // numbers.
    if (!value.empty() && value.front() == '"') a.text = Unquote(value.substr(0, value.size() - 1));
    else a.numbers = Numbers(value);
    if (!a.name.empty()) list.push_back(std::move(a));
  }
  if (t.Peek() == ">") t.Next();
  return list;
}

struct TypeInfo {
  ParameterClass cls;
  ParameterType type;
  uint32_t rows, columns;
};

// Object type names match without case, scalar, vector and matrix names only in lower case. On
// false *info is left as it was.
bool ParseType(std::string name, TypeInfo* info) {
  static const struct { const char* name; ParameterClass cls; ParameterType type; } kObjects[] = {
      {"texture", kClassObject, kTypeTexture},       {"texture1d", kClassObject, kTypeTexture1D},
      {"texture2d", kClassObject, kTypeTexture2D},   {"texture3d", kClassObject, kTypeTexture3D},
      {"texturecube", kClassObject, kTypeTextureCube}, {"sampler", kClassObject, kTypeSampler},
      {"sampler1d", kClassObject, kTypeSampler1D},   {"sampler2d", kClassObject, kTypeSampler2D},
      {"sampler3d", kClassObject, kTypeSampler3D},   {"samplercube", kClassObject, kTypeSamplerCube},
      {"string", kClassObject, kTypeString},         {"pixelshader", kClassObject, kTypePixelShader},
      {"vertexshader", kClassObject, kTypeVertexShader},
  };
  for (const auto& o : kObjects)
    if (Same(name, o.name)) {
      *info = {o.cls, o.type, 1, 1};
      return true;
    }
  static const struct { const char* name; ParameterType type; } kScalars[] = {
      {"float", kTypeFloat}, {"half", kTypeFloat}, {"double", kTypeFloat}, {"int", kTypeInt},
      {"uint", kTypeInt},    {"bool", kTypeBool},  {"dword", kTypeInt},
  };
  for (const auto& sc : kScalars) {
    const size_t n = std::strlen(sc.name);
    // A matching prefix is not enough. 'interval' starts with 'int', but its rest is no size, so
    // the loop goes on and the name is finally refused.
    if (name.compare(0, n, sc.name) != 0) continue;
    const std::string rest = name.substr(n);
    if (rest.empty()) { *info = {kClassScalar, sc.type, 1, 1}; return true; }
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
      *info = {kClassVector, sc.type, 1, uint32_t(rest[0] - '0')};
      return true;
    }
    // For 'float4x3' the rest is '4x3', giving 4 rows and 3 columns. Matrices start out in the
    // column class; RunEffectPrepass changes it when row_major was written.
    if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' && rest[2] <= '4') {
      *info = {kClassMatrixColumns, sc.type, uint32_t(rest[0] - '0'), uint32_t(rest[2] - '0')};
      return true;
    }
  }
  if (name == "matrix") { *info = {kClassMatrixColumns, kTypeFloat, 4, 4}; return true; }
  if (name == "vector") { *info = {kClassVector, kTypeFloat, 1, 4}; return true; }
  return false;
}

// Sampler state names and the values the effect files write.
bool SamplerStateByName(const std::string& name, gfx::SamplerState* state) {
  static const struct { const char* name; gfx::SamplerState state; } kStates[] = {
      {"AddressU", gfx::kSampAddressU},   {"AddressV", gfx::kSampAddressV},   {"AddressW", gfx::kSampAddressW},
      {"BorderColor", gfx::kSampBorderColor}, {"MagFilter", gfx::kSampMagFilter}, {"MinFilter", gfx::kSampMinFilter},
      {"MipFilter", gfx::kSampMipFilter}, {"MipMapLodBias", gfx::kSampMipMapLodBias},
      {"MaxMipLevel", gfx::kSampMaxMipLevel}, {"MaxAnisotropy", gfx::kSampMaxAnisotropy},
  };
  for (const auto& s : kStates)
    if (Same(name, s.name)) return *state = s.state, true;
  // An unknown name leaves *state untouched, and the caller then drops that entry instead of
  // failing.
  return false;
}

uint32_t StateValue(const std::string& value) {
  static const struct { const char* name; uint32_t value; } kValues[] = {
      {"none", 0}, {"point", 1}, {"linear", 2}, {"anisotropic", 3}, {"wrap", 1}, {"mirror", 2}, {"clamp", 3},
      {"border", 4}, {"mirroronce", 5}, {"true", 1}, {"false", 0}, {"zero", 1}, {"one", 2}, {"srccolor", 3},
      {"invsrccolor", 4}, {"srcalpha", 5}, {"invsrcalpha", 6}, {"destalpha", 7}, {"invdestalpha", 8},
      {"destcolor", 9}, {"invdestcolor", 10}, {"cw", 2}, {"ccw", 3}, {"solid", 3}, {"wireframe", 2},
      {"never", 1}, {"less", 2}, {"equal", 3}, {"lessequal", 4}, {"greater", 5}, {"notequal", 6},
      {"greaterequal", 7}, {"always", 8}, {"add", 1}, {"subtract", 2}, {"revsubtract", 3},
  };
  for (const auto& v : kValues)
    if (Same(value, v.name)) return v.value;
  // Words outside the table are read as numbers; base 0 accepts '0x10' as 16 as well as '16'. Text
  // that is no number gives 0.
  return uint32_t(std::strtoul(value.c_str(), nullptr, 0));
}

// Lines count from 1. The text is scanned from its start each time, which is acceptable because it
// serves only to build an error message.
int LineOf(const std::string& s, size_t pos) {
  int line = 1;
  for (size_t i = 0; i < pos && i < s.size(); ++i) line += s[i] == '\n';
  return line;
}

// Overwrites with blanks instead of erasing, and keeps line breaks. Length and line numbers stay
// the same, so offsets found in the source text remain good for the blanked copy and the
// compiler's line numbers still fit the source.
void Blank(std::string& s, size_t from, size_t to) {
  for (size_t i = from; i < to && i < s.size(); ++i)
    if (s[i] != '\n') s[i] = ' ';
}

// `{ pass name <...> { State = value; ... } ... }` after the technique's name.
bool ReadTechnique(Tokens& t, EffectTechnique* technique) {
  technique->annotations = ReadAnnotations(t);
  // A false return here or below leaves the technique partly filled; RunEffectPrepass then fails
  // without storing it.
  if (t.Next() != "{") return false;
  while (!t.AtEnd() && t.Peek() != "}") {
    if (!Same(t.Next(), "pass")) return false;
    EffectPass pass;
    // The pass name is optional, so a token is taken as the name only when neither the body nor an
    // annotation list starts here.
    if (t.Peek() != "{" && t.Peek() != "<") pass.name = t.Next();
    pass.annotations = ReadAnnotations(t);
    if (t.Next() != "{") return false;
    while (!t.AtEnd() && t.Peek() != "}") {
      EffectPassState state;
      state.name = t.Next();
      if (t.Peek() == "[") {
        t.Next();
        state.index = uint32_t(std::strtoul(t.Next().c_str(), nullptr, 0));
        if (t.Next() != "]") return false;
      }
      if (t.Next() != "=") return false;
      // Marks where the raw value begins, because state.value is rebuilt from tokens and loses
      // line breaks and comments.
      const size_t valueStart = t.pos;
      int depth = 0;
      // A ';' ends the value only outside braces and parentheses, so an 'asm { ... }' block may
      // hold semicolons of its own.
      while (!t.AtEnd() && (depth > 0 || t.Peek() != ";")) {
        const std::string token = t.Next();
        if (token == "{" || token == "(") ++depth;
        if (token == "}" || token == ")") --depth;
        state.value += (state.value.empty() ? "" : " ") + token;
      }
      // Assembly is cut from this untouched copy: its instructions are separated by line breaks,
      // which the tokens joined in state.value no longer have.
      const std::string raw = t.s.substr(valueStart, t.pos - valueStart);
      if (t.Next() != ";") return false;
      // "compile vs_2_0 Entry ( )" names the entry point; "asm { ... }" holds assembly.
      Tokens v{state.value, 0, state.value.size()};
      const std::string first = v.Next();
      if (Same(first, "compile")) {
        // Steps over the profile, so 'compile vs_2_0 Main()' yields 'Main' as the entry.
        v.Next();
        const std::string entry = v.Next();
        if (Same(state.name, "VertexShader")) pass.vertexEntry = entry;
        if (Same(state.name, "PixelShader")) pass.pixelEntry = entry;
      } else if (Same(first, "asm")) {
        // First opening and last closing brace: what lies between is taken whole, including braces
        // nested inside.
        const size_t open = raw.find('{'), close = raw.rfind('}');
        const std::string code = open != std::string::npos && close > open ? raw.substr(open + 1, close - open - 1) : "";
        if (Same(state.name, "VertexShader")) pass.vertexAssembly = code;
        if (Same(state.name, "PixelShader")) pass.pixelAssembly = code;
      }
      // "VertexShaderConstant4[n] = <Name>" (also ...Constant1/2/3/F and PixelShaderConstant...).
      const std::string lower = [&] {
        std::string l = state.name;
        for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
        return l;
      }();
      for (const char* prefix : {"vertexshaderconstant", "pixelshaderconstant"}) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (lower.rfind(prefix, 0) != 0) continue;
        Tokens b{state.value, 0, state.value.size()};
        std::string name = b.Next();
        // The parameter may be written '<World>', '(World)' or plain 'World'; each gives 'World'.
        if (name == "<" || name == "(") name = b.Next();
        EffectPass::ConstantBinding binding;
        binding.vertex = prefix[0] == 'v';
        binding.start = state.index;
        const char suffix = lower.size() > std::strlen(prefix) ? lower[std::strlen(prefix)] : 0;
        // 'VertexShaderConstant4' has the suffix '4' and binds 4 registers. A letter suffix or
        // none gives 0, which leaves the count to the parameter's size.
        binding.count = suffix >= '1' && suffix <= '4' ? uint32_t(suffix - '0') : 0;
        binding.parameter = name;
        pass.constantBindings.push_back(binding);
      }
      // Shader and constant assignments are stored as plain states too, besides the fields filled
      // above. The move must come last, since the readers over state.value refer to this string.
      pass.states.push_back(std::move(state));
    }
    if (t.Next() != "}") return false;
    technique->passes.push_back(std::move(pass));
  }
  return t.Next() == "}";
}


// The names one top-level item declares at global scope as glslang's HLSL front end reads it, in
// order: each declarator of a variable list, which it takes with or without a comma between them
// and also straight after an initialiser's last operand ('float4 A : S Wvp;' and 'float A = 1 B;'
// declare two), a struct's name and the names after its body, a typedef's names and a cbuffer's or
// tbuffer's members. Functions, annotations and struct members declare none.
bool IsName(const std::string& token) {
  return !token.empty() && (std::isalpha(static_cast<unsigned char>(token[0])) || token[0] == '_');
}

// Expects the opening token next and consumes through its partner. Only the given pair is counted,
// so other brackets inside don't matter; an unclosed group ends with the range.
void SkipGroup(Tokens& t, const char* open, const char* close) {
  int depth = 0;
  while (!t.AtEnd()) {
    const std::string token = t.Next();
    if (token == open) ++depth;
    else if (token == close && --depth <= 0) return;
  }
}

// Appends each name with its offset, which is where a redefinition is reported. The reader must
// stand behind the type.
void ReadDeclarators(Tokens& t, std::vector<std::pair<std::string, size_t>>* names) {
  while (!t.AtEnd()) {
    t.Skip();
    const size_t at = t.pos;
    const std::string name = t.Next();
    if (!IsName(name) || t.Peek() == "(") return;  // a function declares no variable
    names->push_back({name, at});
    while (t.Peek() == "[") SkipGroup(t, "[", "]");
    // Each round takes the ':', the word after it and an optional group, so 'A : S : register(c0)'
    // needs two rounds.
    while (t.Peek() == ":") {  // semantics, register(...) and packoffset(...)
      t.Next();
      t.Next();
      if (t.Peek() == "(") SkipGroup(t, "(", ")");
    }
    if (t.Peek() == "<") SkipGroup(t, "<", ">");
    if (t.Peek() == "=") {
      t.Next();
      int depth = 0;
      bool operand = false;  // the last token at depth 0 ended an operand
      // These two describe the outermost group now open: how many plain tokens lie directly in it,
      // and the last of them. They serve to tell a cast from a bracketed expression.
      size_t groupTokens = 0;
      std::string groupName;
      while (!t.AtEnd()) {
        const std::string token = t.Peek();
        if (depth == 0 && (token == "," || token == ";")) break;
        // In 'float A = 1 B;' the 1 sets operand, so B can't continue the expression and starts
        // the next declarator. In '1 + B' the '+' has cleared operand and B belongs to the value.
        if (depth == 0 && operand && IsName(token)) break;  // the next declarator
        t.Next();
        if (token == "compile" || token == "asm") return;  // a shader object's value
        if (token == "(" || token == "[" || token == "{") {
          if (depth++ == 0) groupTokens = 0, groupName.clear();
          operand = false;
          continue;
        }
        // After '(float)' the group held one name, so operand stays false and the x behind it is
        // read as part of the value. After '(a + b)' it held three tokens, so operand is true and
        // a following name is a new declarator.
        if (token == ")" || token == "]" || token == "}") {
          // '(float)x' is a cast and what follows it its operand.
          operand = --depth == 0 && !(token == ")" && groupTokens == 1 && IsName(groupName));
          continue;
        }
        if (depth > 0) {
          if (depth == 1) ++groupTokens, groupName = token;
          continue;
        }
        // Names and numbers end an operand, operators don't. The token can't be empty here,
        // because AtEnd has just found more text.
        operand = IsName(token) || std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '.';
      }
    }
    // A comma is optional: a name standing next also keeps the loop going, and anything else, such
    // as ';', ends the list.
    if (t.Peek() == ",") t.Next();
    else if (!IsName(t.Peek())) return;
  }
}

void ReadDeclaration(Tokens& t, std::vector<std::pair<std::string, size_t>>* names) {
  static const char* const kQualifiers[] = {
      "uniform", "extern", "shared", "const", "static", "volatile", "row_major", "column_major", "precise",
      "groupshared", "nointerpolation", "linear", "centroid", "noperspective", "sample", "snorm", "unorm",
      "inline", "unsigned", "typedef", "in", "out", "inout"};
  std::string token = t.Next();
  while (std::any_of(std::begin(kQualifiers), std::end(kQualifiers), [&](const char* q) { return token == q; }))
    token = t.Next();
  if (token == "struct") {
    t.Skip();
    const size_t at = t.pos;
    // The name counts as declared only when a body follows. In 'struct S s;' S is merely the type
    // and s alone is recorded, while 'struct S { ... } s;' records both.
    const std::string name = IsName(t.Peek()) ? t.Next() : "";
    if (t.Peek() == "{") {
      if (!name.empty()) names->push_back({name, at});
      SkipGroup(t, "{", "}");
    }
  } else if (!IsName(token)) {
    return;
  }
  if (t.Peek() == "<") SkipGroup(t, "<", ">");  // vector<float, 4>
  ReadDeclarators(t, names);
}

// Members of a buffer are visible at global scope and so join the same list as ordinary globals;
// the buffer's own name is not recorded.
void ReadItemNames(Tokens& t, std::vector<std::pair<std::string, size_t>>* names) {
  const std::string first = t.Peek();
  if (first != "cbuffer" && first != "tbuffer") {
    ReadDeclaration(t, names);
    return;
  }
  while (!t.AtEnd() && t.Peek() != "{") t.Next();
  t.Next();
  while (!t.AtEnd() && t.Peek() != "}") {
    ReadDeclaration(t, names);
    int depth = 0;  // on to the member's ';'
    // Also stops in front of the buffer's closing brace, so a last member without ';' doesn't
    // carry the scan past the body.
    while (!t.AtEnd() && (depth > 0 || (t.Peek() != ";" && t.Peek() != "}"))) {
      const std::string token = t.Next();
      if (token == "(" || token == "[" || token == "{") ++depth;
      if (token == ")" || token == "]" || token == "}") --depth;
    }
    if (t.Peek() == ";") t.Next();
  }
}

}  // namespace

// First checks that comments and strings close, then cuts the text into top-level items and sorts
// each one: techniques are parsed and blanked, functions counted, globals turned into parameters,
// and the rest left to the compiler. It stops at the first error; *out then still holds what was
// gathered before it, so the result counts only when true is returned.
bool RunEffectPrepass(const std::string& text, const std::string& name, PrepassResult* out, std::string* errors) {
  *out = PrepassResult{};
  out->hlsl = text;
  std::string& hlsl = out->hlsl;
  // Messages are appended to *errors, which may be null. Positions refer to the source text, whose
  // lines match those of the blanked copy.
  auto fail = [&](size_t pos, const char* message) {
    if (errors) *errors += name + "(" + std::to_string(LineOf(text, pos)) + "): error X3000: " + message + "\n";
    return false;
  };
  // Comments and strings must close before the scan can trust its brackets.
  const Tokens scan{text, 0, text.size()};
  // Jumping over each comment and string as a whole keeps a quote inside a comment, or '//' inside
  // a string, from being taken for a start.
  for (size_t i = 0; i < text.size(); ++i) {
    if (scan.Pair(i, '/', '/')) {
      i = std::min(text.find('\n', i), text.size());
    } else if (scan.Pair(i, '/', '*')) {
      const size_t close = text.find("*/", i + 2);
      if (close == std::string::npos) return fail(i, "unterminated comment");
      // Leaves i on the closing '/', and the loop's own step moves past it.
      i = close + 1;
    } else if (text[i] == '"') {
      // A string must close on its own line; an escaped quote doesn't close it, since the
      // backslash takes the next character along.
      size_t close = i + 1;
      while (close < text.size() && text[close] != '"' && text[close] != '\n') close += text[close] == '\\' ? 2 : 1;
      if (close >= text.size() || text[close] != '"') return fail(i, "unterminated string");
      i = close;
    }
  }
  std::vector<std::pair<std::string, size_t>> declared;  // global names and where they stand
  size_t pos = 0;
  while (pos < text.size()) {
    Tokens skip{text, pos, text.size()};
    skip.Skip();
    pos = skip.pos;
    if (pos >= text.size()) break;
    // One top-level item: up to ';' outside brackets, or a closing brace that ends a body.
    const size_t start = pos;
    int depth = 0, angle = 0;  // annotations' brackets count only before an initialiser
    // In 'float x < string ui = "slider"; > = 1;' the '=' and ';' inside the annotation are
    // ignored because angle is 1. The '=' after '>' sets sawEquals, and the last ';' ends the
    // item.
    bool sawEquals = false, sawParen = false;
    size_t end = std::string::npos;
    Tokens t{text, pos, text.size()};
    const std::string first = t.Peek();
    while (true) {
      t.Skip();
      if (t.pos >= text.size()) break;
      const size_t at = t.pos;
      // Only one-character tokens steer the scan.
      const std::string_view token = t.NextView();
      const char c = token.size() == 1 ? token[0] : '\0';
      if (c == '{' || c == '(' || c == '[') ++depth, sawParen |= c == '(' && depth == 1;
      else if (c == '}' || c == ')' || c == ']') {
        if (--depth < 0) return fail(at, "unbalanced brackets");
        // Functions, techniques and cbuffers end at their closing brace. A struct may declare
        // variables behind its body, and an initialiser such as '= { 1, 2 }' also closes a brace,
        // so both run on to the ';'.
        if (c == '}' && depth == 0 && !sawEquals && !Same(first, "struct")) { end = t.pos; break; }
      } else if (c == '<' && depth == 0 && !sawEquals) ++angle;
      else if (c == '>' && depth == 0 && angle > 0) --angle;
      else if (c == '=' && depth == 0 && angle == 0) sawEquals = true;
      else if (c == ';' && depth == 0 && angle == 0) { end = t.pos; break; }
    }
    // Trailing text that never completes an item is an error only if a bracket is open; otherwise
    // it stays in hlsl as it is and yields no parameter.
    if (end == std::string::npos) {
      if (depth != 0) return fail(start, "unbalanced brackets");
      break;
    }
    // Advanced before the item is examined, so each 'continue' below moves on to the next item.
    pos = end;

    // A name declared twice at global scope is the compiler's error, and glslang's HLSL front end
    // faults when the second is a uniform of another type (in its global uniform block): refused
    // here first, reading the declarations as glslang does.
    if (!Same(first, "technique") && !Same(first, "technique10") && !Same(first, "technique11")) {
      Tokens d{text, start, end};
      const size_t before = declared.size();
      ReadItemNames(d, &declared);
      // Compares each new name with those before it, including earlier names of the same item, so
      // 'float a, a;' is caught as well.
      for (size_t i = before; i < declared.size(); ++i)
        for (size_t j = 0; j < i; ++j)
          if (declared[j].first == declared[i].first)
            return fail(declared[i].second, ("redefinition of '" + declared[i].first + "'").c_str());
    }

    if (Same(first, "technique") || Same(first, "technique10") || Same(first, "technique11")) {
      Tokens tt{text, start, end};
      tt.Next();
      EffectTechnique technique;
      if (tt.Peek() != "{" && tt.Peek() != "<") technique.name = tt.Next();
      if (!ReadTechnique(tt, &technique)) return fail(start, "malformed technique");
      out->techniques.push_back(std::move(technique));
      // Techniques are kept in out->techniques and are not meant for the shader compiler, so their
      // text disappears from its input.
      Blank(hlsl, start, end);
      continue;
    }
    // These stay in hlsl unchanged and give no effect parameters; the names they declare were
    // already recorded above.
    if (Same(first, "struct") || Same(first, "cbuffer") || Same(first, "typedef") || Same(first, "static")) continue;
    if (sawParen && !sawEquals) {  // a function
      ++out->functions;
      continue;
    }

    // A global: [uniform|extern|shared|const] [row_major|column_major] type name[N] [: semantic] [<...>] [= init];
    Tokens g{text, start, end};
    std::string token = g.Next();
    bool rowMajor = false;
    while (Same(token, "uniform") || Same(token, "extern") || Same(token, "shared") || Same(token, "const") ||
           token == "row_major" || token == "column_major" || token == "volatile") {
      rowMajor |= token == "row_major";
      token = g.Next();
    }
    TypeInfo info{};
    if (!ParseType(token, &info)) continue;  // a type the compiler knows better (a struct global)
    EffectParameter p;
    p.cls = info.cls, p.type = info.type, p.rows = info.rows, p.columns = info.columns, p.rowMajor = rowMajor;
    // The class changes for matrices only; for other types rowMajor is just noted in the
    // parameter.
    if (p.cls == kClassMatrixColumns && rowMajor) p.cls = kClassMatrixRows;
    p.name = g.Next();
    if (g.Peek() == "[") {
      g.Next();
      p.elements = uint32_t(std::strtoul(g.Next().c_str(), nullptr, 0));
      if (g.Next() != "]") return fail(start, "malformed array size");
    }
    if (g.Peek() == ":") {
      g.Next();
      const std::string semantic = g.Next();
      if (semantic == "register") {
        while (!g.AtEnd() && g.Next() != ")") {}
      } else {
        p.semantic = semantic;
      }
    }
    p.annotations = ReadAnnotations(g);
    // Lies in front of the '=', possibly on a blank, so that blanking from here removes the '='
    // together with the value.
    const size_t initStart = g.pos;
    std::string init;
    if (g.Peek() == "=") {
      g.Next();
      // end is one past the ';', hence the minus one. In 'float a = 1;' end is 12 and g.pos is 9,
      // so two characters are copied, ' 1'.
      init = text.substr(g.pos, end - 1 - g.pos);
    }
    if (p.type == kTypeString) {
      Tokens s{init, 0, init.size()};
      p.text = Unquote(s.Next());
    } else if (p.type >= kTypeSampler && p.type <= kTypeSamplerCube) {
      // sampler_state { Texture = <T>; MinFilter = Linear; ... }
      Tokens s{init, 0, init.size()};
      // Any other initialiser, or none, leaves the sampler without a texture name and states.
      if (Same(s.Next(), "sampler_state") && s.Next() == "{") {
        while (!s.AtEnd() && s.Peek() != "}") {
          const std::string state = s.Next();
          if (s.Next() != "=") break;
          std::string value;
          while (!s.AtEnd() && s.Peek() != ";" && s.Peek() != "}") {
            const std::string v = s.Next();
            // Dropping the brackets makes 'Texture = <Diffuse>' and 'Texture = (Diffuse)' both
            // give 'Diffuse', the name of a texture parameter.
            if (v != "<" && v != ">" && v != "(" && v != ")") value += v;
          }
          if (s.Peek() == ";") s.Next();
          gfx::SamplerState id{};
          if (Same(state, "Texture")) p.samplerTexture = value;
          else if (SamplerStateByName(state, &id)) p.samplerStates.push_back({id, StateValue(value)});
        }
      }
    } else if (p.cls != kClassObject) {
      // 'float4x3 m[2]' needs 4 * 3 * 2 = 24 values; elements is 0 for a plain variable and must
      // count as 1 here.
      const uint32_t count = p.rows * p.columns * std::max(1u, p.elements);
      p.values = Numbers(init);
      // Brings the list to exactly count: missing values become 0 and surplus ones are cut, so
      // values always fits the declared shape.
      p.values.resize(count, 0.0f);
    }
    // DX9 texture declarations, strings and sampler_state blocks are the effect's own;
    // annotations and initialisers the compiler would drop anyway.
    if (p.cls == kClassObject && p.type != kTypeSampler && (p.type < kTypeSampler1D || p.type > kTypeSamplerCube)) {
      Blank(hlsl, start, end);
    } else {
      const size_t annotations = text.find('<', start);
      // The '<' found may belong to an initialiser or a later item; only one in front of initStart
      // opens this declaration's annotations.
      if (annotations != std::string::npos && annotations < initStart) Blank(hlsl, annotations, initStart);
      // Stops before the ';', so 'float a = 1;' still reads as a complete declaration, 'float a'
      // with blanks and then ';'.
      if (!init.empty()) Blank(hlsl, initStart, end - 1);
    }
    out->parameters.push_back(std::move(p));
  }
  return true;
}

}  // namespace platform::gfxutil
