// Drawing one draw group. A plain texture group is one pass of base texture times lightmap; a
// shader group is one pass per shader stage with the stage's blend, depth and alpha states, its
// animated map, texture-coordinate generation and modifiers; where a stage's pass would show
// nowhere, or a stage's blend can be done by a texture stage, passes are left out or drawn
// together with the same pixels as a result. Modifiers rewrite the faces' coordinates in place
// and the file's coordinates are put back after each face, so the arrays always hold the file's
// coordinates between faces.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/bspmap/bsp_world_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::bspmap {

namespace gu = platform::gfxutil;

namespace {

constexpr uint32_t kStride = sizeof(BSPVertex);

// The texture coordinates of the patch being drawn, while its stage rewrites them.
std::vector<float> g_SavedPatchU, g_SavedPatchV;
bool g_TexCoordsModified = false;

gfx::Device* Device() { return g_BSPWorld.device; }

void AddPolygons(int count) {
  if (g_BSPWorld.core && count > 0) g_BSPWorld.core->PolygonsDrawn += count;
}

// The vertices a face's coordinates live in: the map's range, or the patch's own grid.
BSPVertex* FaceVertices(const BSPFaceRecord& face, int* count) {
  BSPMap& map = g_BSPWorld.map;
  *count = 0;
  if (face.kind == kFacePolygon || face.kind == kFaceMesh) {
    *count = face.vertexCount;
    return face.vertexCount > 0 ? &map.vertexArray[size_t(face.firstVertex)] : nullptr;
  }
  if (face.kind == kFacePatch && face.patch >= 0) {
    BSPPatch& patch = map.patches[size_t(face.patch)];
    *count = int(patch.vertices.size());
    return patch.vertices.data();
  }
  return nullptr;
}

void SavePatchTexCoords(const BSPFaceRecord& face) {
  if (face.kind != kFacePatch || face.patch < 0) return;
  const BSPPatch& patch = g_BSPWorld.map.patches[size_t(face.patch)];
  // Grown to the patch: a large patch does not overrun a fixed save area.
  g_SavedPatchU.resize(patch.vertices.size());
  g_SavedPatchV.resize(patch.vertices.size());
  for (size_t i = 0; i < patch.vertices.size(); ++i) {
    g_SavedPatchU[i] = patch.vertices[i].u;
    g_SavedPatchV[i] = patch.vertices[i].v;
  }
}

void SaveBeforeFirstChange(const BSPFaceRecord& face) {
  if (!g_TexCoordsModified) SavePatchTexCoords(face);
}

void SetLightmapStages(gfx::Device* device) {
  device->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopSelectArg1);
  device->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
  device->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
  device->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
  device->SetTextureStageState(1, gfx::kTssColorOp, gfx::kTopModulate);
  device->SetTextureStageState(1, gfx::kTssColorArg1, gfx::kTaTexture);
  device->SetTextureStageState(1, gfx::kTssColorArg2, gfx::kTaCurrent);
  device->SetTextureStageState(1, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
  device->SetTextureStageState(1, gfx::kTssAlphaArg1, gfx::kTaCurrent);
  for (uint32_t stage : {0u, 1u}) {
    device->SetSamplerState(stage, gfx::kSampAddressU, gfx::kTaddressWrap);
    device->SetSamplerState(stage, gfx::kSampAddressV, gfx::kTaddressWrap);
    device->SetSamplerState(stage, gfx::kSampMinFilter, gfx::kTexfLinear);
    device->SetSamplerState(stage, gfx::kSampMipFilter, gfx::kTexfLinear);
    device->SetSamplerState(stage, gfx::kSampMagFilter, gfx::kTexfLinear);
  }
}

// Faces that share every state are drawn together: their triangles are gathered into one
// vertex and index list and handed to the device in one call. The lists are the module's own
// memory, as every face's draw is.
template <class Vertex>
struct FaceBatchOf {
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
  int triangles = 0;
  int clippedTriangles = 0;  // of faces wholly outside the view
  uint64_t handedTriangles = 0;  // to the device, all told
  int passes = 1;  // shader stages the batch stands for: its triangles count once for each

  static constexpr size_t kMaxVertices = 65536;  // 16-bit indices
  static constexpr size_t kNothing = ~size_t(0);

  // Appends the face's triangles and its vertices as they are now (after its stage's coordinate
  // changes), each made by `convert`; returns where its vertices start, kNothing when it has none.
  template <class Convert>
  size_t Add(gfx::Device* device, const BSPFaceRecord& face, Convert convert) {
    const BSPVertex* faceVertices = nullptr;
    size_t vertexCount = 0;
    const uint16_t* faceIndices = nullptr;
    size_t indexCount = 0;
    if (face.kind == kFacePatch) {
      if (face.patch < 0) return kNothing;
      const BSPPatch& patch = g_BSPWorld.map.patches[size_t(face.patch)];
      faceVertices = patch.vertices.data();
      vertexCount = patch.vertices.size();
      faceIndices = patch.indices.data();
      indexCount = patch.indices.size() / 3 * 3;
    } else {
      const BSPFaceTriangles t = GetBSPFaceTriangles(face);
      faceVertices = t.vertices;
      vertexCount = size_t(t.vertexCount);
      faceIndices = t.indices;
      indexCount = size_t(t.triangleCount) * 3;
    }
    if (indexCount == 0 || vertexCount == 0 || vertexCount > kMaxVertices) return kNothing;
    if (FaceOutsideView(face)) {  // counted as drawn, but not handed to the device
      clippedTriangles += int(indexCount / 3);
      return kNothing;
    }
    if (vertices.size() + vertexCount > kMaxVertices) Draw(device);
    const size_t first = vertices.size();
    const uint16_t base = uint16_t(first);
    vertices.resize(first + vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) convert(vertices[first + i], faceVertices[i]);
    for (size_t i = 0; i < indexCount; ++i) indices.push_back(uint16_t(base + faceIndices[i]));
    triangles += int(indexCount / 3);
    return first;
  }

