// Shader assembly to GLSL: one GLSL statement per instruction, every register a vec4, every
// source read through its swizzle as a vec4 and every result written through its mask.
#include "platform/gfxutil/shader_assembly.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace platform::gfxutil {

namespace {
// Far past any shader model's constant registers; an index beyond it is refused, not summed on.
constexpr int64_t kMaxConstantIndex = 1 << 16;

// The cast to unsigned char matters because tolower is undefined for negative values, and the text
// may hold bytes above 127. The length never changes, so positions found in the lowered copy hold
// in the original too.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The result points into the caller's storage and lives only as long as that does. Text made only
// of blanks gives an empty view.
std::string_view TrimView(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Trim(const std::string& s) { return std::string(TrimView(s)); }

// Searches through the C library's: in an unoptimised build the views' own searches cost a call
// per character, which a line of gigabytes turns into minutes.
size_t FindIn(std::string_view s, std::string_view what) {
  // memmem takes lengths, so zero bytes in the text do not end the search early.
  const void* at = memmem(s.data(), s.size(), what.data(), what.size());
  return at ? size_t(static_cast<const char*>(at) - s.data()) : std::string_view::npos;
}
// A search that finds nothing gives npos, the largest size_t, so the minimum picks whichever blank
// exists and is npos only when there is neither.
size_t FirstBlank(std::string_view s) {
  return std::min(FindIn(s, " "), FindIn(s, "\t"));
}

// Commas inside brackets do not split. An empty operand between two commas is kept as an empty
// string, which Source later turns into an error, while an empty tail is dropped.
std::vector<std::string> SplitOperands(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  int depth = 0;
  for (char c : text) {
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // Blank text therefore gives an empty vector, which Instruction and Declare test for before they
  // read operand 0.
  if (!Trim(current).empty()) out.push_back(Trim(current));
  return out;
}

// Attribute locations of the device by declared usage.
int LocationOfUsage(const std::string& usage, int index) {
  // Returns -1 for a usage or index that has no location, and Declare turns that into an error.
  // Only color and texcoord accept an index above 0: color1 gives 6 and texcoord3 gives 10, while
  // normal1 is refused.
  static const std::map<std::string, int> kBase = {
      {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3}, {"psize", 4},
      {"color", 5},    {"texcoord", 7},    {"tangent", 15},     {"binormal", 14}};
  auto found = kBase.find(usage);
  if (found == kBase.end()) return -1;
  if (usage == "color") return index == 0 ? 5 : index == 1 ? 6 : -1;
  if (usage == "texcoord") return index < 8 ? 7 + index : -1;
  return index == 0 ? found->second : -1;
}

// Translates one shader and is used once, since its state is never reset. Run feeds statements to
// Instruction, which appends GLSL to body_ while Register and Declare note which registers were
// met. GLSL wants declarations ahead of their use, so Compose puts the text together only after
// the last statement.
class Assembler {
 public:
  // The errors pointer is kept, not copied, so it must outlive the object. It may be null, in
  // which case messages are dropped.
  Assembler(const std::string& name, std::string* errors) : name_(name), errors_(errors) {}

  // The lines are read in place, and the version from the first word alone: a file that is not
  // a shader (a gigabyte of binary as one line) is refused without copies or passes over it.
  bool Run(const std::string& text, AssembledShader* out) {
    bool versionSeen = false;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      // A last line without a newline ends at the end of the text. The start then moves past the
      // size, which ends the loop.
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      start = end + 1;
      // Counted before anything on the line is parsed, so messages number lines from 1, blank and
      // comment lines included.
      ++line_;
      // The second search runs on the line already cut by the first, so whichever comment mark
      // comes earlier decides where the code ends.
      for (const char* comment : {"//", ";"}) {
        const size_t at = FindIn(line, comment);
        if (at != std::string_view::npos) line = line.substr(0, at);
      }
      line = TrimView(line);
      // Blank and comment lines may come before the version, but the first word of code has to be
      // it.
      if (!versionSeen && !line.empty()) {
        const size_t word = FirstBlank(line);
        if (!ReadVersion(line.substr(0, word))) return Fail("X5000", "the shader does not begin with its version");
        versionSeen = true;
        // What follows the version on its line is treated as instructions, as in "vs.1.1 mov oPos,
        // v0".
        line = word == std::string_view::npos ? std::string_view() : TrimView(line.substr(word));
      }
      // Several instructions may share a line in effect files' asm blocks.
      std::string statement(line);
      // Peels one instruction off the front per pass. The first one that fails ends the run, so at
      // most one error is reported and out is not written.
      while (!statement.empty()) {
        std::string rest;
        const size_t split = NextInstructionStart(statement);
        if (split != std::string::npos) {
          rest = Trim(statement.substr(split));
          statement = Trim(statement.substr(0, split));
        }
        if (!Instruction(statement)) return false;
        statement = rest;
      }
    }
    if (!versionSeen) return Fail("X5000", "empty shader");
    out->stage = vertex_ ? ShaderStage::kVertex : ShaderStage::kPixel;
    out->glsl = Compose();
    return true;
  }

 private:
  // Returns false so that callers can report and leave in one statement. A message reads like
  // "name(3): error X5003: unknown instruction foo".
  bool Fail(const char* code, const std::string& text) {
    if (errors_) *errors_ += name_ + "(" + std::to_string(line_) + "): error " + code + ": " + text + "\n";
    return false;
  }

  // Where a second instruction starts on the same text (an opcode after the last operand).
  size_t NextInstructionStart(const std::string& s) const {
    // Operand lists end where a word follows a complete operand without a comma.
    const std::string lower = Lower(s);
    size_t first = lower.find_first_of(" \t");
    if (first == std::string::npos) return std::string::npos;
    const std::string op = lower.substr(0, first);
    if (op.rfind("vs", 0) == 0 || op.rfind("ps", 0) == 0) return first;  // "vs.1.1 mov ..."
    // True while an operand may still follow, at the start and after each comma. In "mov r0, c0
    // add r1, r0, c1" the flag is false once c0 has been passed, so the letter that comes next
    // starts a new instruction and the position of "add" is returned.
    bool needOperand = true;
    for (size_t i = first; i < lower.size(); ++i) {
      const char c = lower[i];
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      if (c == ',') {
        needOperand = true;
        continue;
      }
      // A plus sign also starts an instruction, since it marks the second half of a co-issued
      // pair. Instruction strips it.
      if (!needOperand && (std::isalpha(static_cast<unsigned char>(c)) || c == '+')) return i;
      // Skip the operand.
      size_t j = i;
      int depth = 0;
      // Blanks and commas inside brackets belong to the operand, so "c[a0.x + 3]" is passed over
      // as one piece and its plus sign does not split the statement.
      while (j < lower.size() && (depth > 0 || (lower[j] != ',' && !std::isspace(static_cast<unsigned char>(lower[j]))))) {
        if (lower[j] == '[') ++depth;
        if (lower[j] == ']') --depth;
        ++j;
      }
      // The loop's own increment then lands on the character after the operand. At least one
      // character was consumed, so the scan moves forward each time.
      i = j - 1;
      needOperand = false;
    }
    return std::string::npos;
  }

  // `word` ends at a space or at the end of its text: the digits read stop there.
  bool ReadVersion(std::string_view word) {
    const auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    if (word.size() < 4 || lower(word[1]) != 's' || (lower(word[0]) != 'v' && lower(word[0]) != 'p')) return false;
    // Decides how the rest of the shader is read: the register names Register accepts, the name of
    // the constant array and the layout Compose writes.
    vertex_ = lower(word[0]) == 'v';
    const char* digits = word.data() + 2;
    while (*digits == '.' || *digits == '_') ++digits;
    major_ = std::atoi(digits);
    while (std::isdigit(static_cast<unsigned char>(*digits))) ++digits;
    while (*digits == '.' || *digits == '_') ++digits;
    // "vs_1_1" gives 1 and 1. A minor part that is not a number counts as 0, so "ps_2_x" is read
    // as 2.0.
    minor_ = std::isdigit(static_cast<unsigned char>(*digits)) ? std::atoi(digits) : 0;
    // Other major versions are refused here, and Run reports them in the same words as a missing
    // version.
    return major_ >= 1 && major_ <= 2;
  }

  // ---- Registers -------------------------------------------------------------------------------

  // A source register as a vec4 GLSL expression; empty on error.
  std::string Register(const std::string& reg, bool asDestination) {
    // Looking a register up also records it, and Compose declares only what was recorded. Code
    // that names a register in GLSL without coming through here would have to record it itself.
    // The caller reports the error when the result is empty.
    const std::string r = Lower(reg);
    if (r.empty()) return {};
    auto number = [&](size_t from) { return std::atoi(r.c_str() + from); };
    if (r[0] == 'c') {
      // Constants cannot be written, so one used as a destination ends as a "bad destination"
      // error.
      if (asDestination) return {};
      if (r.size() > 1 && r[1] == '[') {  // c[a0.x + n] or c[n]
        // The start and the length both leave out the two characters "c[", so "c[5]" gives "5".
        const std::string inside = r.substr(2, r.find(']') - 2);
        std::string index;
        int64_t offset = 0;  // summed wide: the parts are the file's numbers
        // The numeric parts are folded into one offset: "c[a0.x + 4 + 2]" in a vertex shader
        // becomes vs_c[int(a0.x) + 6], and "c[7]" becomes vs_c[7].
        for (const std::string& part : SplitPlus(inside)) {
          if (part.rfind("a0", 0) == 0) index = "int(a0.x)";
          else offset += std::atoi(part.c_str());
          // Checked after each addition, so a long chain of large numbers is refused before the
          // sum can overflow.
          if (offset < -kMaxConstantIndex || offset > kMaxConstantIndex) return {};
        }
        // The highest register reached through a0 is not known here, so Compose declares the full
        // array instead of sizing it by maxConstant_. A bracketed plain number sets this as well.
        usedRelative_ = true;
        return std::string(Constants()) + "[" + (index.empty() ? "" : index + " + ") + std::to_string(offset) + "]";
      }
      const int n = number(1);
      if (n < 0 || n > kMaxConstantIndex) return {};
      // Compose sizes the uniform array from this, so an index that skipped this step could fall
      // outside the declared array.
      maxConstant_ = std::max(maxConstant_, n);
      // After "def c5, ..." a read of c5 becomes def5, a GLSL constant, and not the uniform. Only
      // definitions met earlier in the text count, so a def has to come before its first use.
      if (defined_.count(n)) return "def" + std::to_string(n);
      return std::string(Constants()) + "[" + std::to_string(n) + "]";
    }
    if (r[0] == 'r') {
      const int n = number(1);
      // Recorded on reads and writes alike, so a temporary that is only read is still declared.
      temps_.insert(n);
      return "r" + std::to_string(n);
    }
    if (r == "a0") return "a0";
    if (vertex_) {
      if (r[0] == 'v' && !asDestination) {
        // Inputs are read-only: as a destination, a v register matches none of the names below and
        // is refused.
        const int n = number(1);
        inputs_.insert(n);
        return "vin" + std::to_string(n);
      }
      if (r == "opos") return "o_pos";
      if (r == "od0") return "v_diffuse";
      if (r == "od1") return "v_specular";
      if (r.rfind("ot", 0) == 0) return "v_tex" + std::to_string(number(2));
      if (r == "ofog") return "o_fog";
      if (r == "opts") return "o_pts";
      return {};
    }
    // v0 is the diffuse colour and other numbers give the specular one.
    if (r[0] == 'v' && !asDestination) return number(1) == 0 ? "v_diffuse" : "v_specular";
    if (r[0] == 't') {
      const int n = number(1);
      // From ps_1_4 on, a t register is an interpolated coordinate. Before that it is a writable
      // register that tex or texcoord fills, so it becomes a local variable that Compose has to
      // declare.
      if (major_ >= 2 || (major_ == 1 && minor_ >= 4)) return "v_tex" + std::to_string(n);  // coordinates
      textures_.insert(n);
      return "t" + std::to_string(n);
    }
    // Only the first colour output exists here, so oC1 and above are refused.
    if (r.rfind("oc", 0) == 0 && number(2) == 0) return "o_colour";
    if (r == "odepth") return "o_depth";
    return {};
  }

  // Empty parts are kept. Register reads them with atoi, which makes them zero.
  static std::vector<std::string> SplitPlus(const std::string& s) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : s) {
      if (c == '+') {
        parts.push_back(Trim(current));
        current.clear();
      } else {
        current += c;
      }
    }
    parts.push_back(Trim(current));
    return parts;
  }

