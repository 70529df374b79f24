// Stencil effects of a camera pass. Phase 1 (shadows): the volumes are counted into the stencil
// buffer in draw phase 2 and every pixel left with a count is shaded by a screen-covering quad
// when the pass ends. Phase 2 (a mirror): draw phase 1 of render pass 0 writes 1 into the
// stencil where the reflecting object shows; render pass 1 draws the scene mirrored about its
// plane into that area only and lays the reflection tint over it.
#include <cstring>

#include "engine/core/core_data.h"
#include "engine/objects/records/mesh_records.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/objects/shadows/shadow_volume.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

// The mirror plane, point and clip flag are written by DrawMirrorMarkPhase and read by
// BeginStencilEffects, so the marking phase has to run before the mirrored pass begins. Light
// index -1 selects g_ShadowPoint; another value is looked up among the device's lights.
int32_t g_ShadowLightIndex = -1;
Vector3 g_ShadowPoint = {0.0f, 1000.0f, 0.0f};
int32_t g_ShadowClipMode = 0;
float g_ShadowClipMin = 0.0f;
float g_ShadowClipMax = 0.0f;
gfx::Plane g_MirrorPlane = {0.0f, 1.0f, 0.0f, 0.0f};
Vector3 g_MirrorPoint = {0.0f, 0.0f, 0.0f};
uint8_t g_MirrorClipPlaneOn = 0;
// Filled by BeginStencilEffects just before it sets the reflected view, and put back by
// EndStencilEffects; the two calls must pair up within the mirrored pass.
gfx::Matrix g_SavedViewMatrix = {};

namespace {

// The RHW position is already in screen space, so the quad skips the world, view and projection
// transforms and covers the target whatever the camera is doing.
constexpr uint32_t kStencilQuadFVF = gfx::kFvfXyzRhw | gfx::kFvfDiffuse;
constexpr uint32_t kStencilQuadStride = 20;
constexpr uint32_t kMirrorFillColour = 0xFF000088u;
constexpr uint32_t kAllColourChannels = 0xF;

// Field order follows the vertex format: 16 bytes of position, then 4 of colour, which makes the
// 20 byte stride. The assertion below stops the build if padding or a new field breaks that.
struct StencilQuadVertex {
  float x, y, z, rhw;
  uint32_t colour;
};
static_assert(sizeof(StencilQuadVertex) == kStencilQuadStride);

// Render states take a 32-bit integer, so a float state must be handed over as its bit pattern:
// 0.1f goes in as 0x3DCCCCCD, where a plain conversion would give 0. The memcpy avoids an aliasing
// cast.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Frame counts may be negative in the records; the loops walk the absolute value, so -3 still
// visits frames 0 to 2.
int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

// Bit n of CameraMask stands for camera n: with mask 8, camera 3 sees the object and camera 0 does
// not. Missing core data or a negative number counts as camera 0, and numbers from 32 up are
// refused before the shift, which would be undefined for them.
bool InRenderCamera(const ObjectRecord* object) {
  int camera = g_ObjectCoreData ? g_ObjectCoreData->RenderCameraNumber : 0;
  if (camera < 0) camera = 0;
  return camera < 32 && ((object->CameraMask >> camera) & 1u) != 0;
}

// An instance is drawn with its source's frames, so frames and frame count must be read from the
// object returned here, while position and visibility stay with the instance.
const ObjectRecord* FrameOwner(const ObjectRecord* object) {
  return IsInstance(object) ? object->InstanceSource : object;
}

// An instance casts when either it or its source has the flag. The test is for exactly 1.
bool CastsShadow(const ObjectRecord* object) {
  return object->CastsShadow == 1 ||
         (object->InstanceSource && object->InstanceSource->CastsShadow == 1);
}

// The shadow light's position and, for a numbered light, its range.
Vector3 ShadowLightPosition(int32_t index, const Vector3& point, float* range) {
  // On each path that returns the fallback point, *range is left alone, so the caller must preset
  // it with the value it wants in that case.
  if (index == -1 || !g_ObjectDevice) return point;
  gfx::Light light = {};
  if (index < 0 || gfx::Failed(g_ObjectDevice->GetLight(uint32_t(index), &light))) return point;
  if (range) *range = light.range;
  return light.position;
}

bool ShadowClippedAway(const FrameRecord* frame) {
  if (g_ShadowClipMode != 1) return false;
  // _43 is the z translation of the world matrix, so the matrix must be current before this test.
  // Both limits are inclusive: with a range of -10 to 50, a frame at 50 is drawn and one at 50.5
  // is skipped.
  const float z = frame->WorldMatrix._43;
  return z < g_ShadowClipMin || z > g_ShadowClipMax;
}

// Draws whose blending the mesh settings could change must still leave the colour alone.
void MaskColourWrites(bool masked) {
  if (g_ObjectDevice)
    g_ObjectDevice->SetRenderState(gfx::kRsColorWriteEnable, masked ? 0u : kAllColourChannels);
}

}  // namespace