  void Draw(gfx::Device* device) {
    if (triangles > 0)
      device->DrawIndexedPrimitiveUP(gfx::kPtTriangleList, 0, uint32_t(vertices.size()),
                                     uint32_t(triangles), indices.data(), gfx::kFmtIndex16,
                                     vertices.data(), uint32_t(sizeof(Vertex)));
    handedTriangles += uint64_t(triangles);
    AddPolygons((triangles + clippedTriangles) * passes);
    vertices.clear();
    indices.clear();
    triangles = clippedTriangles = 0;
  }
};

struct FaceBatch : FaceBatchOf<BSPVertex> {
  void Add(gfx::Device* device, const BSPFaceRecord& face) {
    FaceBatchOf::Add(device, face, [](BSPVertex& out, const BSPVertex& in) { out = in; });
  }
};
FaceBatch g_Batch;

// Several shader stages drawn in one pass: each stage's texture coordinates in a set of its own.
constexpr int kMaxPassStages = 4;
struct MultiStageVertex {
  float position[3];
  float normal[3];
  uint32_t diffuse;
  float coordinates[kMaxPassStages][2];
};
constexpr uint32_t kMultiStageVertexFVF = (kBSPVertexFVF & ~gfx::kFvfTexCountMask) | gfx::kFvfTex4;
static_assert(sizeof(MultiStageVertex) == 28 + 8 * kMaxPassStages);
FaceBatchOf<MultiStageVertex> g_MultiStageBatch;

// The visible faces of a group in group order, then (stably) by lightmap: each run of one
// lightmap is one batch.
std::vector<int> g_VisibleFaces;
void SortByLightmap(std::vector<int>& faces) {
  const auto& records = g_BSPWorld.map.faceRecords;
  std::stable_sort(faces.begin(), faces.end(), [&records](int a, int b) {
    return records[size_t(a)].lightmapTexture < records[size_t(b)].lightmapTexture;
  });
}
int LightmapOf(int face) { return g_BSPWorld.map.faceRecords[size_t(face)].lightmapTexture; }

// Per draw group: whether its faces' depth was laid before the groups were drawn (then a pass
// that tests less-or-equal or equal meets only that depth and writing it again changes nothing).
std::vector<uint8_t> g_DepthLaid;
bool g_GroupDepthLaid = false;

int DrawPlainGroup(gfx::Device* device, const BSPDrawGroup& group) {
  BSPMap& map = g_BSPWorld.map;
  device->SetTexture(0, group.key >= 0 ? GetBSPTexture(group.key) : nullptr);
  device->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendOne);
  device->SetRenderState(gfx::kRsDestBlend, gfx::kBlendZero);
  device->SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
  device->SetRenderState(gfx::kRsZWriteEnable, g_GroupDepthLaid ? 0 : 1);
  device->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
  device->SetRenderState(gfx::kRsAlphaTestEnable, 0);
  if (group.key < 0) return 1;  // faces whose texture was not found are not drawn
  // Lightmapped faces, one batch per lightmap; then the meshes, which carry their light in the
  // vertex colour, in one batch.
  std::vector<int>& visible = g_VisibleFaces;
  visible.clear();
  bool meshes = false;
  for (int f : group.faces) {
    if (!map.faceVisible[size_t(f)]) continue;
    if (map.faceRecords[size_t(f)].kind == kFaceMesh) meshes = true;
    else visible.push_back(f);
  }
  SortByLightmap(visible);
  for (size_t i = 0; i < visible.size(); ++i) {
    if (i == 0 || LightmapOf(visible[i]) != LightmapOf(visible[i - 1])) {
      g_Batch.Draw(device);
      device->SetTexture(1, GetBSPLightmap(LightmapOf(visible[i])));
    }
    g_Batch.Add(device, map.faceRecords[size_t(visible[i])]);
  }
  g_Batch.Draw(device);
  if (meshes) {
    SetBSPTextureStages(1);
    for (int f : group.faces)
      if (map.faceVisible[size_t(f)] && map.faceRecords[size_t(f)].kind == kFaceMesh)
        g_Batch.Add(device, map.faceRecords[size_t(f)]);
    g_Batch.Draw(device);
    SetLightmapStages(device);
  }
  return 1;
}

// What a stage samples in this frame: its (animated) map's texture, or each face's lightmap.
// A stage with neither ("$whiteimage", a map not found) keeps whatever stage 0 last held.
struct StageTexture {
  gfx::Texture* texture = nullptr;
  bool lightmap = false;
  bool known = false;
};

