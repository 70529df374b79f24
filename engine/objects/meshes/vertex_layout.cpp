/*
 * Turns a vertex format, given as an FVF code or a declaration, into a table of component places
 * counted in 4-byte values, and moves mesh data by means of that table. Writers, readers and the
 * transform reach a component through vertex number, values per vertex and table entry, so the
 * table must come from the same format as the array. Allocation by FVF changes format and arrays
 * together, or neither. On finished arrays, the append and offset functions join meshes, and the
 * buffer functions copy whole vertex or index arrays to and from locked graphics buffers once the
 * sizes are checked.
 */
#include "engine/objects/meshes/vertex_layout.h"

#include <cstring>
#include <new>

#include "engine/objects/effects/special_effect.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

// Values (4-byte units) of an FVF position: x, y, z and then rhw, w or the blend values.
// 0 for no position and for codes that name no position kind.
uint32_t PositionValueCount(uint32_t fvf) {
  // The position codes are values of one masked field, not separate flags, so they have to be
  // compared whole; testing single bits would mix up the kinds.
  switch (fvf & gfx::kFvfPositionMask) {
    case 0: return 0;
    case gfx::kFvfXyz: return 3;
    case gfx::kFvfXyzRhw: return 4;
    case gfx::kFvfXyzW: return 4;
    case gfx::kFvfXyzB1: return 4;
    case gfx::kFvfXyzB2: return 5;
    case gfx::kFvfXyzB3: return 6;
    case gfx::kFvfXyzB4: return 7;
    case gfx::kFvfXyzB5: return 8;
    default: return 0;
  }
}

// A count of 0 has two meanings, no position and an unknown code; only the first is valid, so the
// field itself is looked at too.
bool PositionKindValid(uint32_t fvf) {
  return (fvf & gfx::kFvfPositionMask) == 0 || PositionValueCount(fvf) != 0;
}

// The texture-count field; counts above 8 name no texture sets.
uint32_t TextureSetCount(uint32_t fvf) {
  // The count is a number in a bit field: 0x100 means one set, 0x200 two and 0x300 three.
  uint32_t count = (fvf & gfx::kFvfTexCountMask) >> gfx::kFvfTexCountShift;
  return count <= kMaxTextureSets ? count : 0;
}

// Values of texture set s: size code 0 = 2, 1 = 3, 2 = 4, 3 = 1.
uint32_t TextureSetValues(uint32_t fvf, uint32_t set) {
  static constexpr uint32_t kValues[4] = {2, 3, 4, 1};
  // Each set owns two bits from bit 16 upwards, so set 1 uses bits 18 and 19. In 0x112 these bits
  // are clear, which gives code 0 and two values, u and v. The set number must stay below 8, or
  // the shift leaves the 32-bit code.
  return kValues[(fvf >> (16 + 2 * set)) & 3u];
}

bool FvfNamesALayout(uint32_t fvf) {
  return PositionKindValid(fvf) &&
         ((fvf & gfx::kFvfTexCountMask) >> gfx::kFvfTexCountShift) <= kMaxTextureSets;
}

// The index counts 4-byte values, not bytes. Copying with memcpy puts no demand on the alignment
// of the vertex array.
void StoreFloat(void* vertices, size_t index, float value) {
  memcpy(static_cast<uint8_t*>(vertices) + index * 4, &value, 4);
}
void StoreWord(void* vertices, size_t index, uint32_t value) {
  memcpy(static_cast<uint8_t*>(vertices) + index * 4, &value, 4);
}
float LoadFloat(const void* vertices, size_t index) {
  float value;
  memcpy(&value, static_cast<const uint8_t*>(vertices) + index * 4, 4);
  return value;
}

// With FVF 0x112 a vertex has 8 values and u is entry 6, so u of vertex 2 is value 2 * 8 + 6 = 22,
// at byte 88. Widening to size_t before the product keeps large arrays from overflowing 32 bits.
size_t ValueIndex(const VertexComponentOffsets& table, uint32_t n, int32_t entry) {
  return size_t(n) * size_t(table[kOffsetValueCount]) + size_t(table[entry]);
}