  // The declaration in Compose and the reads built by Register both take the name from here, so
  // they cannot drift apart.
  const char* Constants() const { return vertex_ ? "vs_c" : "ps_c"; }

  // A source operand: modifiers, register, swizzle, always a vec4.
  std::string Source(std::string text) {
    text = Trim(text);
    bool negate = false, complement = false;
    // The complement is looked for before the sign, so "1-r0" is not mistaken for something else.
    // It is applied last, around the other modifiers.
    if (text.rfind("1-", 0) == 0) complement = true, text = Trim(text.substr(2));
    if (!text.empty() && text[0] == '-') negate = true, text = Trim(text.substr(1));
    std::string swizzle, modifier;
    const size_t close = text.find(']');
    // Searching from the closing bracket keeps the dot of a0.x out of it: "c[a0.x + 2].xy" splits
    // into the register "c[a0.x + 2]" and the swizzle "xy".
    const size_t dot = text.find('.', close == std::string::npos ? 0 : close);
    std::string reg = dot == std::string::npos ? text : text.substr(0, dot);
    if (dot != std::string::npos) swizzle = Lower(text.substr(dot + 1));
    const size_t underscore = reg.find('_', reg.find(']') == std::string::npos ? 0 : reg.find(']'));
    if (underscore != std::string::npos && Lower(reg).rfind("c[", 0) != 0) {
      modifier = Lower(reg.substr(underscore + 1));
      reg = reg.substr(0, underscore);
    }
    if (swizzle.find('_') != std::string::npos) {  // r0.x_bx2 is not legal, but r0_bx2.x is
      modifier = swizzle.substr(swizzle.find('_') + 1);
      swizzle.erase(swizzle.find('_'));
    }
    // An empty value passes up to Instruction, which names the operand in its message.
    std::string value = Register(reg, false);
    if (value.empty()) return {};
    // A short swizzle repeats its last letter, so "x" becomes xxxx and "xy" becomes xyyy. Letters
    // past the fourth are dropped, and rgba is mapped to xyzw because only those letters are
    // accepted afterwards.
    if (!swizzle.empty()) {
      std::string full;
      for (char c : swizzle) {
        const char mapped = c == 'r' ? 'x' : c == 'g' ? 'y' : c == 'b' ? 'z' : c == 'a' ? 'w' : c;
        if (mapped != 'x' && mapped != 'y' && mapped != 'z' && mapped != 'w') return {};
        full += mapped;
      }
      while (full.size() < 4) full += full.back();
      value += "." + full.substr(0, 4);
    }
    // Applied after the swizzle and before the sign, so "-r0_bx2" gives (-(2.0 * r0 - 1.0)). The
    // brackets are needed because Instruction pastes the result into larger expressions and adds
    // suffixes such as ".w" to it.
    if (modifier == "bx2") value = "(2.0 * " + value + " - 1.0)";
    else if (modifier == "bias") value = "(" + value + " - 0.5)";
    else if (modifier == "x2") value = "(2.0 * " + value + ")";
    else if (modifier == "sat") value = "clamp(" + value + ", 0.0, 1.0)";
    else if (!modifier.empty() && modifier != "dz" && modifier != "dw" && modifier != "db" && modifier != "da") return {};
    if (negate) value = "(-" + value + ")";
    if (complement) value = "(1.0 - " + value + ")";
    return value;
  }

