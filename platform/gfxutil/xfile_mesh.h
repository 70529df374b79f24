// Single meshes in DirectX .x files (read in text or binary form, written as text): what the
// mesh load and save of the D3DX library do for the engine's mesh list. A load takes every mesh
// of the file, each through the transforms of the frames around it, as one triangle list;
// vertices are split where a face gives a shared position its own normal. Materials, textures
// and animation are read past and dropped. A save writes one mesh with its normals, texture
// coordinates and colours.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace platform::gfxutil {

struct XFileMesh {
  // kFvfXyz with kFvfNormal, kFvfDiffuse and kFvfTex1 for the parts present.
  uint32_t fvf = platform::gfx::kFvfXyz;
  std::vector<platform::gfx::Vector3> positions;
  std::vector<platform::gfx::Vector3> normals;    // empty, or one per position
  std::vector<platform::gfx::Vector2> texCoords;  // empty, or one per position
  std::vector<uint32_t> colours;                  // ARGB; empty, or one per position
  std::vector<uint32_t> indices;                  // three per triangle
};

// False (mesh untouched) for a file that cannot be read, is not a .x file (text or binary, plain
// or compressed), holds no mesh, or is malformed.
bool LoadMeshFromXFile(std::string_view fileName, XFileMesh* mesh);
bool ParseXFileMesh(std::string_view text, XFileMesh* mesh);

// A text .x file of the one mesh; false when the file cannot be written.
bool SaveMeshToXFile(std::string_view fileName, const XFileMesh& mesh);
std::string FormatXFileMesh(const XFileMesh& mesh);

}  // namespace platform::gfxutil