// Writes the components that the vertex layout carries; `hasTexture` decides the set-0 UVs.
void WriteComponents(const VertexComponentOffsets& table, void* vertices, uint32_t n, bool position,
                     const float* xyz, bool normal, const float* nxyz, bool diffuse,
                     uint32_t colour, bool uv, float u, float v, bool pointSize) {
  // The flags come from the caller because an entry of 0 in the table can mean either absent or
  // first in the vertex. Components whose flag is false keep the bytes they had, and nxyz may be
  // null when normal is false.
  if (position) {
    StoreFloat(vertices, ValueIndex(table, n, kOffsetPositionX), xyz[0]);
    StoreFloat(vertices, ValueIndex(table, n, kOffsetPositionY), xyz[1]);
    StoreFloat(vertices, ValueIndex(table, n, kOffsetPositionZ), xyz[2]);
  }
  if (normal) {
    StoreFloat(vertices, ValueIndex(table, n, kOffsetNormalX), nxyz[0]);
    StoreFloat(vertices, ValueIndex(table, n, kOffsetNormalY), nxyz[1]);
    StoreFloat(vertices, ValueIndex(table, n, kOffsetNormalZ), nxyz[2]);
  }
  if (diffuse) StoreWord(vertices, ValueIndex(table, n, kOffsetDiffuse), colour);
  if (uv) {
    StoreFloat(vertices, ValueIndex(table, n, kOffsetTexU), u);
    // A one-value set 0 has no v.
    if (table[kOffsetTexV] != 0) StoreFloat(vertices, ValueIndex(table, n, kOffsetTexV), v);
  }
  if (pointSize) StoreFloat(vertices, ValueIndex(table, n, kOffsetPointSize), 1.0f);
}

// Whether vertex n of `vertices` may be written through the mesh's table.
bool MeshVertexWritable(const MeshRecord* mesh, const void* vertices, uint32_t n,
                        const VertexComponentOffsets& table) {
  if (!mesh || table[kOffsetValueCount] <= 0) return false;
  // A table whose stride differs from the mesh's vertex size would spread the writes over the
  // wrong vertices.
  if (table[kOffsetByteCount] != int32_t(mesh->VertexSize)) return false;
  // The vertex number can be checked only against the mesh's own array; for another array the
  // caller must make sure that vertex n lies inside it.
  if (vertices == mesh->Vertices && n >= mesh->VertexCount) return false;
  return true;
}

}  // namespace

// Returns bytes, or 0 for a code that names no layout. For 0x112 the sum is 3 position, 3 normal
// and 2 texture values: 8 values, 32 bytes. With the diffuse bit, 0x152, it is 36.
uint32_t GetFVFVertexSize(uint32_t fvf) {
  if (!FvfNamesALayout(fvf)) return 0;
  uint32_t values = PositionValueCount(fvf);
  if (fvf & gfx::kFvfNormal) values += 3;
  if (fvf & gfx::kFvfPSize) values += 1;
  if (fvf & gfx::kFvfDiffuse) values += 1;
  if (fvf & gfx::kFvfSpecular) values += 1;
  for (uint32_t set = 0; set < TextureSetCount(fvf); ++set) values += TextureSetValues(fvf, set);
  return values * 4;
}