StageTexture ResolveStageTexture(const BSPShaderStage& stage, double seconds) {
  StageTexture t;
  const int names = int(stage.mapNames.size());
  int frame = 0;
  if (stage.animationFrequency > 0)
    frame = int(int64_t(seconds * stage.animationFrequency * names / 10.0) % names);
  if (stage.textureNumbers[frame] >= 0) {
    t.texture = GetBSPTexture(stage.textureNumbers[frame]);
    t.known = true;
  } else {
    t.lightmap = t.known = strcasecmp(stage.mapNames[size_t(frame)].c_str(), "$lightmap") == 0;
  }
  return t;
}

void SetStageRenderStates(gfx::Device* device, const BSPShaderStage& stage) {
  const bool rewritesLaidDepth = g_GroupDepthLaid && (stage.depthFunction == gfx::kCmpLessEqual ||
                                                      stage.depthFunction == gfx::kCmpEqual);
  device->SetRenderState(gfx::kRsSrcBlend, uint32_t(stage.sourceBlend));
  device->SetRenderState(gfx::kRsDestBlend, uint32_t(stage.destBlend));
  device->SetRenderState(gfx::kRsZFunc, uint32_t(stage.depthFunction));
  device->SetRenderState(gfx::kRsZWriteEnable, uint32_t(stage.depthWrite && !rewritesLaidDepth));
  device->SetRenderState(gfx::kRsAlphaTestEnable, uint32_t(stage.alphaTest));
  device->SetRenderState(gfx::kRsAlphaRef, stage.alphaReference);
  device->SetRenderState(gfx::kRsAlphaFunc, uint32_t(stage.alphaFunction));
}

float StateFloat(gfx::Device* device, gfx::RenderState state) {
  uint32_t bits = 0;
  device->GetRenderState(state, &bits);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The least fog factor any point of the map gets in this pass (1: no fog): fog falls with the
// view depth (or the range), which over the map's box is largest at one of its corners.
float LeastFogFactor(gfx::Device* device) {
  uint32_t enabled = 0, table = 0, vertex = 0, range = 0;
  device->GetRenderState(gfx::kRsFogEnable, &enabled);
  device->GetRenderState(gfx::kRsFogTableMode, &table);
  device->GetRenderState(gfx::kRsFogVertexMode, &vertex);
  const uint32_t mode = table != gfx::kFogNone ? table : vertex;
  if (!enabled || mode == gfx::kFogNone) return 1.0f;
  const BSPMap& map = g_BSPWorld.map;
  if (map.nodes.count <= 0 || map.nodes.bytes.size() < sizeof(BSPFileNode)) return 0.0f;
  device->GetRenderState(gfx::kRsRangeFogEnable, &range);
  gfx::Matrix view;
  device->GetTransform(gfx::kTsView, &view);
  const BSPFileNode& root = map.nodes.As<BSPFileNode>()[0];
  float farthest = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const float inMap[3] = {float(corner & 1 ? root.maxs[0] : root.mins[0]),
                            float(corner & 2 ? root.maxs[1] : root.mins[1]),
                            float(corner & 4 ? root.maxs[2] : root.mins[2])};
    float inEngine[3];
    MapToEngine(inMap, inEngine);
    const gfx::Vector3 world = {inEngine[0], inEngine[1], inEngine[2]};
    gfx::Vector3 v;
    gu::Vec3TransformCoord(&v, &world, &view);
    farthest = std::max(farthest, range ? std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) : v.z);
  }
  float f = 0;
  if (mode == gfx::kFogLinear) {
    const float start = StateFloat(device, gfx::kRsFogStart), end = StateFloat(device, gfx::kRsFogEnd);
    f = end > start ? (end - farthest) / (end - start) : 0.0f;
  } else {
    const float d = farthest * StateFloat(device, gfx::kRsFogDensity);
    f = std::exp(mode == gfx::kFogExp ? -d : -d * d);
  }
  return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
}

// What the device state does to every pass alike, and so whether passes can be merged or left
// out: fog changes each pass's colour on its own, a stencil test counts passes, and without
// blending a blended stage replaces what is drawn instead of adding to it or multiplying it.
struct PassConditions {
  bool fogShows = false;
  bool stencil = false;
  bool blending = false;
};

PassConditions ReadPassConditions(gfx::Device* device) {
  PassConditions c;
  uint32_t stencil = 0, blending = 0;
  device->GetRenderState(gfx::kRsStencilEnable, &stencil);
  device->GetRenderState(gfx::kRsAlphaBlendEnable, &blending);
  c.stencil = stencil != 0;
  c.blending = blending != 0;
  // Fog that moves no colour by half a step of 8 bits, however the passes are fogged.
  c.fogShows = 1.0f - LeastFogFactor(device) > 1.0f / 512.0f;
  return c;
}

bool Opaque(const BSPShaderStage& stage) {
  return stage.sourceBlend == gfx::kBlendOne && stage.destBlend == gfx::kBlendZero;
}
// The texture stage operation that does to the stages before what the stage's blend does to
// the target (colour and alpha alike), 0 for a blend that has none.
uint32_t BlendAsStageOperation(const BSPShaderStage& stage) {
  const int source = stage.sourceBlend, destination = stage.destBlend;
  if (source == gfx::kBlendOne && destination == gfx::kBlendOne) return gfx::kTopAdd;
  if ((source == gfx::kBlendDestColor && destination == gfx::kBlendZero) ||
      (source == gfx::kBlendZero && destination == gfx::kBlendSrcColor))
    return gfx::kTopModulate;
  if (source == gfx::kBlendDestColor && destination == gfx::kBlendSrcColor) return gfx::kTopModulate2x;
  if (source == gfx::kBlendSrcAlpha && destination == gfx::kBlendInvSrcAlpha) return gfx::kTopBlendTextureAlpha;
  if (source == gfx::kBlendOne && destination == gfx::kBlendInvSrcAlpha) return gfx::kTopBlendTextureAlphaPm;
  return 0;
}

