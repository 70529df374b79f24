// The native object reader. Native blocks come from files and importers, so nothing read is
// trusted: every read is checked against the end of the buffer, counts are held to what the
// remaining bytes can carry before anything is allocated, arrays keep the count they were made
// with, and a list that ends with a record claiming more than it holds is refused. A refused
// block frees everything made from it; the caller's state is never touched.
//
// Payloads are read by their layout, not by the length field (which only skips unknown codes),
// as every writer of the format expects.
#include <strings.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/objects/files/kxm_format.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/meshes/vertex_layout.h"

namespace engine::objects {

namespace {

// Vertex keyframes hold meshes, which could hold keyframes again: files nest them one level;
// anything deeper is refused rather than followed down the call stack.
constexpr int kMaxVertexFrameNesting = 4;
// Limbs hang below one another at most this deep; a deeper file is refused as malformed.
constexpr size_t kMaxFrameDepth = 1u << 16;
constexpr uint32_t kMinimumEntryBytes = 16;

class KXMReader {
 public:
  KXMReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}

  bool Failed() const { return failed_; }
  size_t Remaining() const { return size_t(end_ - at_); }
  bool AtEnd() const { return at_ >= end_; }
  bool Fail() {
    failed_ = true;
    return false;
  }

  bool Take(void* out, uint64_t n) {
    if (failed_ || n > Remaining()) return Fail();
    if (n) memcpy(out, at_, size_t(n));
    at_ += n;
    return true;
  }
  bool Skip(uint64_t n) {
    if (failed_ || n > Remaining()) return Fail();
    at_ += n;
    return true;
  }
  uint32_t Dword() {
    uint8_t b[4] = {};
    if (!Take(b, 4)) return 0;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  float Float() { return std::bit_cast<float>(Dword()); }
  uint8_t Byte() {
    uint8_t b = 0;
    Take(&b, 1);
    return b;
  }
  bool Header(uint32_t* code, uint32_t* length) {
    *code = Dword();
    *length = Dword();
    return !failed_;
  }
  // DWORD n, then n characters: the first capacity - 1 are kept, the rest skipped.
  bool String(char* out, size_t capacity) {
    const uint32_t n = Dword();
    if (failed_ || n > Remaining()) return Fail();
    const size_t kept = n < capacity - 1 ? n : capacity - 1;
    memcpy(out, at_, kept);
    out[kept] = 0;
    at_ += n;
    return true;
  }
  // Room for `count` items of at least `bytes` each in what is left.
  bool Fits(uint64_t count, uint64_t bytes) const {
    return !failed_ && count <= Remaining() / (bytes ? bytes : 1);
  }

  uint32_t version = 0;

 private:
  const uint8_t* at_;
  const uint8_t* end_;
  bool failed_ = false;
};

// ---- Values -------------------------------------------------------------------------------------

void ReadVector(KXMReader& r, Vector3* v) {
  v->x = r.Float();
  v->y = r.Float();
  v->z = r.Float();
}

void ReadMatrix(KXMReader& r, Matrix* m) {
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) m->m[row][c] = r.Float();
}

void ReadColour(KXMReader& r, platform::gfx::ColorValue* c) {
  c->r = r.Float();
  c->g = r.Float();
  c->b = r.Float();
  c->a = r.Float();
}

void ReadMaterial(KXMReader& r, platform::gfx::Material* m) {
  ReadColour(r, &m->diffuse);
  ReadColour(r, &m->ambient);
  ReadColour(r, &m->specular);
  ReadColour(r, &m->emissive);
  m->power = r.Float();
}

uint8_t ReadFlag(KXMReader& r) { return r.Byte() ? 1 : 0; }

// A new array of n words read from the block, or null (with the reader failed) when the bytes
// are not there or the memory is not.
template <typename Word>
Word* ReadWordArray(KXMReader& r, uint32_t n) {
  if (n == 0 || !r.Fits(n, 4)) {
    if (n) r.Fail();
    return nullptr;
  }
  auto* words = new (std::nothrow) Word[n];
  if (!words) {
    r.Fail();
    return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) words[i] = std::bit_cast<Word>(r.Dword());
  return words;
}

VectorKey ReadVectorKey(KXMReader& r) {
  VectorKey key;
  key.Time = r.Dword();
  ReadVector(r, &key.Value);
  ReadVector(r, &key.Delta);
  return key;
}

RotationKey ReadRotationKey(KXMReader& r) {
  RotationKey key;
  key.Time = r.Dword();
  key.Value.x = r.Float();
  key.Value.y = r.Float();
  key.Value.z = r.Float();
  key.Value.w = r.Float();
  return key;
}

MatrixKey ReadMatrixKey(KXMReader& r) {
  MatrixKey key;
  key.Time = r.Dword();
  ReadMatrix(r, &key.Value);
  ReadMatrix(r, &key.Delta);
  return key;
}

// A key array of `declared` keys into *keys / *count; a second array for the same keys is
// refused.
template <typename Key, typename Read>
bool ReadKeys(KXMReader& r, Key** keys, int32_t* count, uint32_t declared, uint32_t keyBytes,
              Read read) {
  if (*keys) return r.Fail();
  if (declared == 0) return true;
  if (declared > 0x7FFFFFFFu || !r.Fits(declared, keyBytes)) return r.Fail();
  Key* array = new (std::nothrow) Key[declared];
  if (!array) return r.Fail();
  for (uint32_t i = 0; i < declared; ++i) array[i] = read(r);
  *keys = array;
  *count = int32_t(declared);
  return !r.Failed();
}

// ---- Declarations -------------------------------------------------------------------------------

uint32_t DeclarationTypeBytes(uint8_t type) {
  static constexpr uint8_t kBytes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
  return type < 17 ? kBytes[type] : 0;
}

// A declaration ends within its 65 elements, names known types, and keeps every element of
// stream 0 inside the vertex: otherwise drawing would read beyond the vertex data.
bool DeclarationFitsVertex(const MeshRecord& mesh) {
  for (uint32_t i = 0; i < kMaxDeclarationElements; ++i) {
    const platform::gfx::VertexElement& e = mesh.Declaration[i];
    if (e.stream == 0xFF) return true;
    const uint32_t bytes = DeclarationTypeBytes(e.type);
    if (bytes == 0) return false;
    if (e.stream == 0 && uint32_t(e.offset) + bytes > mesh.VertexSize) return false;
  }
  return false;
}

// ---- Records ------------------------------------------------------------------------------------

bool ReadKXMFrameBlocks(KXMReader& r, FrameRecord* frame, uint32_t code, uint32_t length,
                        int depth);

bool ReadKXMBoneBlocks(KXMReader& r, BoneRecord* bone, uint32_t code, uint32_t length) {
  uint32_t declared = 0, indexCount = 0, weightCount = 0;
  for (;;) {
    switch (code) {
      case kKXMEnd:
        // Each array present holds exactly the influences the bone claims; a bone missing one
        // of them has none.
        if (bone->VertexIndices && indexCount != declared) return r.Fail();
        if (bone->Weights && weightCount != declared) return r.Fail();
        bone->InfluenceCount = bone->VertexIndices && bone->Weights ? declared : 0;
        return true;
      case kKXMBoneName:
        r.String(bone->Name, sizeof(bone->Name));
        break;
      case kKXMBoneInfluenceCount:
        declared = r.Dword();
        break;
      case kKXMBoneVertexIndices:
        if (bone->VertexIndices) return r.Fail();
        bone->VertexIndices = ReadWordArray<uint32_t>(r, declared);
        indexCount = declared;
        break;
      case kKXMBoneWeights:
        if (bone->Weights) return r.Fail();
        bone->Weights = ReadWordArray<float>(r, declared);
        weightCount = declared;
        break;
      case kKXMBoneOffsetMatrix:
        ReadMatrix(r, &bone->OffsetMatrix);
        break;
      default:
        r.Skip(length);
        break;
    }
    if (!r.Header(&code, &length)) return false;
  }
}

// Entry lists follow one another, closed by one more end mark. The array is made with the
// count read before it once the first entry shows; more entries than that are refused.
template <typename Record, typename Make, typename ReadEntry>
bool ReadKXMEntries(KXMReader& r, Record** array, uint32_t* count, uint32_t declared, Make make,
                    ReadEntry readEntry) {
  if (*array) return r.Fail();
  uint32_t code, length;
  for (uint32_t n = 0;; ++n) {
    if (!r.Header(&code, &length)) return false;
    if (code == kKXMEnd) return true;
    if (!*array) {
      // Every entry takes at least one block and its end mark.
      if (declared == 0 || !r.Fits(declared - 1, kMinimumEntryBytes)) return r.Fail();
      *array = make(declared);
      if (!*array) return r.Fail();
      *count = declared;
    }
    if (n >= *count) return r.Fail();
    if (!readEntry(&(*array)[n], code, length)) return false;
  }
}

bool ReadKXMBones(KXMReader& r, MeshRecord* mesh, uint32_t declared) {
  return ReadKXMEntries(
      r, &mesh->Bones, &mesh->BoneCount, declared,
      [](uint32_t n) {
        auto* bones = new (std::nothrow) BoneRecord[n];
        for (uint32_t i = 0; bones && i < n; ++i) ConstructBoneRecord(&bones[i]);
        return bones;
      },
      [&r](BoneRecord* bone, uint32_t code, uint32_t length) {
        return ReadKXMBoneBlocks(r, bone, code, length);
      });
}

bool ReadKXMTextureBlocks(KXMReader& r, TextureRecord* t, uint32_t code, uint32_t length) {
  int32_t* values[12] = {&t->Stage,           &t->ColourOperation, &t->ColourArgument1,
                         &t->ColourArgument2, &t->AddressU,        &t->AddressV,
                         &t->MagFilter,       &t->MinFilter,       &t->MipFilter,
                         &t->TexCoordMode,    &t->StoredValue1,    &t->StoredValue2};
  for (;;) {
    if (code == kKXMEnd) return true;
    if (code == kKXMTextureName)
      r.String(t->Name, sizeof(t->Name));
    else if (code >= kKXMTextureFirstValue && code <= kKXMTextureLastValue)
      *values[code - kKXMTextureFirstValue] = int32_t(r.Dword());
    else
      r.Skip(length);
    if (!r.Header(&code, &length)) return false;
  }
}

bool ReadKXMTextures(KXMReader& r, MeshRecord* mesh, uint32_t declared) {
  return ReadKXMEntries(
      r, &mesh->TextureStages, &mesh->TextureStageCount, declared,
      [](uint32_t n) {
        auto* stages = new (std::nothrow) TextureRecord[n];
        for (uint32_t i = 0; stages && i < n; ++i) ConstructTextureRecord(&stages[i]);
        return stages;
      },
      [&r](TextureRecord* t, uint32_t code, uint32_t length) {
        return ReadKXMTextureBlocks(r, t, code, length);
      });
}

bool ReadKXMRangeBlocks(KXMReader& r, MultiMaterialRecord* range, uint32_t code, uint32_t length) {
  for (;;) {
    switch (code) {
      case kKXMEnd:
        return true;
      case kKXMRangeName:
        r.String(range->Name, sizeof(range->Name));
        break;
      case kKXMRangeMaterial:
        ReadMaterial(r, &range->Material);
        break;
      case kKXMRangeStartIndex:
        range->StartIndex = r.Dword();
        break;
      case kKXMRangeIndexCount:
        range->IndexCount = r.Dword();
        break;
      case kKXMRangePrimitiveCount:
        range->PrimitiveCount = r.Dword();
        break;
      default:
        r.Skip(length);
        break;
    }
    if (!r.Header(&code, &length)) return false;
  }
}

bool ReadKXMMultiMaterials(KXMReader& r, MeshRecord* mesh, uint32_t declared) {
  return ReadKXMEntries(
      r, &mesh->MultiMaterials, &mesh->MultiMaterialCount, declared,
      [](uint32_t n) {
        auto* ranges = new (std::nothrow) MultiMaterialRecord[n];
        if (ranges) memset(ranges, 0, sizeof(MultiMaterialRecord) * n);
        return ranges;
      },
      [&r](MultiMaterialRecord* range, uint32_t code, uint32_t length) {
        return ReadKXMRangeBlocks(r, range, code, length);
      });
}

// Block 138: a count, then that many frame lists, each a keyframe of the mesh. Every keyframe
// becomes a whole frame record, a few hundred bytes, even one that is an end mark alone: the
// count is held to the keyframes that hold a block each (a header and an end mark), so a list
// of absent keyframes cannot build a hundred times its bytes.
bool ReadKXMVertexFrames(KXMReader& r, MeshRecord* mesh, int depth) {
  const uint32_t n = r.Dword();
  if (r.Failed() || mesh->VertexFrames) return r.Fail();
  if (n == 0) return true;
  if (depth >= kMaxVertexFrameNesting || !r.Fits(n, kMinimumEntryBytes)) return r.Fail();
  auto* frames = new (std::nothrow) FrameRecord[n];
  if (!frames) return r.Fail();
  for (uint32_t i = 0; i < n; ++i) ConstructFrameRecord(&frames[i]);
  mesh->VertexFrames = frames;
  mesh->VertexFrameCount = n;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t code, length;
    if (!r.Header(&code, &length)) return false;
    if (code == kKXMEnd) continue;  // an absent keyframe stays an empty frame
    if (!ReadKXMFrameBlocks(r, &frames[i], code, length, depth + 1)) return false;
  }
  return true;
}