// Every position kind is laid out in full (x, y, z, then rhw, w or each blend value), so the
// components after it land where they really are and the sum is the true vertex size.
bool BuildFVFOffsetTable(uint32_t fvf, VertexComponentOffsets& table) {
  // Zero stands for an absent component, so every entry must be cleared before the present ones
  // are set.
  table.fill(0);
  int32_t next = 0;
  const int32_t positionValues = int32_t(PositionValueCount(fvf));
  if (positionValues >= 3) {
    table[kOffsetPositionX] = 0;
    table[kOffsetPositionY] = 1;
    table[kOffsetPositionZ] = 2;
    if (positionValues > 3) table[kOffsetPositionW] = 3;
    next = positionValues;
  }
  if (fvf & gfx::kFvfNormal) {
    table[kOffsetNormalX] = next++;
    table[kOffsetNormalY] = next++;
    table[kOffsetNormalZ] = next++;
  }
  // The order of these steps is the fixed order of components in an FVF vertex, and swapping two
  // would misplace all that follows. For 0x152 the normal takes entries 3 to 5, diffuse 6, u 7 and
  // v 8, which leaves next at 9.
  if (fvf & gfx::kFvfPSize) table[kOffsetPointSize] = next++;
  if (fvf & gfx::kFvfDiffuse) table[kOffsetDiffuse] = next++;
  if (fvf & gfx::kFvfSpecular) table[kOffsetSpecular] = next++;
  const uint32_t sets = TextureSetCount(fvf);
  for (uint32_t set = 0; set < sets; ++set) {
    const uint32_t values = TextureSetValues(fvf, set);
    // The U, V, W and Q entries each form a run with one place per texture set, so adding the set
    // number picks the entry.
    table[kOffsetTexU + set] = next++;
    if (values >= 2) table[kOffsetTexV + set] = next++;
    if (values >= 3) table[kOffsetTexW + set] = next++;
    if (values >= 4) table[kOffsetTexQ + set] = next++;
  }
  table[kOffsetValueCount] = next;
  table[kOffsetByteCount] = next * 4;
  // The size is worked out a second time by the other function, so a component added to just one
  // of the two makes the result false. An FVF of 0 returns true with an empty table; code that
  // needs a real layout has to test the value count as well.
  return FvfNamesALayout(fvf) && uint32_t(table[kOffsetByteCount]) == GetFVFVertexSize(fvf);
}

// A declaration comes from files: an element whose values would lie outside the vertex, or
// whose usage index names no texture set, sets nothing and makes the result false.
bool BuildMeshOffsetTable(const MeshRecord* mesh, VertexComponentOffsets& table) {
  table.fill(0);
  if (!mesh) return false;
  // An FVF takes precedence; the declaration is read only when the FVF is 0. The table is filled
  // even if its size disagrees with the mesh's vertex size, and only the result tells.
  if (mesh->FVF != 0)
    return BuildFVFOffsetTable(mesh->FVF, table) &&
           table[kOffsetByteCount] == int32_t(mesh->VertexSize);

  const int32_t values = int32_t(mesh->VertexSize / 4);
  bool valid = mesh->VertexSize % 4 == 0;
  // In a 32-byte vertex there are 8 values, so three floats at byte 24 start at value 6, would end
  // at 9, and are refused.
  auto fits = [&](int32_t first, int32_t count) { return first + count <= values; };
  for (uint32_t i = 0; i < kMaxDeclarationElements; ++i) {
    const gfx::VertexElement& element = mesh->Declaration[i];
    if (element.stream == 0xFF) break;
    const int32_t a = element.offset / 4;
    const uint32_t set = element.usageIndex;
    // A break inside a case leaves only the switch, so one bad element is skipped and the elements
    // after it are still entered.
    switch (element.usage) {
      case gfx::kDeclUsagePosition:
        if (!fits(a, 3)) {
          valid = false;
          break;
        }
        table[kOffsetPositionX] = a;
        table[kOffsetPositionY] = a + 1;
        table[kOffsetPositionZ] = a + 2;
        break;
      case gfx::kDeclUsagePositionT:
        if (!fits(a, 4)) {
          valid = false;
          break;
        }
        table[kOffsetPositionX] = a;
        table[kOffsetPositionY] = a + 1;
        table[kOffsetPositionZ] = a + 2;
        table[kOffsetPositionW] = a + 3;
        break;
      case gfx::kDeclUsagePSize:
        if (!fits(a, 1)) {
          valid = false;
          break;
        }
        table[kOffsetPointSize] = a;
        break;
      case gfx::kDeclUsageNormal:
        if (!fits(a, 3)) {
          valid = false;
          break;
        }
        table[kOffsetNormalX] = a;
        table[kOffsetNormalY] = a + 1;
        table[kOffsetNormalZ] = a + 2;
        break;
      case gfx::kDeclUsageColor:
        // Only two colours have a place in the table; further ones are passed over without making
        // the result false.
        if (set > 1) break;
        if (!fits(a, 1)) {
          valid = false;
          break;
        }
        table[set == 0 ? kOffsetDiffuse : kOffsetSpecular] = a;
        break;
      case gfx::kDeclUsageTexCoord: {
        // Any type other than the three float types named here is entered as a single value, so
        // only its U entry is set.
        int32_t count = 1;
        if (element.type == gfx::kDeclFloat2) count = 2;
        if (element.type == gfx::kDeclFloat3) count = 3;
        if (element.type == gfx::kDeclFloat4) count = 4;
        if (set >= kMaxTextureSets || !fits(a, count)) {
          valid = false;
          break;
        }
        table[kOffsetTexU + set] = a;
        if (count >= 2) table[kOffsetTexV + set] = a + 1;
        if (count >= 3) table[kOffsetTexW + set] = a + 2;
        if (count >= 4) table[kOffsetTexQ + set] = a + 3;
        break;
      }
      case gfx::kDeclUsageTangent:
      case gfx::kDeclUsageBinormal: {
        // Tangents ride in texture set 1, binormals in set 2, always as four entries; the
        // fourth is dropped only when it would lie past the vertex (a FLOAT3 at the end).
        const int32_t s = element.usage == gfx::kDeclUsageTangent ? 1 : 2;
        if (!fits(a, 3)) {
          valid = false;
          break;
        }
        table[kOffsetTexU + s] = a;
        table[kOffsetTexV + s] = a + 1;
        table[kOffsetTexW + s] = a + 2;
        if (fits(a, 4)) table[kOffsetTexQ + s] = a + 3;
        break;
      }
      default: break;
    }
  }
  table[kOffsetByteCount] = int32_t(mesh->VertexSize);
  table[kOffsetValueCount] = values;
  return valid;
}

