// The text .x reader: a tokenizer, a tree of data objects (type, the numbers of its body, its
// child objects), and the meshes found in that tree. The file comes from outside, so every count
// is checked against the numbers that are really there and every index against what it names;
// nesting is limited so no file can exhaust the call stack.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/gfxutil/maths.h"
#include "platform/gfxutil/xfile_mesh.h"
#include "platform/win/files.h"

namespace platform::gfxutil {

namespace gfx = platform::gfx;

namespace {

constexpr int kMaxNesting = 64;

// kOther: punctuation and words that only template definitions use ("[...]", array bounds).
enum class TokenKind { kEnd, kName, kNumber, kString, kOpen, kClose, kGuid, kOther, kBad };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;
  double number = 0.0;
};

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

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

 private:
  // Separators (',' and ';') and comments ("//" and "#" to the end of the line) are skipped.
  void SkipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';') {
        ++at_;
      } else if (c == '#' || (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/')) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  Token Read() {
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
      at_ = end + 1;
      token.kind = TokenKind::kString;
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
  bool peeked_ = false;
  Token next_;
};

struct XNode {
  std::string_view type;
  std::vector<double> numbers;
  std::vector<XNode> children;
};

bool SkipBlock(Tokenizer& tokens, int depth);

// The body of a data object up to its closing brace: numbers in order, child objects, and
// references ("{ name }") and strings, which are passed over.
bool ParseBody(Tokenizer& tokens, XNode& node, int depth) {
  if (depth > kMaxNesting) return false;
  for (;;) {
    const Token token = tokens.Next();
    switch (token.kind) {
      case TokenKind::kClose:
        return true;
      case TokenKind::kNumber:
        node.numbers.push_back(token.number);
        break;
      case TokenKind::kString:
      case TokenKind::kGuid:
        break;
      case TokenKind::kOpen:
        if (!SkipBlock(tokens, depth + 1)) return false;
        break;
      case TokenKind::kName: {
        Token after = tokens.Peek();
        if (after.kind == TokenKind::kName) {  // an object's name
          tokens.Next();
          after = tokens.Peek();
        }
        if (after.kind != TokenKind::kOpen) break;  // a bare word: passed over
        tokens.Next();
        node.children.push_back({token.text, {}, {}});
        if (!ParseBody(tokens, node.children.back(), depth + 1)) return false;
        break;
      }
      case TokenKind::kEnd:
      case TokenKind::kOther:
      case TokenKind::kBad:
        return false;
    }
  }
}

bool SkipBlock(Tokenizer& tokens, int depth) {
  if (depth > kMaxNesting) return false;
  for (;;) {
    const Token token = tokens.Next();
    if (token.kind == TokenKind::kClose) return true;
    if (token.kind == TokenKind::kOpen && !SkipBlock(tokens, depth + 1)) return false;
    if (token.kind == TokenKind::kEnd || token.kind == TokenKind::kBad) return false;
  }
}

// Top level: templates are skipped, data objects kept.
bool ParseFile(std::string_view body, XNode& root) {
  Tokenizer tokens(body);
  for (;;) {
    Token token = tokens.Next();
    if (token.kind == TokenKind::kEnd) return true;
    if (token.kind != TokenKind::kName) return false;
    const bool isTemplate = token.text == "template";
    Token after = tokens.Next();
    if (after.kind == TokenKind::kName) after = tokens.Next();
    if (after.kind != TokenKind::kOpen) return false;
    if (isTemplate) {
      if (!SkipBlock(tokens, 1)) return false;
      continue;
    }
    root.children.push_back({token.text, {}, {}});
    if (!ParseBody(tokens, root.children.back(), 1)) return false;
  }
}

// ---- Meshes -------------------------------------------------------------------------------------

// Reads numbers of a body in order, refusing anything missing or out of range.
class NumberReader {
 public:
  explicit NumberReader(const std::vector<double>& numbers) : numbers_(numbers) {}
  bool Float(float* value) {
    if (at_ >= numbers_.size()) return false;
    *value = float(numbers_[at_++]);
    return true;
  }
  bool Count(uint32_t* value, uint64_t limit) {
    if (at_ >= numbers_.size()) return false;
    const double n = numbers_[at_++];
    if (n < 0 || n != std::floor(n) || n > double(limit)) return false;
    *value = uint32_t(n);
    return true;
  }
  size_t Left() const { return numbers_.size() - at_; }

 private:
  const std::vector<double>& numbers_;
  size_t at_ = 0;
};

struct Face {
  std::vector<uint32_t> positions;
  std::vector<uint32_t> normals;
};

const XNode* Child(const XNode& node, std::string_view type) {
  for (const XNode& child : node.children)
    if (child.type == type) return &child;
  return nullptr;
}

uint8_t ColourByte(float value) {
  const float scaled = std::round(value * 255.0f);
  return uint8_t(scaled < 0.0f ? 0.0f : scaled > 255.0f ? 255.0f : scaled);
}

// Every vertex carries all four parts while meshes are gathered; the parts no mesh had are
// dropped at the end.
struct Gathered {
  XFileMesh mesh;
  bool normals = false, texCoords = false, colours = false;
};

bool AddMesh(const XNode& node, const gfx::Matrix& world, Gathered& out) {
  NumberReader n(node.numbers);
  uint32_t vertexCount = 0, faceCount = 0;
  if (!n.Count(&vertexCount, n.Left() / 3)) return false;
  std::vector<gfx::Vector3> positions(vertexCount);
  for (gfx::Vector3& p : positions)
    if (!n.Float(&p.x) || !n.Float(&p.y) || !n.Float(&p.z)) return false;
  if (!n.Count(&faceCount, n.Left())) return false;
  std::vector<Face> faces(faceCount);
  for (Face& face : faces) {
    uint32_t corners = 0;
    if (!n.Count(&corners, n.Left())) return false;
    face.positions.resize(corners);
    for (uint32_t& index : face.positions)
      if (!n.Count(&index, vertexCount ? vertexCount - 1 : 0) || vertexCount == 0) return false;
  }

  std::vector<gfx::Vector3> normals;
  if (const XNode* normalNode = Child(node, "MeshNormals")) {
    NumberReader m(normalNode->numbers);
    uint32_t normalCount = 0, normalFaces = 0;
    if (!m.Count(&normalCount, m.Left() / 3)) return false;
    normals.resize(normalCount);
    for (gfx::Vector3& v : normals)
      if (!m.Float(&v.x) || !m.Float(&v.y) || !m.Float(&v.z)) return false;
    if (!m.Count(&normalFaces, m.Left()) || normalFaces != faceCount) return false;
    for (Face& face : faces) {
      uint32_t corners = 0;
      if (!m.Count(&corners, m.Left()) || corners != face.positions.size()) return false;
      face.normals.resize(corners);
      for (uint32_t& index : face.normals)
        if (normalCount == 0 || !m.Count(&index, normalCount - 1)) return false;
    }
  }
  std::vector<gfx::Vector2> texCoords;
  if (const XNode* uvNode = Child(node, "MeshTextureCoords")) {
    NumberReader t(uvNode->numbers);
    uint32_t count = 0;
    if (!t.Count(&count, t.Left() / 2) || count != vertexCount) return false;
    texCoords.resize(count);
    for (gfx::Vector2& uv : texCoords)
      if (!t.Float(&uv.x) || !t.Float(&uv.y)) return false;
  }
  std::vector<uint32_t> colours;
  if (const XNode* colourNode = Child(node, "MeshVertexColors")) {
    NumberReader c(colourNode->numbers);
    uint32_t count = 0;
    if (!c.Count(&count, c.Left() / 5)) return false;
    colours.assign(vertexCount, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t index = 0;
      float r, g, b, a;
      if (vertexCount == 0 || !c.Count(&index, vertexCount - 1) || !c.Float(&r) || !c.Float(&g) ||
          !c.Float(&b) || !c.Float(&a))
        return false;
      colours[index] = uint32_t(ColourByte(a)) << 24 | uint32_t(ColourByte(r)) << 16 |
                       uint32_t(ColourByte(g)) << 8 | ColourByte(b);
    }
  }

  // Output vertices: one per position, in the file's order; a position that a face gives
  // another normal than its first one gets a further vertex for that pair, after the others.
  XFileMesh& mesh = out.mesh;
  const uint32_t base = uint32_t(mesh.positions.size());
  constexpr uint32_t kNoNormal = 0xFFFFFFFFu;
  std::vector<uint32_t> firstNormal(vertexCount, kNoNormal);
  std::unordered_map<uint64_t, uint32_t> split;
  auto addVertex = [&](uint32_t p, uint32_t normal) {
    gfx::Vector3 position, direction = {0, 0, 0};
    Vec3TransformCoord(&position, &positions[p], &world);
    if (normal != kNoNormal) {
      Vec3TransformNormal(&direction, &normals[normal], &world);
      Vec3Normalize(&direction, &direction);
    }
    mesh.positions.push_back(position);
    mesh.normals.push_back(direction);
    mesh.texCoords.push_back(texCoords.empty() ? gfx::Vector2{0, 0} : texCoords[p]);
    mesh.colours.push_back(colours.empty() ? 0xFFFFFFFFu : colours[p]);
  };
  for (uint32_t p = 0; p < vertexCount; ++p) addVertex(p, kNoNormal);
  auto vertexFor = [&](uint32_t p, uint32_t normal) -> uint32_t {
    if (normal == kNoNormal) return base + p;
    if (firstNormal[p] == kNoNormal) {
      firstNormal[p] = normal;
      Vec3TransformNormal(&mesh.normals[base + p], &normals[normal], &world);
      Vec3Normalize(&mesh.normals[base + p], &mesh.normals[base + p]);
    }
    if (firstNormal[p] == normal) return base + p;
    const uint64_t key = uint64_t(p) << 32 | normal;
    const auto found = split.find(key);
    if (found != split.end()) return found->second;
    const uint32_t index = uint32_t(mesh.positions.size());
    addVertex(p, normal);
    split.emplace(key, index);
    return index;
  };
  for (const Face& face : faces) {
    const bool hasNormal = !face.normals.empty();
    for (size_t k = 2; k < face.positions.size(); ++k) {  // fans; faces of 1 or 2 are dropped
      for (size_t corner : {size_t(0), k - 1, k})
        mesh.indices.push_back(
            vertexFor(face.positions[corner], hasNormal ? face.normals[corner] : kNoNormal));
    }
  }
  out.normals |= !normals.empty();
  out.texCoords |= !texCoords.empty();
  out.colours |= !colours.empty();
  return true;
}

bool Matrix16(const XNode& node, gfx::Matrix* m) {
  if (node.numbers.size() < 16) return false;
  for (int i = 0; i < 16; ++i) m->m[i / 4][i % 4] = float(node.numbers[size_t(i)]);
  return true;
}

// Frames place their meshes (and their child frames') by their transform.
bool CollectMeshes(const XNode& node, const gfx::Matrix& parent, Gathered& out, bool* found) {
  if (node.type == "Mesh") {
    *found = true;
    return AddMesh(node, parent, out);
  }
  if (node.type != "Frame") return true;
  gfx::Matrix local, world;
  MatrixIdentity(&local);
  if (const XNode* transform = Child(node, "FrameTransformMatrix"))
    if (!Matrix16(*transform, &local)) return false;
  MatrixMultiply(&world, &local, &parent);
  for (const XNode& child : node.children)
    if (!CollectMeshes(child, world, out, found)) return false;
  return true;
}

}  // namespace

