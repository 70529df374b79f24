// glslang -> SPIR-V -> SPIRV-Cross -> GLSL 330 with the device's names.
#include "platform/gfxutil/effect_translate.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform::gfxutil {

namespace {

// DX9 semantics are not built-ins even in DX9 mode; these make them so.
const char* kPreamble =
    "#define POSITION SV_Position\n#define POSITION0 SV_Position\n#define DEPTH SV_Depth\n#define DEPTH0 SV_Depth\n";

// glslang needs its process-wide setup before the first TShader is built; call_once makes threads
// that arrive together wait until one of them has finished it.
void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, so a plain char with its high bit set has to go
  // through unsigned char first.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The device's attribute location of a vertex input semantic.
int AttributeForSemantic(const std::string& semantic) {
  // Semantics compare without regard to case, and the trailing digits are split off as the index:
  // TEXCOORD3 becomes TEXCOORD with index 3, while a bare COLOR has index 0.
  std::string s = Upper(semantic);
  size_t digits = s.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
  const int index = digits < s.size() ? std::atoi(s.c_str() + digits) : 0;
  s.resize(digits);
  // The preamble turns POSITION into SV_Position before parsing, so both spellings must lead to
  // location 0.
  if (s == "POSITION" || s == "SV_POSITION" || s == "POSITIONT") return 0;
  if (s == "BLENDWEIGHT") return 1;
  if (s == "BLENDINDICES") return 2;
  if (s == "NORMAL") return 3;
  if (s == "PSIZE") return 4;
  if (s == "COLOR") return index == 0 ? 5 : 6;
  // TEXCOORD0 to TEXCOORD7 take locations 7 to 14; a higher index is clamped to 14.
  if (s == "TEXCOORD") return 7 + std::min(index, 7);
  if (s == "TANGENT") return 15;
  if (s == "BINORMAL") return 14;  // shares the last coordinate set; layouts rarely have both
  // A negative result tells TranslateHlsl to leave the location that glslang mapped by itself.
  return -1;
}

std::string Swizzle(unsigned first, unsigned count) {
  static const char kNames[] = "xyzw";
  // A full register needs no swizzle. Otherwise the letters start at the first component, so first
  // 1 and count 2 give ".yz", and the loop stops at w.
  if (count == 4) return "";
  std::string s = ".";
  for (unsigned i = 0; i < count && first + i < 4; ++i) s += kNames[first + i];
  return s;
}

// GLSL text reading one member (or one array element at `index`) from the register array,
// mirroring std140 memory with the member's row- or column-major layout.
std::string MemberRead(const std::string& regs, unsigned offset, spvc_type type, bool rowMajor, unsigned stride,
                       const std::string& index) {
  const unsigned vec = spvc_type_get_vector_size(type), columns = spvc_type_get_columns(type);
  // The byte offset splits into a register of 16 bytes and a component of 4. A float2 at offset 20
  // is register 1, component 1, and reads as (vs_c[1 + 0].yz) in a vertex shader.
  const unsigned reg = offset / 16, comp = (offset % 16) / 4;
  std::string base = std::to_string(reg);
  // The array stride is counted in registers here: with a stride of 64 bytes the element index is
  // multiplied by 4. The index is bracketed so that an expression such as i + 1 is multiplied as a
  // whole.
  if (!index.empty()) base += " + (" + index + ") * " + std::to_string(std::max(1u, stride / 16));
  auto r = [&](unsigned k) { return regs + "[" + base + " + " + std::to_string(k) + "]"; };
  std::string cast;
  const spvc_basetype bt = spvc_type_get_basetype(type);
  // The register array is declared as vec4, so int and bool members are converted by value from
  // floats, not reinterpreted bit by bit.
  if (bt == SPVC_BASETYPE_INT32) cast = vec == 1 ? "int" : "ivec" + std::to_string(vec);
  if (bt == SPVC_BASETYPE_BOOLEAN) cast = vec == 1 ? "bool" : "bvec" + std::to_string(vec);
  if (columns <= 1) {
    // The outer brackets, or the cast's own, keep whatever follows the access in the shader text,
    // such as a further swizzle, applying to the whole read.
    std::string read = r(0) + Swizzle(comp, vec);
    return cast.empty() ? "(" + read + ")" : cast + "(" + read + ")";
  }
  // columns x vec matrix (GLSL matCxR: C columns of R = vec rows).
  const std::string glslType = "mat" + std::to_string(columns) + (columns == vec ? "" : "x" + std::to_string(vec));
  std::string text;
  // Without the row-major decoration each register holds one GLSL column, so the constructor can
  // take the registers in order.
  if (!rowMajor) {
    text = glslType + "(";
    for (unsigned c = 0; c < columns; ++c) text += (c ? ", " : "") + r(c) + Swizzle(0, vec);
    return text + ")";
  }
  // With row-major storage each register holds a row. The rows are put in as columns of a matrix
  // with swapped dimensions, then transposed: for 4 columns of 3 rows, three registers fill a
  // mat3x4 and transpose returns the mat4x3 the shader expects.
  const std::string rowsType = "mat" + std::to_string(vec) + (columns == vec ? "" : "x" + std::to_string(columns));
  text = "transpose(" + rowsType + "(";
  for (unsigned v = 0; v < vec; ++v) text += (v ? ", " : "") + r(v) + Swizzle(0, columns);
  return text + "))";
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the text names `block.member` as a whole (not as the start of a longer name).
bool ReadsMember(const std::string& text, const std::string& access) {
  // A hit inside a longer identifier is passed over and the search goes on one character later, so
  // korvex_g0.World is not found in korvex_g0.WorldViewProj alone.
  for (size_t at = text.find(access); at != std::string::npos; at = text.find(access, at + 1)) {
    const size_t end = at + access.size();
    if ((at == 0 || !IsIdentChar(text[at - 1])) && (end >= text.size() || !IsIdentChar(text[end]))) return true;
  }
  return false;
}

// Replaces every `block.member` (and `block.member[i]`) by its register read.
void RewriteMember(std::string& text, const std::string& access, const std::string& regs, unsigned offset,
                   spvc_type type, bool rowMajor, bool isArray, unsigned stride) {
  // Each replacement moves the position past the inserted text, so a finished read is not scanned
  // again in the same call.
  for (size_t at = text.find(access); at != std::string::npos; at = text.find(access, at)) {
    const size_t end = at + access.size();
    if ((at > 0 && IsIdentChar(text[at - 1])) || (end < text.size() && IsIdentChar(text[end]))) {
      at = end;
      continue;
    }
    if (isArray && end < text.size() && text[end] == '[') {
      // Brackets are counted because the index may hold subscripts of its own: in bones[ids[0]]
      // the first closing bracket only ends the inner one.
      int depth = 0;
      size_t close = end;
      for (; close < text.size(); ++close) {
        if (text[close] == '[') ++depth;
        if (text[close] == ']' && --depth == 0) break;
      }
      // An index without its closing bracket ends the rewriting and leaves the rest of the text as
      // it is.
      if (close >= text.size()) return;
      const std::string index = text.substr(end + 1, close - end - 1);
      const std::string read = MemberRead(regs, offset, type, rowMajor, stride, "int(" + index + ")");
      text.replace(at, close + 1 - at, read);
      at += read.size();
    } else {
      const std::string read = MemberRead(regs, offset, type, rowMajor, stride, "");
      text.replace(at, end - at, read);
      at += read.size();
    }
  }
}

std::vector<uint32_t> CompileToSpirv(const std::string& hlsl, ShaderStage stage, const std::string& entry,
                                     std::string* errors) {
  // From here the source is parsed, linked, mapped and emitted in that order. Failure at parsing,
  // linking or mapping adds glslang's log to the errors and returns an empty vector, which the
  // caller takes as its failure sign.
  InitialiseOnce();
  const EShLanguage lang = stage == ShaderStage::kVertex ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(lang);
  const char* source = hlsl.c_str();
  shader.setStrings(&source, 1);
  shader.setPreamble(kPreamble);
  shader.setEntryPoint(entry.c_str());
  shader.setSourceEntryPoint(entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  // This makes glslang write the HLSL semantics into the SPIR-V as decorations; TranslateHlsl
  // reads them back to place the vertex inputs.
  shader.setEnvTargetHlslFunctionality1();
  shader.setHlslIoMapping(true);
  shader.setAutoMapBindings(true);
  // Locations must be present in the SPIR-V, since the varying names are later built from them.
  shader.setAutoMapLocations(true);
  const auto messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    *errors += shader.getInfoLog();
    return {};
  }
  // The program is declared after the shader so that it is destroyed first, as glslang requires
  // for a linked program and its shaders.
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages) || !program.mapIO()) {
    *errors += program.getInfoLog();
    return {};
  }
  std::vector<uint32_t> spirv;
  glslang::GlslangToSpv(*program.getIntermediate(lang), spirv);
  return spirv;
}

}  // namespace