  // ---- Instructions ----------------------------------------------------------------------------

  bool Instruction(std::string statement) {
    if (!statement.empty() && statement[0] == '+') statement = Trim(statement.substr(1));  // co-issue
    const size_t space = statement.find_first_of(" \t");
    std::string op = Lower(statement.substr(0, space));
    const std::vector<std::string> operands =
        space == std::string::npos ? std::vector<std::string>{} : SplitOperands(statement.substr(space + 1));
    // Instruction modifiers: _sat, _x2, _x4, _x8, _d2, _d4, _d8, _pp (precision: ignored).
    std::string scale;
    bool saturate = false;
    // Declarations are left out because what follows their underscore is a usage, not a modifier.
    if (op.rfind("dcl", 0) != 0) {
      size_t at;
      // Suffixes come off from the right, so "add_x2_sat" yields sat, then x2, and leaves "add"
      // for the table below. Each pass shortens op, which ends the loop.
      while ((at = op.rfind('_')) != std::string::npos) {
        const std::string m = op.substr(at + 1);
        if (m == "sat") saturate = true;
        else if (m == "x2" || m == "x4" || m == "x8") scale = " * " + m.substr(1) + ".0";
        else if (m == "d2" || m == "d4" || m == "d8") scale = " / " + m.substr(1) + ".0";
        else if (m != "pp" && m != "centroid") return Fail("X5001", "unknown modifier _" + m);
        op.erase(at);
      }
    }
    if (op == "nop" || op == "phase") return true;
    if (op.rfind("dcl", 0) == 0) return Declare(op, operands);
    if (op == "def" || op == "defi" || op == "defb") {
      // A malformed def is an error, but defi and defb on registers other than c are accepted and
      // leave nothing in the output.
      if (operands.size() != 5 || Lower(operands[0])[0] != 'c') return op != "def" || Fail("X5002", "bad def");
      const int n = std::atoi(operands[0].c_str() + 1);
      defined_.insert(n);
      std::string values;
      for (int i = 1; i < 5; ++i) values += (i > 1 ? ", " : "") + Float(operands[size_t(i)]);
      // Written at global scope, ahead of main, so the whole body can use it.
      declarations_ += "const vec4 def" + std::to_string(n) + " = vec4(" + values + ");\n";
      return true;
    }
    struct Op {
      const char* name;
      int sources;
    };
    // The least number of sources, not counting the destination. Extra ones are accepted if they
    // are valid operands, and are then ignored. A new instruction needs an entry here and a branch
    // in the chain below, or it ends in the "not supported" error.
    static const Op kOps[] = {
        {"mov", 1},    {"mova", 1}, {"add", 2},  {"sub", 2},  {"mul", 2},  {"mad", 3},  {"dp3", 2},   {"dp4", 2},
        {"rcp", 1},    {"rsq", 1},  {"min", 2},  {"max", 2},  {"slt", 2},  {"sge", 2},  {"exp", 1},   {"expp", 1},
        {"log", 1},    {"logp", 1}, {"frc", 1},  {"lit", 1},  {"dst", 2},  {"m4x4", 2}, {"m4x3", 2},  {"m3x4", 2},
        {"m3x3", 2},   {"m3x2", 2}, {"abs", 1},  {"nrm", 1},  {"crs", 2},  {"pow", 2},  {"lrp", 3},   {"sincos", 1},
        {"sgn", 3},    {"cnd", 3},  {"cmp", 3},  {"dp2add", 3}, {"tex", 0}, {"texcoord", 0}, {"texld", 1},
        {"texcrd", 1}, {"texldp", 2}, {"texkill", 0}, {"bem", 2},
    };
    int sources = -1;
    for (const Op& o : kOps)
      if (op == o.name) sources = o.sources;
    if (sources < 0) return Fail("X5003", "unknown instruction " + op);
    if (operands.empty()) return Fail("X5004", op + " needs operands");

    // Destination and its mask.
    std::string dest = operands[0], mask;
    const size_t dot = dest.find('.');
    if (dot != std::string::npos) {
      mask = Lower(dest.substr(dot + 1));
      dest = dest.substr(0, dot);
      // The letters have to be xyzw so that a full mask written as rgba is recognised when the
      // result is stored.
      for (char& c : mask) c = c == 'r' ? 'x' : c == 'g' ? 'y' : c == 'b' ? 'z' : c == 'a' ? 'w' : c;
    }
    // Handled before the destination lookup because texkill reads its register. The pixel is
    // dropped when x, y or z is negative; w is not looked at.
    if (op == "texkill") {
      const std::string reg = Register(dest, false);
      if (reg.empty()) return Fail("X5005", "bad register " + dest);
      body_ += "  if (any(lessThan(" + reg + ".xyz, vec3(0.0)))) discard;\n";
      return true;
    }
    const std::string target = Register(dest, true);
    if (target.empty()) return Fail("X5005", "bad destination " + operands[0]);
    std::vector<std::string> src;
    // In version 2, "texld r0, t1, s2" names its sampler last. Register does not know s registers,
    // so that operand is kept as plain text and only its number is used.
    const bool samplerLast = op == "texld" && (major_ >= 2);
    for (size_t i = 1; i < operands.size(); ++i) {
      if (samplerLast && i == 2) {
        src.push_back(Lower(operands[i]));
        continue;
      }
      const std::string s = Source(operands[i]);
      if (s.empty()) return Fail("X5005", "bad source " + operands[i]);
      src.push_back(s);
    }
    // The branches below index src without further tests and rely on this count. The two that may
    // run with no source check for it themselves.
    const size_t wanted = size_t(sources) + (samplerLast ? 1 : 0);
    // Only ps_1_4's texld rN and texcrd rN may name no source; ps_2_0's texld needs both.
    const bool sourceless = (op == "texld" && major_ < 2) || op == "texcrd";
    if (src.size() < wanted && !(sourceless && src.empty()))
      return Fail("X5004", op + " needs " + std::to_string(wanted) + " sources");

    // Scalar instructions read .w. A single-letter swizzle has been repeated to four by Source, so
    // "rcp r0, r1.x" becomes r1.xxxx.w and still reads x.
    std::string value;
    auto m = [&](int rows, int columns) {  // mNxM: rows of the constant registers that follow
      const std::string base = operands[2];
      std::string parts;
      for (int i = 0; i < 4; ++i) {
        // Each result component is the dot product of the vector with one constant register,
        // counted up from the base. m4x3 uses three registers and all four vector components and
        // sets w to 0.0, while m3x2 uses two registers and only xyz.
        if (i < columns) {
          const std::string row = RowOf(base, i);
          if (row.empty()) return std::string();
          parts += std::string(i ? ", " : "") + "dot(" + src[0] + (rows == 3 ? ".xyz" : "") + ", " + row +
                   (rows == 3 ? ".xyz" : "") + ")";
        } else {
          parts += ", 0.0";
        }
      }
      return "vec4(" + parts + ")";
    };
    // Register turns a0.x into an index with int(), which cuts toward zero, so the flooring has to
    // happen at the write: -0.5 must select -1, not 0. For 2.7, mov gives 2 and mova, which
    // rounds, gives 3.
    if (op == "mov") value = target == "a0" ? "floor(" + src[0] + ")" : src[0];
    else if (op == "mova") value = "floor(" + src[0] + " + 0.5)";
    else if (op == "add") value = src[0] + " + " + src[1];
    else if (op == "sub") value = src[0] + " - " + src[1];
    else if (op == "mul") value = src[0] + " * " + src[1];
    else if (op == "mad") value = src[0] + " * " + src[1] + " + " + src[2];
    else if (op == "dp3") value = "vec4(dot(" + src[0] + ".xyz, " + src[1] + ".xyz))";
    else if (op == "dp4") value = "vec4(dot(" + src[0] + ", " + src[1] + "))";
    else if (op == "dp2add") value = "vec4(dot(" + src[0] + ".xy, " + src[1] + ".xy) + " + src[2] + ".x)";
    else if (op == "rcp") value = "vec4(korvex_rcp(" + src[0] + ".w))";
    else if (op == "rsq") value = "vec4(korvex_rcp(sqrt(abs(" + src[0] + ".w))))";
    else if (op == "min") value = "min(" + src[0] + ", " + src[1] + ")";
    else if (op == "max") value = "max(" + src[0] + ", " + src[1] + ")";
    else if (op == "slt") value = "vec4(lessThan(" + src[0] + ", " + src[1] + "))";
    else if (op == "sge") value = "vec4(greaterThanEqual(" + src[0] + ", " + src[1] + "))";
    else if (op == "exp" || op == "expp") value = "vec4(exp2(" + src[0] + ".w))";
    else if (op == "log" || op == "logp") value = "vec4(log2(abs(" + src[0] + ".w)))";
    else if (op == "frc") value = "fract(" + src[0] + ")";
    else if (op == "abs") value = "abs(" + src[0] + ")";
    else if (op == "nrm") value = "vec4(normalize(" + src[0] + ".xyz), 1.0)";
    else if (op == "crs") value = "vec4(cross(" + src[0] + ".xyz, " + src[1] + ".xyz), 0.0)";
    else if (op == "pow") value = "vec4(pow(abs(" + src[0] + ".w), " + src[1] + ".w))";
    else if (op == "lrp") value = "mix(" + src[2] + ", " + src[1] + ", " + src[0] + ")";
    else if (op == "sincos") value = "vec4(cos(" + src[0] + ".w), sin(" + src[0] + ".w), 0.0, 0.0)";
    else if (op == "sgn") value = "sign(" + src[0] + ")";
    else if (op == "cmp") value = "mix(" + src[2] + ", " + src[1] + ", vec4(greaterThanEqual(" + src[0] + ", vec4(0.0))))";
    else if (op == "cnd") {
      // Before ps_1_4 one alpha value decides for all four components; later each component is
      // tested by itself. A value above 0.5 picks the second operand, and exactly 0.5 picks the
      // third.
      const std::string test = major_ == 1 && minor_ < 4 ? src[0] + ".wwww" : src[0];
      value = "mix(" + src[2] + ", " + src[1] + ", vec4(greaterThan(" + test + ", vec4(0.5))))";
    } else if (op == "lit") {
      // Takes the diffuse term in x, the specular base in y and the power in w: (0.5, 0.25, _, 2)
      // gives (1, 0.5, 0.0625, 1). With x at or below zero the specular part is 0. A negative y is
      // raised to 0 because pow is undefined for a negative base.
      const std::string s = src[0];
      value = "vec4(1.0, max(" + s + ".x, 0.0), (" + s + ".x > 0.0 ? pow(max(" + s + ".y, 0.0), clamp(" + s +
              ".w, -127.9961, 127.9961)) : 0.0), 1.0)";
    } else if (op == "dst") {
      // Builds a distance vector from (_, d*d, d*d, _) and (_, 1/d, _, 1/d). For d = 2 the result
      // is (1, 2, 4, 0.5), that is 1, d, d*d and 1/d.
      value = "vec4(1.0, " + src[0] + ".y * " + src[1] + ".y, " + src[0] + ".z, " + src[1] + ".w)";
    } else if (op[0] == 'm' && op.size() == 4 && op[2] == 'x') {
      // The digits come from the name, so "m4x3" calls m(4, 3). The table has already limited
      // which names get this far.
      value = m(op[1] - '0', op[3] - '0');
      if (value.empty()) return Fail("X5005", "the matrix of " + op + " must be constant registers");
    } else if (op == "tex") {
      // The destination number picks both the sampler and the coordinate: "tex t1" samples ps_s1
      // at v_tex1.
      const int n = std::atoi(dest.c_str() + 1);
      samplers_.insert(n);
      value = "texture(ps_s" + std::to_string(n) + ", v_tex" + std::to_string(n) + ".xy)";
    } else if (op == "texcoord") {
      value = "vec4(clamp(v_tex" + std::string(dest.c_str() + 1) + ".xyz, 0.0, 1.0), 1.0)";
    } else if (op == "texcrd") {
      value = src.empty() ? "v_tex0" : src[0];
    } else if (op == "texld" || op == "texldp") {
      int stage;
      std::string coordinate;
      if (major_ >= 2) {
        // The stage comes from the sampler operand, so "texld r0, t1, s2" samples ps_s2 at v_tex1.
        stage = std::atoi(src[1].c_str() + 1);
        coordinate = src[0];
      } else {  // ps_1_4: texld rN, tM samples stage N
        // The stage comes from the destination: "texld r3, t1" samples ps_s3 at v_tex1, and "texld
        // r3" alone samples it at v_tex3.
        stage = std::atoi(dest.c_str() + 1);
        coordinate = src.empty() ? "v_tex" + std::to_string(stage) : src[0];
      }
      // Without this entry Compose would not declare the sampler that the body names.
      samplers_.insert(stage);
      value = op == "texldp"
                  ? "textureProj(ps_s" + std::to_string(stage) + ", " + coordinate + ")"
                  : "texture(ps_s" + std::to_string(stage) + ", " + coordinate + ".xy)";
    } else {
      return Fail("X5003", "instruction " + op + " is not supported");
    }
    // Makes the expression one unit, so a scale applies to all of "r0 + r1" and not just to its
    // last term.
    value = "vec4(" + value + ")";
    // Scaling comes before the clamp: 0.75 with _x2_sat becomes 1.5 and then 1.0. The other order
    // would leave 1.5.
    if (!scale.empty()) value = "(" + value + scale + ")";
    if (saturate) value = "clamp(" + value + ", 0.0, 1.0)";
    // These two are plain floats in the composed shader, so the mask is ignored and the first
    // component is stored.
    if (target == "o_fog" || target == "o_pts") {
      body_ += "  " + target + " = (" + value + ").x;\n";
    } else if (mask.empty() || mask == "xyzw") {
      body_ += "  " + target + " = " + value + ";\n";
    } else {
      // The same mask stands on both sides, so each component stays in its place and the unmasked
      // ones keep their old value.
      body_ += "  " + target + "." + mask + " = (" + value + ")." + mask + ";\n";
    }
    return true;
  }

