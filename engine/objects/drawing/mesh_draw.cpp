// Drawing one mesh, and the state cache in front of the device: streams, shader and layout,
// first textures, render states and samplers are sent only when they differ from what the
// previous mesh of the phase left, so runs of similar meshes cost a world matrix and a draw.
#include <algorithm>
#include <cstring>

#include "engine/core/core_data.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/effects/special_effect.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/light_api.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

// Render states take 32-bit integers, so float states travel as raw bits: 2.0f goes out as
// 0x40000000.
uint32_t FloatBits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// The largest piece a refused unindexed draw is cut into, kept even so that a strip piece
// starts on a triangle of the same winding.
constexpr uint32_t kDrawPiece = 21844;

// How many vertices the start moves on for each primitive already drawn. Strips step by one
// because neighbouring triangles share vertices.
uint32_t VerticesPerPrimitiveStep(int32_t type) {
  switch (type) {
    case gfx::kPtTriangleList: return 3;
    case gfx::kPtLineList: return 2;
    default: return 1;  // points, strips
  }
}

// Called for each material range and effect pass, so one mesh can add several to MeshesDrawn; a
// draw cut into pieces counts once.
void CountDrawn(uint32_t primitives) {
  if (!g_ObjectCoreData) return;
  g_ObjectCoreData->PolygonsDrawn += int(primitives);
  g_ObjectCoreData->MeshesDrawn += 1;
}

}  // namespace

// ---- Caches -------------------------------------------------------------------------------------

bool ObjectManager::ResetRenderStateCache() {
  // Puts the device and the cache fields into the same known state. The two must agree: a cache
  // value the device does not hold makes ApplyMeshRenderStates skip a change that is needed. The
  // ambient and fog colour found on the device here are kept as the scene's own and restored after
  // meshes that override them, so this must run while neither is overridden.
  gfx::Device* d = g_ObjectDevice;
  if (!d) return false;
  d->GetRenderState(gfx::kRsAmbient, &savedAmbient);
  d->GetRenderState(gfx::kRsFogColor, &savedFogColour);
  d->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
  d->SetRenderState(gfx::kRsLighting, 1);
  d->SetRenderState(gfx::kRsFogEnable, 0);
  d->SetRenderState(gfx::kRsAmbient, savedAmbient);
  d->SetRenderState(gfx::kRsAlphaTestEnable, 0);
  d->SetRenderState(gfx::kRsAlphaFunc, gfx::kCmpAlways);
  d->SetRenderState(gfx::kRsDepthBias, 0);
  d->SetRenderState(gfx::kRsZEnable, gfx::kZbTrue);
  d->SetRenderState(gfx::kRsZWriteEnable, 1);
  d->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
  d->SetRenderState(gfx::kRsSlopeScaleDepthBias, 0);
  d->SetRenderState(gfx::kRsColorVertex, 1);
  d->SetRenderState(gfx::kRsDiffuseMaterialSource, gfx::kMcsColor1);
  d->SetRenderState(gfx::kRsSpecularMaterialSource, gfx::kMcsMaterial);
  d->SetRenderState(gfx::kRsAmbientMaterialSource, gfx::kMcsMaterial);
  d->SetRenderState(gfx::kRsEmissiveMaterialSource, gfx::kMcsMaterial);
  // On unless the program switched specular off (the light module keeps that switch).
  d->SetRenderState(gfx::kRsSpecularEnable, ApiSpecularIsOn());
  d->SetPixelShader(nullptr);  // meshes without stages never set it themselves
  cacheWireframe = 0;
  cacheLighting = 1;
  cacheFog = 0;
  // ambientState: 1 is the scene's ambient, 0 black, 2 full white.
  ambientState = 1;
  cacheTransparency = 0;
  cacheAlphaReference = 0;
  cacheBlending = 0;
  cacheBlendMode = -1;
  cacheZRead = 1;
  cacheZWrite = 1;
  cacheDepthBias = 0;
  fogColourOverride = 0;

  if (gfx::Failed(d->SetMaterial(&defaultMaterial))) return false;
  sentMaterial = defaultMaterial;
  sentMaterialValid = 1;

  for (uint32_t s = 0; s < 8; ++s) {
    d->SetSamplerState(s, gfx::kSampAddressU, gfx::kTaddressWrap);
    d->SetSamplerState(s, gfx::kSampAddressV, gfx::kTaddressWrap);
    d->SetSamplerState(s, gfx::kSampMagFilter, gfx::kTexfLinear);
    d->SetSamplerState(s, gfx::kSampMinFilter, gfx::kTexfLinear);
    d->SetSamplerState(s, gfx::kSampMipFilter, gfx::kTexfLinear);
    // Rows are U address, V address, magnify, minify and mip filter, the same order
    // ApplyMeshTextures uses.
    samplerCache[0][s] = samplerCache[1][s] = gfx::kTaddressWrap;
    samplerCache[2][s] = samplerCache[3][s] = samplerCache[4][s] = gfx::kTexfLinear;
    if (s == 0) {
      d->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopModulate);
      d->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
      d->SetTextureStageState(0, gfx::kTssColorArg2, gfx::kTaDiffuse);
    } else {
      d->SetTextureStageState(s, gfx::kTssColorOp, gfx::kTopDisable);
    }
    d->SetTextureStageState(s, gfx::kTssTexCoordIndex, s);
    d->SetTextureStageState(s, gfx::kTssTextureTransformFlags, gfx::kTtffDisable);
  }
  defaultFieldOfView = 0.0f;
  {
    // Restoring gives the setter's camera its own field of view back.
    const int camera = g_ObjectCoreData ? g_ObjectCoreData->CurrentCameraNumber : 0;
    CameraRecord* record = g_GetCameraRecordFn ? g_GetCameraRecordFn(camera) : nullptr;
    if (record) defaultFieldOfView = record->FieldOfView;
  }
  currentFieldOfView = 0.0f;
  return true;
}

