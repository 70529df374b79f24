// Drawing the map in a camera pass: the fixed states around the map, the leaf that holds the eye,
// the faces of the potentially visible leaves inside the view, and the draw groups handed to the
// face-group drawing from the last group to the first.
#include <cstring>

#include "engine/bspmap/bsp_world_module.h"
#include "platform/gfxutil/maths.h"
#include "platform/win/time.h"

namespace engine::bspmap {

namespace gu = platform::gfxutil;

namespace {

// Coefficients of ax + by + cz + d = 0 in engine space, with the positive side facing into the
// view. The normal is not scaled to unit length, so only the sign of a result means anything, not
// its size.
struct CullingPlane {
  float a, b, c, d;
};
// Refilled by ExtractFrustumPlanes and shared by the box tests below, which answer for whatever
// view was extracted last. No plane bounds the far side, so distance alone never culls a box.
CullingPlane g_CullingPlanes[5];

gfx::Device* Device() { return g_BSPWorld.device; }

// Lighting stays on, but the diffuse term is taken from the vertex colour, so the white material
// supplies only the ambient term. Blending and alpha test start off here; SetBSPTextureStages
// turns blending on again afterwards.
void SetBeforeDrawingStates(gfx::Device* device) {
  gfx::Material material{};
  material.diffuse = {1, 1, 1, 1};
  material.ambient = {1, 1, 1, 1};
  device->SetMaterial(&material);
  device->SetRenderState(gfx::kRsLighting, 1);
  device->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
  device->SetRenderState(gfx::kRsFogEnable, 1);
  device->SetRenderState(gfx::kRsAlphaTestEnable, 0);
  device->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpAlways);
  device->SetRenderState(gfx::kRsZEnable, gfx::kZbTrue);
  device->SetRenderState(gfx::kRsZWriteEnable, 1);
  device->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
  device->SetRenderState(gfx::kRsColorVertex, 1);
  device->SetRenderState(gfx::kRsDiffuseMaterialSource, gfx::kMcsColor1);
  device->SetRenderState(gfx::kRsSpecularMaterialSource, gfx::kMcsMaterial);
  device->SetRenderState(gfx::kRsAmbientMaterialSource, gfx::kMcsMaterial);
  device->SetRenderState(gfx::kRsEmissiveMaterialSource, gfx::kMcsMaterial);
  device->SetRenderState(gfx::kRsSpecularEnable, 0);
  device->SetTextureStageState(0, gfx::kTssTexCoordIndex, 0);
  device->SetTextureStageState(0, gfx::kTssTextureTransformFlags, gfx::kTtffDisable);
}

// Writes fixed values instead of restoring saved ones. A state that the map drawing changes and
// this list omits, such as lighting, therefore carries over to whatever is drawn next.
void SetAfterDrawingStates(gfx::Device* device) {
  device->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
  device->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendOne);
  device->SetRenderState(gfx::kRsDestBlend, gfx::kBlendZero);
  device->SetRenderState(gfx::kRsAlphaTestEnable, 0);
  device->SetRenderState(gfx::kRsSpecularEnable, 1);
  device->SetRenderState(gfx::kRsZWriteEnable, 1);
  device->SetRenderState(gfx::kRsZEnable, gfx::kZbTrue);
  device->SetRenderState(gfx::kRsZFunc, gfx::kCmpLessEqual);
  device->SetRenderState(gfx::kRsCullMode, gfx::kCullCcw);
  device->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfLinear);
  device->SetSamplerState(0, gfx::kSampMipFilter, gfx::kTexfLinear);
  device->SetSamplerState(0, gfx::kSampMagFilter, gfx::kTexfLinear);
  device->SetTextureStageState(0, gfx::kTssTexCoordIndex, 0);
  device->SetRenderState(gfx::kRsFogEnable, 0);
}