// An opaque stage B right after stage A, with no alpha test, covers every pixel A wrote and
// writes its depth there: A shows nowhere and is not drawn. B meets those pixels as A left them
// when A's test let them through (LEQUAL after LEQUAL or EQUAL, anything after EQUAL).
bool HiddenByNext(const BSPShaderStage& a, const BSPShaderStage& b, const StageTexture& bTexture,
                  const PassConditions& c) {
  return !c.stencil && Opaque(b) && !b.alphaTest && bTexture.known &&
         (b.depthFunction == gfx::kCmpLessEqual || a.depthFunction == gfx::kCmpEqual) &&
         (b.depthWrite || !a.depthWrite);
}

// After an opaque stage A that writes its depth, a stage B whose depth test passes at that depth
// meets exactly A's pixels: where A failed, B fails too. When a texture stage can do what B's
// blend does (add, multiply, blend by B's alpha), the two are one pass of two texture stages (the
// cascade clamps as the target does), which saves the rasteriser a fill. Each stage reads its own
// coordinate set, so each keeps its own coordinate changes.
bool JoinsPass(const BSPShaderStage& a, const StageTexture& aTexture, const BSPShaderStage& b,
               const StageTexture& bTexture, const PassConditions& c) {
  const bool samePixels = (b.depthFunction == gfx::kCmpLessEqual || b.depthFunction == gfx::kCmpEqual) &&
                          (a.depthFunction == gfx::kCmpLessEqual || b.depthFunction == gfx::kCmpEqual);
  return !c.stencil && !c.fogShows && c.blending && Opaque(a) && a.depthWrite && !a.alphaTest && aTexture.known &&
         BlendAsStageOperation(b) != 0 && samePixels && !b.alphaTest && bTexture.known;
}

// Shader stages [first, first + count) drawn in one pass, device stage i sampling stage
// first + i; `passes` is how many of the script's stages it stands for (with those it hides).
struct StagePass {
  size_t first = 0;
  int count = 1;
  int passes = 1;
  StageTexture textures[kMaxPassStages];
};

// The visible faces of the group, sorted by lightmap when a stage samples it.
std::vector<int>& VisibleFaces(const BSPDrawGroup& group, bool byLightmap) {
  std::vector<int>& visible = g_VisibleFaces;
  visible.clear();
  for (int f : group.faces)
    if (g_BSPWorld.map.faceVisible[size_t(f)]) visible.push_back(f);
  if (byLightmap) SortByLightmap(visible);
  return visible;
}

// One stage alone, on device stage 0 with its coordinate set. Returns the faces drawn.
int DrawOneStage(gfx::Device* device, const BSPDrawGroup& group, const BSPShader& shader, const StagePass& pass) {
  const BSPShaderStage& stage = shader.stages[pass.first];
  const StageTexture& texture = pass.textures[0];
  if (!texture.lightmap && texture.known) device->SetTexture(0, texture.texture);
  SetStageRenderStates(device, stage);
  device->SetTextureStageState(0, gfx::kTssTexCoordIndex, stage.texCoordGen == 1 ? 1 : 0);
  device->SetTextureStageState(1, gfx::kTssTexCoordIndex, 1);
  // One batch for the stage, or one per lightmap on a lightmap stage. Each face's coordinates
  // are changed, copied into the batch and put back.
  const std::vector<int>& visible = VisibleFaces(group, texture.lightmap);
  g_Batch.passes = pass.passes;
  for (size_t i = 0; i < visible.size(); ++i) {
    const int f = visible[i];
    if (texture.lightmap && (i == 0 || LightmapOf(f) != LightmapOf(visible[i - 1]))) {
      g_Batch.Draw(device);
      device->SetTexture(0, GetBSPLightmap(LightmapOf(f)));
    }
    ApplyStageTexCoords(f, shader, int(pass.first));
    g_Batch.Add(device, g_BSPWorld.map.faceRecords[size_t(f)]);
    RestoreFaceTexCoords(f);
  }
  g_Batch.Draw(device);
  g_Batch.passes = 1;
  device->SetTextureStageState(0, gfx::kTssTexCoordIndex, 0);
  device->SetTextureStageState(1, gfx::kTssTexCoordIndex, 1);
  return int(visible.size());
}

// Binds a stage's texture on device stage `slot` of a joined pass, which combines it with the
// stages before by `op`. Drawn alone, a stage without a texture passes on what stage 0 starts
// with, the diffuse colour: a later stage takes that colour in its place.
void SetJoinedStage(gfx::Device* device, uint32_t slot, uint32_t op, gfx::Texture* texture) {
  device->SetTexture(slot, texture);
  if (slot == 0) return;
  const uint32_t source = texture ? gfx::kTaTexture : gfx::kTaDiffuse;
  device->SetTextureStageState(slot, gfx::kTssColorOp, op);
  device->SetTextureStageState(slot, gfx::kTssColorArg1, source);
  device->SetTextureStageState(slot, gfx::kTssColorArg2, gfx::kTaCurrent);
  device->SetTextureStageState(slot, gfx::kTssAlphaOp, op);
  device->SetTextureStageState(slot, gfx::kTssAlphaArg1, source);
  device->SetTextureStageState(slot, gfx::kTssAlphaArg2, gfx::kTaCurrent);
}

