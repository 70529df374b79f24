// The .x reader: one token stream per form (text, binary), one grammar over both. Every length
// the binary form declares is checked against the bytes that remain before it is used.
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gfxutil/xfile_data.h"
#include "platform/win/files.h"

namespace platform::gfxutil {

namespace {

// Objects nest at most this deep (bone chains of long skeletons nest a frame per bone). Parsing
// keeps its own stack; only destroying the tree recurses, once per level.
constexpr int kMaxNesting = 4096;
constexpr uint32_t kMaxInflatedBytes = 256u << 20;  // what a compressed file may claim to hold

// kOther: punctuation and words that only template definitions use ("[...]", array bounds).
enum class TokenKind {
  kEnd,
  kName,
  kTemplate,
  kNumber,
  kString,
  kOpen,
  kClose,
  kGuid,
  kOther,
  kBad
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;  // a name's or a string's characters
  double number = 0.0;
};

class TokenStream {
 public:
  virtual ~TokenStream() = default;
  Token Peek() {
    if (!peeked_) {
      next_ = Read();
      peeked_ = true;
    }
    return next_;
  }
  Token Next() {
    Token token = Peek();
    peeked_ = false;
    return token;
  }
  // The name that may follow a template name or open a reference; false when none follows.
  virtual bool ObjectName(std::string* name) = 0;

