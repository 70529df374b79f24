// Drawing one draw group. A plain texture group is one pass of base texture times lightmap; a
// shader group is one pass per shader stage with the stage's blend, depth and alpha states, its
// animated map, texture-coordinate generation and modifiers. Modifiers rewrite the faces'
// coordinates in place and the file's coordinates are put back after each face, so the arrays
// always hold the file's coordinates between faces.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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
struct FaceBatch {
  std::vector<BSPVertex> vertices;
  std::vector<uint16_t> indices;
  int triangles = 0;

  static constexpr size_t kMaxVertices = 65536;  // 16-bit indices

  // The face's vertices and triangles as they are now (after its stage's coordinate changes).
  void Add(gfx::Device* device, const BSPFaceRecord& face) {
    const BSPVertex* faceVertices = nullptr;
    size_t vertexCount = 0;
    const uint16_t* faceIndices = nullptr;
    size_t indexCount = 0;
    if (face.kind == kFacePatch) {
      if (face.patch < 0) return;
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
    if (indexCount == 0 || vertexCount == 0 || vertexCount > kMaxVertices) return;
    if (vertices.size() + vertexCount > kMaxVertices) Draw(device);
    const uint16_t base = uint16_t(vertices.size());
    vertices.insert(vertices.end(), faceVertices, faceVertices + vertexCount);
    for (size_t i = 0; i < indexCount; ++i) indices.push_back(uint16_t(base + faceIndices[i]));
    triangles += int(indexCount / 3);
  }

  void Draw(gfx::Device* device) {
    if (triangles > 0)
      device->DrawIndexedPrimitiveUP(gfx::kPtTriangleList, 0, uint32_t(vertices.size()),
                                     uint32_t(triangles), indices.data(), gfx::kFmtIndex16,
                                     vertices.data(), kStride);
    AddPolygons(triangles);
    vertices.clear();
    indices.clear();
    triangles = 0;
  }
};
FaceBatch g_Batch;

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

int DrawPlainGroup(gfx::Device* device, const BSPDrawGroup& group) {
  BSPMap& map = g_BSPWorld.map;
  device->SetTexture(0, group.key >= 0 ? GetBSPTexture(group.key) : nullptr);
  device->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendOne);
  device->SetRenderState(gfx::kRsDestBlend, gfx::kBlendZero);
  device->SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
  device->SetRenderState(gfx::kRsZWriteEnable, 1);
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

int DrawShaderGroup(gfx::Device* device, const BSPDrawGroup& group) {
  BSPMap& map = g_BSPWorld.map;
  const int shaderNumber = -group.key - 2;
  if (shaderNumber < 0 || size_t(shaderNumber) >= g_BSPWorld.shaders.size()) return 0;
  const BSPShader& shader = g_BSPWorld.shaders[size_t(shaderNumber)];
  device->SetRenderState(gfx::kRsCullMode, uint32_t(shader.cull));
  device->SetTexture(1, nullptr);
  const double seconds = double(BSPMilliseconds()) / 1000.0;
  for (size_t s = 0; s < shader.stages.size(); ++s) {
    const BSPShaderStage& stage = shader.stages[s];
    const int names = int(stage.mapNames.size());
    if (names == 0) continue;
    int frame = 0;
    if (stage.animationFrequency > 0)
      frame = int(int64_t(seconds * stage.animationFrequency * names / 10.0) % names);
    bool lightmapStage = false;
    if (stage.textureNumbers[frame] >= 0) {
      device->SetTexture(0, GetBSPTexture(stage.textureNumbers[frame]));
    } else {
      lightmapStage = strcasecmp(stage.mapNames[size_t(frame)].c_str(), "$lightmap") == 0;
    }
    device->SetRenderState(gfx::kRsSrcBlend, uint32_t(stage.sourceBlend));
    device->SetRenderState(gfx::kRsDestBlend, uint32_t(stage.destBlend));
    device->SetRenderState(gfx::kRsZFunc, uint32_t(stage.depthFunction));
    device->SetRenderState(gfx::kRsZWriteEnable, uint32_t(stage.depthWrite));
    device->SetRenderState(gfx::kRsAlphaTestEnable, uint32_t(stage.alphaTest));
    device->SetRenderState(gfx::kRsAlphaRef, stage.alphaReference);
    device->SetRenderState(gfx::kRsAlphaFunc, uint32_t(stage.alphaFunction));
    device->SetTextureStageState(0, gfx::kTssTexCoordIndex, stage.texCoordGen == 1 ? 1 : 0);
    device->SetTextureStageState(1, gfx::kTssTexCoordIndex, 1);
    // One batch for the stage, or one per lightmap on a lightmap stage. Each face's coordinates
    // are changed, copied into the batch and put back.
    std::vector<int>& visible = g_VisibleFaces;
    visible.clear();
    for (int f : group.faces)
      if (map.faceVisible[size_t(f)]) visible.push_back(f);
    if (lightmapStage) SortByLightmap(visible);
    for (size_t i = 0; i < visible.size(); ++i) {
      const int f = visible[i];
      if (lightmapStage && (i == 0 || LightmapOf(f) != LightmapOf(visible[i - 1]))) {
        g_Batch.Draw(device);
        device->SetTexture(0, GetBSPLightmap(LightmapOf(f)));
      }
      ApplyStageTexCoords(f, shader, int(s));
      g_Batch.Add(device, map.faceRecords[size_t(f)]);
      RestoreFaceTexCoords(f);
    }
    g_Batch.Draw(device);
    const int drawn = int(visible.size());
    device->SetTextureStageState(0, gfx::kTssTexCoordIndex, 0);
    device->SetTextureStageState(1, gfx::kTssTexCoordIndex, 1);
    if (drawn == 0) break;  // no face of the group is visible
  }
  return 1;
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
    while (su > 1) su -= 1;
    while (sv > 1) sv -= 1;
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
  if (group.key >= -1) return DrawPlainGroup(device, group);
  return DrawShaderGroup(device, group);
}

}  // namespace engine::bspmap