// The size must divide by 4 because the table steps through vertices in 4-byte values; only then
// is the value count times 4 the real stride.
bool MeshLayoutUsable(const MeshRecord* mesh, const VertexComponentOffsets& table) {
  return mesh && mesh->Vertices && mesh->VertexSize > 0 && mesh->VertexSize % 4 == 0 &&
         table[kOffsetValueCount] > 0 && table[kOffsetByteCount] == int32_t(mesh->VertexSize);
}

// Texture coordinates go to every layout with at least one texture set (not only to those
// whose count happens to have bit 0x100 set).
bool WriteVertexPositionUV(uint32_t fvf, void* vertices, uint32_t n, float x, float y, float z,
                           float u, float v) {
  // No vertex count is passed in, so the caller must make sure that vertex n lies inside the
  // array.
  if (!vertices) return false;
  VertexComponentOffsets table;
  BuildFVFOffsetTable(fvf, table);
  const float xyz[3] = {x, y, z};
  WriteComponents(table, vertices, n, PositionValueCount(fvf) >= 3, xyz, false, nullptr, false, 0,
                  TextureSetCount(fvf) >= 1, u, v, false);
  return true;
}

bool WriteVertexData(uint32_t fvf, void* vertices, uint32_t n, float x, float y, float z, float nx,
                     float ny, float nz, uint32_t diffuse, float u, float v) {
  if (!vertices) return false;
  VertexComponentOffsets table;
  BuildFVFOffsetTable(fvf, table);
  const float xyz[3] = {x, y, z};
  const float nxyz[3] = {nx, ny, nz};
  // Presence is read from the FVF bits rather than the table, so a component at entry 0 is still
  // written, such as the diffuse colour of a format without a position.
  WriteComponents(table, vertices, n, PositionValueCount(fvf) >= 3, xyz,
                  (fvf & gfx::kFvfNormal) != 0, nxyz, (fvf & gfx::kFvfDiffuse) != 0, diffuse,
                  TextureSetCount(fvf) >= 1, u, v, (fvf & gfx::kFvfPSize) != 0);
  return true;
}