// Leaves the cache describing a mesh with Culling on and CullMode 0, which takes currentCullMode;
// such meshes then send no cull state.
bool ObjectManager::ResetCullState() {
  currentCullMode = defaultCullMode;
  if (g_ObjectDevice) g_ObjectDevice->SetRenderState(gfx::kRsCullMode, uint32_t(currentCullMode));
  cacheCulling = 1;
  cacheCullMode = 0;
  return true;
}

// Makes the next mesh send its streams, shader and vertex format whatever the cache holds. The
// force flags are needed because the cleared values can equal what a mesh wants, such as a null
// shader, and because the cached buffers are not cleared here.
bool ObjectManager::ClearDrawStateCache() {
  currentTextureKey = cachedTextureKey = kNoTextureKey;
  previousStageCount = 0;
  currentVertexShader = cachedVertexShader = nullptr;
  currentFVF = cachedFVF = 0;
  forceShader = forceStreams = 1;
  return ResetCullState();
}

bool ObjectManager::ResetStageZeroSampling() {
  gfx::Device* d = g_ObjectDevice;
  if (!d) return false;
  d->SetPixelShader(nullptr);
  d->SetSamplerState(0, gfx::kSampMagFilter, gfx::kTexfLinear);
  d->SetSamplerState(0, gfx::kSampMinFilter, gfx::kTexfLinear);
  d->SetSamplerState(0, gfx::kSampMipFilter, gfx::kTexfLinear);
  samplerCache[2][0] = samplerCache[3][0] = samplerCache[4][0] = gfx::kTexfLinear;
  d->SetTextureStageState(0, gfx::kTssTexCoordIndex, 0);
  return true;
}

// ---- State setters ------------------------------------------------------------------------------