// Several stages in one pass: the first as drawn alone, each later one adding its colour to what
// the stages before gave or multiplying it, as its blend did with the target.
int DrawJoinedStages(gfx::Device* device, const BSPDrawGroup& group, const BSPShader& shader, const StagePass& pass) {
  BSPMap& map = g_BSPWorld.map;
  const uint32_t count = uint32_t(pass.count);
  SetStageRenderStates(device, shader.stages[pass.first]);
  // Stages from 2 on belong to the caller: what this pass changes there is put back after it.
  constexpr gfx::SamplerState kSamplerStates[] = {gfx::kSampAddressU, gfx::kSampAddressV, gfx::kSampMinFilter,
                                                  gfx::kSampMipFilter, gfx::kSampMagFilter};
  uint32_t savedOps[kMaxPassStages + 1][2] = {}, savedSamplers[kMaxPassStages][std::size(kSamplerStates)] = {};
  for (uint32_t k = 2; k <= count && k < gfx::kMaxTextureStages; ++k) {
    device->GetTextureStageState(k, gfx::kTssColorOp, &savedOps[k][0]);
    device->GetTextureStageState(k, gfx::kTssAlphaOp, &savedOps[k][1]);
    for (size_t i = 0; k < count && i < std::size(kSamplerStates); ++i)
      device->GetSamplerState(k, kSamplerStates[i], &savedSamplers[k][i]);
  }
  uint32_t lightmapSlots = 0, operations[kMaxPassStages] = {};
  for (uint32_t k = 0; k < count; ++k) {
    const StageTexture& texture = pass.textures[k];
    operations[k] = BlendAsStageOperation(shader.stages[pass.first + k]);
    if (texture.lightmap) lightmapSlots |= 1u << k;
    else SetJoinedStage(device, k, operations[k], texture.texture);
    device->SetTextureStageState(k, gfx::kTssTexCoordIndex, k);
    // Stages 0 and 1 are sampled so already (the lightmap set-up).
    const uint32_t sampling[] = {gfx::kTaddressWrap, gfx::kTaddressWrap, gfx::kTexfLinear, gfx::kTexfLinear,
                                 gfx::kTexfLinear};
    for (size_t i = 0; k >= 2 && i < std::size(kSamplerStates); ++i)
      device->SetSamplerState(k, kSamplerStates[i], sampling[i]);
  }
  if (count < gfx::kMaxTextureStages) device->SetTextureStageState(count, gfx::kTssColorOp, gfx::kTopDisable);
  device->SetFVF(kMultiStageVertexFVF);

  const std::vector<int>& visible = VisibleFaces(group, lightmapSlots != 0);
  FaceBatchOf<MultiStageVertex>& batch = g_MultiStageBatch;
  batch.passes = pass.passes;
  for (size_t i = 0; i < visible.size(); ++i) {
    const int f = visible[i];
    if (lightmapSlots && (i == 0 || LightmapOf(f) != LightmapOf(visible[i - 1]))) {
      batch.Draw(device);
      for (uint32_t k = 0; k < count; ++k)
        if (lightmapSlots & (1u << k)) SetJoinedStage(device, k, operations[k], GetBSPLightmap(LightmapOf(f)));
    }
    const BSPFaceRecord& face = map.faceRecords[size_t(f)];
    const size_t first = batch.Add(device, face, [](MultiStageVertex& out, const BSPVertex& in) {
      std::memcpy(out.position, in.position, sizeof out.position);
      std::memcpy(out.normal, in.normal, sizeof out.normal);
      out.diffuse = in.diffuse;
    });
    if (first == batch.kNothing) continue;
    int vertexCount = 0;
    const BSPVertex* vertices = FaceVertices(face, &vertexCount);
    MultiStageVertex* out = &batch.vertices[first];
    for (uint32_t k = 0; k < count; ++k) {
      const BSPShaderStage& stage = shader.stages[pass.first + k];
      const bool lightmapCoordinates = stage.texCoordGen == 1;
      if (!lightmapCoordinates) ApplyStageTexCoords(f, shader, int(pass.first + k));
      for (int v = 0; v < vertexCount; ++v) {
        out[v].coordinates[k][0] = lightmapCoordinates ? vertices[v].lightmapU : vertices[v].u;
        out[v].coordinates[k][1] = lightmapCoordinates ? vertices[v].lightmapV : vertices[v].v;
      }
      if (!lightmapCoordinates) RestoreFaceTexCoords(f);
    }
  }
  batch.Draw(device);
  batch.passes = 1;

  // The stages as drawing them one by one leaves them: stage 0 holds what the last stage drew
  // with (a later stage without a texture of its own samples it), stage 1 the lightmap set-up.
  device->SetFVF(kBSPVertexFVF);
  const StageTexture& last = pass.textures[count - 1];
  if (!last.lightmap) device->SetTexture(0, last.texture);
  else if (!visible.empty()) device->SetTexture(0, GetBSPLightmap(LightmapOf(visible.back())));
  device->SetTextureStageState(0, gfx::kTssTexCoordIndex, 0);
  device->SetTexture(1, nullptr);
  device->SetTextureStageState(1, gfx::kTssTexCoordIndex, 1);
  SetLightmapStages(device);
  for (uint32_t k = 2; k <= count && k < gfx::kMaxTextureStages; ++k) {
    device->SetTextureStageState(k, gfx::kTssColorOp, savedOps[k][0]);
    device->SetTextureStageState(k, gfx::kTssAlphaOp, savedOps[k][1]);
    if (k == count) break;
    device->SetTexture(k, nullptr);
    device->SetTextureStageState(k, gfx::kTssTexCoordIndex, k);
    device->SetTextureStageState(k, gfx::kTssColorArg1, gfx::kTaTexture);
    device->SetTextureStageState(k, gfx::kTssAlphaArg1, gfx::kTaTexture);
    for (size_t i = 0; i < std::size(kSamplerStates); ++i) device->SetSamplerState(k, kSamplerStates[i], savedSamplers[k][i]);
  }
  return int(visible.size());
}

