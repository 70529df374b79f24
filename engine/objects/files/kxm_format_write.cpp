// The native object writer. One walk over the object serves both passes: without an output
// buffer it only counts the bytes, with one it stores them. Lists and strings are written with a
// zero length that is filled in once their payload is out.
//
// Every value goes out field by field as a 32-bit little-endian word (or a byte where the format
// says so), never as a copy of an in-memory record. Arrays are written with the counts they
// really hold, so a record whose count claims more than its array never yields a file that reads
// back out of step.
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "engine/objects/files/kxm_format.h"
#include "engine/objects/records/mesh_records.h"

namespace engine::objects {

// Numbers are split into bytes with shifts, which gives the same file on a machine of either byte
// order. The vertex block is copied raw from memory, so that copy is what needs this check.
static_assert(std::endian::native == std::endian::little,
              "vertex data is stored as it lies in memory: little-endian words");

namespace {

// The state is one position and one failure flag. Both passes advance the position by the same
// amounts, so the size from the counting pass is exactly what the storing pass needs. After a
// failure the flag stays down and later writes do nothing, so callers need not check every call.
class KXMWriter {
 public:
  KXMWriter(uint8_t* out, uint64_t capacity) : out_(out), capacity_(capacity) {}

  uint64_t Size() const { return size_; }
  bool Ok() const { return ok_; }

  // Null data with a nonzero n still takes up n bytes, stored as zeros, so the position agrees
  // with a length that has already been announced.
  void Bytes(const void* data, uint64_t n) {
    if (!ok_ || n == 0) return;
    if (out_) {
      // The capacity matters only when there is a buffer; the counting writer is built with
      // capacity 0 and must be able to run past it.
      if (size_ + n > capacity_) {
        ok_ = false;
        return;
      }
      if (data)
        memcpy(out_ + size_, data, size_t(n));
      else
        memset(out_ + size_, 0, size_t(n));
    }
    size_ += n;
  }
  void Dword(uint32_t value) {
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    Bytes(bytes, 4);
  }
  // The bit pattern is kept, not the numeric value: 1.0f goes out as the word 0x3F800000.
  void Float(float value) { Dword(std::bit_cast<uint32_t>(value)); }
  void Byte(uint8_t value) { Bytes(&value, 1); }

  void Header(uint32_t code, uint32_t length) {
    Dword(code);
    Dword(length);
  }
  // An end mark is a full eight-byte header, so even an empty list takes up eight bytes.
  void EndMark() { Header(kKXMEnd, 0); }

  // A block whose length is known only after its payload: returns where the payload starts.
  uint64_t BeginBlock(uint32_t code) {
    // The zero holds the place of the length until EndBlock is given the position returned here.
    Header(code, 0);
    return size_;
  }
  // The length field is the four bytes just before the payload. With a payload start of 28 and a
  // position of 40, the value 12 is written at offsets 24 to 27. Blocks may nest, as each caller
  // keeps its own start.
  void EndBlock(uint64_t payloadStart) {
    const uint64_t length = size_ - payloadStart;
    // This test comes before the buffer test so that the counting pass also fails on an oversized
    // block, before any memory is allocated.
    if (length > 0xFFFFFFFFu) ok_ = false;
    if (!ok_ || !out_) return;
    const uint32_t value = uint32_t(length);
    uint8_t* field = out_ + payloadStart - 4;
    field[0] = uint8_t(value), field[1] = uint8_t(value >> 8);
    field[2] = uint8_t(value >> 16), field[3] = uint8_t(value >> 24);
  }

  void Fail() { ok_ = false; }