bool ObjectManager::ApplyMeshRenderStates(MeshRecord* mesh) {
  // Sends the render states in which this mesh differs from the cache. Where a refused call
  // returns false, the field is updated after the call, so the old value remains and the next mesh
  // is compared with that. Transparency comes before blending since both write the blend enable
  // and factors, and the blend mode must win. The device is used unchecked; DrawMesh has tested
  // it.
  gfx::Device* d = g_ObjectDevice;
  auto set = [d](gfx::RenderState state, uint32_t value) {
    return gfx::Succeeded(d->SetRenderState(state, value));
  };
  if (mesh->Wireframe != cacheWireframe) {
    if (!set(gfx::kRsFillMode, mesh->Wireframe ? gfx::kFillWireframe : gfx::kFillSolid))
      return false;
    cacheWireframe = mesh->Wireframe;
  }
  if (mesh->Lighting != cacheLighting) {
    if (!set(gfx::kRsLighting, mesh->Lighting ? 1 : 0)) return false;
    cacheLighting = mesh->Lighting;
  }
  // The cache keeps the mesh's two settings, not the mode sent, so it holds only while
  // currentCullMode and the pass's mirroring stay the same.
  if (mesh->Culling != cacheCulling || mesh->CullMode != cacheCullMode) {
    // A mirrored pass turns the winding round, so a mesh's own cull mode turns with it.
    const bool mirrored = PassIsMirrored();
    uint32_t mode;
    // CullMode 2 and 3 name a fixed side and ignore Culling: mode 2 sends counter-clockwise, or
    // clockwise in a mirrored pass, even with Culling 0.
    if (mesh->CullMode == 2)
      mode = mirrored ? gfx::kCullCw : gfx::kCullCcw;
    else if (mesh->CullMode == 3)
      mode = mirrored ? gfx::kCullCcw : gfx::kCullCw;
    else
      mode = mesh->Culling ? uint32_t(currentCullMode) : gfx::kCullNone;
    if (!set(gfx::kRsCullMode, mode)) return false;
    cacheCulling = mesh->Culling;
    cacheCullMode = mesh->CullMode;
  }
  if (g_ObjectCoreData && g_ObjectCoreData->FogEnabled == 1) {
    if (mesh->Fog != cacheFog) {
      if (!set(gfx::kRsFogEnable, mesh->Fog ? 1 : 0)) return false;
      cacheFog = mesh->Fog;
    }
    if (mesh->Fog && mesh->Blending) {
      // In blend mode 0 a black source adds nothing and leaves the target whole, so fogged parts
      // fade out instead of glowing in the fog colour.
      if (!fogColourOverride) set(gfx::kRsFogColor, 0);
      fogColourOverride = 1;
    } else if (fogColourOverride) {
      set(gfx::kRsFogColor, savedFogColour);
      fogColourOverride = 0;
    }
  }
  if (!mesh->Ambient) {
    const bool textured = mesh->TextureStages && mesh->TextureStageCount > 0 &&
                          mesh->TextureStages[0].ImageNumber != 0;
    // With Ambient off, a mesh whose first stage has an image number gets full white ambient,
    // others black.
    const int32_t state = textured ? 2 : 0;
    if (state != ambientState) {
      set(gfx::kRsAmbient, textured ? 0xFFFFFFFFu : 0u);
      ambientState = state;
    }
  } else if (ambientState != 1) {
    set(gfx::kRsAmbient, savedAmbient);
    ambientState = 1;
  }
  bool transparencyChanged = false;
  // The last test catches a transparent mesh after a blended one: its own settings may match the
  // cache while the blend factors on the device are still the other mesh's.
  if (mesh->Transparency != cacheTransparency || mesh->AlphaReference != cacheAlphaReference ||
      (mesh->Transparency && cacheBlending)) {
    // Makes the blend block below run again, since this block may overwrite the enable and factors
    // a blended mesh needs.
    transparencyChanged = true;
    if (mesh->Transparency) {
      set(gfx::kRsAlphaBlendEnable, 1);
      set(gfx::kRsSrcBlend, gfx::kBlendSrcAlpha);
      set(gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha);
      set(gfx::kRsAlphaTestEnable, 1);
      if (mesh->AlphaReference == 0) {
        set(gfx::kRsAlphaFunc, gfx::kCmpGreater);
        set(gfx::kRsAlphaRef, 0);
      } else {
        set(gfx::kRsAlphaFunc, gfx::kCmpGreaterEqual);
        // With an alpha factor the threshold follows the fade: alpha 0xFF gives 128, and 0x80
        // gives 128 / 255 * 128 = 64.25, cut to 64.
        const uint32_t reference =
            mesh->UseAlphaFactor == 1
                ? uint32_t(float((mesh->AlphaFactor >> 24) & 0xFF) / 255.0f * 128.0f)
                : 207u;
        set(gfx::kRsAlphaRef, reference);
      }
    } else {
      set(gfx::kRsAlphaBlendEnable, 0);
      set(gfx::kRsAlphaTestEnable, 0);
      set(gfx::kRsAlphaFunc, gfx::kCmpAlways);
    }
    cacheTransparency = mesh->Transparency;
    cacheAlphaReference = mesh->AlphaReference;
  }
  if (mesh->Blending != cacheBlending || mesh->BlendMode != cacheBlendMode ||
      transparencyChanged) {
    if (mesh->Blending) {
      set(gfx::kRsAlphaBlendEnable, 1);
      // Source and destination factors by BlendMode. Mode 0 yields source + target * (1 - source),
      // mode 1 target * source. Numbers outside 0 to 5 keep the factors already set.
      static const uint32_t kFactors[6][2] = {
          {gfx::kBlendOne, gfx::kBlendInvSrcColor},     {gfx::kBlendZero, gfx::kBlendSrcColor},
          {gfx::kBlendSrcColor, gfx::kBlendOne},        {gfx::kBlendSrcAlpha, gfx::kBlendSrcAlpha},
          {gfx::kBlendSrcColor, gfx::kBlendDestColor},  {gfx::kBlendDestColor, gfx::kBlendSrcColor}};
      if (mesh->BlendMode >= 0 && mesh->BlendMode < 6) {
        set(gfx::kRsSrcBlend, kFactors[mesh->BlendMode][0]);
        set(gfx::kRsDestBlend, kFactors[mesh->BlendMode][1]);
      }
    } else if (!mesh->Transparency) {
      set(gfx::kRsAlphaBlendEnable, 0);
    }
    cacheBlending = mesh->Blending;
    cacheBlendMode = mesh->BlendMode;
  }
  if (mesh->ZWrite != cacheZWrite) {
    if (!set(gfx::kRsZWriteEnable, mesh->ZWrite ? 1 : 0)) return false;
    cacheZWrite = mesh->ZWrite;
  }
  // The bias values are not cached, only that some bias is on, so each biased mesh sends its own
  // and the first one without clears them.
  if (mesh->DepthBiasOn) {
    set(gfx::kRsDepthBias, FloatBits(mesh->DepthBias));
    set(gfx::kRsSlopeScaleDepthBias, FloatBits(mesh->SlopeScaleBias));
    cacheDepthBias = 1;
  } else if (cacheDepthBias) {
    set(gfx::kRsDepthBias, 0);
    set(gfx::kRsSlopeScaleDepthBias, 0);
    cacheDepthBias = 0;
  }
  if (mesh->ZRead != cacheZRead) {
    if (!set(gfx::kRsZEnable, mesh->ZRead ? gfx::kZbTrue : gfx::kZbFalse)) return false;
    cacheZRead = mesh->ZRead;
  }
  if (!ApplyMeshMaterial(mesh, mesh->Material)) return false;
  d->SetSamplerState(0, gfx::kSampMipMapLodBias, FloatBits(mesh->MipMapBias));
  return true;
}

