// Room files: the native object format (read and write), model files and the importer link,
// the load and save commands, mesh texture files. It calls records, meshes, animation and
// appearance.
//
// The native object format (.kxm): a whole object - frame tree with meshes, bones, texture
// stages, material ranges and vertex keyframes, the animation set with its keys, and the custom
// data - as nested lists of blocks (DWORD code, DWORD length, payload), each list closed by an
// end mark (code 0, length 0). Everything is stored field by field, 32-bit and little-endian,
// whatever the layout of the records in memory.
//
// The same bytes are the program's exchange format: importers hand models over as a native
// block, copies of objects are made by writing one and reading it back, and the static world
// keeps its meshes in one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/objects/records/object_records.h"

namespace engine::objects {

constexpr uint32_t kKXMVersion = 1062;
constexpr char kKXMMagic[] = "MAGICKXM";

// Block codes.
enum KXMBlockCode : uint32_t {
  kKXMEnd = 0,
  kKXMRootFrame = 1,
  kKXMAnimationSet = 2,
  // Frame list.
  kKXMFrameName = 101,
  kKXMFrameMatrix = 102,
  kKXMFrameMesh = 103,
  kKXMFrameChild = 104,
  kKXMFrameSibling = 105,
  kKXMFrameOffset = 106,
  kKXMFrameRotation = 107,
  kKXMFrameScale = 108,
  // Mesh list.
  kKXMMeshFVF = 111,
  kKXMMeshVertexSize = 112,
  kKXMMeshVertexCount = 113,
  kKXMMeshIndexCount = 114,
  kKXMMeshVertices = 115,
  kKXMMeshIndices = 116,
  kKXMMeshPrimitiveType = 117,
  kKXMMeshDrawVertexCount = 118,
  kKXMMeshDrawPrimitiveCount = 119,
  kKXMMeshDeclaration = 120,  // length field 4, payload 520 bytes
  kKXMMeshBoneCount = 121,
  kKXMMeshBones = 122,
  kKXMMeshUsesMultiMaterials = 123,
  kKXMMeshMultiMaterialCount = 124,
  kKXMMeshUseMaterial = 125,
  kKXMMeshMaterial = 126,
  kKXMMeshTextureStageCount = 127,
  kKXMMeshTextureStages = 128,
  kKXMMeshWireframe = 129,
  kKXMMeshLighting = 130,
  kKXMMeshCulling = 131,
  kKXMMeshFog = 132,
  kKXMMeshAmbient = 133,
  kKXMMeshTransparency = 134,
  kKXMMeshBlending = 135,
  kKXMMeshBlendMode = 136,
  kKXMMeshAccumulateFileMatrix = 137,
  kKXMMeshVertexFrames = 138,  // length field covers only the count
  kKXMMeshMultiMaterials = 139,
  kKXMMeshVisible = 140,
  kKXMMeshEffectFileName = 154,
  kKXMMeshStaticWorldValue = 155,
  kKXMMeshDepthBiasOn = 156,
  kKXMMeshSlopeScaleBias = 157,
  kKXMMeshDepthBias = 158,
  kKXMMeshZRead = 159,
  kKXMMeshZWrite = 160,
  kKXMMeshAlphaReference = 166,
  // Texture-stage entry: a name, then twelve DWORDs 142..153.
  kKXMTextureName = 141,
  kKXMTextureFirstValue = 142,
  kKXMTextureLastValue = 153,
  // Material-range entry.
  kKXMRangeName = 161,
  kKXMRangeMaterial = 162,
  kKXMRangeStartIndex = 163,
  kKXMRangeIndexCount = 164,
  kKXMRangePrimitiveCount = 165,
  // Animation set list.
  kKXMSetName = 201,
  kKXMSetLength = 202,
  kKXMSetFirstAnimation = 203,
  // Animation list.
  kKXMAnimName = 211,
  kKXMAnimPositionKeyCount = 212,
  kKXMAnimPositionKeys = 213,
  kKXMAnimRotationKeyCount = 214,
  kKXMAnimRotationKeys = 215,
  kKXMAnimScaleKeyCount = 216,
  kKXMAnimScaleKeys = 217,
  kKXMAnimMatrixKeyCount = 218,
  kKXMAnimMatrixKeys = 219,
  kKXMAnimNext = 220,
  kKXMAnimUsesKeys = 400,
  kKXMAnimVertexMatrixIndices = 401,
  kKXMAnimVertexMatrixIndexCount = 402,
  kKXMAnimFrameMatrixTableCount = 403,
  kKXMAnimMatricesPerFrame = 404,
  kKXMAnimFrameMatrixTables = 405,
  // Bone entry.
  kKXMBoneName = 301,
  kKXMBoneInfluenceCount = 302,
  kKXMBoneVertexIndices = 303,
  kKXMBoneWeights = 304,
  kKXMBoneOffsetMatrix = 305,
  // Top level, after the animation set.
  kKXMCustomData = 406,
};

// Fixed sizes of stored values.
constexpr uint32_t kKXMMatrixBytes = 64;
constexpr uint32_t kKXMMaterialBytes = 68;
constexpr uint32_t kKXMDeclarationBytes = 65 * 8;
constexpr uint32_t kKXMVectorKeyBytes = 28;
constexpr uint32_t kKXMRotationKeyBytes = 20;
constexpr uint32_t kKXMMatrixKeyBytes = 132;

// Writes the object (its root frame, animation set and custom data) into a new buffer (new[];
// the caller deletes it) and gives its size. False, with nothing allocated, when the object is
// missing or the data does not fit the format's 32-bit lengths.
bool SaveKXMToMemory(const ObjectRecord* object, uint8_t** block, uint32_t* size);

// Parses a native block into a new ObjectRecord (*object; the caller owns it). False, with
// *object null and nothing leaked, when the magic does not match or the block is truncated or
// inconsistent: the reader never reads past `size` bytes.
bool LoadKXMFromMemory(const uint8_t* block, size_t size, ObjectRecord** object);

// The whole file into a new buffer (new[]); false when it cannot be opened or read.
bool ReadFileIntoBuffer(const char* path, uint8_t** buffer, uint32_t* size);
// Deletes the file, creates it anew and writes the buffer; false when that fails.
bool WriteBufferToFile(const char* path, const uint8_t* buffer, uint32_t size);

}  // namespace engine::objects