bool ParseXFileMesh(std::string_view text, XFileMesh* mesh) {
  // "xof 0303txt 0032": magic, version, format, float size.
  if (text.size() < 16 || text.substr(0, 4) != "xof " || text.substr(8, 4) != "txt ") return false;
  XNode root;
  if (!ParseFile(text.substr(16), root)) return false;
  Gathered gathered;
  gfx::Matrix identity;
  MatrixIdentity(&identity);
  bool found = false;
  for (const XNode& node : root.children)
    if (!CollectMeshes(node, identity, gathered, &found)) return false;
  if (!found) return false;

  XFileMesh& result = gathered.mesh;
  result.fvf = gfx::kFvfXyz;
  if (gathered.normals)
    result.fvf |= gfx::kFvfNormal;
  else
    result.normals.clear();
  if (gathered.colours)
    result.fvf |= gfx::kFvfDiffuse;
  else
    result.colours.clear();
  if (gathered.texCoords)
    result.fvf |= gfx::kFvfTex1;
  else
    result.texCoords.clear();
  *mesh = std::move(result);
  return true;
}

bool LoadMeshFromXFile(std::string_view fileName, XFileMesh* mesh) {
  std::vector<uint8_t> bytes;
  if (fileName.empty() || !platform::win::ReadWholeFile(fileName, bytes)) return false;
  return ParseXFileMesh(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        mesh);
}

}  // namespace platform::gfxutil