// The mesh's arrays against the counts that describe them.
bool MeshIsConsistent(const MeshRecord& mesh, uint32_t vertexCount, uint32_t indexCount,
                      uint64_t vertexBytes) {
  if (vertexCount > 0) {
    if (!mesh.Vertices || mesh.VertexCount != vertexCount) return false;
    if (uint64_t(mesh.VertexSize) * vertexCount != vertexBytes || mesh.VertexSize == 0)
      return false;
    if (mesh.FVF != 0 ? GetFVFVertexSize(mesh.FVF) != mesh.VertexSize
                      : !DeclarationFitsVertex(mesh))
      return false;
  } else if (mesh.Vertices && mesh.VertexCount != 0) {
    return false;
  }
  if (indexCount > 0) {
    if (!mesh.Indices || mesh.IndexCount != indexCount) return false;
    for (uint32_t i = 0; i < indexCount; ++i)
      if (mesh.Indices[i] >= mesh.VertexCount) return false;
  }
  return true;
}

bool ReadKXMMesh(KXMReader& r, MeshRecord** slot, int depth) {
  if (*slot) return r.Fail();
  uint32_t code, length;
  if (!r.Header(&code, &length)) return false;
  if (code == kKXMEnd) return true;
  MeshRecord* mesh = NewMeshRecord();
  if (!mesh) return r.Fail();
  *slot = mesh;  // owned by the frame from here on, so a failure below frees it with the tree

  uint32_t vertexCount = 0, indexCount = 0, boneCount = 0, stageCount = 0, rangeCount = 0;
  uint64_t vertexBytes = 0;
  for (;;) {
    switch (code) {
      case kKXMEnd:
        if (!mesh->Vertices) mesh->VertexCount = 0;
        if (!mesh->Indices) mesh->IndexCount = 0;
        if (!MeshIsConsistent(*mesh, vertexCount, indexCount, vertexBytes)) return r.Fail();
        MakeMeshDeclarationObject(mesh);
        return true;
      case kKXMMeshFVF:
        mesh->FVF = r.Dword();
        break;
      case kKXMMeshVertexSize:
        mesh->VertexSize = r.Dword();
        break;
      case kKXMMeshVertexCount:
        vertexCount = r.Dword();
        break;
      case kKXMMeshIndexCount:
        indexCount = r.Dword();
        break;
      case kKXMMeshDeclaration:
        for (uint32_t i = 0; i < kMaxDeclarationElements; ++i) {
          uint8_t b[8] = {};
          r.Take(b, 8);
          platform::gfx::VertexElement& e = mesh->Declaration[i];
          e.stream = uint16_t(b[0] | b[1] << 8);
          e.offset = uint16_t(b[2] | b[3] << 8);
          e.type = b[4], e.method = b[5], e.usage = b[6], e.usageIndex = b[7];
        }
        break;
      case kKXMMeshVertexFrames:
        if (!ReadKXMVertexFrames(r, mesh, depth)) return false;
        break;
      case kKXMMeshVertices: {
        if (mesh->Vertices) return r.Fail();
        const uint64_t bytes = uint64_t(mesh->VertexSize) * vertexCount;
        if (bytes > r.Remaining()) return r.Fail();
        if (bytes == 0) break;
        mesh->Vertices = new (std::nothrow) uint8_t[size_t(bytes)];
        if (!mesh->Vertices) return r.Fail();
        r.Take(mesh->Vertices, bytes);
        mesh->VertexCount = vertexCount;
        vertexBytes = bytes;
        break;
      }
      case kKXMMeshIndices:
        if (indexCount == 0) {
          r.Skip(length);
          break;
        }
        if (mesh->Indices || indexCount > kMaxMeshIndices || !r.Fits(indexCount, 2))
          return r.Fail();
        mesh->Indices = new (std::nothrow) uint16_t[indexCount];
        if (!mesh->Indices) return r.Fail();
        for (uint32_t i = 0; i < indexCount; ++i) {
          uint8_t b[2] = {};
          r.Take(b, 2);
          mesh->Indices[i] = uint16_t(b[0] | b[1] << 8);
        }
        mesh->IndexCount = indexCount;
        break;
      case kKXMMeshPrimitiveType:
        mesh->PrimitiveType = int32_t(r.Dword());
        break;
      case kKXMMeshDrawVertexCount:
        mesh->DrawVertexCount = r.Dword();
        break;
      case kKXMMeshDrawPrimitiveCount:
        mesh->DrawPrimitiveCount = r.Dword();
        break;
      case kKXMMeshBoneCount:
        boneCount = r.Dword();
        break;
      case kKXMMeshBones:
        if (!ReadKXMBones(r, mesh, boneCount)) return false;
        break;
      case kKXMMeshUseMaterial:
        mesh->UseMaterial = ReadFlag(r);
        break;
      case kKXMMeshMaterial:
        ReadMaterial(r, &mesh->Material);
        break;
      case kKXMMeshTextureStageCount:
        stageCount = r.Dword();
        break;
      case kKXMMeshTextureStages:
        if (!ReadKXMTextures(r, mesh, stageCount)) return false;
        break;
      case kKXMMeshUsesMultiMaterials:
        mesh->UsesMultiMaterials = ReadFlag(r);
        break;
      case kKXMMeshMultiMaterialCount:
        rangeCount = r.Dword();
        break;
      case kKXMMeshMultiMaterials:
        if (!ReadKXMMultiMaterials(r, mesh, rangeCount)) return false;
        break;
      case kKXMMeshWireframe:
        mesh->Wireframe = ReadFlag(r);
        break;
      case kKXMMeshLighting:
        mesh->Lighting = ReadFlag(r);
        break;
      case kKXMMeshCulling:
        mesh->Culling = ReadFlag(r);
        break;
      case kKXMMeshFog:
        mesh->Fog = ReadFlag(r);
        break;
      case kKXMMeshAmbient:
        mesh->Ambient = ReadFlag(r);
        break;
      case kKXMMeshTransparency:
        mesh->Transparency = ReadFlag(r);
        break;
      case kKXMMeshBlending:
        mesh->Blending = ReadFlag(r);
        break;
      case kKXMMeshBlendMode:
        mesh->BlendMode = int32_t(r.Dword());
        break;
      case kKXMMeshVisible:
        mesh->Visible = ReadFlag(r);
        break;
      case kKXMMeshAccumulateFileMatrix:
        mesh->AccumulateFileMatrix = ReadFlag(r);
        break;
      case kKXMMeshEffectFileName:
        r.String(mesh->EffectFileName, sizeof(mesh->EffectFileName));
        mesh->UsesVertexShader = 1;
        break;
      case kKXMMeshStaticWorldValue:
        mesh->StaticWorldValue = int32_t(r.Dword());
        break;
      case kKXMMeshDepthBiasOn:
        mesh->DepthBiasOn = ReadFlag(r);
        break;
      case kKXMMeshSlopeScaleBias:
        mesh->SlopeScaleBias = r.Float();
        break;
      case kKXMMeshDepthBias:
        mesh->DepthBias = r.Float();
        break;
      case kKXMMeshZRead:
        mesh->ZRead = ReadFlag(r);
        break;
      case kKXMMeshZWrite:
        mesh->ZWrite = ReadFlag(r);
        break;
      case kKXMMeshAlphaReference:
        mesh->AlphaReference = r.Dword();
        break;
      default:
        r.Skip(length);
        break;
    }
    if (!r.Header(&code, &length)) return false;
  }
}