// Builds the offset table anew for each vertex. A loop over many vertices does better with one
// MeshVertexWriter, which builds it once.
bool WriteMeshVertexData(MeshRecord* mesh, void* vertices, uint32_t n, float x, float y, float z,
                         float nx, float ny, float nz, uint32_t diffuse, float u, float v) {
  return MeshVertexWriter(mesh).Write(vertices, n, x, y, z, nx, ny, nz, diffuse, u, v);
}

// The table is a snapshot of the mesh's format. After a change of FVF, declaration or vertex size
// a new writer is needed: Write notices a changed size and refuses, but not a new arrangement of
// the same size. A null mesh gives an empty table, and Write then returns false.
MeshVertexWriter::MeshVertexWriter(MeshRecord* mesh) : mesh_(mesh) {
  BuildMeshOffsetTable(mesh, table_);
}

bool MeshVertexWriter::Write(void* vertices, uint32_t n, float x, float y, float z, float nx,
                             float ny, float nz, uint32_t diffuse, float u, float v) const {
  if (!vertices) return false;
  const VertexComponentOffsets& table = table_;
  if (!MeshVertexWritable(mesh_, vertices, n, table)) return false;
  const float xyz[3] = {x, y, z};
  const float nxyz[3] = {nx, ny, nz};
  WriteComponents(table, vertices, n, table[kOffsetPositionZ] != 0, xyz, table[kOffsetNormalZ] != 0,
                  nxyz, table[kOffsetDiffuse] != 0, diffuse, table[kOffsetTexV] != 0, u, v,
                  table[kOffsetPointSize] != 0);
  return true;
}

// False means that the layout has no position or the array is null, and *position is then left as
// it was.
bool ReadVertexPosition(const VertexComponentOffsets& table, const void* vertices, uint32_t n,
                        Vector3* position) {
  if (table[kOffsetPositionZ] == 0 || !vertices) return false;
  position->x = LoadFloat(vertices, ValueIndex(table, n, kOffsetPositionX));
  position->y = LoadFloat(vertices, ValueIndex(table, n, kOffsetPositionY));
  position->z = LoadFloat(vertices, ValueIndex(table, n, kOffsetPositionZ));
  return true;
}

// The table must name a position, as ReadVertexPosition tests; without one all three entries are 0
// and the writes would land on the vertex's first value.
void WriteVertexPosition(const VertexComponentOffsets& table, void* vertices, uint32_t n,
                         const Vector3& position) {
  StoreFloat(vertices, ValueIndex(table, n, kOffsetPositionX), position.x);
  StoreFloat(vertices, ValueIndex(table, n, kOffsetPositionY), position.y);
  StoreFloat(vertices, ValueIndex(table, n, kOffsetPositionZ), position.z);
}

// Works in place on vertices first to first + count - 1. There is no array size here to check
// against, so the range must lie inside the array.
void TransformVertices(const VertexComponentOffsets& table, void* vertices, uint32_t first,
                       uint32_t count, const Matrix& matrix) {
  auto* values = static_cast<float*>(vertices);
  const size_t stride = size_t(table[kOffsetValueCount]);
  // Position x lies at entry 0, so position and normal are known by their z entry.
  const bool position = table[kOffsetPositionZ] != 0, normal = table[kOffsetNormalZ] != 0;
  for (uint32_t v = first; v < first + count; ++v) {
    float* vertex = values + size_t(v) * stride;
    if (position) {
      Vector3 p = {vertex[table[kOffsetPositionX]], vertex[table[kOffsetPositionY]],
                   vertex[table[kOffsetPositionZ]]};
      platform::gfxutil::Vec3TransformCoord(&p, &p, &matrix);
      vertex[table[kOffsetPositionX]] = p.x;
      vertex[table[kOffsetPositionY]] = p.y;
      vertex[table[kOffsetPositionZ]] = p.z;
    }
    if (normal) {
      Vector3 n = {vertex[table[kOffsetNormalX]], vertex[table[kOffsetNormalY]],
                   vertex[table[kOffsetNormalZ]]};
      platform::gfxutil::Vec3TransformNormal(&n, &n, &matrix);
      // A matrix that scales changes the length of the normal: a scale of 2 makes (0,0,1) into
      // (0,0,2), and this brings it back to length 1.
      platform::gfxutil::Vec3Normalize(&n, &n);
      vertex[table[kOffsetNormalX]] = n.x;
      vertex[table[kOffsetNormalY]] = n.y;
      vertex[table[kOffsetNormalZ]] = n.z;
    }
  }
}