// Takes the material as an argument so that DrawMeshPass can send one per range. It counts only
// with UseMaterial on; otherwise the default material goes out and the diffuse colour comes from
// the vertices.
bool ObjectManager::ApplyMeshMaterial(MeshRecord* mesh, const gfx::Material& material) {
  gfx::Device* d = g_ObjectDevice;
  const gfx::Material* chosen = &defaultMaterial;
  if (mesh->UseMaterial) {
    d->SetRenderState(gfx::kRsColorVertex, 0);
    d->SetRenderState(gfx::kRsDiffuseMaterialSource, gfx::kMcsMaterial);
    chosen = &material;
  } else {
    d->SetRenderState(gfx::kRsColorVertex, 1);
    d->SetRenderState(gfx::kRsDiffuseMaterialSource, gfx::kMcsColor1);
  }
  // Meshes of one colour in a row send their material once.
  if (sentMaterialValid && memcmp(&sentMaterial, chosen, sizeof(gfx::Material)) == 0) return true;
  if (gfx::Failed(d->SetMaterial(chosen))) {
    // After a refusal the stored copy is not taken to match the device, so the next call sends
    // again.
    sentMaterialValid = 0;
    return false;
  }
  sentMaterial = *chosen;
  sentMaterialValid = 1;
  return true;
}