bool DrawsSomething(const BSPShader& shader, size_t stage) {
  return stage < shader.stages.size() && !shader.stages[stage].mapNames.empty();
}

// The pass that draws stage `first`: the stages it hides are left out, and the stages after it
// that can join it are drawn with it.
StagePass PlanPass(const BSPShader& shader, size_t first, double seconds, const PassConditions& conditions) {
  StagePass pass;
  pass.first = first;
  pass.textures[0] = ResolveStageTexture(shader.stages[first], seconds);
  while (DrawsSomething(shader, pass.first + 1)) {
    const StageTexture next = ResolveStageTexture(shader.stages[pass.first + 1], seconds);
    if (!HiddenByNext(shader.stages[pass.first], shader.stages[pass.first + 1], next, conditions)) break;
    pass.textures[0] = next;
    ++pass.first;
    ++pass.passes;
  }
  while (pass.count < kMaxPassStages && DrawsSomething(shader, pass.first + size_t(pass.count))) {
    const BSPShaderStage& next = shader.stages[pass.first + size_t(pass.count)];
    const StageTexture texture = ResolveStageTexture(next, seconds);
    if (!JoinsPass(shader.stages[pass.first], pass.textures[0], next, texture, conditions)) break;
    pass.textures[pass.count++] = texture;
    ++pass.passes;
  }
  return pass;
}

int DrawShaderGroup(gfx::Device* device, const BSPDrawGroup& group) {
  const int shaderNumber = -group.key - 2;
  if (shaderNumber < 0 || size_t(shaderNumber) >= g_BSPWorld.shaders.size()) return 0;
  const BSPShader& shader = g_BSPWorld.shaders[size_t(shaderNumber)];
  device->SetRenderState(gfx::kRsCullMode, uint32_t(shader.cull));
  device->SetTexture(1, nullptr);
  const double seconds = double(BSPMilliseconds()) / 1000.0;
  const PassConditions conditions = ReadPassConditions(device);
  for (size_t s = 0; s < shader.stages.size(); ++s) {
    if (!DrawsSomething(shader, s)) continue;
    const StagePass pass = PlanPass(shader, s, seconds, conditions);
    const int drawn = pass.count == 1 ? DrawOneStage(device, group, shader, pass)
                                      : DrawJoinedStages(device, group, shader, pass);
    s = pass.first + size_t(pass.count - 1);
    if (drawn == 0) break;  // no face of the group is visible
  }
  return 1;
}

struct LaidFace {
  int cull;
  float distance;  // squared, from the eye to the middle of the face's box
  int number;
};
std::vector<LaidFace> g_LaidFaces;

// Laying a face's depth costs the issuing thread a second round of its vertices; it pays where a
// hidden pixel would be shaded with this many textures or more (base, lightmap and detail), not
// for the plain groups' two.
constexpr int kLaidPassTextures = 3;

// Whether the group's first pass covers its faces opaquely, writes their depth with the usual
// test and samples kLaidPassTextures or more: such faces have their depth laid first.
bool FirstPassLaysDepth(const BSPDrawGroup& group, double seconds, const PassConditions& conditions, int* cull) {
  *cull = gfx::kCullNone;
  if (group.key >= -1) return false;  // plain: two textures (or not drawn)
  const int shaderNumber = -group.key - 2;
  if (shaderNumber < 0 || size_t(shaderNumber) >= g_BSPWorld.shaders.size()) return false;
  const BSPShader& shader = g_BSPWorld.shaders[size_t(shaderNumber)];
  for (size_t s = 0; s < shader.stages.size(); ++s) {
    if (!DrawsSomething(shader, s)) continue;
    const StagePass pass = PlanPass(shader, s, seconds, conditions);
    const BSPShaderStage& stage = shader.stages[pass.first];
    *cull = shader.cull;
    return pass.count >= kLaidPassTextures && Opaque(stage) && !stage.alphaTest && stage.depthWrite &&
           stage.depthFunction == gfx::kCmpLessEqual;
  }
  return false;
}

}  // namespace