// ---- Frames' volumes ----------------------------------------------------------------------------

bool CreateFrameShadow(FrameRecord* frame, int mode) {
  if (!frame || !frame->Mesh) return false;
  return CreateMeshShadow(frame->Mesh, &frame->ShadowMesh, mode);
}

// The light is brought into the mesh's space through the frame's whole world matrix, so the
// volume follows the object as it moves and turns. A skinned mesh is already in object space.
bool UpdateFrameShadow(FrameRecord* frame, const gfx::Matrix* objectWorld, int32_t lightIndex,
                       const Vector3& point) {
  if (!frame || !frame->Mesh || !frame->ShadowMesh) return false;
  MeshRecord* shadow = frame->ShadowMesh;
  // -1 marks a volume extruded on the CPU. Volumes extruded by the effect keep their vertices as
  // built, so there is nothing to push out here.
  if (shadow->ShadowEffectRange != -1.0f) return false;
  // The volume's own range is the default; ShadowLightPosition replaces it when a numbered light
  // can be read.
  float range = shadow->ShadowRange;
  const Vector3 light = ShadowLightPosition(lightIndex, point, &range);
  gfx::Matrix matrix;
  gu::MatrixIdentity(&matrix);
  if (objectWorld) matrix = *objectWorld;
  // Frame matrix first, object matrix second: with row vectors a mesh point goes through the frame
  // into the object and then into the world.
  if (frame->Mesh->BoneCount == 0) gu::MatrixMultiply(&matrix, &frame->CombinedMatrix, &matrix);
  return UpdateMeshShadowVolume(light.x, light.y, light.z, range, frame->Mesh, &frame->ShadowMesh,
                                &matrix);
}

bool ObjectManager::UpdateObjectShadowVolumes(ObjectRecord* object) {
  const CoreData* core = g_ObjectCoreData;
  // True here means there was nothing to do. Outside stencil phase 1 the volumes are not drawn, so
  // the extrusion is skipped.
  if (!object || !shadowsEnabled || !core || core->StencilPhase != 1) return true;
  if (!CastsShadow(object) || !object->Visible) return true;
  const ObjectRecord* owner = FrameOwner(object);
  for (int32_t f = 0; owner->Frames && f < Magnitude(owner->FrameCount); ++f) {
    FrameRecord* frame = owner->Frames[f];
    // The frames come from the owner but the world matrix from the object itself, so an instance
    // gets a volume for its own place. The result is not passed on: frames without a mesh or a CPU
    // volume return false as a matter of course.
    if (frame && !frame->Excluded)
      UpdateFrameShadow(frame, &object->Position.WorldMatrix, g_ShadowLightIndex, g_ShadowPoint);
  }
  return true;
}

// ---- Taking the roles away ----------------------------------------------------------------------

namespace {

// 0 with one pass; 1 while shadow casters remain; 2 with two passes while mirrors remain.
void RecountStencilPhase(CoreData* core) {
  core->StencilPhase = 0;
  core->RenderPassCount = 1;
  if (core->ShadowCasterCount > 0) core->StencilPhase = 1;
  // Tested last so that mirrors win: with two casters and one reflector the phase is 2 with two
  // passes, and the shadow branches, which ask for phase 1, stay idle until the last reflector
  // goes.
  if (core->ReflectorCount > 0) {
    core->StencilPhase = 2;
    core->RenderPassCount = 2;
  }
}

}  // namespace