  // Row i of a matrix that starts at a constant register: c<n + i> or c[a0.x + n + i].
  std::string RowOf(const std::string& base, int i) {
    // Builds the text of the row's register and sends it back through Register, so the range check
    // and the record of the highest constant cover each row and not just the first.
    const std::string b = Lower(Trim(base));
    if (b.empty() || b[0] != 'c') return {};
    if (b.size() > 1 && b[1] == '[') {
      const std::string inside = b.substr(2, b.find(']') - 2);
      return Register("c[" + inside + " + " + std::to_string(i) + "]", false);
    }
    // Added in 64 bits so that a number near the int limit does not overflow in the sum.
    return Register("c" + std::to_string(int64_t(std::atoi(b.c_str() + 1)) + i), false);
  }

  bool Declare(const std::string& op, const std::vector<std::string>& operands) {
    if (operands.empty()) return Fail("X5004", "dcl needs a register");
    // Drops a mask, so "v0.xyz" is handled as v0.
    const std::string reg = Lower(operands[0].substr(0, operands[0].find('.')));
    // Skips the four characters "dcl_", so "dcl_texcoord3" leaves "texcoord3". A bare dcl leaves
    // the usage empty, which is an error only for a vertex input.
    std::string usage = op.size() > 4 ? op.substr(4) : "";
    if (!vertex_) {
      // A declared sampler gets its uniform even if no instruction samples it.
      if (reg[0] == 's') samplers_.insert(std::atoi(reg.c_str() + 1));
      return true;  // pixel inputs (v, t) and samplers need nothing more
    }
    if (reg[0] != 'v') return true;  // vs_3_0 outputs are not supported; inputs are all we need
    int index = 0;
    while (!usage.empty() && std::isdigit(static_cast<unsigned char>(usage.back()))) {
      // For "texcoord3" this is 8: the index becomes 3 and the usage "texcoord". All trailing
      // digits go at once, so the loop body runs no more than once.
      const size_t digits = usage.find_last_not_of("0123456789") + 1;  // 0 when all are digits
      index = std::atoi(usage.c_str() + digits);
      usage.erase(digits);
    }
    const int location = LocationOfUsage(usage, index);
    if (location < 0) return Fail("X5006", "unknown usage dcl_" + usage);
    // Compose looks the location up by register number.
    locations_[std::atoi(reg.c_str() + 1)] = location;
    std::string semantic = usage;
    for (char& c : semantic) c = char(std::toupper(static_cast<unsigned char>(c)));
    // Gives names such as COLOR0, TEXCOORD3 and NORMAL. Other usages exist only with index 0, so
    // they carry no number.
    if (usage == "color" || usage == "texcoord") semantic += std::to_string(index);
    semantics_.push_back(semantic);
    return true;
  }