void SampleWrapLinear(gfx::Device* device, uint32_t stage) {
  device->SetSamplerState(stage, gfx::kSampAddressU, gfx::kTaddressWrap);
  device->SetSamplerState(stage, gfx::kSampAddressV, gfx::kTaddressWrap);
  device->SetSamplerState(stage, gfx::kSampMinFilter, gfx::kTexfLinear);
  device->SetSamplerState(stage, gfx::kSampMipFilter, gfx::kTexfLinear);
  device->SetSamplerState(stage, gfx::kSampMagFilter, gfx::kTexfLinear);
}

float PlaneSide(const CullingPlane& p, float x, float y, float z) {
  return p.a * x + p.b * y + p.c * z + p.d;
}

// Tests one bit in a table of rows, one row per eye cluster, after a header of two 32-bit
// integers. For leaf cluster 13 the byte is 13 >> 3 = 1 within the row and the bit is 13 & 7 = 5.
// The eye cluster must not be negative, because it is used directly in the offset;
// MarkVisibleBSPFaces returns before calling with such a value.
bool LeafInVisibleSet(const BSPMap& map, int eyeCluster, int leafCluster) {
  if (!map.hasVisibility) return true;
  if (leafCluster < 0) return false;
  int32_t clusters, rowBytes;
  // Copied out with memcpy because a byte buffer gives no promise of integer alignment.
  std::memcpy(&clusters, map.visibility.bytes.data(), 4);
  std::memcpy(&rowBytes, map.visibility.bytes.data() + 4, 4);
  if (eyeCluster >= clusters) return true;  // an eye outside the rows sees everything
  if (leafCluster >= clusters) return false;
  const uint8_t row = map.visibility.bytes[8 + size_t(eyeCluster) * size_t(rowBytes) +
                                           size_t(leafCluster >> 3)];
  return (row >> (leafCluster & 7)) & 1;
}

}  // namespace

// The eye: the eye camera's position, or in the mirrored pass the reflected eye.
void ReadEyePosition(float eye[3]) {
  // A camera service that is not set leaves its coordinate at zero. The reflected position, when
  // it applies, replaces all three coordinates at once.
  const BSPWorldServices& s = g_BSPWorld.services;
  const int camera = g_BSPWorld.cameraNumber;
  eye[0] = s.cameraX ? s.cameraX(camera) : 0.0f;
  eye[1] = s.cameraY ? s.cameraY(camera) : 0.0f;
  eye[2] = s.cameraZ ? s.cameraZ(camera) : 0.0f;
  const CoreData* core = g_BSPWorld.core;
  if (core && core->StencilPhase == 2 && core->RenderPassIndex == 1)
    std::memcpy(eye, core->ReflectedEyePosition, sizeof(float) * 3);
}

uint32_t BSPMilliseconds() { return platform::win::TimeGetTime(); }

// Must run after the camera's transforms are on the device and before any box test of the pass.
// Without a device both matrices stay identity, so the planes are still defined.
void ExtractFrustumPlanes() {
  gfx::Matrix view, projection, m;
  gu::MatrixIdentity(&view);
  gu::MatrixIdentity(&projection);
  if (gfx::Device* device = Device()) {
    device->GetTransform(gfx::kTsView, &view);
    device->GetTransform(gfx::kTsProjection, &projection);
  }
  // The view transform alone does not bound the view: the planes come from view x projection.
  gu::MatrixMultiply(&m, &view, &projection);
  // Points are row vectors here, so clip coordinate j of a point is its dot product with column j,
  // the fourth entry being the translation.
  auto column = [&](int j, float out[4]) {
    out[0] = m.m[0][j];
    out[1] = m.m[1][j];
    out[2] = m.m[2][j];
    out[3] = m.m[3][j];
  };
  float c1[4], c2[4], c3[4], c4[4];
  column(0, c1);
  column(1, c2);
  column(2, c3);
  column(3, c4);
  auto plane = [](const float a[4], const float b[4], float sign) {
    return CullingPlane{a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2], a[3] + sign * b[3]};
  };
  // A point is inside when -w <= x <= w and -w <= y <= w, and each plane is one of these
  // inequalities moved to one side. With clip x = 3 and w = 2, column 4 minus column 1 gives 2 - 3
  // = -1, so the point is outside. The last plane keeps z + w >= 0.
  g_CullingPlanes[0] = plane(c4, c1, -1);
  g_CullingPlanes[1] = plane(c4, c1, 1);
  g_CullingPlanes[2] = plane(c4, c2, 1);
  g_CullingPlanes[3] = plane(c4, c2, -1);
  g_CullingPlanes[4] = plane(c4, c3, 1);
}