// Strips an object of its shadow and mirror roles: frees its shadow volumes, lowers the global
// counts and recomputes the phase when a count runs out. Clearing each flag along with its count
// keeps a second call for the same object from counting it twice.
void UpdateStencilPhaseFlags(ObjectRecord* object) {
  if (!object) return;
  CoreData* core = g_ObjectCoreData;
  // With phase 0 the counts are looked at again even if this object has no role, so casters or
  // mirrors already counted can switch the phase on.
  bool recount = core && core->StencilPhase == 0;
  if (object->CastsShadow) {
    const int32_t frames = Magnitude(object->FrameCount);
    for (int32_t i = 0; object->Frames && i < frames; ++i) {
      FrameRecord* frame = object->Frames[i];
      if (!frame || !frame->ShadowMesh) continue;
      // The volume has to leave the buffer pool while its record still exists, because the pool
      // call is given the record; it is deleted only afterwards.
      g_ObjectManager.RemoveMeshFromBufferPool(frame->ShadowMesh, true);
      g_ObjectManager.RequestPoolRefresh();
      DeleteMeshRecord(frame->ShadowMesh);
      // The update and draw loops skip frames with a null ShadowMesh, so this keeps them off the
      // deleted record.
      frame->ShadowMesh = nullptr;
    }
    object->CastsShadow = 0;
    // Going from 3 casters to 2 leaves the phase alone; going from 1 to 0 asks for a recount. The
    // reset to 0 stops the count from drifting below zero.
    if (core && --core->ShadowCasterCount <= 0) {
      core->ShadowCasterCount = 0;
      recount = true;
    }
  }
  if (object->Reflecting) {
    object->Reflecting = 0;
    if (core && --core->ReflectorCount <= 0) {
      core->ReflectorCount = 0;
      recount = true;
    }
  }
  if (recount && core) RecountStencilPhase(core);
}

// ---- The stencil quad ---------------------------------------------------------------------------

bool ObjectManager::FillStencilQuad(uint32_t colour) {
  gfx::Device* d = g_ObjectDevice;
  if (!d) return false;
  // The buffer is created on first use and then kept; later calls just rewrite its four corners. A
  // failed creation leaves the pointer null, so the next call tries again.
  if (!stencilQuad &&
      gfx::Failed(d->CreateVertexBuffer(4 * kStencilQuadStride, gfx::kUsageWriteOnly,
                                        kStencilQuadFVF, gfx::kPoolManaged, &stencilQuad))) {
    stencilQuad = nullptr;
    return false;
  }
  void* bits = nullptr;
  if (gfx::Failed(stencilQuad->Lock(0, 0, &bits, 0)) || !bits) return false;
  // Strip order: bottom left, top left, bottom right, top right, forming triangles 0-1-2 and
  // 1-2-3. Coordinates are pixels, so targets of up to 5000 by 5000 are covered. The colour sits
  // in the vertices, which is why a new colour needs a refill before the draw.
  const StencilQuadVertex corners[4] = {{0.0f, 5000.0f, 0.0f, 1.0f, colour},
                                        {0.0f, 0.0f, 0.0f, 1.0f, colour},
                                        {5000.0f, 5000.0f, 0.0f, 1.0f, colour},
                                        {5000.0f, 0.0f, 0.0f, 1.0f, colour}};
  std::memcpy(bits, corners, sizeof corners);
  stencilQuad->Unlock();
  return true;
}