// Polygons too are triangle lists: the map compiler does not store their corners in fan order,
// so only the file's own triangles cover the surface.
BSPFaceTriangles GetBSPFaceTriangles(const BSPFaceRecord& face) {
  BSPFaceTriangles t;
  if (face.kind != kFacePolygon && face.kind != kFaceMesh) return t;
  const int triangles = face.meshIndexCount / 3;
  if (triangles <= 0 || face.vertexCount <= 0) return t;
  BSPMap& map = g_BSPWorld.map;
  t.vertices = &map.vertexArray[size_t(face.firstVertex)];
  t.vertexCount = face.vertexCount;
  t.indices = &map.meshIndices[size_t(face.firstMeshIndex)];
  t.triangleCount = triangles;
  return t;
}

void DrawBSPFace(const BSPFaceRecord& face) {
  gfx::Device* device = Device();
  BSPMap& map = g_BSPWorld.map;
  if (!device) return;
  switch (face.kind) {
    case kFacePatch: {
      if (face.patch < 0) return;
      const BSPPatch& patch = map.patches[size_t(face.patch)];
      const uint32_t triangles = uint32_t(patch.indices.size() / 3);
      if (triangles == 0) return;
      device->DrawIndexedPrimitiveUP(gfx::kPtTriangleList, 0, uint32_t(patch.vertices.size()),
                                     triangles, patch.indices.data(), gfx::kFmtIndex16,
                                     patch.vertices.data(), kStride);
      AddPolygons(int(triangles));
      break;
    }
    case kFacePolygon:
    case kFaceMesh: {
      const BSPFaceTriangles t = GetBSPFaceTriangles(face);
      if (t.triangleCount == 0) return;
      device->DrawIndexedPrimitiveUP(gfx::kPtTriangleList, 0, uint32_t(t.vertexCount),
                                     uint32_t(t.triangleCount), t.indices, gfx::kFmtIndex16,
                                     t.vertices, kStride);
      AddPolygons(t.triangleCount);
      break;
    }
    default:
      break;  // billboards are not drawn
  }
}

void ApplyStageTexCoords(int faceNumber, const BSPShader& shader, int stageNumber) {
  g_TexCoordsModified = false;
  const BSPFaceRecord& face = g_BSPWorld.map.faceRecords[size_t(faceNumber)];
  int count = 0;
  BSPVertex* vertices = FaceVertices(face, &count);
  if (!vertices || count <= 0) return;
  const BSPShaderStage& stage = shader.stages[size_t(stageNumber)];
  const uint32_t milliseconds = BSPMilliseconds();
  const float seconds = float(milliseconds) / 1000.0f;

  if (stage.texCoordGen == 2) {  // environment: from the direction to the eye camera
    SavePatchTexCoords(face);
    float eye[3];
    ReadEyePosition(eye);
    for (int i = 0; i < count; ++i) {
      BSPVertex& v = vertices[i];
      gfx::Vector3 dir = {eye[0] - v.position[0], eye[1] - v.position[1], eye[2] - v.position[2]};
      gu::Vec3Normalize(&dir, &dir);
      v.u = v.normal[0] + dir.x;
      v.v = v.normal[1] + dir.y;
    }
    g_TexCoordsModified = true;
  }
  for (const BSPTexCoordMod& mod : stage.mods) {
    if (mod.rotateSpeed != 0 && face.kind != kFacePatch) {
      const float angle = seconds * mod.rotateSpeed / 360.0f * 6.2831855f;
      if (angle != 0) {
        gfx::Matrix rx, ry, rz, scale, move, m;
        gu::MatrixRotationX(&rx, seconds * mod.rotateSpeed * 0.017453292f);
        gu::MatrixRotationY(&ry, 0.0f);
        gu::MatrixRotationZ(&rz, 1.0f);
        gu::MatrixScaling(&scale, 1, 1, 1);
        gu::MatrixTranslation(&move, 0.5f, 0.5f, 0);
        gu::MatrixMultiply(&m, &rx, &ry);
        gu::MatrixMultiply(&m, &m, &rz);
        gu::MatrixMultiply(&m, &m, &scale);
        gu::MatrixMultiply(&m, &m, &move);
        for (int i = 0; i < count; ++i) {
          BSPVertex& v = vertices[i];
          const gfx::Vector4 in = {v.u, v.v, 0, 1};
          gfx::Vector4 out;
          gu::Vec4Transform(&out, &in, &m);
          v.u += v.u * out.x;
          v.v += v.v * out.y;
        }
        g_TexCoordsModified = true;
      }
    }
    if (mod.scaleS != 0 || mod.scaleT != 0) {
      SaveBeforeFirstChange(face);
      for (int i = 0; i < count; ++i) {
        vertices[i].u *= mod.scaleS;
        vertices[i].v *= mod.scaleT;
      }
      g_TexCoordsModified = true;
    }
    const float seconds2 = float(milliseconds % 100000) / 1000.0f;
    float su = seconds2 * mod.scrollS, sv = seconds2 * mod.scrollT;
    // Whole turns taken off at once (exact below 2^24, as subtracting them one by one was).
    if (su > 1) su -= std::ceil(su) - 1.0f;
    if (sv > 1) sv -= std::ceil(sv) - 1.0f;
    if (su != 0 || sv != 0) {
      SaveBeforeFirstChange(face);
      for (int i = 0; i < count; ++i) {
        vertices[i].u += su;
        vertices[i].v += sv;
      }
      g_TexCoordsModified = true;
    }
  }
}