// A frame's list from its first header on. Child (104) and sibling (105) lists nest inside it;
// they are followed on a heap stack, so a sibling chain of any length costs no call depth. Each
// new frame is linked into the tree before it is read, so the tree's owner frees it all on
// failure.
bool ReadKXMFrameBlocks(KXMReader& r, FrameRecord* frame, uint32_t code, uint32_t length,
                        int depth) {
  std::vector<FrameRecord*> open{frame};
  std::vector<size_t> levels{0};  // each open frame's depth below the first
  for (;;) {
    FrameRecord* f = open.back();
    switch (code) {
      case kKXMEnd:
        open.pop_back();
        levels.pop_back();
        if (open.empty()) return true;
        break;
      case kKXMFrameName:
        r.String(f->Name, sizeof(f->Name));
        break;
      case kKXMFrameMatrix:
        ReadMatrix(r, &f->FileMatrix);
        break;
      case kKXMFrameMesh:
        if (!ReadKXMMesh(r, &f->Mesh, depth)) return false;
        break;
      case kKXMFrameChild:
      case kKXMFrameSibling: {
        uint32_t next, nextLength;
        if (!r.Header(&next, &nextLength)) return false;
        if (next == kKXMEnd) break;  // no child or sibling
        FrameRecord*& link = code == kKXMFrameChild ? f->Child : f->Sibling;
        const size_t level = levels.back() + (code == kKXMFrameChild ? 1 : 0);
        if (link || level > kMaxFrameDepth) return r.Fail();
        link = NewFrameRecord();
        if (!link) return r.Fail();
        link->Parent = code == kKXMFrameChild ? f : f->Parent;
        open.push_back(link);
        levels.push_back(level);
        code = next;  // the header just read is the new frame's first block
        length = nextLength;
        continue;
      }
      case kKXMFrameOffset:
        ReadVector(r, &f->Offset);
        break;
      case kKXMFrameRotation:
        ReadVector(r, &f->Rotation);
        break;
      case kKXMFrameScale:
        ReadVector(r, &f->Scale);
        break;
      default:
        r.Skip(length);
        break;
    }
    if (r.Failed() || !r.Header(&code, &length)) return false;
  }
}