// The quad with its own stream, layout and stage set-up; the mesh caches are told to send
// theirs again.
bool ObjectManager::DrawStencilQuad() {
  gfx::Device* d = g_ObjectDevice;
  if (!d || !stencilQuad) return false;
  // Shaders are taken off so that the fixed-function stages set below decide the colour.
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetFVF(kStencilQuadFVF);
  d->SetStreamSource(0, stencilQuad, 0, kStencilQuadStride);
  d->SetTexture(0, nullptr);
  // Colour and alpha both come straight from the vertex, so the alpha passed to FillStencilQuad is
  // the one the blend sees. Disabling stage 1 ends the chain there.
  d->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopSelectArg1);
  d->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaDiffuse);
  d->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopSelectArg1);
  d->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaDiffuse);
  d->SetTextureStageState(1, gfx::kTssColorOp, gfx::kTopDisable);
  d->SetTextureStageState(1, gfx::kTssAlphaOp, gfx::kTopDisable);
  const bool drawn = gfx::Succeeded(d->DrawPrimitive(gfx::kPtTriangleStrip, 0, 2));
  // Stage 0 back to its defaults, so meshes without stages draw their colour as before.
  d->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopModulate);
  d->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
  d->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
  // The calls above went past the mesh caches. Left as they were, they could take a mesh's buffer
  // or texture for still bound when the quad's set-up is what the device holds.
  cachedVertexBuffer = nullptr;
  cachedVertexShader = nullptr;
  cachedFVF = 0;
  cachedTextureKey = kNoTextureKey;
  forceShader = forceStreams = 1;
  return drawn;
}

// ---- Shadow volumes -----------------------------------------------------------------------------

bool ObjectManager::SetShadowVolumeStates() {
  gfx::Device* d = g_ObjectDevice;
  if (!d) return false;
  d->SetRenderState(gfx::kRsSlopeScaleDepthBias, FloatBits(0.1f));
  // Volumes are tested against the scene's depth but must not change it, or one volume would hide
  // parts of the next and spoil the counts.
  d->SetRenderState(gfx::kRsZWriteEnable, 0);
  d->SetRenderState(gfx::kRsStencilEnable, 1);
  d->SetRenderState(gfx::kRsStencilFunc, gfx::kCmpAlways);
  d->SetRenderState(gfx::kRsStencilRef, 1);
  d->SetRenderState(gfx::kRsStencilMask, 0xFFFFFFFFu);
  d->SetRenderState(gfx::kRsStencilWriteMask, 0xFFFFFFFFu);
  d->SetRenderState(gfx::kRsStencilZFail, gfx::kStencilOpKeep);
  d->SetRenderState(gfx::kRsStencilFail, gfx::kStencilOpKeep);
  // This counts volumes extruded by the effect, which are drawn once. DrawShadowVolumes replaces
  // the pass and depth-fail operations for CPU volumes.
  d->SetRenderState(gfx::kRsStencilPass, gfx::kStencilOpIncr);
  d->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
  // Source times zero plus destination times one leaves the picture as it is; the colour mask
  // below holds even if a mesh changes the blending.
  d->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendZero);
  d->SetRenderState(gfx::kRsDestBlend, gfx::kBlendOne);
  MaskColourWrites(true);
  d->SetRenderState(gfx::kRsFogEnable, 0);
  cacheFog = 0;
  // The state cache believes z-write is on; a volume mesh must not turn it back on.
  cacheZWrite = 1;
  return true;
}

bool ObjectManager::DrawShadowMeshes(int32_t count, FrameRecord** frames, MeshRecord* mesh) {
  gfx::Device* d = g_ObjectDevice;
  if (!d) return false;
  // A single mesh is drawn under whatever world transform is set; the frame list is then ignored.
  if (mesh) return DrawMesh(mesh);
  gfx::Matrix objectWorld;
  // The caller has set the object's world matrix on the device; it is read back here as the
  // placement for skinned volumes.
  d->GetTransform(gfx::kTsWorld, &objectWorld);
  bool drawn = true;
  for (int32_t i = 0; frames && i < count; ++i) {
    FrameRecord* frame = frames[i];
    if (!frame || frame->Excluded || !frame->ShadowMesh) continue;
    if (frame->ShadowMesh->ShadowEffectRange != -1.0f || ShadowClippedAway(frame)) continue;
    // A skinned volume is in object space; any other lies in its frame.
    const bool skinned = frame->Mesh && frame->Mesh->BoneCount > 0;
    d->SetTransform(gfx::kTsWorld, skinned ? &objectWorld : &frame->WorldMatrix);
    if (!DrawMesh(frame->ShadowMesh)) drawn = false;
  }
  // DrawShadowVolumes calls this twice, and the second call reads the world transform again.
  // Without this line it would pick up the last frame's matrix.
  d->SetTransform(gfx::kTsWorld, &objectWorld);
  return drawn;
}