bool ObjectManager::ApplyMeshStreams(MeshRecord* mesh) {
  gfx::Device* d = g_ObjectDevice;
  const MeshDrawBuffer* draw = mesh->DrawBuffer;
  currentVertexBuffer = draw->VertexBuffer;
  currentIndexBuffer = draw->IndexBuffer;
  if (currentVertexBuffer != cachedVertexBuffer || draw->VertexSize != cachedStride ||
      forceStreams) {
    if (gfx::Failed(d->SetStreamSource(0, currentVertexBuffer, 0, draw->VertexSize)))
      return false;
    cachedVertexBuffer = currentVertexBuffer;
    cachedStride = draw->VertexSize;
  }
  // A mesh without indices is noted but sends nothing; its unindexed draw ignores the buffer still
  // bound, and the next indexed mesh differs from null and binds its own.
  if (currentIndexBuffer != cachedIndexBuffer || forceStreams) {
    cachedIndexBuffer = currentIndexBuffer;
    if (currentIndexBuffer && gfx::Failed(d->SetIndices(currentIndexBuffer))) return false;
  }
  forceStreams = 0;
  return true;
}

bool ObjectManager::ApplyMeshVertexShader(MeshRecord* mesh) {
  gfx::Device* d = g_ObjectDevice;
  currentVertexShader = mesh->UsesVertexShader ? mesh->VertexShader : nullptr;
  currentFVF = mesh->FVF;
  if (currentVertexShader != cachedVertexShader || forceShader) {
    if (gfx::Failed(d->SetVertexShader(currentVertexShader))) return false;
    cachedVertexShader = currentVertexShader;
  }
  // FVF 0 stands for any custom declaration, so two such meshes can differ though the numbers
  // match, and the declaration is sent each time.
  if (currentFVF != cachedFVF || currentFVF == 0 || forceShader) {
    if (mesh->VertexShader || mesh->FVF == 0) {
      if (gfx::Failed(d->SetVertexDeclaration(mesh->VertexDeclarationObject))) return false;
    } else if (gfx::Failed(d->SetFVF(mesh->FVF))) {
      return false;
    }
    cachedFVF = currentFVF;
  }
  forceShader = 0;
  return true;
}

