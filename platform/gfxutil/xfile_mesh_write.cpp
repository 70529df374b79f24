// The text .x writer: one Mesh object with the parts the mesh has. Floats are written with nine
// significant digits, so a file read back gives the very same values; a mesh's own layout goes
// into DeclData as the vertices' raw DWORDs, after the standard blocks that other readers know.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gfxutil/mesh.h"
#include "platform/gfxutil/xfile_mesh.h"
#include "platform/win/files.h"

namespace platform::gfxutil {

namespace {

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (n > 0) out.append(line, size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1);
}

// The closing mark of element i of n: "," between elements, ";" after the last.
const char* ListEnd(size_t i, size_t n) { return i + 1 < n ? "," : ";"; }

void AppendFaces(std::string& out, const XFileMesh& mesh) {
  const size_t faces = mesh.indices.size() / 3;
  Append(out, "  %zu;\n", faces);
  for (size_t f = 0; f < faces; ++f)
    Append(out, "  3;%u,%u,%u;%s\n", mesh.indices[f * 3], mesh.indices[f * 3 + 1],
           mesh.indices[f * 3 + 2], ListEnd(f, faces));
}

float Channel(uint32_t colour, int shift) { return float((colour >> shift) & 0xFFu) / 255.0f; }

// The elements before the end marker, when DeclData can hold them for these vertices. DeclData
// names no offsets: its readers pack the elements in order, so a layout with gaps cannot go in.
bool DeclarationElements(const XFileMesh& mesh, size_t* count) {
  const std::vector<platform::gfx::VertexElement>& d = mesh.declaration;
  size_t length = 0;
  while (length < d.size() && d[length].stream != 0xFF) ++length;
  if (length == 0 || length == d.size() ||
      mesh.vertices.size() != size_t(mesh.vertexSize) * mesh.positions.size())
    return false;
  uint32_t packed = 0;
  for (size_t e = 0; e < length; ++e) {
    const uint32_t size = DeclTypeSize(d[e].type);
    if (d[e].stream != 0 || size == 0 || d[e].offset != packed) return false;
    packed += size;
  }
  if (packed != mesh.vertexSize) return false;
  *count = length;
  return true;
}

void AppendDeclData(std::string& out, const XFileMesh& mesh, size_t elements) {
  out += "\n  DeclData {\n";
  Append(out, "  %zu;\n", elements);
  size_t dwordsPerVertex = 0;
  for (size_t e = 0; e < elements; ++e) {
    const platform::gfx::VertexElement& element = mesh.declaration[e];
    Append(out, "  %u;%u;%u;%u;%s\n", element.type, element.method, element.usage,
           element.usageIndex, ListEnd(e, elements));
    dwordsPerVertex += DeclTypeSize(element.type) / 4;
  }
  const size_t n = mesh.positions.size(), total = dwordsPerVertex * n;
  Append(out, "  %zu;\n", total);
  size_t written = 0;
  for (size_t v = 0; v < n; ++v) {
    const uint8_t* vertex = mesh.vertices.data() + v * mesh.vertexSize;
    out += " ";
    for (size_t e = 0; e < elements; ++e) {
      const platform::gfx::VertexElement& element = mesh.declaration[e];
      for (uint32_t k = 0; k < DeclTypeSize(element.type) / 4; ++k) {
        uint32_t dword;
        memcpy(&dword, vertex + element.offset + 4 * k, 4);
        Append(out, " %u%s", dword, ++written < total ? "," : ";");
      }
    }
    out += "\n";
  }
  out += "  }\n";
}

}  // namespace

std::string FormatXFileMesh(const XFileMesh& mesh) {
  std::string out = "xof 0303txt 0032\n\nMesh {\n";
  const size_t n = mesh.positions.size();
  Append(out, "  %zu;\n", n);
  for (size_t i = 0; i < n; ++i)
    Append(out, "  %.9g;%.9g;%.9g;%s\n", mesh.positions[i].x, mesh.positions[i].y,
           mesh.positions[i].z, ListEnd(i, n));
  AppendFaces(out, mesh);
  if (mesh.normals.size() == n && n) {
    out += "\n  MeshNormals {\n";
    Append(out, "  %zu;\n", n);
    for (size_t i = 0; i < n; ++i)
      Append(out, "  %.9g;%.9g;%.9g;%s\n", mesh.normals[i].x, mesh.normals[i].y, mesh.normals[i].z,
             ListEnd(i, n));
    AppendFaces(out, mesh);  // normal i belongs to vertex i
    out += "  }\n";
  }
  if (mesh.texCoords.size() == n && n) {
    out += "\n  MeshTextureCoords {\n";
    Append(out, "  %zu;\n", n);
    for (size_t i = 0; i < n; ++i)
      Append(out, "  %.9g;%.9g;%s\n", mesh.texCoords[i].x, mesh.texCoords[i].y, ListEnd(i, n));
    out += "  }\n";
  }
  if (mesh.colours.size() == n && n) {
    out += "\n  MeshVertexColors {\n";
    Append(out, "  %zu;\n", n);
    for (size_t i = 0; i < n; ++i)
      Append(out, "  %zu;%.9g;%.9g;%.9g;%.9g;;%s\n", i, Channel(mesh.colours[i], 16),
             Channel(mesh.colours[i], 8), Channel(mesh.colours[i], 0), Channel(mesh.colours[i], 24),
             ListEnd(i, n));
    out += "  }\n";
  }
  size_t elements = 0;
  if (n && DeclarationElements(mesh, &elements)) AppendDeclData(out, mesh, elements);
  out += "}\n";
  return out;
}

bool SaveMeshToXFile(std::string_view fileName, const XFileMesh& mesh) {
  size_t elements = 0;
  if (fileName.empty() || (!mesh.declaration.empty() && !DeclarationElements(mesh, &elements)))
    return false;
  const std::string text = FormatXFileMesh(mesh);
  return platform::win::WriteWholeFile(fileName, text.data(), text.size());
}

}  // namespace platform::gfxutil