// Counting where the scene lies inside a volume: faces behind the scene count up on one side
// and down on the other, so the count stays only where the volume closes behind a pixel.
bool ObjectManager::DrawShadowVolumes(int32_t count, FrameRecord** frames, MeshRecord* mesh) {
  gfx::Device* d = g_ObjectDevice;
  if (!d) return false;
  const struct {
    uint32_t zFail;
    int32_t cull;
  } passes[2] = {{gfx::kStencilOpIncr, gfx::kCullCcw}, {gfx::kStencilOpDecr, gfx::kCullCw}};
  bool drawn = true;
  for (const auto& pass : passes) {
    d->SetRenderState(gfx::kRsStencilZFail, pass.zFail);
    // Overrides the increment from SetShadowVolumeStates; here faces in front of the scene must
    // not count.
    d->SetRenderState(gfx::kRsStencilPass, gfx::kStencilOpKeep);
    currentCullMode = pass.cull;
    cacheCulling = 2;  // matches no mesh: every mesh sends its cull mode
    cacheCullMode = -1;
    if (!DrawShadowMeshes(count, frames, mesh)) drawn = false;
  }
  currentCullMode = gfx::kCullCcw;
  cacheCulling = 2;
  cacheCullMode = -1;
  return drawn;
}

bool ObjectManager::RestoreShadowVolumeStates() {
  gfx::Device* d = g_ObjectDevice;
  if (!d) return false;
  d->SetRenderState(gfx::kRsShadeMode, gfx::kShadeGouraud);
  d->SetRenderState(gfx::kRsCullMode, gfx::kCullCcw);
  d->SetRenderState(gfx::kRsStencilEnable, 0);
  d->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
  d->SetRenderState(gfx::kRsZWriteEnable, 1);
  d->SetRenderState(gfx::kRsDepthBias, 0);
  d->SetRenderState(gfx::kRsSlopeScaleDepthBias, 0);
  MaskColourWrites(false);
  cacheZWrite = 1;
  cacheBlending = 0;
  // The volumes changed the blend factors behind the cache, so the remembered mode is set to a
  // value meant to match none.
  cacheBlendMode = -1;
  return true;
}

bool ObjectManager::DrawShadowVolumePhase() {
  gfx::Device* d = g_ObjectDevice;
  bool started = false, statesSet = false, ok = true;
  gfx::Light savedLight = {};
  for (int32_t i = 0; ok && i < visibleCount; ++i) {
    ObjectRecord* object = visibleList[i];
    if (!object || !InRenderCamera(object) || !CastsShadow(object) || !object->Visible) continue;
    // Set-up waits for the first visible caster, so a pass without one leaves the device states
    // and light 0 untouched.
    if (!started) {
      SetShadowVolumeStates();
      statesSet = true;
      // Light slot 0 is borrowed to carry the shadow light while volumes are drawn. Its old
      // contents are saved first and put back at the end.
      d->GetLight(0, &savedLight);
      gfx::Light light = savedLight;
      // Read before SetLight overwrites slot 0, since the shadow light may itself be light 0.
      light.position = ShadowLightPosition(g_ShadowLightIndex, g_ShadowPoint, nullptr);
      light.type = gfx::kLightPoint;
      d->SetLight(0, &light);
      started = true;
    }
    ObjectRecord* owner = const_cast<ObjectRecord*>(FrameOwner(object));
    const int32_t frameCount = Magnitude(owner->FrameCount);
    bool cpuVolumes = false;
    for (int32_t f = 0; owner->Frames && f < frameCount; ++f) {
      FrameRecord* frame = owner->Frames[f];
      if (!frame || frame->Excluded || !frame->ShadowMesh) continue;
      // A source and its instances share these frames, so the frame matrix is worked out again for
      // the object at hand before the clip test and the draws use it.
      ComputeFrameWorldMatrix(object, frame, frame->Mesh ? frame->Mesh : frame->ShadowMesh);
      if (frame->ShadowMesh->ShadowEffectRange == -1.0f) {
        // CPU volumes need two passes over the frames, so they are noted here and drawn together
        // after the loop.
        cpuVolumes = true;
        continue;
      }
      // A volume extruded by its effect is drawn once, as the effect sets it up.
      if (ShadowClippedAway(frame)) continue;
      d->SetTransform(gfx::kTsWorld, &frame->WorldMatrix);
      DrawMesh(frame->ShadowMesh);
    }
    if (cpuVolumes) {
      // DrawShadowMeshes reads this matrix back from the device. A failure ends the loop with
      // false, but the states and the light are still restored below.
      if (gfx::Failed(d->SetTransform(gfx::kTsWorld, &object->Position.WorldMatrix))) {
        ok = false;
        break;
      }
      if (!statesSet) SetShadowVolumeStates();
      statesSet = true;
      DrawShadowVolumes(frameCount, owner->Frames, nullptr);
    }
  }
  if (started) {
    RestoreShadowVolumeStates();
    d->SetLight(0, &savedLight);
  }
  return ok;
}

