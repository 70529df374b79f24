// Shader scripts: the ".shader" members of the registered archives read into the module's shader
// list. The reader works line by line, and the brace depth tells what a line means: a shader name
// outside braces, a shader keyword at depth 1, a stage keyword at depth 2. Unknown keywords are
// skipped; a script ends wherever its text does.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/bspmap/bsp_world_module.h"

namespace engine::bspmap {

namespace {

constexpr size_t kMaxWordLength = 255;

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

struct ShaderScriptReader {
  const char* text;
  size_t position;
  size_t size;
  int depth;
  int shader = -1;  // the shader stages are appended to, -1 while a block is skipped

  bool AtEnd() const { return position >= size; }
  char Peek() const { return AtEnd() ? 0 : text[position]; }

  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // Spaces, tabs, CR and LF; false at the end of the text.
  bool SkipShaderBlanks() {
    while (!AtEnd() && IsBlank(text[position])) ++position;
    return !AtEnd();
  }
  // Blanks and lines that begin with "//" (there are no block comments).
  bool SkipShaderBlanksAndComments() {
    for (;;) {
      if (!SkipShaderBlanks()) return false;
      if (position + 1 < size && text[position] == '/' && text[position + 1] == '/') {
        SkipShaderLine();
        continue;
      }
      return true;
    }
  }
  // Only spaces and tabs: the values of a keyword stay on its line.
  void SkipSpaces() {
    while (!AtEnd() && (text[position] == ' ' || text[position] == '\t')) ++position;
  }
  void SkipShaderLine() {
    while (!AtEnd() && text[position] != '\r' && text[position] != '\n') ++position;
    if (!AtEnd()) ++position;
  }
  // Ends at a blank, "{" or the end; longer words keep their first 255 characters.
  std::string ReadShaderWord() {
    std::string word;
    while (!AtEnd()) {
      const char c = text[position];
      if (IsBlank(c) || c == '{') break;
      if (word.size() < kMaxWordLength) word.push_back(c);
      ++position;
    }
    return word;
  }
  float ReadShaderNumber() {
    SkipSpaces();
    std::string digits;
    while (!AtEnd()) {
      const char c = text[position];
      if (c != '-' && c != '.' && (c < '0' || c > '9')) break;
      if (digits.size() < kMaxWordLength) digits.push_back(c);
      ++position;
    }
    return std::strtof(digits.c_str(), nullptr);
  }
  std::string ReadValueWord() {
    SkipSpaces();
    return ReadShaderWord();
  }
  // One "{" or "}": 1 or -1 added to the depth. A "{" that reaches depth 2 opens a stage.
  int ReadShaderBrace() {
    const char c = Peek();
    if (c == '{') {
      ++position;
      if (++depth == 2 && shader >= 0) g_BSPWorld.shaders[size_t(shader)].stages.emplace_back();
      return 1;
    }
    if (c == '}') {
      ++position;
      if (depth > 0) --depth;
      return -1;
    }
    return 0;
  }
  void ReadShaderBraces() {
    while (SkipShaderBlanksAndComments() && ReadShaderBrace() != 0) {
    }
  }
  // Consumes characters, counting braces, until the depth is 0 again.
  void SkipShaderBlock() {
    while (depth > 0 && !AtEnd()) {
      if (Peek() == '{' || Peek() == '}') ReadShaderBrace();
      else ++position;
    }
  }
  // The end of a keyword line: the rest of it, blanks and comments, then any braces. A brace
  // right after the values ("name {", "map x.tga }") still counts.
  void EndLine() {
    SkipSpaces();
    if (Peek() != '{' && Peek() != '}') SkipShaderLine();
    ReadShaderBraces();
  }
};

int BlendSource(const std::string& word) {
  if (Same(word, "GL_ONE")) return gfx::kBlendOne;
  if (Same(word, "GL_ZERO")) return gfx::kBlendZero;
  if (Same(word, "GL_DST_COLOR")) return gfx::kBlendDestColor;
  if (Same(word, "GL_ONE_MINUS_DST_COLOR")) return gfx::kBlendInvDestColor;
  if (Same(word, "GL_SRC_ALPHA")) return gfx::kBlendSrcAlpha;
  if (Same(word, "GL_ONE_MINUS_SRC_ALPHA")) return gfx::kBlendInvSrcAlpha;
  return 0;
}
int BlendDestination(const std::string& word) {
  if (Same(word, "GL_ONE")) return gfx::kBlendOne;
  if (Same(word, "GL_ZERO")) return gfx::kBlendZero;
  if (Same(word, "GL_SRC_COLOR")) return gfx::kBlendSrcColor;
  if (Same(word, "GL_ONE_MINUS_SRC_COLOR")) return gfx::kBlendInvSrcColor;
  if (Same(word, "GL_SRC_ALPHA")) return gfx::kBlendSrcAlpha;
  if (Same(word, "GL_ONE_MINUS_SRC_ALPHA")) return gfx::kBlendInvSrcAlpha;
  return 0;
}

// Steps of 100 towards zero until the value is within 100 (above 100: into (0, 100]; below -100:
// into [-100, 0)), in one remainder: stepping would never end where a step of 100 is below the
// float's precision (2^31). A scroll past float range does not scroll.
float WrapScroll(float value) {
  if (std::isinf(value)) return 0.0f;
  if (value > 100.0f) {
    const float rest = std::fmod(value, 100.0f);
    return rest > 0.0f ? rest : rest + 100.0f;
  }
  if (value < -100.0f) {
    const float rest = std::fmod(value, 100.0f);
    return rest < 0.0f ? rest : rest - 100.0f;
  }
  return value;
}

void ReadShaderKeyword(ShaderScriptReader& reader, BSPShader& shader, const std::string& word) {
  if (Same(word, "surfaceparm")) {
    const std::string value = reader.ReadValueWord();
    if (Same(value, "sky")) shader.sky = 1;
    else if (Same(value, "nonsolid")) shader.nonsolid = 1;
    else if (Same(value, "playerclip")) shader.playerclip = 1;
  } else if (Same(word, "cull")) {
    const std::string value = reader.ReadValueWord();
    if (Same(value, "front")) shader.cull = gfx::kCullCw;
    else if (Same(value, "back")) shader.cull = gfx::kCullCcw;
    else if (Same(value, "disable") || Same(value, "none")) shader.cull = gfx::kCullNone;
  }
}

void ReadStageKeyword(ShaderScriptReader& reader, BSPShaderStage& stage, const std::string& word) {
  if (Same(word, "map") || Same(word, "clampmap")) {
    const std::string name = reader.ReadValueWord();
    stage.mapNames.assign(1, name);
    if (Same(name, "$lightmap")) stage.texCoordGen = 1;
  } else if (Same(word, "animmap")) {
    stage.animationFrequency = reader.ReadShaderNumber();
    stage.mapNames.clear();
    for (;;) {
      reader.SkipSpaces();
      const char c = reader.Peek();
      if (reader.AtEnd() || c == '\r' || c == '\n') break;
      const std::string name = reader.ReadShaderWord();
      if (name.empty()) break;  // a brace
      if (int(stage.mapNames.size()) < kMaxStageMaps) stage.mapNames.push_back(name);
    }
  } else if (Same(word, "blendfunc")) {
    const std::string first = reader.ReadValueWord();
    if (Same(first, "add")) {
      stage.sourceBlend = gfx::kBlendOne;
      stage.destBlend = gfx::kBlendOne;
    } else if (Same(first, "filter")) {
      stage.sourceBlend = gfx::kBlendDestColor;
      stage.destBlend = gfx::kBlendZero;
    } else if (Same(first, "blend")) {
      stage.sourceBlend = gfx::kBlendSrcAlpha;
      stage.destBlend = gfx::kBlendInvSrcAlpha;
    } else if (const int source = BlendSource(first)) {
      stage.sourceBlend = source;
      if (const int destination = BlendDestination(reader.ReadValueWord()))
        stage.destBlend = destination;
    }
    // Blended stages leave the depth buffer alone unless a later "depthwrite" asks for it.
    if (stage.sourceBlend != gfx::kBlendOne || stage.destBlend != gfx::kBlendZero)
      stage.depthWrite = 0;
  } else if (Same(word, "depthfunc")) {
    const std::string value = reader.ReadValueWord();
    if (Same(value, "lequal")) stage.depthFunction = gfx::kCmpLessEqual;
    else if (Same(value, "equal")) stage.depthFunction = gfx::kCmpEqual;
  } else if (Same(word, "depthwrite")) {
    stage.depthWrite = 1;
  } else if (Same(word, "tcgen")) {
    const std::string value = reader.ReadValueWord();
    if (Same(value, "base")) stage.texCoordGen = 0;
    else if (Same(value, "lightmap")) stage.texCoordGen = 1;
    else if (Same(value, "environment")) stage.texCoordGen = 2;
  } else if (Same(word, "tcmod")) {
    const std::string kind = reader.ReadValueWord();
    BSPTexCoordMod mod;
    if (Same(kind, "rotate")) {
      mod.rotateSpeed = reader.ReadShaderNumber();
    } else if (Same(kind, "scale")) {
      mod.scaleS = reader.ReadShaderNumber();
      mod.scaleT = reader.ReadShaderNumber();
    } else if (Same(kind, "scroll")) {
      mod.scrollS = WrapScroll(reader.ReadShaderNumber());
      mod.scrollT = WrapScroll(reader.ReadShaderNumber());
    }
    stage.mods.push_back(mod);
  } else if (Same(word, "alphafunc")) {
    const std::string value = reader.ReadValueWord();
    if (Same(value, "GT0")) {
      stage.alphaTest = 1;
      stage.alphaReference = 0;
      stage.alphaFunction = gfx::kCmpGreater;
    } else if (Same(value, "LT128")) {
      stage.alphaTest = 1;
      stage.alphaReference = 128;
      stage.alphaFunction = gfx::kCmpLess;
    } else if (Same(value, "GE128")) {
      stage.alphaTest = 1;
      stage.alphaReference = 128;
      stage.alphaFunction = gfx::kCmpGreaterEqual;
    }
  }
}

}  // namespace

namespace {
// Shader names are found without regard to case: a map names each of its textures once, and a
// script defines hundreds of shaders, each looked up before it is added.
std::string ShaderKey(const char* name) {
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return key;
}
}  // namespace

int FindShader(const char* name) {
  if (!name) return -1;
  const auto found = g_BSPWorld.shaderByName.find(ShaderKey(name));
  return found != g_BSPWorld.shaderByName.end() ? found->second : -1;
}

int ParseShaderScript(const char* text, size_t size, const char* archivePath,
                      const char* memberName) {
  if (!text) return 1;
  ShaderScriptReader reader{text, 0, size, 0};
  auto& shaders = g_BSPWorld.shaders;
  while (reader.SkipShaderBlanksAndComments()) {
    if (reader.Peek() == '{' || reader.Peek() == '}') {
      reader.ReadShaderBraces();
      continue;
    }
    if (reader.depth == 0) {
      const std::string name = reader.ReadShaderWord();
      if (FindShader(name.c_str()) >= 0) {
        reader.shader = -1;  // the first definition of a name wins
        reader.ReadShaderBraces();
        reader.SkipShaderBlock();
        continue;
      }
      BSPShader shader;
      shader.archivePath = archivePath ? archivePath : "";
      shader.memberName = memberName ? memberName : "";
      shader.name = name;
      shaders.push_back(std::move(shader));
      reader.shader = int(shaders.size()) - 1;
      g_BSPWorld.shaderByName.emplace(ShaderKey(name.c_str()), reader.shader);
      reader.EndLine();
      continue;
    }
    const std::string word = reader.ReadShaderWord();
    if (reader.shader >= 0) {
      BSPShader& shader = shaders[size_t(reader.shader)];
      if (reader.depth == 1) ReadShaderKeyword(reader, shader, word);
      else if (reader.depth == 2 && !shader.stages.empty())
        ReadStageKeyword(reader, shader.stages.back(), word);
    }
    reader.EndLine();
  }
  return 1;
}

void LoadShaderScripts(const char* archivePath) {
  BSPFileNameList scripts;
  if (!ListArchiveMembers(archivePath, ".shader", scripts)) return;
  for (const BSPFileNameEntry& script : scripts.entries) {
    std::vector<uint8_t> bytes;
    // By the whole member name: two scripts of the same file name in different folders are both read.
    if (!OpenPk3Archive(archivePath, script.third.c_str(), bytes)) continue;
    ParseShaderScript(reinterpret_cast<const char*>(bytes.data()), bytes.size(), archivePath,
                      script.third.c_str());
  }
}

void ReloadAllShaderScripts() {
  ClearShaderList();
  const std::vector<BSPFileNameEntry> archives = g_BSPWorld.archives.entries;
  for (const BSPFileNameEntry& archive : archives) LoadShaderScripts(archive.third.c_str());
}

void ClearShaderList() {
  g_BSPWorld.shaders.clear();
  g_BSPWorld.shaders.shrink_to_fit();
  g_BSPWorld.shaderByName.clear();
}

void ResetShaderTextures() {
  for (BSPShader& shader : g_BSPWorld.shaders) {
    shader.texturesLoaded = 0;
    for (BSPShaderStage& stage : shader.stages)
      for (int& number : stage.textureNumbers) number = -1;
  }
}

}  // namespace engine::bspmap