// The new arrays are made before the old ones go, so a failure leaves the mesh as it was. The
// backup copied the old vertex array and goes with it.
bool AllocateMeshData(MeshRecord* mesh, uint32_t vertexCount, uint32_t indexCount) {
  // The bytes come from mesh->VertexSize, so the vertex size must be set before the call. The new
  // arrays are zeroed, Indices is null when no indices are asked for, and the draw counts are left
  // to the caller.
  if (!mesh || indexCount > kMaxMeshIndices) return false;
  // The product needs 64 bits: 0x10000000 vertices of 32 bytes would wrap to 0 in 32 bits and pass
  // the test with an empty array.
  const uint64_t bytes = uint64_t(vertexCount) * mesh->VertexSize;
  if (bytes > 0xFFFFFFFFu) return false;
  auto* vertices = new (std::nothrow) uint8_t[size_t(bytes)]();
  if (!vertices) return false;
  uint16_t* indices = nullptr;
  if (indexCount > 0) {
    indices = new (std::nothrow) uint16_t[indexCount]();
    if (!indices) {
      delete[] vertices;
      return false;
    }
  }
  delete[] mesh->Vertices;
  delete[] mesh->Indices;
  delete[] mesh->BackupVertices;
  mesh->BackupVertices = nullptr;
  mesh->BackupSize = 0;
  mesh->Vertices = vertices;
  mesh->Indices = indices;
  mesh->VertexCount = vertexCount;
  mesh->IndexCount = indexCount;
  return true;
}

bool AllocateMeshForFVF(MeshRecord* mesh, uint32_t fvf, uint32_t vertexCount, uint32_t indexCount) {
  if (!mesh) return false;
  const uint32_t oldFVF = mesh->FVF, oldSize = mesh->VertexSize;
  VertexComponentOffsets table;
  BuildFVFOffsetTable(fvf, table);
  // The new format goes in first because AllocateMeshData sizes the vertex array by VertexSize.
  mesh->FVF = fvf;
  mesh->VertexSize = uint32_t(table[kOffsetByteCount]);
  if (AllocateMeshData(mesh, vertexCount, indexCount)) return true;
  mesh->FVF = oldFVF;  // the old arrays stay, so their layout does too
  mesh->VertexSize = oldSize;
  return false;
}

// Data whose vertex size differs from the FVF's is refused: it would not fit the array.
bool SetMeshVertexData(MeshRecord* mesh, uint32_t fvf, uint32_t vertexSize, const void* data,
                       uint32_t vertexCount, int32_t primitiveType) {
  if (!mesh || (!data && vertexCount > 0)) return false;
  VertexComponentOffsets table;
  BuildFVFOffsetTable(fvf, table);
  if (uint32_t(table[kOffsetByteCount]) != vertexSize) return false;
  // Frees the mesh's old arrays, so data must not point into them. With an index count of 0 the
  // mesh also loses its indices.
  if (!AllocateMeshForFVF(mesh, fvf, vertexCount, 0)) return false;
  if (vertexCount > 0) memcpy(mesh->Vertices, data, size_t(vertexCount) * vertexSize);
  mesh->PrimitiveType = primitiveType;
  mesh->DrawVertexCount = vertexCount;
  mesh->DrawPrimitiveCount = vertexCount / 3;
  return true;
}