// ---- The mirror ---------------------------------------------------------------------------------

bool ObjectManager::DrawMirrorMarkPhase() {
  gfx::Device* d = g_ObjectDevice;
  bool started = false, ok = true;
  for (int32_t i = 0; i < visibleCount; ++i) {
    ObjectRecord* object = visibleList[i];
    if (!object || !InRenderCamera(object) || !object->Reflecting) continue;
    if (!started) {
      // The first mirror of the list gives the plane; later ones only widen the area.
      gu::PlaneFromPointNormal(&g_MirrorPlane, &object->Position.Position,
                               &object->Position.LookVector);
      g_MirrorPoint = object->Position.Position;
      g_MirrorClipPlaneOn = object->ReflectionClipPlane;
      d->SetRenderState(gfx::kRsStencilEnable, 1);
      d->SetRenderState(gfx::kRsStencilFunc, gfx::kCmpAlways);
      d->SetRenderState(gfx::kRsStencilRef, 1);
      d->SetRenderState(gfx::kRsStencilMask, 0xFFFFFFFFu);
      d->SetRenderState(gfx::kRsStencilWriteMask, 0xFFFFFFFFu);
      // A mirror pixel hidden behind the scene fails the depth test and keeps its 0; a visible one
      // is replaced by the reference value 1.
      d->SetRenderState(gfx::kRsStencilZFail, gfx::kStencilOpKeep);
      d->SetRenderState(gfx::kRsStencilFail, gfx::kStencilOpZero);
      d->SetRenderState(gfx::kRsStencilPass, gfx::kStencilOpReplace);
      d->SetRenderState(gfx::kRsZWriteEnable, 0);
      d->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
      d->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendZero);
      d->SetRenderState(gfx::kRsDestBlend, gfx::kBlendOne);
      MaskColourWrites(true);
      // Cleared once, before the first mirror is drawn, so the marks of further mirrors add to the
      // area.
      d->Clear(0, nullptr, gfx::kClearStencil, 0, 1.0f, 0);
      started = true;
    }
    if (!DrawObject(object)) {
      ok = false;
      break;
    }
  }
  // Runs after a failed draw too, so the next phase does not inherit masked colours or disabled
  // depth writes.
  if (started) {
    d->SetRenderState(gfx::kRsStencilEnable, 0);
    d->SetRenderState(gfx::kRsZWriteEnable, 1);
    d->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
    MaskColourWrites(false);
  }
  return ok;
}

// ---- Begin and end of a camera pass
// ---------------------------------------------------------------

