// The text .x writer: one Mesh object with the parts the mesh has. Floats are written with nine
// significant digits, so a file read back gives the very same values.
#include <cstdarg>
#include <cstdio>
#include <string>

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
  out += "}\n";
  return out;
}

bool SaveMeshToXFile(std::string_view fileName, const XFileMesh& mesh) {
  const std::string text = FormatXFileMesh(mesh);
  return !fileName.empty() && platform::win::WriteWholeFile(fileName, text.data(), text.size());
}

}  // namespace platform::gfxutil