void RestoreFaceTexCoords(int faceNumber) {
  if (!g_TexCoordsModified) return;
  g_TexCoordsModified = false;
  BSPMap& map = g_BSPWorld.map;
  const BSPFaceRecord& face = map.faceRecords[size_t(faceNumber)];
  int count = 0;
  BSPVertex* vertices = FaceVertices(face, &count);
  if (!vertices) return;
  if (face.kind == kFacePatch) {
    for (int i = 0; i < count && size_t(i) < g_SavedPatchU.size(); ++i) {
      vertices[i].u = g_SavedPatchU[size_t(i)];
      vertices[i].v = g_SavedPatchV[size_t(i)];
    }
    return;
  }
  const BSPFileVertex* file = map.vertices.As<BSPFileVertex>() + face.firstVertex;
  for (int i = 0; i < count; ++i) {
    vertices[i].u = file[i].texture[0];
    vertices[i].v = file[i].texture[1];
  }
}

int DrawBSPFaceGroup(int groupNumber) {
  gfx::Device* device = Device();
  BSPMap& map = g_BSPWorld.map;
  if (!device || groupNumber < 0 || size_t(groupNumber) >= map.groups.size()) return 0;
  const BSPDrawGroup& group = map.groups[size_t(groupNumber)];
  g_GroupDepthLaid = size_t(groupNumber) < g_DepthLaid.size() && g_DepthLaid[size_t(groupNumber)];
  if (group.key >= -1) return DrawPlainGroup(device, group);
  return DrawShaderGroup(device, group);
}

// With depth writes and a less-or-equal test, the colour a pixel ends with is that of the last
// pass drawn at the nearest depth any opaque first pass reaches there; passes behind it are
// painted over or refused either way. Laying that nearest depth first, with colour writes off,
// leaves the picture as it was while the rasteriser shades each hidden pixel no more, whatever
// order the groups come in. Blended and alpha-tested first passes are left to their own draw.
void LayBSPOpaqueDepth() {
  gfx::Device* device = Device();
  BSPMap& map = g_BSPWorld.map;
  if (!device) return;
  uint32_t depth = 0, depthWrite = 0, stencil = 0, colorWrite = 0;
  device->GetRenderState(gfx::kRsZEnable, &depth);
  device->GetRenderState(gfx::kRsZWriteEnable, &depthWrite);
  device->GetRenderState(gfx::kRsStencilEnable, &stencil);
  if (depth != gfx::kZbTrue || !depthWrite || stencil) return;  // a stencil test counts every pass
  device->GetRenderState(gfx::kRsColorWriteEnable, &colorWrite);
  const double seconds = double(BSPMilliseconds()) / 1000.0;
  const PassConditions conditions = ReadPassConditions(device);
  device->SetRenderState(gfx::kRsColorWriteEnable, 0);
  device->SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
  device->SetRenderState(gfx::kRsAlphaTestEnable, 0);
  device->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopDisable);
  device->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopDisable);
  g_Batch.passes = 0;  // no polygon of the picture is drawn here
  g_DepthLaid.assign(map.groups.size(), 0);
  // Nearest first within each cull mode: a nearer face laid first leaves less depth to rewrite.
  float eye[3], eyeMap[3];
  ReadEyePosition(eye);
  EngineToMap(eye, eyeMap);
  const auto* fileFaces = map.faces.As<BSPFileFace>();
  std::vector<LaidFace>& laid = g_LaidFaces;
  laid.clear();
  for (int number = int(map.groups.size()) - 1; number >= 0; --number) {
    const BSPDrawGroup& group = map.groups[size_t(number)];
    int cull = gfx::kCullNone;
    if (!FirstPassLaysDepth(group, seconds, conditions, &cull)) continue;
    g_DepthLaid[size_t(number)] = 1;
    for (int f : group.faces) {
      if (!map.faceVisible[size_t(f)]) continue;
      const BSPFaceRecord& record = map.faceRecords[size_t(f)];
      const float* box = record.kind == kFacePatch ? &fileFaces[f].lightmapVectors[0][0] : record.bounds;
      float distance = 0;
      for (int axis = 0; axis < 3; ++axis) {
        const float d = 0.5f * (box[axis] + box[3 + axis]) - eyeMap[axis];
        distance += d * d;
      }
      laid.push_back({cull, distance, f});
    }
  }
  std::stable_sort(laid.begin(), laid.end(), [](const LaidFace& a, const LaidFace& b) {
    return a.cull != b.cull ? a.cull < b.cull : a.distance < b.distance;
  });
  const uint64_t handedBefore = g_Batch.handedTriangles;
  int batchCull = -1;
  for (const LaidFace& face : laid) {
    if (face.cull != batchCull) {
      g_Batch.Draw(device);
      device->SetRenderState(gfx::kRsCullMode, uint32_t(face.cull));
      batchCull = face.cull;
    }
    g_Batch.Add(device, map.faceRecords[size_t(face.number)]);
  }
  g_Batch.Draw(device);
  g_BSPWorld.depthLaidTriangles = int(g_Batch.handedTriangles - handedBefore);
  g_Batch.passes = 1;
  device->SetRenderState(gfx::kRsColorWriteEnable, colorWrite);
  SetBSPTextureStages(0);
}

void ForgetBSPOpaqueDepth() {
  g_DepthLaid.clear();
  g_GroupDepthLaid = false;
}

}  // namespace engine::bspmap