bool ObjectManager::BeginStencilEffects() {
  gfx::Device* d = g_ObjectDevice;
  const CoreData* core = g_ObjectCoreData;
  if (!d || !core) return true;
  if (core->StencilPhase == 1 && shadowsEnabled) {
    // The volume counts start from zero in each camera pass.
    d->Clear(0, nullptr, gfx::kClearStencil, 0, 1.0f, 0);
    return true;
  }
  if (core->StencilPhase != 2 || core->RenderPassIndex != 1) return true;

  // Just the depth is cleared: the mirrored scene needs a fresh depth buffer, while the picture
  // and the stencil marks of pass 0 must survive.
  d->Clear(0, nullptr, gfx::kClearZBuffer, 0, 1.0f, 0);
  d->GetTransform(gfx::kTsView, &g_SavedViewMatrix);
  gfx::Matrix reflect, view;
  gu::MatrixReflect(&reflect, &g_MirrorPlane);
  // Reflection before view: world points are mirrored about the plane first and then seen through
  // the unchanged camera.
  gu::MatrixMultiply(&view, &reflect, &g_SavedViewMatrix);
  d->SetTransform(gfx::kTsView, &view);
  g_ObjectCoreData->ReflectedEyePosition[0] = g_MirrorPoint.x;
  g_ObjectCoreData->ReflectedEyePosition[1] = g_MirrorPoint.y;
  g_ObjectCoreData->ReflectedEyePosition[2] = g_MirrorPoint.z;
  if (g_MirrorClipPlaneOn) {
    // Objects behind the mirror would be reflected to its front. The clip plane keeps the side the
    // normal points to: for plane (0, 1, 0, -5), points with y below 5 are cut off.
    const float plane[4] = {g_MirrorPlane.a, g_MirrorPlane.b, g_MirrorPlane.c, g_MirrorPlane.d};
    d->SetClipPlane(0, plane);
    d->SetRenderState(gfx::kRsClipPlaneEnable, 1);
  }
  d->SetRenderState(gfx::kRsStencilEnable, 1);
  d->SetRenderState(gfx::kRsStencilRef, 1);
  // From here on, drawing lands only where the marking phase left a 1, unless a draw changes the
  // stencil states.
  d->SetRenderState(gfx::kRsStencilFunc, gfx::kCmpEqual);
  d->SetRenderState(gfx::kRsStencilPass, gfx::kStencilOpKeep);
  // The mirror's area starts from its own colour.
  d->SetRenderState(gfx::kRsZWriteEnable, 0);
  d->SetRenderState(gfx::kRsFogEnable, 0);
  d->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
  d->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
  // One and zero make the fill opaque, replacing what pass 0 drew in the mirror's area.
  d->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendOne);
  d->SetRenderState(gfx::kRsDestBlend, gfx::kBlendZero);
  if (FillStencilQuad(kMirrorFillColour)) DrawStencilQuad();
  d->SetRenderState(gfx::kRsFogEnable, 1);
  d->SetRenderState(gfx::kRsZWriteEnable, 1);
  // The blend factors now multiply incoming colour by what is already there, which is the fill
  // just laid down.
  d->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendDestColor);
  d->SetRenderState(gfx::kRsDestBlend, gfx::kBlendZero);
  // A reflection reverses the winding of triangles, so the opposite faces have to be culled
  // compared with the usual counter-clockwise setting.
  d->SetRenderState(gfx::kRsCullMode, gfx::kCullCw);
  SetMirroredPass(true);
  return true;
}