bool ReadKXMFrame(KXMReader& r, FrameRecord** slot) {
  uint32_t code, length;
  if (!r.Header(&code, &length)) return false;
  if (code == kKXMEnd) return true;
  *slot = NewFrameRecord();
  if (!*slot) return r.Fail();
  return ReadKXMFrameBlocks(r, *slot, code, length, 0);
}

// What one animation of the chain has read of its counts so far.
struct OpenAnimation {
  AnimationRecord* animation;
  uint32_t positionKeys = 0, rotationKeys = 0, scaleKeys = 0, matrixKeys = 0;
  uint32_t matrixIndices = 0, tables = 0, perTable = 0;
};

bool ReadKXMMatrixArrays(KXMReader& r, OpenAnimation& open) {
  AnimationRecord* a = open.animation;
  if (a->FrameMatrixTables) return r.Fail();
  const uint32_t f = open.tables, b = open.perTable;
  if (f == 0 || b == 0) return true;  // tables without matrices hold nothing to read
  if (f > 0x7FFFFFFFu || b > 0x7FFFFFFFu || !r.Fits(uint64_t(f) * b, kKXMMatrixBytes))
    return r.Fail();
  a->FrameMatrixTables = new (std::nothrow) Matrix*[f]();
  if (!a->FrameMatrixTables) return r.Fail();
  a->FrameMatrixTableCount = int32_t(f);
  a->MatricesPerFrame = int32_t(b);
  for (uint32_t t = 0; t < f; ++t) {
    a->FrameMatrixTables[t] = new (std::nothrow) Matrix[b];
    if (!a->FrameMatrixTables[t]) return r.Fail();
    for (uint32_t k = 0; k < b; ++k) ReadMatrix(r, &a->FrameMatrixTables[t][k]);
  }
  return !r.Failed();
}