 protected:
  virtual Token Read() = 0;
  bool peeked_ = false;
  Token next_;
};

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class TextTokens : public TokenStream {
 public:
  explicit TextTokens(std::string_view text) : text_(text) {}

  // Names are taken as written up to a space or a delimiter, so exporters' names that start
  // with a digit ("Frame 123 {") still name their object.
  bool ObjectName(std::string* name) override {
    if (peeked_) {
      if (next_.kind != TokenKind::kName && next_.kind != TokenKind::kNumber) return false;
      *name = std::string(next_.text);
      peeked_ = false;
      return true;
    }
    SkipSpace();
    const size_t start = at_;
    while (at_ < text_.size() && !IsSpace(text_[at_]) && !strchr("{}<>\";,", text_[at_])) ++at_;
    if (at_ == start) return false;
    *name = std::string(text_.substr(start, at_ - start));
    return true;
  }

 private:
  // Separators (',' and ';') and comments ("//" and "#" to the end of the line) are skipped.
  void SkipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (IsSpace(c) || c == ',' || c == ';') {
        ++at_;
      } else if (c == '#' || (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/')) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  Token Read() override {
    SkipSpace();
    Token token;
    if (at_ >= text_.size()) return token;
    const size_t start = at_;
    const char c = text_[at_];
    if (c == '{' || c == '}') {
      ++at_;
      token.kind = c == '{' ? TokenKind::kOpen : TokenKind::kClose;
    } else if (c == '"') {
      const size_t end = text_.find('"', at_ + 1);
      if (end == std::string_view::npos) return Bad();
      token.kind = TokenKind::kString;
      token.text = text_.substr(at_ + 1, end - at_ - 1);
      at_ = end + 1;
      return token;
    } else if (c == '<') {
      const size_t end = text_.find('>', at_ + 1);
      if (end == std::string_view::npos) return Bad();
      at_ = end + 1;
      token.kind = TokenKind::kGuid;
    } else if (IsNameStart(c)) {
      while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
      token.kind = TokenKind::kName;
    } else if (IsDigit(c) || c == '-' || c == '+' || c == '.') {
      // strtod needs a terminated string: numbers are copied out, bounded in length.
      size_t end = at_ + 1;
      while (end < text_.size() && end - at_ < 64 &&
             (IsDigit(text_[end]) || text_[end] == '.' || text_[end] == 'e' || text_[end] == 'E' ||
              text_[end] == '-' || text_[end] == '+'))
        ++end;
      char buffer[65];
      memcpy(buffer, text_.data() + at_, end - at_);
      buffer[end - at_] = 0;
      char* stop = nullptr;
      token.number = std::strtod(buffer, &stop);
      if (stop == buffer || !std::isfinite(token.number)) {
        at_ = end;
        token.kind = TokenKind::kOther;
      } else {
        at_ += size_t(stop - buffer);
        token.kind = TokenKind::kNumber;
      }
    } else {
      ++at_;
      token.kind = TokenKind::kOther;
    }
    token.text = text_.substr(start, at_ - start);
    if (token.kind == TokenKind::kName && token.text == "template")
      token.kind = TokenKind::kTemplate;
    return token;
  }

  Token Bad() {
    at_ = text_.size();
    Token token;
    token.kind = TokenKind::kBad;
    return token;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// The binary form: WORD token codes, names and strings with a DWORD length, integer and float
// lists with a DWORD count. A list is handed out one number at a time.
class BinaryTokens : public TokenStream {
 public:
  BinaryTokens(std::string_view bytes, bool doubles) : bytes_(bytes), doubles_(doubles) {}

  bool ObjectName(std::string* name) override {
    if (Peek().kind != TokenKind::kName) return false;
    *name = std::string(Next().text);
    return true;
  }

 private:
  enum : uint16_t {
    kTokName = 1,
    kTokString = 2,
    kTokInteger = 3,
    kTokGuid = 5,
    kTokIntegerList = 6,
    kTokFloatList = 7,
    kTokOpenBrace = 0x0A,
    kTokCloseBrace = 0x0B,
    kTokDot = 0x12,
    kTokComma = 0x13,
    kTokSemicolon = 0x14,
    kTokTemplate = 0x1F,
  };

  bool Take(size_t count, const char** at) {
    if (count > bytes_.size() - at_) return false;
    *at = bytes_.data() + at_;
    at_ += count;
    return true;
  }
  bool Word(uint16_t* value) {
    const char* p;
    if (!Take(2, &p)) return false;
    memcpy(value, p, 2);
    return true;
  }
  bool Dword(uint32_t* value) {
    const char* p;
    if (!Take(4, &p)) return false;
    memcpy(value, p, 4);
    return true;
  }

  Token Read() override {
    Token token;
    if (listLeft_ > 0) {
      --listLeft_;
      token.kind = TokenKind::kNumber;
      const char* p = nullptr;
      if (listFloats_ && doubles_) {
        double d;
        Take(8, &p);
        memcpy(&d, p, 8);
        token.number = d;
      } else if (listFloats_) {
        float f;
        Take(4, &p);
        memcpy(&f, p, 4);
        token.number = f;
      } else {
        uint32_t u;
        Dword(&u);
        token.number = u;
      }
      if (!std::isfinite(token.number)) return Bad();
      return token;
    }
    for (;;) {
      if (at_ >= bytes_.size()) return token;  // the end
      uint16_t code = 0;
      if (!Word(&code)) return Bad();
      switch (code) {
        case kTokName:
        case kTokString: {
          uint32_t count = 0;
          const char* p = nullptr;
          if (!Dword(&count) || !Take(count, &p)) return Bad();
          token.kind = code == kTokName ? TokenKind::kName : TokenKind::kString;
          token.text = std::string_view(p, count);
          return token;
        }
        case kTokInteger: {
          uint32_t value = 0;
          if (!Dword(&value)) return Bad();
          token.kind = TokenKind::kNumber;
          token.number = value;
          return token;
        }
        case kTokGuid: {
          const char* p;
          if (!Take(16, &p)) return Bad();
          token.kind = TokenKind::kGuid;
          return token;
        }
        case kTokIntegerList:
        case kTokFloatList: {
          uint32_t count = 0;
          if (!Dword(&count)) return Bad();
          const size_t unit = code == kTokFloatList && doubles_ ? 8 : 4;
          if (count > (bytes_.size() - at_) / unit) return Bad();
          listFloats_ = code == kTokFloatList;
          listLeft_ = count;
          if (count == 0) continue;
          return Read();
        }
        case kTokOpenBrace:
          token.kind = TokenKind::kOpen;
          return token;
        case kTokCloseBrace:
          token.kind = TokenKind::kClose;
          return token;
        case kTokDot:
        case kTokComma:
        case kTokSemicolon:
          continue;
        case kTokTemplate:
          token.kind = TokenKind::kTemplate;
          return token;
        default:
          if ((code >= 0x0C && code <= 0x11) || (code >= 0x28 && code <= 0x34)) {
            token.kind = TokenKind::kOther;  // brackets and the member types of templates
            return token;
          }
          return Bad();
      }
    }
  }

  Token Bad() {
    at_ = bytes_.size();
    listLeft_ = 0;
    Token token;
    token.kind = TokenKind::kBad;
    return token;
  }

  std::string_view bytes_;
  bool doubles_;
  size_t at_ = 0;
  uint32_t listLeft_ = 0;
  bool listFloats_ = false;
};

// A template's body, braces and all, after its opening brace.
bool SkipBlock(TokenStream& tokens) {
  for (int open = 1; open > 0;) {
    const Token token = tokens.Next();
    if (token.kind == TokenKind::kClose) --open;
    if (token.kind == TokenKind::kOpen && ++open > kMaxNesting) return false;
    if (token.kind == TokenKind::kEnd || token.kind == TokenKind::kBad) return false;
  }
  return true;
}

// After the template name: the optional name and GUID. True when a body's brace follows (and is
// taken); a bare word inside a body has none and is passed over.
bool OpenObject(TokenStream& tokens, XDataObject& object) {
  tokens.ObjectName(&object.name);
  if (tokens.Peek().kind == TokenKind::kGuid) tokens.Next();
  if (tokens.Peek().kind != TokenKind::kOpen) return false;
  tokens.Next();
  return true;
}

// The body of `root` after its opening brace, with every object nested in it. The objects still
// open are kept on a heap stack (each the last child of the one below it), so nesting costs no
// call depth.
bool ParseBody(TokenStream& tokens, XDataObject& root) {
  std::vector<XDataObject*> open{&root};
  while (!open.empty()) {
    XDataObject& object = *open.back();
    const Token token = tokens.Next();
    switch (token.kind) {
      case TokenKind::kClose:
        open.pop_back();
        break;
      case TokenKind::kNumber:
        object.numbers.push_back(token.number);
        break;
      case TokenKind::kString:
        object.strings.emplace_back(token.text);
        break;
      case TokenKind::kGuid:
        break;
      case TokenKind::kOpen: {  // a reference: "{ name }", "{ name <guid> }" or "{ <guid> }"
        XDataObject reference;
        reference.reference = true;
        tokens.ObjectName(&reference.name);
        if (tokens.Peek().kind == TokenKind::kGuid) tokens.Next();
        if (tokens.Next().kind != TokenKind::kClose) return false;
        if (!reference.name.empty()) object.children.push_back(std::move(reference));
        break;
      }
      case TokenKind::kName: {
        XDataObject& child = object.children.emplace_back();
        child.type = std::string(token.text);
        if (!OpenObject(tokens, child)) {
          object.children.pop_back();
          break;
        }
        if (open.size() >= size_t(kMaxNesting)) return false;
        open.push_back(&child);
        break;
      }
      case TokenKind::kTemplate:
      case TokenKind::kEnd:
      case TokenKind::kOther:
      case TokenKind::kBad:
        return false;
    }
  }
  return true;
}

// Top level: templates are read past, data objects kept. Exporters leave stray values after
// the last object; anything there that cannot begin an object ends the data.
bool ParseTopLevel(TokenStream& tokens, XFileData& data) {
  for (;;) {
    const Token token = tokens.Next();
    if (token.kind == TokenKind::kBad) return false;
    if (token.kind != TokenKind::kName && token.kind != TokenKind::kTemplate) return true;
    if (token.kind == TokenKind::kTemplate) {
      std::string name;
      tokens.ObjectName(&name);
      if (tokens.Next().kind != TokenKind::kOpen || !SkipBlock(tokens)) return false;
      continue;
    }
    XDataObject object;
    object.type = std::string(token.text);
    if (!OpenObject(tokens, object) || !ParseBody(tokens, object)) return false;
    data.objects.push_back(std::move(object));
  }
}

// Every data object (references left out), depth first in file order, on a heap stack of the
// lists still being walked, until `visit` returns true; that object, or null.
template <typename Visit>
const XDataObject* WalkDataObjects(const std::vector<XDataObject>& objects, Visit visit) {
  struct Walk {
    const std::vector<XDataObject>* list;
    size_t next;
  };
  std::vector<Walk> open{{&objects, 0}};
  while (!open.empty()) {
    Walk& walk = open.back();
    if (walk.next == walk.list->size()) {
      open.pop_back();
      continue;
    }
    const XDataObject& object = (*walk.list)[walk.next++];
    if (object.reference) continue;
    if (visit(object)) return &object;
    if (!object.children.empty()) open.push_back({&object.children, 0});
  }
  return nullptr;
}

// The compressed forms ("tzip", "bzip"): after the header, the DWORD size of the whole file
// uncompressed, then blocks of a WORD uncompressed size, a WORD compressed size and that many
// bytes: "CK" and raw deflate data that may refer back into the block before it.
bool InflateXFile(std::string_view bytes, std::string* out) {
  uint32_t total = 0;
  if (bytes.size() < 20) return false;
  memcpy(&total, bytes.data() + 16, 4);
  if (total < 16 || total > kMaxInflatedBytes) return false;
  const size_t expected = total - 16;
  out->clear();
  size_t at = 20;
  while (at < bytes.size() && out->size() < expected) {
    uint16_t plain = 0, packed = 0;
    if (bytes.size() - at < 4) return false;
    memcpy(&plain, bytes.data() + at, 2);
    memcpy(&packed, bytes.data() + at + 2, 2);
    at += 4;
    if (packed < 2 || bytes.size() - at < packed || bytes.substr(at, 2) != "CK") return false;
    if (plain > expected - out->size()) return false;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    const size_t history = std::min<size_t>(out->size(), 32768);
    bool ok =
        history == 0 || inflateSetDictionary(
                            &z, reinterpret_cast<const Bytef*>(out->data() + out->size() - history),
                            uInt(history)) == Z_OK;
    const size_t start = out->size();
    out->resize(start + plain);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at + 2));
    z.avail_in = packed - 2u;
    z.next_out = reinterpret_cast<Bytef*>(out->data() + start);
    z.avail_out = plain;
    if (ok) {
      const int result = inflate(&z, Z_FINISH);
      ok = (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR) && z.avail_out == 0;
    }
    inflateEnd(&z);
    if (!ok) return false;
    at += packed;
  }
  return out->size() == expected;
}

}  // namespace

bool ParseXFileData(std::string_view bytes, XFileData* data) {
  // "xof 0303txt 0032": magic, version, format, float size.
  if (bytes.size() < 16 || bytes.substr(0, 4) != "xof ") return false;
  const std::string_view version = bytes.substr(4, 4), floats = bytes.substr(12, 4);
  std::string_view format = bytes.substr(8, 4);
  if ((version != "0302" && version != "0303") || (floats != "0032" && floats != "0064"))
    return false;
  XFileData result;
  std::string inflated;
  if (format == "tzip" || format == "bzip") {
    if (!InflateXFile(bytes, &inflated)) return false;
    inflated.insert(0, bytes.substr(0, 16));
    bytes = inflated;
    format = format == "tzip" ? "txt " : "bin ";
  }
  if (format == "txt ") {
    TextTokens tokens(bytes.substr(16));
    if (!ParseTopLevel(tokens, result)) return false;
  } else if (format == "bin ") {
    BinaryTokens tokens(bytes.substr(16), floats == "0064");
    if (!ParseTopLevel(tokens, result)) return false;
  } else {
    return false;
  }
  *data = std::move(result);
  return true;
}

bool LoadXFileData(std::string_view fileName, XFileData* data) {
  std::vector<uint8_t> bytes;
  if (fileName.empty() || !platform::win::ReadWholeFile(fileName, bytes)) return false;
  return ParseXFileData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        data);
}

bool IsXTemplate(const XDataObject& object, std::string_view name) {
  return object.type.size() == name.size() &&
         strncasecmp(object.type.data(), name.data(), name.size()) == 0;
}

const XDataObject* FindXDataObject(const XFileData& data, std::string_view name) {
  return WalkDataObjects(data.objects, [&](const XDataObject& o) { return o.name == name; });
}

XDataNameIndex::XDataNameIndex(const XFileData& data) {
  WalkDataObjects(data.objects, [&](const XDataObject& o) {
    if (!o.name.empty()) objects_.emplace(o.name, &o);  // the first of a name stays
    return false;
  });
}

const XDataObject* XDataNameIndex::Find(std::string_view name) const {
  const auto found = objects_.find(name);
  return found == objects_.end() ? nullptr : found->second;
}

}  // namespace platform::gfxutil