bool ObjectManager::EndStencilEffects() {
  gfx::Device* d = g_ObjectDevice;
  const CoreData* core = g_ObjectCoreData;
  if (!d || !core) return true;
  if (core->StencilPhase == 1 && shadowsEnabled) {
    // The quad must shade by stencil count alone, so depth must not reject it.
    d->SetRenderState(gfx::kRsZEnable, gfx::kZbFalse);
    d->SetRenderState(gfx::kRsFogEnable, 0);
    d->SetRenderState(gfx::kRsStencilEnable, 1);
    d->SetRenderState(gfx::kRsStencilMask, 0xFFFFFFFFu);
    d->SetRenderState(gfx::kRsStencilWriteMask, 0xFFFFFFFFu);
    d->SetRenderState(gfx::kRsStencilFail, gfx::kStencilOpKeep);
    d->SetRenderState(gfx::kRsStencilZFail, gfx::kStencilOpKeep);
    d->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
    d->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendSrcAlpha);
    d->SetRenderState(gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha);
    d->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
    // At least one step, which also keeps the division below from dividing by zero.
    const int32_t steps = shadowSteps < 1 ? 1 : shadowSteps;
    // Alpha per level, rounded down: alpha 100 with 3 steps gives 33, so the levels become 33, 66
    // and 99.
    const uint32_t a = uint32_t(shadowAlpha / steps);
    const uint32_t colour = shadowColour & 0x00FFFFFFu;
    if (steps > 1) {
      // Each deeper count gets more of the shadow colour; its pixels are then cleared, so the
      // last quad shades only what is left.
      d->SetRenderState(gfx::kRsStencilPass, gfx::kStencilOpZero);
      d->SetRenderState(gfx::kRsStencilFunc, gfx::kCmpEqual);
      // The references are negative counts: -1 becomes 0xFFFFFFFF, which in stencil bits is one
      // below zero. With 3 steps, count -3 is shaded with alpha 99, -2 with 66 and -1 with 33.
      for (int32_t i = -steps; i <= -1; ++i) {
        if (!FillStencilQuad(((uint32_t(-i) * a & 0xFF) << 24) | colour)) break;
        d->SetRenderState(gfx::kRsStencilRef, uint32_t(i));
        DrawStencilQuad();
      }
    }
    // Counts the loop did not match get the strongest level, 99 in the example above; with one
    // step this is the full shadow alpha.
    const uint32_t last = steps > 1 ? a * uint32_t(steps) : a;
    if (FillStencilQuad(((last & 0xFF) << 24) | colour)) {
      d->SetRenderState(gfx::kRsStencilPass, gfx::kStencilOpKeep);
      // Shades each pixel whose count is not zero; the ones the loop handled were zeroed and are
      // passed over.
      d->SetRenderState(gfx::kRsStencilFunc, gfx::kCmpNotEqual);
      d->SetRenderState(gfx::kRsStencilRef, 0);
      DrawStencilQuad();
    }
    d->SetRenderState(gfx::kRsZEnable, gfx::kZbTrue);
    d->SetRenderState(gfx::kRsStencilEnable, 0);
    d->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
    d->SetRenderState(gfx::kRsCullMode, uint32_t(defaultCullMode));
    return true;
  }
  if (core->StencilPhase != 2 || core->RenderPassIndex != 1) return true;

  // The tint over the mirror's area.
  d->SetRenderState(gfx::kRsZEnable, gfx::kZbFalse);
  d->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
  d->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendSrcAlpha);
  d->SetRenderState(gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha);
  d->SetRenderState(gfx::kRsStencilEnable, 1);
  // Still limited to the marked area, so the tint does not spill onto the rest of the picture.
  d->SetRenderState(gfx::kRsStencilRef, 1);
  d->SetRenderState(gfx::kRsStencilFunc, gfx::kCmpEqual);
  d->SetRenderState(gfx::kRsStencilPass, gfx::kStencilOpKeep);
  d->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
  d->SetRenderState(gfx::kRsFogEnable, 0);
  if (FillStencilQuad(reflectionTint)) DrawStencilQuad();
  d->SetRenderState(gfx::kRsFogEnable, 1);
  // Relies on the flag being the same as in BeginStencilEffects; changed in between, the clip
  // plane could stay on.
  if (g_MirrorClipPlaneOn) d->SetRenderState(gfx::kRsClipPlaneEnable, 0);
  d->SetRenderState(gfx::kRsStencilEnable, 0);
  d->SetRenderState(gfx::kRsZEnable, gfx::kZbTrue);
  d->SetRenderState(gfx::kRsZWriteEnable, 1);
  d->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
  d->SetRenderState(gfx::kRsCullMode, gfx::kCullCcw);
  // Undoes the mirrored pass and the reflected view, so later drawing uses the normal camera and
  // winding again.
  SetMirroredPass(false);
  d->SetTransform(gfx::kTsView, &g_SavedViewMatrix);
  return true;
}

}  // namespace engine::objects