// The animations chain through block 220, each list nested in the one before; the chain is
// followed on a heap stack like the frames'.
bool ReadKXMAnimation(KXMReader& r, AnimationRecord** slot) {
  uint32_t code, length;
  if (!r.Header(&code, &length)) return false;
  if (code == kKXMEnd) return true;
  *slot = NewAnimationRecord();
  if (!*slot) return r.Fail();
  std::vector<OpenAnimation> open{{*slot}};
  for (;;) {
    OpenAnimation& o = open.back();
    AnimationRecord* a = o.animation;
    switch (code) {
      case kKXMEnd:
        // Counts follow the arrays that were made.
        if (!a->FrameMatrixTables) a->FrameMatrixTableCount = a->MatricesPerFrame = 0;
        if (!a->VertexMatrixIndices) a->VertexMatrixIndexCount = 0;
        open.pop_back();
        if (open.empty()) return true;
        break;
      case kKXMAnimName:
        r.String(a->Name, sizeof(a->Name));
        break;
      case kKXMAnimPositionKeyCount:
        o.positionKeys = r.Dword();
        break;
      case kKXMAnimPositionKeys:
        if (!ReadKeys(r, &a->PositionKeys, &a->PositionKeyCount, o.positionKeys, kKXMVectorKeyBytes,
                      ReadVectorKey))
          return false;
        break;
      case kKXMAnimRotationKeyCount:
        o.rotationKeys = r.Dword();
        break;
      case kKXMAnimRotationKeys:
        if (!ReadKeys(r, &a->RotationKeys, &a->RotationKeyCount, o.rotationKeys,
                      kKXMRotationKeyBytes, ReadRotationKey))
          return false;
        break;
      case kKXMAnimScaleKeyCount:
        o.scaleKeys = r.Dword();
        break;
      case kKXMAnimScaleKeys:
        if (!ReadKeys(r, &a->ScaleKeys, &a->ScaleKeyCount, o.scaleKeys, kKXMVectorKeyBytes,
                      ReadVectorKey))
          return false;
        break;
      case kKXMAnimMatrixKeyCount:
        o.matrixKeys = r.Dword();
        break;
      case kKXMAnimMatrixKeys:
        if (!ReadKeys(r, &a->MatrixKeys, &a->MatrixKeyCount, o.matrixKeys, kKXMMatrixKeyBytes,
                      ReadMatrixKey))
          return false;
        break;
      case kKXMAnimUsesKeys:
        a->UsesKeys = int32_t(r.Dword());
        break;
      case kKXMAnimVertexMatrixIndexCount:
        o.matrixIndices = r.Dword();
        break;
      case kKXMAnimVertexMatrixIndices:
        if (a->VertexMatrixIndices || o.matrixIndices > 0x7FFFFFFFu) return r.Fail();
        a->VertexMatrixIndices = ReadWordArray<uint32_t>(r, o.matrixIndices);
        if (a->VertexMatrixIndices) a->VertexMatrixIndexCount = int32_t(o.matrixIndices);
        break;
      case kKXMAnimFrameMatrixTableCount:
        o.tables = r.Dword();
        break;
      case kKXMAnimMatricesPerFrame:
        o.perTable = r.Dword();
        break;
      case kKXMAnimFrameMatrixTables:
        if (!ReadKXMMatrixArrays(r, o)) return false;
        break;
      case kKXMAnimNext: {
        uint32_t next, nextLength;
        if (!r.Header(&next, &nextLength)) return false;
        if (next == kKXMEnd) break;
        if (a->Next) return r.Fail();
        a->Next = NewAnimationRecord();
        if (!a->Next) return r.Fail();
        open.push_back({a->Next});  // `o` and `a` are not used past this point
        code = next;
        length = nextLength;
        continue;
      }
      default:
        r.Skip(length);
        break;
    }
    if (r.Failed() || !r.Header(&code, &length)) return false;
  }
}