bool ObjectManager::ApplyMeshTextures(MeshRecord* mesh) {
  gfx::Device* d = g_ObjectDevice;
  const int32_t count = mesh->TextureStages ? int32_t(mesh->TextureStageCount) : 0;
  // After a mesh with three stages, one with a single stage switches stages 1 and 2 off, or they
  // would still be blended in.
  for (int32_t s = count; s < previousStageCount && s < 8; ++s)
    d->SetTextureStageState(uint32_t(s), gfx::kTssColorOp, gfx::kTopDisable);
  auto sampler = [&](int row, uint32_t stage, gfx::SamplerState state, int32_t value) {
    if (stage < 8 && samplerCache[row][stage] == value) return;
    d->SetSamplerState(stage, state, uint32_t(value));
    if (stage < 8) samplerCache[row][stage] = value;
  };
  for (int32_t i = 0; i < count; ++i) {
    const TextureRecord& t = mesh->TextureStages[i];
    if (t.Stage < 0 || t.Stage >= 8) continue;
    const uint32_t stage = uint32_t(t.Stage);
    sampler(0, stage, gfx::kSampAddressU, t.AddressU);
    sampler(1, stage, gfx::kSampAddressV, t.AddressV);
    sampler(2, stage, gfx::kSampMagFilter, t.MagFilter);
    sampler(3, stage, gfx::kSampMinFilter, t.MinFilter);
    sampler(4, stage, gfx::kSampMipFilter, t.MipFilter);
    // A pixel shader replaces the stage operations, so with one only the samplers are set, and the
    // coordinate modes are skipped as well.
    if (mesh->UsesPixelShader && mesh->PixelShader) {
      d->SetPixelShader(mesh->PixelShader);
      continue;
    }
    d->SetPixelShader(nullptr);
    d->SetTextureStageState(stage, gfx::kTssColorOp, uint32_t(t.ColourOperation));
    d->SetTextureStageState(stage, gfx::kTssColorArg1, uint32_t(t.ColourArgument1));
    d->SetTextureStageState(stage, gfx::kTssColorArg2,
                            stage == 0 && textureFactorTintOn ? uint32_t(gfx::kTaTFactor)
                                                              : uint32_t(t.ColourArgument2));
    if (!instanceAlphaOn) {
      if (!mesh->UseAlphaFactor) {
        d->SetTextureStageState(stage, gfx::kTssAlphaOp, uint32_t(t.ColourOperation));
        d->SetTextureStageState(stage, gfx::kTssAlphaArg1, uint32_t(t.ColourArgument1));
        d->SetTextureStageState(stage, gfx::kTssAlphaArg2, uint32_t(t.ColourArgument2));
      } else if (i == count - 1) {
        // For a single modulated stage reading its texture this gives texture alpha times factor
        // alpha: a factor of 0x80 turns an opaque texel into about half.
        d->SetTextureStageState(stage, gfx::kTssAlphaOp, uint32_t(t.ColourOperation));
        d->SetTextureStageState(stage, gfx::kTssAlphaArg2, uint32_t(t.ColourArgument1));
        d->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTFactor);
        d->SetRenderState(gfx::kRsTextureFactor, mesh->AlphaFactor);
      }
    }
    const int32_t mode = t.TexCoordMode;
    if (mode == 0 || mode == 3 || (mode >= 10 && mode <= 17)) {
      // Mode 0 reads the set numbered like the stage, 3 reads set 0, and 10 to 17 name sets 0 to
      // 7, so mode 12 reads set 2. Modes handled by no branch leave the coordinates as set before.
      const uint32_t index = mode == 0 ? stage : mode == 3 ? 0u : uint32_t(mode - 10);
      d->SetTextureStageState(stage, gfx::kTssTexCoordIndex, index);
      d->SetTextureStageState(stage, gfx::kTssTextureTransformFlags, gfx::kTtffDisable);
    } else if (mode == 1) {
      d->SetTextureStageState(stage, gfx::kTssTexCoordIndex, gfx::kTciCameraSpaceNormal);
      d->SetTextureStageState(stage, gfx::kTssTextureTransformFlags, gfx::kTtffCount2);
      // Maps the camera-space normal from -1..1 to 0..1: u = 0.5x + 0.5 and v = 0.5 - 0.5y, since
      // v runs downwards. A normal facing the viewer lands on the centre (0.5, 0.5), one pointing
      // up on (0.5, 0).
      Matrix sphere = {};
      sphere._11 = 0.5f;
      sphere._22 = -0.5f;
      sphere._33 = 1.0f;
      sphere._41 = 0.5f;
      sphere._42 = 0.5f;
      sphere._44 = 1.0f;
      d->SetTransform(gfx::TsTexture(stage), &sphere);
    } else if (mode == 2) {
      d->SetTextureStageState(stage, gfx::kTssTexCoordIndex,
                              gfx::kTciCameraSpaceReflectionVector);
      d->SetTextureStageState(stage, gfx::kTssTextureTransformFlags, gfx::kTtffCount3);
      // The reflection vector arrives in camera space; the inverse view turns it into world space,
      // so reflections stay put when the camera turns.
      Matrix view, inverse;
      d->GetTransform(gfx::kTsView, &view);
      gu::MatrixInverse(&inverse, nullptr, &view);
      // A direction must only be rotated, so the camera's position is removed.
      inverse._41 = inverse._42 = inverse._43 = 0.0f;
      inverse._44 = 1.0f;
      d->SetTransform(gfx::TsTexture(stage), &inverse);
    }
  }
  previousStageCount = count;
  return true;
}

// Every stage's texture: the image's, else the one the stage owns, else none.
bool ObjectManager::SetMeshStageTextures(MeshRecord* mesh) {
  // Expects TextureStages to be non-null, which DrawMeshPass checks. Allows sixteen stages, more
  // than the eight of ApplyMeshTextures, as pixel shaders can sample that many.
  gfx::Device* d = g_ObjectDevice;
  for (uint32_t i = 0; i < mesh->TextureStageCount; ++i) {
    const TextureRecord& t = mesh->TextureStages[i];
    if (t.Stage < 0 || t.Stage >= 16) continue;
    gfx::BaseTexture* texture = t.Texture ? t.Texture : t.OwnedTexture;
    if (gfx::Failed(d->SetTexture(uint32_t(t.Stage), texture))) return false;
  }
  return true;
}