namespace {

// Whether every corner of a box given in map units lies behind one culling plane: a corner on
// the plane counts as inside unless `onPlaneIsOutside`.
bool BoxBehindOnePlane(const float mins[3], const float maxs[3], bool onPlaneIsOutside) {
  float lo[3], hi[3];
  MapToEngine(mins, lo);
  MapToEngine(maxs, hi);
  for (const CullingPlane& p : g_CullingPlanes) {
    bool anyReaches = false;
    // The low three bits of the counter pick hi or lo for each axis: corner 5 is binary 101, hence
    // hi x, lo y, hi z. The search stops at the first corner that reaches the plane's inner side.
    for (int corner = 0; corner < 8 && !anyReaches; ++corner) {
      const float side = PlaneSide(p, (corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                                   (corner & 4) ? hi[2] : lo[2]);
      anyReaches = onPlaneIsOutside ? side > 0 : side >= 0;
    }
    // One plane with all corners behind it proves the box is out of view. The reverse does not
    // hold: a box near a corner of the view may cross several planes yet miss the volume, and it
    // is kept.
    if (!anyReaches) return true;
  }
  return false;
}

}  // namespace

bool BoxOutsideCullingPlanes(const float mins[3], const float maxs[3]) {
  return BoxBehindOnePlane(mins, maxs, true);
}

// Strictly behind one plane at every corner: no point of the face reaches the view volume, so
// the rasteriser would clip all of it away.
bool FaceOutsideView(const BSPFaceRecord& face) {
  // Only these two kinds are tested against their bounds, six floats with the minimum corner
  // first; any other kind is reported as not outside.
  if (face.kind != kFacePolygon && face.kind != kFaceMesh) return false;
  return BoxBehindOnePlane(face.bounds, face.bounds + 3, false);
}

bool LeafOutsideCullingPlanes(const int32_t mins[3], const int32_t maxs[3]) {
  const float lo[3] = {float(mins[0]), float(mins[1]), float(mins[2])};
  const float hi[3] = {float(maxs[0]), float(maxs[1]), float(maxs[2])};
  return BoxOutsideCullingPlanes(lo, hi);
}

// Walks from the root to a leaf, with the eye in map units; a point exactly on a plane goes to the
// front. Child values below zero encode leaves as -(leaf + 1), so -1 is leaf 0 and -5 is leaf 4. A
// map without nodes answers -1.
int FindBSPLeaf(const float eye[3]) {
  const BSPMap& map = g_BSPWorld.map;
  if (map.nodes.count == 0) return -1;
  const auto* nodes = map.nodes.As<BSPFileNode>();
  const auto* planes = map.planes.As<BSPFilePlane>();
  int index = 0;
  while (index >= 0) {  // the loader checked that children come after their parents
    const BSPFileNode& node = nodes[index];
    const BSPFilePlane& plane = planes[node.plane];
    const float side = plane.normal[0] * eye[0] + plane.normal[1] * eye[1] +
                       plane.normal[2] * eye[2] - plane.distance;
    index = side >= 0 ? node.front : node.back;
  }
  return -(index + 1);
}

// Descends while both ends lie more than the radius to the same side of the node's plane, and
// returns the first node where they do not. With radius 16, distances 20 and 30 go to the front,
// while 20 and 10 stop here. If no plane is touched, the result is the negative leaf code itself,
// not decoded as in FindBSPLeaf.
int FindStraddledBSPNode(const float start[3], const float end[3], float radius) {
  const BSPMap& map = g_BSPWorld.map;
  if (map.nodes.count == 0) return -1;
  const auto* nodes = map.nodes.As<BSPFileNode>();
  const auto* planes = map.planes.As<BSPFilePlane>();
  int index = 0;
  while (index >= 0) {
    const BSPFileNode& node = nodes[index];
    const BSPFilePlane& p = planes[node.plane];
    const float a = p.normal[0] * start[0] + p.normal[1] * start[1] + p.normal[2] * start[2] - p.distance;
    const float b = p.normal[0] * end[0] + p.normal[1] * end[1] + p.normal[2] * end[2] - p.distance;
    if (a > radius && b > radius) index = node.front;
    else if (a < -radius && b < -radius) index = node.back;
    else return index;
  }
  return index;
}

// Rebuilds the flags from nothing on each call and relies on the culling planes being current. A
// face is marked if at least one leaf that passes both the cluster and view tests lists it and its
// own test passes.
void MarkVisibleBSPFaces(const float eyeMap[3]) {
  BSPMap& map = g_BSPWorld.map;
  std::fill(map.faceVisible.begin(), map.faceVisible.end(), 0);
  const int leaf = FindBSPLeaf(eyeMap);
  const auto* leaves = map.leaves.As<BSPFileLeaf>();
  const int cluster = leaf >= 0 && leaf < map.leaves.count ? leaves[leaf].cluster : -1;
  if (cluster < 0) {  // the eye is outside the map: every face is drawn
    std::fill(map.faceVisible.begin(), map.faceVisible.end(), 1);
    return;
  }
  const auto* leafFaces = map.leafFaces.As<int32_t>();
  const auto* faces = map.faces.As<BSPFileFace>();
  const auto* fileVertices = map.vertices.As<BSPFileVertex>();
  for (int l = 0; l < map.leaves.count; ++l) {
    const BSPFileLeaf& candidate = leaves[l];
    if (!LeafInVisibleSet(map, cluster, candidate.cluster)) continue;
    if (LeafOutsideCullingPlanes(candidate.mins, candidate.maxs)) continue;
    for (int i = 0; i < candidate.leafFaceCount; ++i) {
      const int t = leafFaces[candidate.firstLeafFace + i];
      // Several leaves can list the same face, so one already marked skips the tests.
      if (map.faceVisible[size_t(t)]) continue;
      const BSPFaceRecord& record = map.faceRecords[size_t(t)];
      const BSPShader* shader = record.shader >= 0 ? &g_BSPWorld.shaders[size_t(record.shader)] : nullptr;
      if (shader && shader->sky) continue;  // sky faces are never drawn
      const BSPFileFace& face = faces[t];
      if (face.kind == kFacePatch) {
        // For a patch the first two lightmap vectors serve as the minimum and maximum corners of
        // its box, in map units. A curved surface has no single facing, so only the box is tested.
        const float* box = &face.lightmapVectors[0][0];
        if (!BoxOutsideCullingPlanes(box, box + 3)) map.faceVisible[size_t(t)] = 1;
      } else if (face.kind == kFacePolygon) {
        const int cull = shader ? shader->cull : int(gfx::kCullCcw);
        // Two-sided faces need no facing test, and a face without vertices has no point to measure
        // from, so both are marked before the vertex array is read.
        if (cull == gfx::kCullNone || face.vertexCount <= 0) {
          map.faceVisible[size_t(t)] = 1;
          continue;
        }
        const float* p = fileVertices[face.firstVertex].position;
        // Signed distance of the eye from the face's plane. With normal (0, 0, 1), a vertex at z =
        // 64 and the eye at z = 100, d is 36: the face is marked under kCullCcw and left out under
        // kCullCw. An eye exactly in the plane marks it under both.
        const float d = face.normal[0] * (eyeMap[0] - p[0]) + face.normal[1] * (eyeMap[1] - p[1]) +
                        face.normal[2] * (eyeMap[2] - p[2]);
        if ((cull == gfx::kCullCw && d <= 0) || (cull == gfx::kCullCcw && d >= 0))
          map.faceVisible[size_t(t)] = 1;
      } else {
        map.faceVisible[size_t(t)] = 1;
      }
    }
  }
}

// Mode 0 multiplies the textures of stages 0 and 1 and keeps the alpha of stage 0, without using
// the vertex colour. Mode 1 multiplies one texture by the diffuse colour. Any other mode returns
// before touching a state, blending included.
void SetBSPTextureStages(int mode) {
  gfx::Device* device = Device();
  if (!device) return;
  if (mode == 0) {
    device->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopSelectArg1);
    device->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
    device->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
    device->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
    device->SetTextureStageState(1, gfx::kTssColorOp, gfx::kTopModulate);
    device->SetTextureStageState(1, gfx::kTssColorArg1, gfx::kTaTexture);
    device->SetTextureStageState(1, gfx::kTssColorArg2, gfx::kTaCurrent);
    device->SetTextureStageState(1, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
    device->SetTextureStageState(1, gfx::kTssAlphaArg1, gfx::kTaCurrent);
    SampleWrapLinear(device, 0);
    SampleWrapLinear(device, 1);
  } else if (mode == 1) {
    device->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopModulate);
    device->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
    device->SetTextureStageState(0, gfx::kTssColorArg2, gfx::kTaDiffuse);
    device->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
    device->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
    SampleWrapLinear(device, 0);
    // Mode 0 leaves stage 1 modulating, so it has to be switched off or a second texture would
    // still be multiplied in.
    for (uint32_t stage : {1u, 2u}) {
      device->SetTextureStageState(stage, gfx::kTssColorOp, gfx::kTopDisable);
      device->SetTextureStageState(stage, gfx::kTssAlphaOp, gfx::kTopDisable);
    }
  } else {
    return;
  }
  device->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
  device->SetRenderState(gfx::kRsLighting, 1);
}