bool ReadKXMAnimationSet(KXMReader& r, AnimationSetRecord** slot) {
  uint32_t code, length;
  if (!r.Header(&code, &length)) return false;
  if (code == kKXMEnd) return true;
  AnimationSetRecord* set = NewAnimationSetRecord();
  if (!set) return r.Fail();
  *slot = set;
  for (;;) {
    switch (code) {
      case kKXMEnd:
        return true;
      case kKXMSetName:
        r.String(set->Name, sizeof(set->Name));
        break;
      case kKXMSetLength: {
        // Any length the record holds: what is built per frame is bounded where it is built.
        const uint32_t frames = r.Dword();
        if (frames > 0x7FFFFFFFu) return r.Fail();
        set->Length = int32_t(frames);
        break;
      }
      case kKXMSetFirstAnimation:
        if (set->Animations || !ReadKXMAnimation(r, &set->Animations)) return r.Fail();
        break;
      default:
        r.Skip(length);
        break;
    }
    if (r.Failed() || !r.Header(&code, &length)) return false;
  }
}

bool ReadCustomBytes(KXMReader& r, ObjectRecord* object, uint32_t size) {
  std::free(object->CustomData);
  object->CustomData = nullptr;
  object->CustomDataSize = 0;
  if (size == 0) return true;
  if (size > r.Remaining()) return r.Fail();
  object->CustomData = static_cast<uint8_t*>(std::malloc(size));
  if (!object->CustomData) return r.Fail();
  object->CustomDataSize = size;
  return r.Take(object->CustomData, size);
}