// ---- Drawing --------------------------------------------------------------------------------------

bool ObjectManager::DrawMesh(MeshRecord* mesh) {
  // Checks visibility, then sends states, streams and shader, then runs one DrawMeshPass per
  // effect pass or a single one. A hidden mesh or one with nothing to draw counts as success;
  // false means a step was refused.
  gfx::Device* d = g_ObjectDevice;
  if (!mesh || !mesh->DrawBuffer || !d) return true;
  const int camera = g_ObjectCoreData ? g_ObjectCoreData->RenderCameraNumber : 0;
  if (mesh->VisibilityMode == 0 && !mesh->Visible) return true;
  // Mode 1 hides an invisible mesh only from cameras numbered 0 or less: with Visible 0 it still
  // appears for camera 1. Modes other than 0 and 1 ignore Visible.
  if (mesh->VisibilityMode == 1 && !mesh->Visible && camera <= 0) return true;
  if (!ApplyMeshRenderStates(mesh) || !ApplyMeshStreams(mesh) || !ApplyMeshVertexShader(mesh))
    return false;

  const bool points = mesh->PrimitiveType == gfx::kPtPointList;
  if (points) {
    if (mesh->Bounds.Radius == 0.0f) mesh->Bounds.Radius = 50.0f;
    const float size = mesh->Bounds.Radius;
    d->SetRenderState(gfx::kRsPointScaleEnable, 1);
    // With A and B at 0 and C at 2 the size falls with distance: viewport height * size /
    // (distance * 1.414). A radius of 50 gives size 0.5, so at distance 10 on a 1080 high view
    // about 38 pixels, under the maximum of 50.
    d->SetRenderState(gfx::kRsPointSize, FloatBits(size / 100.0f));
    d->SetRenderState(gfx::kRsPointSizeMin, 0);
    d->SetRenderState(gfx::kRsPointSizeMax, FloatBits(size));
    d->SetRenderState(gfx::kRsPointScaleA, 0);
    d->SetRenderState(gfx::kRsPointScaleB, 0);
    d->SetRenderState(gfx::kRsPointScaleC, FloatBits(2.0f));
    d->SetRenderState(gfx::kRsPointSpriteEnable, 1);
  }

  // A mesh with an effect is drawn once per pass of the effect; without one, once. An effect that
  // did not load or compile, or has no technique to run, gives no passes: the mesh is then drawn
  // once as without it, rather than not at all.
  bool drawn = true;
  cSpecialEffect* effect = mesh->Effect;
  const uint32_t passes = effect ? effect->Apply(mesh) : 0;
  if (passes > 0) {
    for (uint32_t pass = 0; pass < passes && drawn; ++pass) {
      // cacheFog keeps the mesh's own setting, and the line after the passes uses it to switch fog
      // back on so that device and cache agree.
      d->SetRenderState(gfx::kRsFogEnable, 0);
      if (!effect->Compiled->BeginPass(pass)) break;
      drawn = DrawMeshPass(mesh, effect);
      effect->Compiled->EndPass();
    }
    effect->End();
    // The effect set shaders, textures and samplers behind the caches' backs.
    cachedTextureKey = kNoTextureKey;
    forceShader = 1;
  } else {
    if (effect) effect->End();
    drawn = DrawMeshPass(mesh, nullptr);
  }

  if (cacheFog) d->SetRenderState(gfx::kRsFogEnable, 1);
  if (points) d->SetRenderState(gfx::kRsPointSpriteEnable, 0);
  return drawn;
}