 private:
  // Borrowed, not owned; null selects the counting pass.
  uint8_t* out_;
  uint64_t capacity_;
  // Both the number of bytes so far and the offset of the next write.
  uint64_t size_ = 0;
  bool ok_ = true;
};

// ---- Values -------------------------------------------------------------------------------------

void WriteKXMString(KXMWriter& w, uint32_t code, const char* text, size_t capacity) {
  // The capacity bounds the scan, so a name that fills its array with no terminator is not read
  // past its end. The terminator is not stored: "abc" gives a count of 3 and a block length of 7,
  // and null text gives a count of 0 and a length of 4.
  const size_t length = text ? strnlen(text, capacity) : 0;
  const uint64_t start = w.BeginBlock(code);
  w.Dword(uint32_t(length));
  w.Bytes(text, length);
  w.EndBlock(start);
}

void WriteKXMDword(KXMWriter& w, uint32_t code, uint32_t value) {
  w.Header(code, 4);
  w.Dword(value);
}

void WriteKXMFloat(KXMWriter& w, uint32_t code, float value) {
  w.Header(code, 4);
  w.Float(value);
}

void WriteKXMByte(KXMWriter& w, uint32_t code, uint8_t value) {
  w.Header(code, 1);
  // Any nonzero flag is stored as 1.
  w.Byte(value ? 1 : 0);
}

void PutVector(KXMWriter& w, const Vector3& v) {
  w.Float(v.x);
  w.Float(v.y);
  w.Float(v.z);
}

void WriteKXMVector(KXMWriter& w, uint32_t code, const Vector3& v) {
  w.Header(code, 12);
  PutVector(w, v);
}

// Sixteen floats row by row, 64 bytes in all. Block lengths are announced before this runs, so the
// number of floats must stay in step with them.
void PutMatrix(KXMWriter& w, const Matrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) w.Float(m.m[r][c]);
}

void WriteKXMMatrix(KXMWriter& w, uint32_t code, const Matrix& m) {
  w.Header(code, kKXMMatrixBytes);
  PutMatrix(w, m);
}

void PutColour(KXMWriter& w, const platform::gfx::ColorValue& c) {
  w.Float(c.r);
  w.Float(c.g);
  w.Float(c.b);
  w.Float(c.a);
}

// Four colours of four floats and the power make 17 floats, 68 bytes. The order here is the order
// in the file.
void PutMaterial(KXMWriter& w, const platform::gfx::Material& m) {
  PutColour(w, m.diffuse);
  PutColour(w, m.ambient);
  PutColour(w, m.specular);
  PutColour(w, m.emissive);
  w.Float(m.power);
}

void WriteKXMMaterial(KXMWriter& w, uint32_t code, const platform::gfx::Material& m) {
  w.Header(code, kKXMMaterialBytes);
  PutMaterial(w, m);
}

// A block of n 32-bit words; the length must fit the format's 32-bit field.
template <typename Word>
void WriteKXMDwordArray(KXMWriter& w, uint32_t code, const Word* words, uint32_t n) {
  const uint64_t bytes = uint64_t(n) * 4;
  // The largest count that passes is 1073741823; one more word would make 4294967296 bytes, which
  // the length field cannot hold.
  if (bytes > 0xFFFFFFFFu) return w.Fail();
  w.Header(code, uint32_t(bytes));
  // The bit cast lets integer indices and float weights share this code, and it compiles only for
  // four-byte types. With n at 0 the pointer is not read and just the header goes out.
  for (uint32_t i = 0; i < n; ++i) w.Dword(std::bit_cast<uint32_t>(words[i]));
}

// 28 bytes: the time and two vectors. The put functions must emit exactly the key size that is
// passed to WriteKXMKeys beside them.
void PutVectorKey(KXMWriter& w, const VectorKey& key) {
  w.Dword(key.Time);
  PutVector(w, key.Value);
  PutVector(w, key.Delta);
}

// 20 bytes: the time and four floats, with no delta as the other two key kinds have.
void PutRotationKey(KXMWriter& w, const RotationKey& key) {
  w.Dword(key.Time);
  w.Float(key.Value.x);
  w.Float(key.Value.y);
  w.Float(key.Value.z);
  w.Float(key.Value.w);
}

// 132 bytes: the time and two matrices of 64 bytes.
void PutMatrixKey(KXMWriter& w, const MatrixKey& key) {
  w.Dword(key.Time);
  PutMatrix(w, key.Value);
  PutMatrix(w, key.Delta);
}

// A count block and, when there are keys, the block of the keys themselves.
template <typename Key, typename Put>
void WriteKXMKeys(KXMWriter& w, uint32_t countCode, uint32_t keysCode, const Key* keys,
                  int32_t count, uint32_t keyBytes, Put put) {
  // The count is signed in the record; a negative one, or a missing array, is written as 0.
  const uint32_t n = keys && count > 0 ? uint32_t(count) : 0;
  WriteKXMDword(w, countCode, n);
  if (n == 0) return;
  // The length is computed from keyBytes before a key is written, so ten vector keys of 28 bytes
  // announce 280. A put function that wrote another amount would shift everything after it.
  const uint64_t bytes = uint64_t(n) * keyBytes;
  if (bytes > 0xFFFFFFFFu) return w.Fail();
  w.Header(keysCode, uint32_t(bytes));
  for (uint32_t i = 0; i < n; ++i) put(w, keys[i]);
}

// ---- Records ------------------------------------------------------------------------------------

void WriteKXMFrame(KXMWriter& w, const FrameRecord* frame);

void WriteKXMDeclaration(KXMWriter& w, const MeshRecord& mesh) {
  w.Header(kKXMMeshDeclaration, 4);  // the format's length field says 4; 520 bytes follow
  // Every slot is written, used or not, so the size of this part does not depend on the mesh.
  for (uint32_t i = 0; i < kMaxDeclarationElements; ++i) {
    const platform::gfx::VertexElement& e = mesh.Declaration[i];
    const uint8_t bytes[8] = {uint8_t(e.stream),
                              uint8_t(e.stream >> 8),
                              uint8_t(e.offset),
                              uint8_t(e.offset >> 8),
                              e.type,
                              e.method,
                              e.usage,
                              e.usageIndex};
    w.Bytes(bytes, 8);
  }
}

void WriteKXMBones(KXMWriter& w, const MeshRecord& mesh) {
  const uint64_t start = w.BeginBlock(kKXMMeshBones);
  // With no bone array the loop is skipped, but the block is still written and holds just the
  // closing end mark.
  for (uint32_t b = 0; mesh.Bones && b < mesh.BoneCount; ++b) {
    const BoneRecord& bone = mesh.Bones[b];
    // Indices and weights are parallel arrays, so influences count only when both are present.
    // Otherwise the bone is kept with a count of 0 and its two array blocks are left out.
    const uint32_t n = bone.VertexIndices && bone.Weights ? bone.InfluenceCount : 0;
    WriteKXMString(w, kKXMBoneName, bone.Name, sizeof(bone.Name));
    WriteKXMDword(w, kKXMBoneInfluenceCount, n);
    if (n != 0) {
      WriteKXMDwordArray(w, kKXMBoneVertexIndices, bone.VertexIndices, n);
      WriteKXMDwordArray(w, kKXMBoneWeights, bone.Weights, n);
    }
    WriteKXMMatrix(w, kKXMBoneOffsetMatrix, bone.OffsetMatrix);
    w.EndMark();
  }
  // Each bone closed its own list above; this second mark closes the list of bones.
  w.EndMark();
  w.EndBlock(start);
}

void WriteKXMTextures(KXMWriter& w, const MeshRecord& mesh) {
  const uint64_t start = w.BeginBlock(kKXMMeshTextureStages);
  for (uint32_t i = 0; mesh.TextureStages && i < mesh.TextureStageCount; ++i) {
    const TextureRecord& t = mesh.TextureStages[i];
    WriteKXMString(w, kKXMTextureName, t.Name, sizeof(t.Name));
    // The position in this array decides the block code: Stage takes the first code and
    // StoredValue2 the first plus 11. Inserting or moving an entry changes the codes of those
    // after it.
    const int32_t values[12] = {t.Stage,           t.ColourOperation, t.ColourArgument1,
                                t.ColourArgument2, t.AddressU,        t.AddressV,
                                t.MagFilter,       t.MinFilter,       t.MipFilter,
                                t.TexCoordMode,    t.StoredValue1,    t.StoredValue2};
    for (uint32_t v = 0; v < 12; ++v)
      WriteKXMDword(w, kKXMTextureFirstValue + v, uint32_t(values[v]));
    w.EndMark();
  }
  w.EndMark();
  w.EndBlock(start);
}

void WriteKXMMultiMaterials(KXMWriter& w, const MeshRecord& mesh) {
  const uint64_t start = w.BeginBlock(kKXMMeshMultiMaterials);
  for (uint32_t i = 0; mesh.MultiMaterials && i < mesh.MultiMaterialCount; ++i) {
    const MultiMaterialRecord& range = mesh.MultiMaterials[i];
    WriteKXMString(w, kKXMRangeName, range.Name, sizeof(range.Name));
    WriteKXMMaterial(w, kKXMRangeMaterial, range.Material);
    WriteKXMDword(w, kKXMRangeStartIndex, range.StartIndex);
    WriteKXMDword(w, kKXMRangeIndexCount, range.IndexCount);
    WriteKXMDword(w, kKXMRangePrimitiveCount, range.PrimitiveCount);
    w.EndMark();
  }
  w.EndMark();
  w.EndBlock(start);
}

void WriteKXMMesh(KXMWriter& w, const MeshRecord* mesh) {
  // A missing mesh becomes an empty list, so the frame's mesh block is still present.
  if (!mesh) return w.EndMark();
  const MeshRecord& m = *mesh;
  // Widened before multiplying, so a product beyond 32 bits is seen by the check below instead of
  // wrapping to a small size.
  const uint64_t vertexBytes = m.Vertices ? uint64_t(m.VertexCount) * m.VertexSize : 0;
  const uint32_t indexCount = m.Indices ? m.IndexCount : 0;
  if (vertexBytes > 0xFFFFFFFFu) return w.Fail();

  WriteKXMDword(w, kKXMMeshFVF, m.FVF);
  WriteKXMDword(w, kKXMMeshVertexSize, m.VertexSize);
  // The count follows the same null test as vertexBytes, so it never promises vertices that the
  // vertex block lacks.
  WriteKXMDword(w, kKXMMeshVertexCount, m.Vertices ? m.VertexCount : 0);
  WriteKXMDword(w, kKXMMeshIndexCount, indexCount);
  if (m.FVF == 0) WriteKXMDeclaration(w, m);

  const uint32_t frameCount = m.VertexFrames ? m.VertexFrameCount : 0;
  // The frames come after this four-byte payload, so a reader has to take the count and read that
  // many frame lists before the next block. Each one goes back through WriteKXMFrame and may hold
  // meshes itself; that nesting does use the call stack.
  w.Header(kKXMMeshVertexFrames, 4);  // the length covers the count only
  w.Dword(frameCount);
  for (uint32_t i = 0; i < frameCount; ++i) WriteKXMFrame(w, &m.VertexFrames[i]);

  w.Header(kKXMMeshVertices, uint32_t(vertexBytes));
  w.Bytes(m.Vertices, vertexBytes);
  // The vertex block above is written even when empty, while the index block is left out when
  // there are no indices.
  if (indexCount != 0) {
    w.Header(kKXMMeshIndices, indexCount * 2);
    for (uint32_t i = 0; i < indexCount; ++i) {
      const uint8_t bytes[2] = {uint8_t(m.Indices[i]), uint8_t(m.Indices[i] >> 8)};
      w.Bytes(bytes, 2);
    }
  }
  WriteKXMDword(w, kKXMMeshPrimitiveType, uint32_t(m.PrimitiveType));
  WriteKXMDword(w, kKXMMeshDrawVertexCount, m.DrawVertexCount);
  WriteKXMDword(w, kKXMMeshDrawPrimitiveCount, m.DrawPrimitiveCount);

  // The same null test as the loop in WriteKXMBones, so the count and the list agree. The texture
  // and material range counts below follow the same rule.
  WriteKXMDword(w, kKXMMeshBoneCount, m.Bones ? m.BoneCount : 0);
  WriteKXMBones(w, m);

  WriteKXMByte(w, kKXMMeshUseMaterial, m.UseMaterial);
  WriteKXMMaterial(w, kKXMMeshMaterial, m.Material);
  WriteKXMDword(w, kKXMMeshTextureStageCount, m.TextureStages ? m.TextureStageCount : 0);
  WriteKXMTextures(w, m);

  WriteKXMByte(w, kKXMMeshUsesMultiMaterials, m.UsesMultiMaterials);
  WriteKXMDword(w, kKXMMeshMultiMaterialCount, m.MultiMaterials ? m.MultiMaterialCount : 0);
  WriteKXMMultiMaterials(w, m);

  WriteKXMByte(w, kKXMMeshWireframe, m.Wireframe);
  WriteKXMByte(w, kKXMMeshLighting, m.Lighting);
  WriteKXMByte(w, kKXMMeshCulling, m.Culling);
  WriteKXMByte(w, kKXMMeshFog, m.Fog);
  WriteKXMByte(w, kKXMMeshAmbient, m.Ambient);
  WriteKXMByte(w, kKXMMeshTransparency, m.Transparency);
  WriteKXMByte(w, kKXMMeshBlending, m.Blending);
  WriteKXMDword(w, kKXMMeshBlendMode, uint32_t(m.BlendMode));
  WriteKXMByte(w, kKXMMeshVisible, m.Visible);
  WriteKXMByte(w, kKXMMeshAccumulateFileMatrix, m.AccumulateFileMatrix);
  if (m.UsesVertexShader)
    WriteKXMString(w, kKXMMeshEffectFileName, m.EffectFileName, sizeof(m.EffectFileName));
  WriteKXMDword(w, kKXMMeshStaticWorldValue, uint32_t(m.StaticWorldValue));
  WriteKXMByte(w, kKXMMeshDepthBiasOn, m.DepthBiasOn);
  WriteKXMFloat(w, kKXMMeshSlopeScaleBias, m.SlopeScaleBias);
  WriteKXMFloat(w, kKXMMeshDepthBias, m.DepthBias);
  WriteKXMByte(w, kKXMMeshZRead, m.ZRead);
  WriteKXMByte(w, kKXMMeshZWrite, m.ZWrite);
  WriteKXMDword(w, kKXMMeshAlphaReference, m.AlphaReference);
  w.EndMark();
}

// A frame's list holds its child's list inside block 104 and its sibling's inside block 105, so
// a chain of n siblings nests n deep. The nesting is kept on a heap stack rather than the call
// stack, so objects with thousands of limbs are written like small ones.
void WriteKXMFrame(KXMWriter& w, const FrameRecord* frame) {
  if (!frame) return w.EndMark();
  struct Open {
    const FrameRecord* frame;
    int stage;  // 0 own blocks, 1 child written, 2 sibling written
    uint64_t block;
  };
  // For a frame A with child B and sibling C, the file holds A's name, matrix and mesh, then B's
  // whole list, then C's whole list, and only then A's offset, rotation and scale. A stays on the
  // stack until that tail is written.
  std::vector<Open> open;
  open.push_back({frame, 0, 0});
  while (!open.empty() && w.Ok()) {
    const size_t i = open.size() - 1;
    // The frame pointer is copied out, and the entry's stage and block are set before a push,
    // because a push may move the vector's storage.
    const FrameRecord* f = open[i].frame;
    if (open[i].stage == 0) {
      WriteKXMString(w, kKXMFrameName, f->Name, sizeof(f->Name));
      WriteKXMMatrix(w, kKXMFrameMatrix, f->FileMatrix);
      const uint64_t mesh = w.BeginBlock(kKXMFrameMesh);
      WriteKXMMesh(w, f->Mesh);
      w.EndBlock(mesh);
      open[i].block = w.BeginBlock(kKXMFrameChild);
      open[i].stage = 1;
      if (f->Child)
        open.push_back({f->Child, 0, 0});
      else
        w.EndMark();
    } else if (open[i].stage == 1) {
      // A frame is on top again only once its child has been popped, so the position is now at the
      // end of the child's list and the length comes out right.
      w.EndBlock(open[i].block);
      open[i].block = w.BeginBlock(kKXMFrameSibling);
      open[i].stage = 2;
      if (f->Sibling)
        open.push_back({f->Sibling, 0, 0});
      else
        w.EndMark();
    } else {
      w.EndBlock(open[i].block);
      WriteKXMVector(w, kKXMFrameOffset, f->Offset);
      WriteKXMVector(w, kKXMFrameRotation, f->Rotation);
      WriteKXMVector(w, kKXMFrameScale, f->Scale);
      w.EndMark();
      open.pop_back();
    }
  }
}

void WriteKXMAnimationMatrices(KXMWriter& w, const AnimationRecord& a) {
  const uint32_t m = a.VertexMatrixIndices && a.VertexMatrixIndexCount > 0
                         ? uint32_t(a.VertexMatrixIndexCount)
                         : 0;
  const uint32_t f =
      a.FrameMatrixTables && a.FrameMatrixTableCount > 0 ? uint32_t(a.FrameMatrixTableCount) : 0;
  const uint32_t b = f && a.MatricesPerFrame > 0 ? uint32_t(a.MatricesPerFrame) : 0;
  // The caller comes here only when UsesKeys is 0; for other animations this block is absent from
  // the file.
  WriteKXMDword(w, kKXMAnimUsesKeys, 0);
  WriteKXMDword(w, kKXMAnimVertexMatrixIndexCount, m);
  WriteKXMDwordArray(w, kKXMAnimVertexMatrixIndices, a.VertexMatrixIndices, m);
  WriteKXMDword(w, kKXMAnimFrameMatrixTableCount, f);
  WriteKXMDword(w, kKXMAnimMatricesPerFrame, b);
  const uint64_t bytes = uint64_t(f) * b * kKXMMatrixBytes;
  if (bytes > 0xFFFFFFFFu) return w.Fail();
  w.Header(kKXMAnimFrameMatrixTables, uint32_t(bytes));
  // The announced length covers b matrices for every table, so a null table must still fill its
  // share.
  Matrix identity = {};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  for (uint32_t t = 0; t < f; ++t)
    for (uint32_t k = 0; k < b; ++k)  // a table that was never made reads as identities
      PutMatrix(w, a.FrameMatrixTables[t] ? a.FrameMatrixTables[t][k] : identity);
}

// One animation's blocks; an animation that plays another's matrix keys is written with those
// keys, so the file holds what the animation plays.
void WriteKXMAnimationBlocks(KXMWriter& w, const AnimationRecord& a) {
  WriteKXMString(w, kKXMAnimName, a.Name, sizeof(a.Name));
  WriteKXMKeys(w, kKXMAnimPositionKeyCount, kKXMAnimPositionKeys, a.PositionKeys,
               a.PositionKeyCount, kKXMVectorKeyBytes, PutVectorKey);
  WriteKXMKeys(w, kKXMAnimRotationKeyCount, kKXMAnimRotationKeys, a.RotationKeys,
               a.RotationKeyCount, kKXMRotationKeyBytes, PutRotationKey);
  WriteKXMKeys(w, kKXMAnimScaleKeyCount, kKXMAnimScaleKeys, a.ScaleKeys, a.ScaleKeyCount,
               kKXMVectorKeyBytes, PutVectorKey);
  // Only the matrix keys are borrowed; the other tracks come from the animation itself. The source
  // is followed one step, not through a source of its own.
  const AnimationRecord& keys = a.MatrixKeySource ? *a.MatrixKeySource : a;
  WriteKXMKeys(w, kKXMAnimMatrixKeyCount, kKXMAnimMatrixKeys, keys.MatrixKeys, keys.MatrixKeyCount,
               kKXMMatrixKeyBytes, PutMatrixKey);
  if (a.UsesKeys == 0) WriteKXMAnimationMatrices(w, a);
}

// The animations form a chain through block 220 (the last block of each list), written with a
// heap stack of the open 220 blocks.
void WriteKXMAnimation(KXMWriter& w, const AnimationRecord* animation) {
  // For a chain A, B, C the order is A's blocks, an open 220, B's blocks, an open 220, C's blocks
  // and C's end mark. Then B's 220 is closed and B ended, then A's, innermost first.
  std::vector<uint64_t> openNext;
  for (const AnimationRecord* a = animation; a && w.Ok(); a = a->Next) {
    WriteKXMAnimationBlocks(w, *a);
    if (a->Next) openNext.push_back(w.BeginBlock(kKXMAnimNext));
  }
  // Ends the last animation of the chain, or stands alone as an empty list when there is none.
  w.EndMark();
  while (!openNext.empty()) {
    w.EndBlock(openNext.back());
    openNext.pop_back();
    w.EndMark();
  }
}

void WriteKXMAnimationSet(KXMWriter& w, const AnimationSetRecord* set) {
  if (!set) return w.EndMark();
  WriteKXMString(w, kKXMSetName, set->Name, sizeof(set->Name));
  WriteKXMDword(w, kKXMSetLength, uint32_t(set->Length));
  // With no animations the block is left out altogether, unlike a frame's child and sibling
  // blocks, which are written even when empty.
  if (set->Animations) {
    const uint64_t start = w.BeginBlock(kKXMSetFirstAnimation);
    WriteKXMAnimation(w, set->Animations);
    w.EndBlock(start);
  }
  w.EndMark();
}

void WriteKXMObject(KXMWriter& w, const ObjectRecord& object) {
  // The first 24 bytes are plain values, not blocks: the length of the magic, the magic, the
  // version and two zero words.
  w.Dword(8);
  w.Bytes(kKXMMagic, 8);
  w.Dword(kKXMVersion);
  w.Dword(0);
  w.Dword(0);

  uint64_t start = w.BeginBlock(kKXMRootFrame);
  WriteKXMFrame(w, object.RootFrame);
  w.EndBlock(start);

  start = w.BeginBlock(kKXMAnimationSet);
  WriteKXMAnimationSet(w, object.AnimationSet);
  w.EndBlock(start);

  const uint32_t customSize = object.CustomData ? object.CustomDataSize : 0;
  w.Header(kKXMCustomData, 0);
  // This is the same position BeginBlock would return, so EndBlock can fill in the length. It
  // covers the size word as well: 10 bytes of data give a length of 14.
  start = w.Size();
  w.Dword(customSize);
  w.Bytes(object.CustomData, customSize);
  w.EndBlock(start);
  w.EndMark();
}

}  // namespace

// On success the caller owns the block and must release it with delete[]. The outputs are cleared
// first, so a false return leaves null and 0 in those that were given.
bool SaveKXMToMemory(const ObjectRecord* object, uint8_t** block, uint32_t* size) {
  if (block) *block = nullptr;
  if (size) *size = 0;
  if (!object || !block || !size) return false;

  KXMWriter counter(nullptr, 0);
  WriteKXMObject(counter, *object);
  // The size is handed back in 32 bits, so a larger total is refused before anything is allocated.
  if (!counter.Ok() || counter.Size() > 0xFFFFFFFFu) return false;

  const uint64_t total = counter.Size();
  auto* buffer = new (std::nothrow) uint8_t[size_t(total)];
  if (!buffer) return false;
  KXMWriter writer(buffer, total);
  // The object must not change between the two walks, since the buffer is exactly as large as the
  // first one counted.
  WriteKXMObject(writer, *object);
  // A walk that came out shorter or ran out of room did not match the count; the buffer is dropped
  // and the outputs stay cleared.
  if (!writer.Ok() || writer.Size() != total) {
    delete[] buffer;
    return false;
  }
  *block = buffer;
  *size = uint32_t(total);
  return true;
}

}  // namespace engine::objects
