// Direct3D's line rule as a geometry stage. In Direct3D's pixel coordinates (centres on
// integers), a line lights, along its major axis, every pixel column it crosses, and in each the
// row nearest the line there (a tie goes to the larger coordinate): the diamond-exit rule. The
// first pixel is lit when the line starts inside its diamond or before its centre; the last only
// when the line passes its centre and leaves the diamond, or, with LASTPIXEL on, when the line
// ends inside it (of a strip, only the last line). The stage emits one quad per line that covers
// exactly those pixels: its ends lie half a pixel beyond the first and last centres, and its
// sides half a pixel either side of the line, moved a little towards the larger coordinate so
// that no pixel centre falls on them.
#include "platform/gfx/line_raster.h"

#include <algorithm>
#include <regex>
#include <vector>

namespace platform::gfx {

namespace {

struct Output {
  std::string layout;         // a layout qualifier as written, or empty
  std::string interpolation;  // flat, smooth, noperspective, centroid ... as written
  std::string type, name;
};

std::string Number(int n) { return std::to_string(n); }

const char* kRule = R"(
vec2 korvex_pixel(vec4 c) {
  vec2 ndc = c.xy / c.w;
  return vec2((ndc.x + 1.0) * 0.5 * korvex_lineRaster.x, (1.0 + KORVEX_YSIGN * ndc.y) * 0.5 * korvex_lineRaster.y) - 0.5;
}
// Narrows [ta, tb] to where the plane value (d0 at t = 0, d1 at t = 1) is not negative.
void korvex_clip(float d0, float d1, inout float ta, inout float tb) {
  if (d0 < 0.0 && d1 < 0.0) { ta = 1.0; tb = 0.0; return; }
  if (d0 < 0.0) ta = max(ta, d0 / (d0 - d1));
  if (d1 < 0.0) tb = min(tb, d0 / (d0 - d1));
}
void main() {
  vec4 c0 = gl_in[0].gl_Position, c1 = gl_in[1].gl_Position;
  float ta = 0.0, tb = 1.0;
  korvex_clip(KORVEX_NEAR(c0), KORVEX_NEAR(c1), ta, tb);
  korvex_clip(c0.w - 1e-9, c1.w - 1e-9, ta, tb);
  if (ta > tb) return;
  vec4 a = mix(c0, c1, ta), b = mix(c0, c1, tb);
  vec2 pa = korvex_pixel(a), pb = korvex_pixel(b);
  bool xMajor = abs(pb.x - pa.x) >= abs(pb.y - pa.y);
  vec2 A = xMajor ? pa : pa.yx, B = xMajor ? pb : pb.yx;  // (major, minor)
  float du = B.x - A.x, s = du < 0.0 ? -1.0 : 1.0;
  float slope = du != 0.0 ? (B.y - A.y) / du : 0.0;
  vec2 k0 = floor(A + 0.5), k1 = floor(B + 0.5);
  bool startsInside = abs(A.x - k0.x) + abs(A.y - k0.y) < 0.5;
  bool endsInside = abs(B.x - k1.x) + abs(B.y - k1.y) < 0.5;
  float first = startsInside || (k0.x - A.x) * s > 0.0 ? k0.x : k0.x + s;
  bool passesEndCentre = (B.x - k1.x) * s > 0.0;
  float last = (passesEndCentre && !endsInside) || (float(gl_PrimitiveIDIn) >= korvex_lineRaster.z && endsInside) ? k1.x : k1.x - s;
  if ((last - first) * s < 0.0) return;
  // Only ties move: between whole-pixel ends the line's rows differ from a tie by at least
  // 1 / du, so the shift stays under that, and under what a fractional line could notice.
  float bias = min(0.25 / max(abs(du), 1.0), 1.0 / 256.0);
  float ends[2] = float[2](first - 0.5 * s, last + 0.5 * s);
  vec2 corner[4];
  float t[2];
  for (int e = 0; e < 2; ++e) {
    float u = ends[e];
    float v = A.y + (u - A.x) * slope;
    float tau = du != 0.0 ? (u - A.x) / du : 0.0;  // along a..b on the screen
    float lambda = tau * a.w / max((1.0 - tau) * b.w + tau * a.w, 1e-30);  // along a..b in clip space
    t[e] = mix(ta, tb, lambda);
    vec2 lo = vec2(u, v - 0.5 + bias), hi = vec2(u, v + 0.5 + bias);
    corner[2 * e] = xMajor ? lo : lo.yx;
    corner[2 * e + 1] = xMajor ? hi : hi.yx;
  }
  // GL's front face, which stands for Direct3D's clockwise (lines are front-facing).
  vec2 e1 = corner[1] - corner[0], e2 = corner[2] - corner[0];
  bool swap = KORVEX_YSIGN * (e1.x * e2.y - e1.y * e2.x) < 0.0;
  for (int i = 0; i < 4; ++i) korvex_emit(t[i / 2], corner[swap ? i ^ 1 : i]);
  EndPrimitive();
}
)";

}  // namespace