bool ReadKXMCustomData(KXMReader& r, ObjectRecord* object) {
  std::free(object->CustomData);
  object->CustomData = nullptr;
  object->CustomDataSize = 0;
  uint32_t code, length;
  if (r.version <= 1) {
    if (!r.Header(&code, &length)) return false;
    return ReadCustomBytes(r, object, length);
  }
  for (;;) {
    if (!r.Header(&code, &length)) return false;
    if (code == kKXMEnd) return true;
    if (code == kKXMCustomData) {
      if (!ReadCustomBytes(r, object, r.Dword())) return false;
    } else if (!r.Skip(length)) {
      return false;
    }
  }
}

bool ParseKXMObject(KXMReader& r, ObjectRecord* object) {
  char magic[256];
  if (!r.String(magic, sizeof(magic)) || strcasecmp(magic, kKXMMagic) != 0) return false;
  r.version = r.Dword();
  r.Dword();  // two reserved words
  r.Dword();
  if (r.Failed()) return false;

  uint32_t code, length;  // the two top-level blocks are taken by position
  if (!r.Header(&code, &length) || !ReadKXMFrame(r, &object->RootFrame)) return false;
  if (!r.Header(&code, &length) || !ReadKXMAnimationSet(r, &object->AnimationSet)) return false;
  if (!r.AtEnd() && !ReadKXMCustomData(r, object)) return false;
  return !r.Failed();
}

}  // namespace

bool LoadKXMFromMemory(const uint8_t* block, size_t size, ObjectRecord** object) {
  if (!object) return false;
  *object = nullptr;
  if (!block) return false;
  ObjectRecord* record = NewObjectRecord();
  if (!record) return false;
  KXMReader reader(block, size);
  if (!ParseKXMObject(reader, record)) {
    DeleteObjectRecordPointer(record);
    return false;
  }
  *object = record;
  return true;
}

}  // namespace engine::objects