// Each new reference is taken before the old one is given up. When both records already share an
// object, its count therefore cannot fall to zero in between and destroy what is about to be
// stored.
bool CopyMeshEffectSettings(MeshRecord* to, const MeshRecord* from) {
  if (!to || !from) return false;
  // Shader and declaration objects: the copy holds references of its own.
  if (from->VertexShader) from->VertexShader->AddRef();
  if (from->PixelShader) from->PixelShader->AddRef();
  if (to->VertexShader) to->VertexShader->Release();
  if (to->PixelShader) to->PixelShader->Release();
  to->UsesVertexShader = from->UsesVertexShader;
  to->VertexShader = from->VertexShader;
  if (from->VertexDeclarationObject) from->VertexDeclarationObject->AddRef();
  if (to->VertexDeclarationObject) to->VertexDeclarationObject->Release();
  to->VertexDeclarationObject = from->VertexDeclarationObject;
  to->UsesPixelShader = from->UsesPixelShader;
  to->PixelShader = from->PixelShader;
  // The effect: the copy holds it as well, and lets go of the one it had.
  if (from->Effect) from->Effect->Hold();
  cSpecialEffect::LetGo(to->Effect);
  to->Effect = from->Effect;
  to->SkinnedByEffect = from->SkinnedByEffect;
  memcpy(to->EffectFileName, from->EffectFileName, sizeof(to->EffectFileName));
  return true;
}

bool ShareMeshEffect(MeshRecord* to, MeshRecord* from) { return CopyMeshEffectSettings(to, from); }

// Copies the first count indices of the source to place at in the target, whose array must already
// be large enough. The values are not changed; OffsetMeshIndices moves them to the appended
// vertices.
bool AppendMeshIndices(MeshRecord* to, const MeshRecord* from, uint32_t at, uint32_t count) {
  if (!to || !from) return false;
  if (count == 0) return true;
  if (!to->Indices || !from->Indices || count > from->IndexCount ||
      uint64_t(at) + count > to->IndexCount)
    return false;
  memcpy(to->Indices + at, from->Indices, size_t(count) * sizeof(uint16_t));
  return true;
}

// Rebases a run of indices after vertices were placed behind others: with 24 vertices in front,
// add is 24 and index 5 becomes 29. The sum is cut to 16 bits, so the highest result must stay
// within 65535.
bool OffsetMeshIndices(MeshRecord* mesh, uint32_t at, uint32_t count, int32_t add) {
  if (!mesh) return false;
  if (count == 0) return true;
  if (!mesh->Indices || uint64_t(at) + count > mesh->IndexCount) return false;
  for (uint32_t i = at; i < at + count; ++i) mesh->Indices[i] = uint16_t(mesh->Indices[i] + add);
  return true;
}

// The start is counted in the source's vertex size, so both meshes need the same layout for
// atVertex to name a vertex of the target: vertex 24 at 32 bytes is byte 768. The target's array
// must already have the room.
bool AppendMeshVertices(MeshRecord* to, const MeshRecord* from, uint32_t atVertex, uint32_t count) {
  if (!to || !from) return false;
  if (count == 0) return true;
  const uint64_t bytes = uint64_t(count) * from->VertexSize;
  const uint64_t start = uint64_t(atVertex) * from->VertexSize;
  if (!to->Vertices || !from->Vertices || count > from->VertexCount ||
      start + bytes > uint64_t(to->VertexCount) * to->VertexSize)
    return false;
  memcpy(to->Vertices + start, from->Vertices, size_t(bytes));
  return true;
}