  // showpoint keeps the decimal point, so 1 is written as 1.00000000 and GLSL reads it as a float.
  // Nine digits are enough to carry a 32-bit float exactly. Text that is not a number reads as 0.
  static std::string Float(const std::string& s) {
    std::ostringstream out;
    out.precision(9);
    out << std::showpoint << std::strtod(s.c_str(), nullptr);
    return out.str();
  }

  std::string Compose() const {
    std::string s = "#version 330 core\n";
    // With c0 and c12 used the array has 13 entries. The minimum of 1 is there because GLSL does
    // not allow an array of size zero.
    const int constants = usedRelative_ ? (vertex_ ? 256 : 224) : std::max(maxConstant_ + 1, 1);
    s += std::string("uniform vec4 ") + Constants() + "[" + std::to_string(constants) + "];\n";
    // Used by rcp and rsq. A zero input gives a very large finite number, so no division by zero
    // takes place.
    s += "float korvex_rcp(float x) { return x == 0.0 ? 3.0e38 : 1.0 / x; }\n";
    s += declarations_;
    if (vertex_) {
      // Only inputs that some instruction read are declared. One without a dcl takes its own
      // register number as its location.
      for (int n : inputs_) {
        auto found = locations_.find(n);
        const int location = found != locations_.end() ? found->second : n;
        s += "layout(location = " + std::to_string(location) + ") in vec4 vin" + std::to_string(n) + ";\n";
      }
      s += "out vec4 v_diffuse;\nout vec4 v_specular;\n";
      // Both stages declare the same colours and eight coordinates whatever they use, so the
      // interfaces of any vertex and pixel pair match by name.
      for (int i = 0; i < 8; ++i) s += "out vec4 v_tex" + std::to_string(i) + ";\n";
      // Each output starts with a default, so a pixel shader that reads a colour or coordinate the
      // vertex shader left unwritten still gets a defined value.
      s += "void main() {\n  vec4 o_pos = vec4(0.0, 0.0, 0.0, 1.0);\n  float o_fog = 1.0;\n  float o_pts = 1.0;\n"
           "  vec4 a0 = vec4(0.0);\n  v_diffuse = vec4(1.0);\n  v_specular = vec4(0.0);\n";
      for (int i = 0; i < 8; ++i) s += "  v_tex" + std::to_string(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    } else {
      s += "in vec4 v_diffuse;\nin vec4 v_specular;\n";
      for (int i = 0; i < 8; ++i) s += "in vec4 v_tex" + std::to_string(i) + ";\n";
      for (int n : samplers_) s += "uniform sampler2D ps_s" + std::to_string(n) + ";\n";
      s += "out vec4 korvex_colour;\nvoid main() {\n  vec4 o_colour = vec4(0.0);\n  vec4 a0 = vec4(0.0);\n";
      for (int n : textures_) s += "  vec4 t" + std::to_string(n) + " = vec4(0.0);\n";
    }
    // Starting at zero gives a defined result for a temporary that is read before it is written or
    // written only through a partial mask.
    for (int n : temps_) s += "  vec4 r" + std::to_string(n) + " = vec4(0.0);\n";
    s += body_;
    if (vertex_) {
      s += "  gl_Position = o_pos;\n";
    } else {
      // Version 1 shaders leave their colour in r0.
      s += major_ == 1 ? (temps_.count(0) ? "  korvex_colour = r0;\n" : "  korvex_colour = vec4(0.0);\n")
                       : "  korvex_colour = o_colour;\n";
    }
    s += "}\n";
    return s;
  }

  std::string name_;
  std::string* errors_;
  // Run raises this before it looks at a line, so the first line is 1.
  int line_ = 0;
  bool vertex_ = true;
  int major_ = 1, minor_ = 1;
  // -1 means no constant was named yet; Compose adds one to get the array size.
  int maxConstant_ = -1;
  bool usedRelative_ = false;
  // Register numbers met so far. As ordered sets they give one declaration per register, in
  // ascending order, however often it is used.
  std::set<int> defined_, temps_, inputs_, textures_, samplers_;
  std::map<int, int> locations_;
 public:
  // In order of declaration and filled only for vertex shaders. Public so that AssembleShader can
  // take it after Run.
  std::vector<std::string> semantics_;
 private:
  // GLSL collected as the statements are read: the constants that go ahead of main, and the
  // statements inside it.
  std::string declarations_, body_;
};

}  // namespace

