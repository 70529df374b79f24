// Door: the world, importer and lightmapper modules read mesh records through this header.
//
// A mesh: one block of vertices and 16-bit indices with its render settings, and the records that
// hang from it (texture stages, material ranges, bones, the place it holds in the draw buffers).
// Plain records: the constructors give the defaults, the destructors free what the mesh owns.
#pragma once
#include <cstdint>

#include "engine/objects/records/object_records.h"
#include "platform/gfx/device.h"

class cSpecialEffect;

namespace engine::objects {

// A mesh holds at most this many 16-bit indices; importers unindex what would need more.
constexpr uint32_t kMaxMeshIndices = 65535;

using platform::gfx::Matrix;

// Raised whenever any mesh's VerticesChanged is set, so an update in which no vertices changed
// anywhere need not visit every mesh of every object to find none. Only the pools' writer lowers it.
inline bool g_SomeMeshVerticesChanged = true;

// A mesh's VerticesChanged: a byte that raises the flag above when set.
struct VertexChangeMark {
  uint8_t value;
  VertexChangeMark& operator=(uint8_t changed) {
    value = changed;
    if (changed) g_SomeMeshVerticesChanged = true;
    return *this;
  }
  operator uint8_t() const { return value; }
};

struct FrameRecord;
struct VertexBufferNode;  // the object manager's shared vertex buffers
struct IndexBufferNode;   // and index buffers

// Working arrays a model importer keeps in a mesh while it builds it; freed with the mesh.
struct MeshImportData {
  virtual ~MeshImportData() = default;
};

// What drawing reads of a stage on its first line, the name last.
struct TextureRecord {
  int32_t ImageNumber;
  platform::gfx::BaseTexture* Texture;       // the image's texture: not owned
  platform::gfx::BaseTexture* OwnedTexture;  // set directly (cube map, render target): released
  int32_t Stage;
  int32_t ColourOperation;
  int32_t ColourArgument1, ColourArgument2;
  int32_t AddressU, AddressV;
  int32_t MagFilter, MinFilter, MipFilter;
  int32_t TexCoordMode;
  int32_t StoredValue1, StoredValue2;
  char Name[256];
};

struct MultiMaterialRecord {
  char Name[256];
  platform::gfx::BaseTexture* Texture;  // not owned
  platform::gfx::Material Material;
  uint32_t StartIndex;
  uint32_t IndexCount;
  uint32_t PrimitiveCount;
};

struct BoneRecord {
  char Name[256];
  uint32_t InfluenceCount;
  uint32_t* VertexIndices;
  float* Weights;
  Matrix OffsetMatrix;
};

struct MeshDrawBuffer {
  platform::gfx::VertexBuffer* VertexBuffer;
  platform::gfx::IndexBuffer* IndexBuffer;
  int32_t PrimitiveType;
  uint32_t StartVertex;
  uint32_t VertexCount;
  uint32_t StartIndex;
  uint32_t PrimitiveCount;
  uint32_t VertexSize;
  uint32_t BaseVertex;
  VertexBufferNode* VertexNode;
  IndexBufferNode* IndexNode;
  // The room the pools gave the mesh: rewrites never go beyond it.
  uint32_t VertexSlotCount;
  uint32_t IndexSlotCount;
};

// Working values the static world and the lightmapper keep in a mesh.
struct StaticWorldWorkValues {
  uint8_t Flag;
  int32_t Values[3];
};

constexpr uint32_t kMaxDeclarationElements =
    platform::gfx::kMaxDeclLength;  // 64 and the end marker

// Laid out by use: what drawing reads of every mesh every frame (layout, streams, shaders,
// stages, the render switches and the material) on the first three lines, the rest after.
struct MeshRecord {
  uint32_t FVF;  // 0: Declaration describes the vertices
  uint32_t VertexSize;
  int32_t VisibilityMode;
  int32_t PrimitiveType;
  MeshDrawBuffer* DrawBuffer;
  uint16_t* Indices;
  platform::gfx::VertexShader* VertexShader;
  platform::gfx::VertexDeclaration* VertexDeclarationObject;
  cSpecialEffect* Effect;
  TextureRecord* TextureStages;
  uint32_t TextureStageCount;
  uint32_t MultiMaterialCount;
  uint32_t AlphaFactor;
  uint32_t BoneCount;
  uint8_t UsesVertexShader;
  uint8_t UsesPixelShader;
  uint8_t UseMaterial;
  uint8_t UseAlphaFactor;
  uint8_t UsesMultiMaterials;
  uint8_t Wireframe;
  uint8_t Lighting;
  uint8_t Culling;
  uint8_t Fog;
  uint8_t Ambient;
  uint8_t Transparency;
  uint8_t Blending;
  uint8_t Visible;
  uint8_t ZRead;
  uint8_t ZWrite;
  uint8_t DepthBiasOn;
  uint8_t ShowBounds;
  uint8_t AccumulateFileMatrix;
  uint32_t AlphaReference;
  int32_t BlendMode;
  float SlopeScaleBias;
  float DepthBias;
  int32_t CullMode;
  float MipMapBias;
  platform::gfx::Material Material;
  platform::gfx::PixelShader* PixelShader;  // read when UsesPixelShader is set
  MultiMaterialRecord* MultiMaterials;      // read when UsesMultiMaterials is set
  uint32_t SavedFVF;
  uint8_t* BackupVertices;
  uint32_t BackupSize;  // bytes in BackupVertices
  uint8_t* Vertices;
  uint32_t VertexCount;
  uint32_t IndexCount;
  uint32_t DrawVertexCount;
  uint32_t DrawPrimitiveCount;
  platform::gfx::VertexElement Declaration[kMaxDeclarationElements];
  char EffectFileName[260];
  BoneRecord* Bones;
  FrameRecord** BoneFrames;
  Matrix** BoneMatrices;
  MeshImportData* ImportMaterials;
  MeshImportData* ImportAttributes;
  uint8_t RepoolPending;
  VertexChangeMark VerticesChanged;
  uint8_t RepoolRequested;
  StaticWorldWorkValues StaticWorldWork;
  uint8_t SkinnedByEffect;
  FrameRecord* VertexFrames;  // keyframes: each element's Mesh holds one key's vertex positions
  uint32_t VertexFrameCount;
  int32_t CurrentVertexFrame;
  ObjectCollisionData Bounds;
  float ShadowRange;
  float ShadowEffectRange;
  int32_t StaticWorldValue;
  int32_t StaticWorldType;
};

void ConstructMeshRecord(MeshRecord* mesh);
void DestroyMeshRecord(MeshRecord* mesh);
void ConstructTextureRecord(TextureRecord* texture);
void ReleaseTextureRecord(TextureRecord* texture);
void ConstructBoneRecord(BoneRecord* bone);
void DestroyBoneRecord(BoneRecord* bone);
void ConstructMeshDrawBuffer(MeshDrawBuffer* buffer);

// new + construct, destroy + delete: the pair every owner of a mesh uses.
MeshRecord* NewMeshRecord();
void DeleteMeshRecord(MeshRecord* mesh);

// A mesh's draw buffer and a one-stage texture array come from blocks of their own kind: every
// draw reads both, and made one by one from the heap they lay between the meshes' vertex data, a
// page apart. Arrays of more stages come from the heap; FreeTextureStageArray frees either kind,
// and arrays made with new[] elsewhere too. The stages are left unconstructed, as new[] leaves them.
MeshDrawBuffer* NewMeshDrawBuffer();
void DeleteMeshDrawBuffer(MeshDrawBuffer* buffer);
TextureRecord* NewTextureStageArray(uint32_t count);
void FreeTextureStageArray(TextureRecord* stages);

}  // namespace engine::objects