bool TranslateHlsl(const std::string& hlsl, ShaderStage stage, const std::string& entry,
                   std::map<std::string, int>& samplerStages, TranslatedShader* out, std::string* errors) {
  // A null error pointer is allowed; messages then go to a local string, so later code can append
  // without checking.
  std::string ignored;
  if (!errors) errors = &ignored;
  *out = TranslatedShader{};
  const std::vector<uint32_t> spirv = CompileToSpirv(hlsl, stage, entry, errors);
  if (spirv.empty()) return false;

  spvc_context context = nullptr;
  if (spvc_context_create(&context) != SPVC_SUCCESS) return false;
  // The context owns the parsed code, the compiler, the type handles and the strings obtained from
  // it. The guard frees them on every return after this point, so nothing kept in the result may
  // point into them.
  struct Guard {
    spvc_context c;
    ~Guard() { spvc_context_destroy(c); }
  } guard{context};
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
          SPVC_SUCCESS) {
    *errors += spvc_context_get_last_error_string(context);
    return false;
  }
  spvc_resources resources = nullptr;
  spvc_compiler_create_shader_resources(compiler, &resources);
  const spvc_reflected_resource* list = nullptr;
  size_t count = 0;

  // Vertex inputs at the device's attribute locations; varyings named by location.
  spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
  for (size_t i = 0; i < count; ++i) {
    if (stage == ShaderStage::kVertex) {
      const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationHlslSemanticGOOGLE);
      const std::string s = semantic ? semantic : "";
      // The semantic is recorded even when it has no device location, with an empty string when
      // the decoration is missing, so the list keeps one entry per input.
      out->inputSemantics.push_back(s);
      const int location = AttributeForSemantic(s);
      if (location >= 0) spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, unsigned(location));
    } else {
      const unsigned location = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
      // GLSL 330 matches varyings between stages by name, so the pixel inputs and the vertex
      // outputs below must build the same name from the same location.
      spvc_compiler_set_name(compiler, list[i].id, ("korvex_vary" + std::to_string(location)).c_str());
    }
  }
  if (stage == ShaderStage::kVertex) {
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
    for (size_t i = 0; i < count; ++i) {
      const unsigned location = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
      spvc_compiler_set_name(compiler, list[i].id, ("korvex_vary" + std::to_string(location)).c_str());
    }
  }

  // Samplers: one stage per name, shared with the other shader of the pass.
  spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
  for (size_t i = 0; i < count; ++i) {
    const std::string name = list[i].name;
    auto found = samplerStages.find(name);
    int stageNumber = 0;
    if (found != samplerStages.end()) {
      stageNumber = found->second;
    } else {
      // Takes the lowest number no name holds: with stages 0 and 2 taken, a new sampler gets 1.
      // The entry goes into the caller's map, so the next shader translated with that map finds
      // it.
      while (std::any_of(samplerStages.begin(), samplerStages.end(), [&](auto& p) { return p.second == stageNumber; }))
        ++stageNumber;
      samplerStages[name] = stageNumber;
    }
    out->samplerStages[name] = stageNumber;
    // The uniforms of both shaders share one namespace in a linked GLSL program, so the prefix
    // keeps them apart even where the stage number is the same.
    const std::string prefix = stage == ShaderStage::kVertex ? "vs_s" : "ps_s";
    spvc_compiler_set_name(compiler, list[i].id, (prefix + std::to_string(stageNumber)).c_str());
    spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBinding, unsigned(stageNumber));
  }

  // Global blocks become plain uniforms that are then rewritten to register reads.
  struct Member {
    // The text to search for, block name and member name; it is cleared once the member turns out
    // not to be read, and later loops skip such members.
    std::string access;
    unsigned offset, stride;
    spvc_type type;
    bool rowMajor, isArray;
    int registersThrough;  // the registers up to the member's end
    std::string name;
  };
  std::vector<Member> members;
  std::vector<std::string> blockNames;
  spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
  for (size_t b = 0; b < count; ++b) {
    // Names set here are known in advance, so the generated text can be searched for
    // korvex_g0.member without parsing it.
    const std::string blockName = "korvex_g" + std::to_string(b);
    spvc_compiler_set_name(compiler, list[b].id, blockName.c_str());
    blockNames.push_back(blockName);
    spvc_type block = spvc_compiler_get_type_handle(compiler, list[b].base_type_id);
    const unsigned memberCount = spvc_type_get_num_member_types(block);
    for (unsigned m = 0; m < memberCount; ++m) {
      Member member{};
      const char* name = spvc_compiler_get_member_name(compiler, list[b].base_type_id, m);
      member.name = name ? name : "";
      member.access = blockName + "." + member.name;
      spvc_compiler_type_struct_member_offset(compiler, block, m, &member.offset);
      member.type = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(block, m));
      member.rowMajor = spvc_compiler_has_member_decoration(compiler, list[b].base_type_id, m, SpvDecorationRowMajor);
      member.isArray = spvc_type_get_num_array_dimensions(member.type) > 0;
      if (member.isArray) spvc_compiler_type_struct_member_array_stride(compiler, block, m, &member.stride);
      size_t size = 0;
      spvc_compiler_get_declared_struct_member_size(compiler, block, m, &size);
      // Rounds the end up to a whole register: offset 16 with size 20 ends at byte 36, which gives
      // 3, so the member covers registers 1 and 2.
      member.registersThrough = int((member.offset + size + 15) / 16);
      members.push_back(member);
    }
  }

  spvc_compiler_options options = nullptr;
  spvc_compiler_create_compiler_options(compiler, &options);
  spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  // As plain uniforms the blocks appear in the text as one declaration each plus block.member
  // accesses, the two forms the steps below look for.
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
  spvc_compiler_install_compiler_options(compiler, options);
  const char* source = nullptr;
  if (spvc_compiler_compile(compiler, &source) != SPVC_SUCCESS || !source) {
    *errors += spvc_context_get_last_error_string(context);
    return false;
  }
  // Copied because the source belongs to the context and because the text is edited from here on.
  std::string text = source;

  // Every stage is given the layout of all the effect's globals; like the HLSL compiler, each
  // keeps registers for the globals it reads only, packed in their order: a vertex stage's bone
  // palette takes none of the pixel stage's registers.
  std::vector<bool> used;
  for (Member& m : members) {
    if (!ReadsMember(text, m.access)) {
      m.access.clear();
      continue;
    }
    if (used.size() < size_t(m.registersThrough)) used.resize(size_t(m.registersThrough), false);
    // Every register a member touches is marked, not just the first, so matrices and arrays stay
    // contiguous after packing. Members sharing a register mark it together.
    for (int r = int(m.offset / 16); r < m.registersThrough; ++r) used[size_t(r)] = true;
  }
  // Maps old register numbers to packed ones. If registers 0 to 3 and 8 are used, 8 becomes 4 and
  // the count is 5; a member at byte 132 then moves to byte 68, keeping its component.
  std::vector<int> packed(used.size(), 0);
  for (size_t r = 0; r < used.size(); ++r)
    if (used[r]) packed[r] = out->constantRegisters++;
  for (Member& m : members) {
    if (m.access.empty()) continue;
    m.offset = unsigned(packed[m.offset / 16]) * 16 + m.offset % 16;
    // The reported offsets are the packed ones, matching the reads written into the shader;
    // globals that are not read have no entry.
    if (!m.name.empty()) out->constantOffsets[m.name] = m.offset;
  }

  const std::string regs = stage == ShaderStage::kVertex ? "vs_c" : "ps_c";
  // Drop the plain uniform declarations of the blocks.
  for (const std::string& blockName : blockNames) {
    // The leading space and the semicolon pin the match to the declaration, so korvex_g1 does not
    // hit korvex_g10.
    const size_t at = text.find(" " + blockName + ";");
    if (at == std::string::npos) continue;
    const size_t lineStart = text.rfind('\n', at) + 1;
    const size_t lineEnd = text.find('\n', at);
    text.erase(lineStart, lineEnd - lineStart);
  }
  // Longer names first, so a.WorldView does not take a piece of a.WorldViewProj (the boundary
  // check also guards this).
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.access.size() > b.access.size(); });
  // Unread members must be skipped: their empty access string would match at every position of the
  // text.
  for (const Member& m : members)
    if (!m.access.empty()) RewriteMember(text, m.access, regs, m.offset, m.type, m.rowMajor, m.isArray, m.stride);
  if (out->constantRegisters > 0) {
    // The limit is checked after packing, so only registers holding globals that are read count
    // towards it.
    const int limit = stage == ShaderStage::kVertex ? 256 : 224;
    if (out->constantRegisters > limit) {
      *errors += "too many constant registers\n";
      return false;
    }
    // After the version line and any extension lines (they must come before declarations).
    size_t insertAt = text.find('\n') + 1;
    // When an #ifdef directly follows the version line, the insertion point moves past the first
    // #endif and its line break, seven characters in all.
    const size_t extension = text.find("#endif\n");
    if (extension != std::string::npos && text.compare(insertAt, 6, "#ifdef") == 0) insertAt = extension + 7;
    text.insert(insertAt, "uniform vec4 " + regs + "[" + std::to_string(out->constantRegisters) + "];\n");
  }
  out->glsl = std::move(text);
  return true;
}

}  // namespace platform::gfxutil