// The result is built in a local and moved at the end, so out keeps its old contents on failure. A
// null out fails without a message.
bool AssembleShader(const std::string& text, const std::string& name, AssembledShader* out, std::string* errors) {
  if (!out) return false;
  Assembler assembler(name, errors);
  AssembledShader result;
  if (!assembler.Run(text, &result)) return false;
  // Run fills in only the stage and the GLSL, so the semantics are added here.
  result.inputSemantics = assembler.semantics_;
  *out = std::move(result);
  return true;
}

bool AssembleShaderFromFile(const std::string& path, AssembledShader* out, std::string* errors) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    if (errors) *errors += path + ": error X5007: cannot open the file\n";
    return false;
  }
  // Read at once: a character at a time, a file of gigabytes took minutes.
  std::string text;
  // The file was opened at its end, so the position is its size.
  const std::streamoff size = file.tellg();
  if (size > 0 && file.seekg(0)) {
    text.resize(size_t(size));
    file.read(text.data(), size);
    // Cuts the buffer to what was really read, in case the file became shorter in between.
    text.resize(size_t(file.gcount()));
  } else {
    // Reached when the size is zero or unknown or the seek failed, as with a pipe. A stream in a
    // failed state reads nothing, so the state is cleared before reading to the end.
    file.clear();
    file.seekg(0);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The path serves as the shader's name, so error messages begin with it.
  return AssembleShader(text, path, out, errors);
}

}  // namespace platform::gfxutil