namespace {

// Locks a whole buffer and hands out its bytes and size.
template <typename Buffer, typename Desc>
uint8_t* LockWholeBuffer(Buffer* buffer, uint32_t* size) {
  if (!buffer) return nullptr;
  Desc desc{};
  if (gfx::Failed(buffer->GetDesc(&desc))) return nullptr;
  void* data = nullptr;
  // Offset and size 0 lock the entire buffer. A non-null result leaves it locked, and the caller
  // has to unlock it after use.
  if (gfx::Failed(buffer->Lock(0, 0, &data, 0)) || !data) return nullptr;
  *size = desc.size;
  return static_cast<uint8_t*>(data);
}

// Byte offset and byte count must already be in the buffer's index width, 2 or 4 bytes. Widening
// only goes towards the buffer and is tested first, so toBuffer has no effect then.
bool TransferIndices(const MeshRecord* mesh, gfx::IndexBuffer* buffer, uint64_t byteOffset,
                     uint64_t bytes, bool toBuffer, bool widen) {
  uint32_t size = 0;
  uint8_t* data = LockWholeBuffer<gfx::IndexBuffer, gfx::IndexBufferDesc>(buffer, &size);
  if (!data) return false;
  // The size is known only after locking, so a copy that does not fit still runs on to the Unlock
  // below and then returns false.
  const bool fits = byteOffset + bytes <= size && (mesh->Indices || mesh->IndexCount == 0);
  if (fits) {
    if (widen) {
      for (uint32_t i = 0; i < mesh->IndexCount; ++i) {
        const uint32_t index = mesh->Indices[i];
        memcpy(data + byteOffset + size_t(i) * 4, &index, 4);
      }
    } else if (toBuffer) {
      if (bytes) memcpy(data + byteOffset, mesh->Indices, size_t(bytes));
    } else if (bytes) {
      // Reading writes into the mesh despite the const pointer, so only the functions that take a
      // non-const mesh may ask for this direction.
      memcpy(const_cast<uint16_t*>(mesh->Indices), data + byteOffset, size_t(bytes));
    }
  }
  buffer->Unlock();
  return fits;
}

bool TransferVertices(const MeshRecord* mesh, gfx::VertexBuffer* buffer, uint32_t offset,
                      bool toBuffer) {
  uint32_t size = 0;
  uint8_t* data = LockWholeBuffer<gfx::VertexBuffer, gfx::VertexBufferDesc>(buffer, &size);
  if (!data) return false;
  const uint64_t bytes = uint64_t(mesh->VertexCount) * mesh->VertexSize;
  // The offset counts 4-byte values, not vertices: in a buffer of 32-byte vertices, offset 8 is
  // the start of the second vertex.
  const uint64_t start = uint64_t(offset) * 4;
  const bool fits = start + bytes <= size && (mesh->Vertices || bytes == 0);
  if (fits && bytes) {
    if (toBuffer)
      memcpy(data + start, mesh->Vertices, size_t(bytes));
    else
      memcpy(const_cast<uint8_t*>(mesh->Vertices), data + start, size_t(bytes));
  }
  buffer->Unlock();
  return fits;
}

}  // namespace

// The offset counts indices of the buffer's own width: offset 10 is byte 20 here and byte 40 in
// the 32-bit form.
bool WriteMeshIndicesToBuffer(const MeshRecord* mesh, gfx::IndexBuffer* buffer, uint32_t offset) {
  if (!mesh) return false;
  return TransferIndices(mesh, buffer, uint64_t(offset) * 2, uint64_t(mesh->IndexCount) * 2, true,
                         false);
}

// The mesh's 16-bit indices are widened one by one; the record never holds 32-bit indices.
bool WriteMeshIndices32ToBuffer(const MeshRecord* mesh, gfx::IndexBuffer* buffer, uint32_t offset) {
  if (!mesh) return false;
  return TransferIndices(mesh, buffer, uint64_t(offset) * 4, uint64_t(mesh->IndexCount) * 4, true,
                         true);
}

bool WriteMeshVerticesToBuffer(const MeshRecord* mesh, gfx::VertexBuffer* buffer, uint32_t offset) {
  if (!mesh) return false;
  return TransferVertices(mesh, buffer, offset, true);
}

// The mesh's IndexCount decides how much is read, so its index array must be allocated at the
// wanted size beforehand.
bool ReadMeshIndicesFromBuffer(MeshRecord* mesh, gfx::IndexBuffer* buffer, uint32_t offset) {
  if (!mesh) return false;
  return TransferIndices(mesh, buffer, uint64_t(offset) * 2, uint64_t(mesh->IndexCount) * 2, false,
                         false);
}

// Fills the existing vertex array by its present count and vertex size; neither is taken from the
// buffer, so both must match what the buffer holds.
bool ReadMeshVerticesFromBuffer(MeshRecord* mesh, gfx::VertexBuffer* buffer, uint32_t offset) {
  if (!mesh) return false;
  return TransferVertices(mesh, buffer, offset, false);
}

}  // namespace engine::objects
