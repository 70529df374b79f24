// Single meshes in DirectX .x files (read in text or binary form, written as text): what the
// mesh load and save of the D3DX library do for the engine's mesh list. A load takes every mesh
// of the file, each through the transforms of the frames around it, as one triangle list;
// vertices are split where a face gives a shared position its own normal. Materials, textures
// and animation are read past and dropped. A save writes one mesh with its normals, texture
// coordinates and colours, and, when the mesh has its own vertex layout, that layout and every
// vertex's bytes in a DeclData block, so the mesh reads back in the same layout bit for bit.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace platform::gfxutil {

struct XFileMesh {
  // kFvfXyz with kFvfNormal, kFvfDiffuse and kFvfTex1 for the parts present; with a declaration,
  // the FVF code that lays vertices out as it does, or 0 when none does.
  uint32_t fvf = platform::gfx::kFvfXyz;
  std::vector<platform::gfx::Vector3> positions;
  std::vector<platform::gfx::Vector3> normals;    // empty, or one per position
  std::vector<platform::gfx::Vector2> texCoords;  // empty, or one per position
  std::vector<uint32_t> colours;                  // ARGB; empty, or one per position
  std::vector<uint32_t> indices;                  // three per triangle
  // The vertex layout when the file gives one (DeclData): the elements on stream 0, packed in
  // their order, then the end marker. A read layout is the parts of the standard blocks that
  // DeclData does not give (position, normal, colour, texture pair, in that order) followed by
  // DeclData's elements. `vertices` then holds vertexSize bytes for each position. Empty when
  // the file gives no layout or its meshes give different ones.
  std::vector<platform::gfx::VertexElement> declaration;
  uint32_t vertexSize = 0;
  std::vector<uint8_t> vertices;
};

// False (mesh untouched) for a file that cannot be read, is not a .x file (text or binary, plain
// or compressed), holds no mesh, or is malformed.
bool LoadMeshFromXFile(std::string_view fileName, XFileMesh* mesh);
bool ParseXFileMesh(std::string_view text, XFileMesh* mesh);

// A text .x file of the one mesh; false when the file cannot be written or the declaration is
// one DeclData cannot hold (another stream, an unknown type, an element beyond the vertex,
// vertices missing). DeclData packs the elements in their order, so a layout with gaps reads
// back packed.
bool SaveMeshToXFile(std::string_view fileName, const XFileMesh& mesh);
std::string FormatXFileMesh(const XFileMesh& mesh);

}  // namespace platform::gfxutil