bool LineRasterSources(const std::string& vertexSource, const LineRasterConventions& conventions,
                       std::string* renamedVertexSource, std::string* geometrySource) {
  static const std::regex kOutput(
      R"((layout\s*\([^)]*\)\s*)?((?:(?:flat|smooth|noperspective|centroid|invariant)\s+)*)out\s+((?:(?:flat|smooth|noperspective|centroid)\s+)*)(\w+)\s+(\w+)\s*(\[[^\]]*\])?\s*;)");
  static const std::regex kBlock(R"(\bout\s+\w+\s*\{)");
  static const std::regex kClipDeclared(R"(\bout\s+float\s+gl_ClipDistance\s*\[\s*(\d+)\s*\])");
  static const std::regex kClipWritten(R"(\bgl_ClipDistance\s*\[\s*(\d+)\s*\])");
  if (std::regex_search(vertexSource, kBlock)) return false;
  std::vector<Output> outputs;
  for (auto it = std::sregex_iterator(vertexSource.begin(), vertexSource.end(), kOutput); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    if (m[5].str().rfind("gl_", 0) == 0) continue;
    if (m[6].matched) return false;
    outputs.push_back({m[1].str(), m[2].str() + m[3].str(), m[4].str(), m[5].str()});
  }
  int clipDistances = 0;
  std::smatch declared;
  if (std::regex_search(vertexSource, declared, kClipDeclared)) {
    clipDistances = std::stoi(declared[1].str());
  } else {
    for (auto it = std::sregex_iterator(vertexSource.begin(), vertexSource.end(), kClipWritten);
         it != std::sregex_iterator(); ++it)
      clipDistances = std::max(clipDistances, std::stoi((*it)[1].str()) + 1);
  }

  // The vertex stage's outputs take a prefix, so that the geometry stage can write the names the
  // pixel stage reads.
  const size_t versionEnd = vertexSource.find('\n');
  if (vertexSource.compare(0, 8, "#version") != 0 || versionEnd == std::string::npos) return false;
  std::string renamed = vertexSource.substr(0, versionEnd + 1);
  for (const Output& o : outputs) renamed += "#define " + o.name + " korvex_vertex_" + o.name + "\n";
  renamed += vertexSource.substr(versionEnd + 1);

  std::string g = "#version 330 core\nlayout(lines) in;\nlayout(triangle_strip, max_vertices = 4) out;\n";
  g += "uniform vec3 " + std::string(kLineRasterUniform) + ";  // viewport width, height, first line with a last pixel\n";
  g += "#define KORVEX_YSIGN " + std::string(conventions.clipYScale < 0 ? "1.0" : "-1.0") + "\n";
  g += std::string("#define KORVEX_NEAR_Z(w) ") + (conventions.depthZeroToOne ? "0.0" : "(-(w))") + "\n";
  g += "#define KORVEX_NEAR(c) ((c).z - KORVEX_NEAR_Z((c).w))\n";
  for (const Output& o : outputs) {
    g += o.layout + o.interpolation + "in " + o.type + " korvex_vertex_" + o.name + "[];\n";
    g += o.layout + o.interpolation + "out " + o.type + " " + o.name + ";\n";
  }
  if (clipDistances) g += "out float gl_ClipDistance[" + Number(clipDistances) + "];\n";
  g += "void korvex_emit(float t, vec2 pixel) {\n"
       "  vec4 c = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, t);\n"
       "  vec2 ndc = vec2((pixel.x + 0.5) / korvex_lineRaster.x * 2.0 - 1.0,\n"
       "                  KORVEX_YSIGN * ((pixel.y + 0.5) / korvex_lineRaster.y * 2.0 - 1.0));\n"
       // Only a quad's ends reach past the line's: their depth stays inside the range.
       "  gl_Position = vec4(ndc * c.w, clamp(c.z, KORVEX_NEAR_Z(c.w), c.w), c.w);\n";
  for (const Output& o : outputs) {
    const bool flat = o.interpolation.find("flat") != std::string::npos;
    // Direct3D's flat shading takes the first vertex.
    g += "  " + o.name + " = " +
         (flat ? "korvex_vertex_" + o.name + "[0]"
               : "mix(korvex_vertex_" + o.name + "[0], korvex_vertex_" + o.name + "[1], t)") +
         ";\n";
  }
  for (int i = 0; i < clipDistances; ++i)
    g += "  gl_ClipDistance[" + Number(i) + "] = mix(gl_in[0].gl_ClipDistance[" + Number(i) + "], gl_in[1].gl_ClipDistance[" +
         Number(i) + "], t);\n";
  g += "  EmitVertex();\n}\n";
  g += kRule;
  *renamedVertexSource = std::move(renamed);
  *geometrySource = std::move(g);
  return true;
}

void UploadLineRaster(GLint location, const Viewport& viewport, float lastPixelFrom, float (&uploaded)[3]) {
  const float values[3] = {float(std::max<uint32_t>(viewport.width, 1)), float(std::max<uint32_t>(viewport.height, 1)),
                           lastPixelFrom};
  if (location < 0 || std::equal(values, values + 3, uploaded)) return;
  glUniform3fv(location, 1, values);
  std::copy(values, values + 3, uploaded);
}

}  // namespace platform::gfx