bool ObjectManager::DrawMeshPass(MeshRecord* mesh, const cSpecialEffect* effect) {
  // Binds the textures, then takes one of three routes: an unindexed draw, one indexed draw per
  // material range, or a single indexed draw. Streams and shader must already be set by DrawMesh.
  gfx::Device* d = g_ObjectDevice;
  const MeshDrawBuffer* draw = mesh->DrawBuffer;
  const auto type = gfx::PrimitiveType(draw->PrimitiveType);

  if (!effect) ApplyMeshTextures(mesh);
  if (effect) {
    // The stages the effect samples without a texture of its own take the mesh's.
    const uint32_t sampled = effect->SampledStageMask();
    for (uint32_t i = 0; mesh->TextureStages && i < mesh->TextureStageCount; ++i) {
      const TextureRecord& t = mesh->TextureStages[i];
      if (t.Stage < 0 || t.Stage >= 16 || !(sampled & (1u << t.Stage))) continue;
      d->SetTexture(uint32_t(t.Stage), t.Texture ? t.Texture : t.OwnedTexture);
    }
  } else if (mesh->TextureStages && mesh->TextureStageCount > 0) {
    currentTextureKey = mesh->TextureStages[0].ImageNumber;
    // The key covers only the first stage's image, so with several stages the others could differ
    // unnoticed; those meshes bind each time.
    if (currentTextureKey != cachedTextureKey || mesh->TextureStageCount > 1) {
      if (!SetMeshStageTextures(mesh)) return false;
      cachedTextureKey = currentTextureKey;
    }
  } else {
    d->SetTexture(0, nullptr);
    cachedTextureKey = 0;
  }

  if (!draw->IndexBuffer || !mesh->Indices) {
    if (gfx::Succeeded(d->DrawPrimitive(type, draw->StartVertex, draw->PrimitiveCount))) {
      CountDrawn(draw->PrimitiveCount);
      return true;
    }
    // Refused in one call: drawn in pieces. Fans cannot be cut; only what was drawn counts.
    if (type == gfx::kPtTriangleFan || type == gfx::kPtLineStrip) return false;
    const uint32_t step = VerticesPerPrimitiveStep(draw->PrimitiveType);
    uint32_t done = 0;
    // A list of 50000 triangles goes out as 21844, 21844 and 6312, starting 0, 65532 and 131064
    // vertices in.
    while (done < draw->PrimitiveCount) {
      const uint32_t piece = std::min(kDrawPiece, draw->PrimitiveCount - done);
      if (gfx::Failed(d->DrawPrimitive(type, draw->StartVertex + done * step, piece))) break;
      done += piece;
    }
    if (done > 0) CountDrawn(done);
    if (done < draw->PrimitiveCount) return false;
    return true;
  }

  if (mesh->UsesMultiMaterials && mesh->MultiMaterials) {
    bool ok = true;
    for (uint32_t i = 0; i < mesh->MultiMaterialCount && ok; ++i) {
      // StartIndex is relative to the mesh's own first index. Start 300 with 100 triangles needs
      // 300 + 300 = 600 slots; the 64-bit sum keeps huge values from wrapping past the check.
      const MultiMaterialRecord& range = mesh->MultiMaterials[i];
      d->SetTexture(0, range.Texture);
      ApplyMeshMaterial(mesh, range.Material);
      if (range.PrimitiveCount == 0) continue;
      // A range that reaches past the mesh's indices is not drawn from its neighbours'.
      if (uint64_t(range.StartIndex) + uint64_t(range.PrimitiveCount) * 3 > draw->IndexSlotCount)
        continue;
      if (gfx::Failed(d->DrawIndexedPrimitive(type, int32_t(draw->BaseVertex), draw->StartVertex,
                                              draw->VertexCount,
                                              draw->StartIndex + range.StartIndex,
                                              range.PrimitiveCount))) {
        ok = false;
        break;
      }
      CountDrawn(range.PrimitiveCount);
    }
    // Stage 0 now holds the last range's texture; this key marks that, so the next ordinary mesh
    // binds its own.
    cachedTextureKey = kMultiMaterialTextureKey;
    return ok;
  }

  // The device adds BaseVertex to each index, so the indices can stay relative to the mesh's own
  // vertices.
  if (gfx::Failed(d->DrawIndexedPrimitive(type, int32_t(draw->BaseVertex), draw->StartVertex,
                                          draw->VertexCount, draw->StartIndex,
                                          draw->PrimitiveCount)))
    return false;
  CountDrawn(draw->PrimitiveCount);
  return true;
}

}  // namespace engine::objects