void DrawBSPWorld() {
  BSPMap& map = g_BSPWorld.map;
  gfx::Device* device = Device();
  // Reset ahead of the early return, so a pass that draws nothing does not keep the previous
  // count.
  g_BSPWorld.depthLaidTriangles = 0;
  if (!device || !(g_BSPWorld.flags & kBSPMapLoadedFlag) || map.vertexArray.empty()) return;
  ExtractFrustumPlanes();
  float eye[3], eyeMap[3];
  ReadEyePosition(eye);
  // The tree, leaf boxes and face planes are in map units, while the camera reports engine
  // coordinates.
  EngineToMap(eye, eyeMap);
  MarkVisibleBSPFaces(eyeMap);
  // No vertex shader selects the fixed-function pipeline, which the lighting and material states
  // depend on.
  device->SetVertexShader(nullptr);
  device->SetFVF(kBSPVertexFVF);
  SetBSPTextureStages(0);
  // Comes after the visibility marking and stage setup and before the first group;
  // ForgetBSPOpaqueDepth closes the bracket once the last group is drawn.
  LayBSPOpaqueDepth();
  for (int group = int(map.groups.size()) - 1; group >= 0; --group) DrawBSPFaceGroup(group);
  ForgetBSPOpaqueDepth();
  // Keeps later single-texture drawing from being multiplied by the map's second texture.
  device->SetTextureStageState(1, gfx::kTssColorOp, gfx::kTopDisable);
  device->SetTextureStageState(2, gfx::kTssColorOp, gfx::kTopDisable);
}

}  // namespace engine::bspmap

using namespace engine::bspmap;

void RenderBSPWorld() {
  BSPWorldState& world = g_BSPWorld;
  // The device is fetched on first need and then kept in the world state, so the service is not
  // asked again while one is held.
  if (world.services.getDevice && !world.device) world.device = world.services.getDevice();
  gfx::Device* device = world.device;
  if (!device) return;
  gfx::Matrix identity;
  gu::MatrixIdentity(&identity);
  // The culling planes are built from view and projection only, so the world transform must be
  // identity for them to match what is drawn.
  device->SetTransform(gfx::kTsWorld, &identity);
  SetBeforeDrawingStates(device);
  DrawBSPWorld();
  // Runs even when DrawBSPWorld returns early, since the states set before it have already changed
  // the device.
  SetAfterDrawingStates(device);
}

void ApiRenderBSPWorld() { RenderBSPWorld(); }
