// Room drawing: the manager (pools, render and visible lists, render-state cache), object and
// mesh drawing, the view frusta, levels of detail and picking. It calls records, animation
// (frame matrices), placement, appearance (textures) and effects (passes).
//
// The object module's one drawing manager: the shared vertex and index buffer pools that hold
// every pooled mesh, the render list and visible list of each camera pass, and the render-state
// cache through which objects and meshes are drawn. Internal to engine/objects.
//
// Files: buffer_pools.cpp (the pools), object_manager.cpp (lists, culling, the per-pass update),
// object_draw.cpp (phases and objects), mesh_draw.cpp (meshes and the cached state setters).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/objects/records/mesh_records.h"
#include "engine/objects/records/object_records.h"
#include "platform/gfx/device.h"

class cSpecialEffect;

namespace engine::objects {

// One shared vertex buffer and the meshes that live in it.
struct VertexBufferNode {
  uint32_t FVF = 0;  // 0: the layout is Elements
  platform::gfx::VertexDeclaration* Declaration = nullptr;  // not owned
  // Only as many as the declaration has: objects by the thousand each make a node.
  std::vector<platform::gfx::VertexElement> Elements;
  uint32_t ElementCount = 0;
  uint32_t FillPosition = 0;  // in 4-byte units
  uint32_t Capacity = 0;      // vertices
  uint32_t Used = 0;          // vertices
  uint32_t VertexSize = 0;
  platform::gfx::VertexBuffer* Buffer = nullptr;  // owned
  VertexBufferNode* Next = nullptr;
  VertexBufferNode* Prev = nullptr;
  uint8_t Exclusive = 0;   // sized for one mesh
  uint32_t LockDepth = 0;  // rewrites since the last UnlockVertexBufferPool
  std::vector<MeshRecord*> Users;
};

// One shared buffer of 16-bit indices and the meshes that live in it.
struct IndexBufferNode {
  uint32_t Capacity = 0;  // indices
  uint32_t Used = 0;
  platform::gfx::IndexBuffer* Buffer = nullptr;  // owned
  IndexBufferNode* Next = nullptr;
  IndexBufferNode* Prev = nullptr;
  uint8_t Exclusive = 0;
  std::vector<MeshRecord*> Users;
};

// The texture key that matches no image: the texture cache is invalid.
constexpr int32_t kNoTextureKey = int32_t(0xFEB04E80u);
// The key a multi-material mesh leaves: its stage-0 texture matched none of the images.
constexpr int32_t kMultiMaterialTextureKey = int32_t(0xFF676981u);
// The field of view locked-to-screen objects are drawn with.
constexpr float kLockedToScreenFieldOfView = 61.962135f;
// Shared buffers hold at most this many vertices, so a 16-bit index always reaches its vertex.
constexpr uint32_t kSharedVertexLimit = 65535;

class ObjectManager {
 public:
  // ---- Life -------------------------------------------------------------------------------------
  bool ResetObjectManager();    // frees what the record held, then its defaults
  bool DestroyObjectManager();  // frees the pools, lists, quads
  bool ResizeRenderLists(int32_t n);

  // ---- Buffer pools (buffer_pools.cpp) ----------------------------------------------------------
  VertexBufferNode* AllocVertexBufferSpace(uint32_t fvf, const MeshRecord* layoutOf,
                                           uint32_t vertexSize, uint32_t vertexCount,
                                           uint32_t indexCount, bool exclusive,
                                           int32_t primitiveType);
  IndexBufferNode* AllocIndexBufferSpace(uint32_t indexCount, bool exclusive);
  bool AddMeshToBufferPool(MeshRecord* mesh, bool exclusive);
  bool AddObjectToBufferPool(ObjectRecord* object);
  // Frees the mesh's buffers; every other mesh that lived in them is displaced (RepoolPending,
  // no draw buffer) and the refresh is requested, so nothing draws from a released buffer.
  bool RemoveMeshFromBufferPool(MeshRecord* mesh, bool cascade);
  bool RemoveObjectMeshesFromPool(ObjectRecord* object);
  bool ReaddDisplacedMeshes();
  bool ReleaseObjectFromPool(ObjectRecord* object);
  bool UpdateMeshInBufferPool(MeshRecord* mesh);
  bool WriteMeshVertexRangeToPool(MeshRecord* mesh, uint32_t first, uint32_t last);
  bool UnlockVertexBufferPool();
  bool WriteChangedMeshesToPool();
  void RequestObjectPoolRefresh(ObjectRecord* object);
  bool MarkObjectForPoolRefresh(ObjectRecord* object);
  void RequestPoolRefresh() { poolRefreshRequested = 1; }
  bool RefreshBufferPools();
  // Takes the mesh out of its buffers without freeing them for the others (a mesh being
  // destroyed); a buffer left with no meshes is freed.
  void DetachMeshFromPool(MeshRecord* mesh);
  int32_t VertexNodeCount() const;
  int32_t IndexNodeCount() const;

  // ---- Render lists (object_manager.cpp) --------------------------------------------------------
  bool MarkRenderListDirty() {
    renderListDirty = 1;
    return true;
  }
  // Takes a record that is being deleted out of the lists, so no phase meets it again.
  void ForgetObject(const ObjectRecord* object);
  bool BuildRenderList();
  bool SortRenderList();
  bool UpdateObjectManager();
  void ClearObjectsOfTextureRef(platform::gfx::BaseTexture* texture);
  int32_t GetVisibleObjectCount() const { return visibleCount; }
  ObjectRecord** GetVisibleObjectList() const { return visibleList; }

  // ---- Drawing (object_draw.cpp) ----------------------------------------------------------------
  bool DrawAllObjects();
  bool DrawObjectsPhase3();
  bool DrawObjectsPhase4();
  bool DrawObjectsPhase(int phase);
  bool DrawObject(ObjectRecord* object);
  float GetObjectCameraDistance(const ObjectRecord* object) const;

  // ---- Stencil shadows and the mirror (stencil_phase.cpp) ---------------------------------------
  bool BeginStencilEffects();
  bool EndStencilEffects();
  bool DrawMirrorMarkPhase();     // draw phase 1: the reflecting objects into the stencil
  bool DrawShadowVolumePhase();   // draw phase 2: the shadow volumes into the stencil
  bool UpdateObjectShadowVolumes(ObjectRecord* object);  // in phase 0: CPU volumes pushed out
  bool SetShadowVolumeStates();
  // Each frame's ShadowMesh (drawn with its frame's world matrix), or the one mesh given.
  bool DrawShadowVolumes(int32_t count, FrameRecord** frames, MeshRecord* mesh);
  bool DrawShadowMeshes(int32_t count, FrameRecord** frames, MeshRecord* mesh);
  bool RestoreShadowVolumeStates();
  bool FillStencilQuad(uint32_t colour);
  bool DrawStencilQuad();

  // ---- The screen quad (screen_quad.cpp) --------------------------------------------------------
  bool CreateScreenQuad(int32_t image);
  bool SetScreenQuadTexture(int32_t stage, int32_t image);
  bool SetScreenQuadEffect(int32_t effect);
  bool PutScreenQuadEffect(cSpecialEffect* effect);
  void DetachScreenQuadEffect(cSpecialEffect* effect);
  bool DrawScreenQuad();

  // ---- Meshes and the state cache (mesh_draw.cpp) -----------------------------------------------
  bool DrawMesh(MeshRecord* mesh);
  bool ApplyMeshRenderStates(MeshRecord* mesh);
  bool ApplyMeshMaterial(MeshRecord* mesh, const platform::gfx::Material& material);
  bool ApplyMeshTextures(MeshRecord* mesh);
  bool ApplyMeshStreams(MeshRecord* mesh);
  bool ApplyMeshVertexShader(MeshRecord* mesh);
  bool ResetRenderStateCache();
  bool ClearDrawStateCache();
  bool ResetCullState();
  bool ResetStageZeroSampling();
  // The default cull mode of a pass: D3DCULL_CW while the view is mirrored.
  void SetMirroredPass(bool mirrored);
  bool PassIsMirrored() const { return defaultCullMode == platform::gfx::kCullCw; }

  // ---- Render lists ----
  int32_t listCapacity = 0;
  int32_t* sortKeys = nullptr;
  uint8_t* takenFlags = nullptr;
  ObjectRecord** renderList = nullptr;
  ObjectRecord** visibleList = nullptr;
  // The visible objects that blend, are transparent, locked to the screen or drawn on top, in
  // visible-list order: phases 3 and 4 walk these only, not the whole visible list.
  ObjectRecord** overlayList = nullptr;
  int32_t renderListCount = 0;
  int32_t lastObjectCount = 0;
  int32_t visibleCount = 0;
  int32_t overlayCount = 0;
  uint8_t renderListDirty = 0;

  // ---- Pools ----
  // Each pool is a doubly linked list holding its shared nodes first and the exclusive ones
  // (one per mesh, so thousands of them) after: a search for room walks the shared ones only,
  // and adding or removing a node costs the same whatever the count.
  VertexBufferNode* vertexPool = nullptr;
  VertexBufferNode* vertexPoolTail = nullptr;
  IndexBufferNode* indexPool = nullptr;
  IndexBufferNode* indexPoolTail = nullptr;
  // A rewrite has left a vertex node locked since the last UnlockVertexBufferPool, which then
  // walks the pool; most frames rewrite nothing.
  bool vertexPoolLocked = false;
  uint8_t poolRefreshRequested = 0;

  // ---- Stream, shader and texture caches ----
  platform::gfx::VertexBuffer* currentVertexBuffer = nullptr;
  platform::gfx::VertexBuffer* cachedVertexBuffer = nullptr;
  platform::gfx::IndexBuffer* currentIndexBuffer = nullptr;
  platform::gfx::IndexBuffer* cachedIndexBuffer = nullptr;
  platform::gfx::VertexShader* currentVertexShader = nullptr;
  platform::gfx::VertexShader* cachedVertexShader = nullptr;
  uint32_t currentFVF = 0;
  uint32_t cachedFVF = 0;
  uint32_t cachedStride = 0;
  int32_t currentTextureKey = kNoTextureKey;
  int32_t cachedTextureKey = kNoTextureKey;
  int32_t previousStageCount = 0;
  uint8_t forceShader = 1;
  uint8_t forceStreams = 1;

  // ---- Render-state cache (valid between ResetRenderStateCache and the end of a phase) ----
  int32_t samplerCache[5][8] = {};  // address U, V, mag, min, mip filter of samplers 0-7
  uint8_t cacheWireframe = 0;
  uint8_t cacheLighting = 1;
  uint8_t cacheCulling = 1;
  int32_t cacheCullMode = 0;  // the mesh cull mode last applied (0 none)
  uint8_t cacheFog = 0;
  int32_t ambientState = 1;  // 0 none, 1 the saved ambient, 2 full white
  uint8_t cacheTransparency = 0;
  uint32_t cacheAlphaReference = 0;
  uint8_t cacheBlending = 0;
  uint8_t cacheZRead = 1;
  uint8_t cacheZWrite = 1;
  int32_t cacheBlendMode = 0;
  uint8_t cacheDepthBias = 0;
  uint8_t fogColourOverride = 0;
  uint32_t savedFogColour = 0;
  uint32_t savedAmbient = 0;
  platform::gfx::Material sentMaterial = {};  // what SetMaterial last got this phase
  uint8_t sentMaterialValid = 0;

  int32_t currentCullMode = platform::gfx::kCullCcw;
  int32_t defaultCullMode = platform::gfx::kCullCcw;
  platform::gfx::Material defaultMaterial = {};
  uint8_t textureFactorTintOn = 0;
  uint8_t instanceAlphaOn = 0;
  float defaultFieldOfView = 0.0f;
  float currentFieldOfView = 0.0f;

  // ---- Stencil shadows, reflection and the quads ----
  uint32_t shadowColour = 0;
  int32_t shadowSteps = 1;
  int32_t shadowAlpha = 64;
  uint32_t reflectionTint = 0x40000000u;
  platform::gfx::VertexBuffer* stencilQuad = nullptr;
  MeshRecord* screenQuadMesh = nullptr;
  cSpecialEffect* screenQuadEffect = nullptr;
  uint8_t shadowsEnabled = 1;

  int32_t lateListCapacity = 0;
  ObjectRecord** lateList = nullptr;

 private:
  void FreeLists();
  void FreePools();
  bool DrawPhaseZero();
  bool DrawPhaseThree();
  bool DrawPhaseFour();
  // One pass of the mesh; `effect` is the effect drawing it, or null for the fixed-function pass.
  bool DrawMeshPass(MeshRecord* mesh, const cSpecialEffect* effect);
  bool SetMeshStageTextures(MeshRecord* mesh);
};

extern ObjectManager g_ObjectManager;
extern uint8_t g_SortByTexture;        // default 1
extern uint8_t g_NewObjectsExclusive;  // default 1: new objects get buffers of their own

// The walks over thousands of objects wait on memory rather than on work: each asks a few
// entries ahead for the lines the entry will read, one pointer further down the chain for each
// entry nearer, so every load of a link finds its record already on its way. Inlined by force:
// a call of one of these would be taken for one without effects and dropped.
namespace prefetch {
[[gnu::always_inline]] inline void Line(const void* address) { __builtin_prefetch(address, 0, 3); }
// What culling and drawing read of the object record itself.
[[gnu::always_inline]] inline void ObjectFields(const ObjectRecord* o) {
  Line(o);
  Line(&o->AnimationFrame);
  Line(&o->Collision.CullRadius);
  Line(&o->Position.Position);
  Line(&o->Position.KeptPosition);
  Line(reinterpret_cast<const char*>(&o->Position.WorldMatrix) + sizeof(Matrix) - 1);
}
// The first frame's links and matrices, once the record is in.
[[gnu::always_inline]] inline void FirstFrame(const ObjectRecord* o) {
  if (!o->Frames || o->FrameCount == 0 || !o->Frames[0]) return;
  const FrameRecord* f = o->Frames[0];
  Line(&f->Excluded);
  Line(&f->OffsetMatrix);
  Line(&f->FileMatrix);
  Line(&f->LocalMatrix);
  Line(&f->CombinedMatrix);
  Line(&f->WorldMatrix);
  Line(reinterpret_cast<const char*>(&f->WorldMatrix) + 63);
}
// What drawing reads of the first frame's mesh, once the frame is in.
[[gnu::always_inline]] inline void FirstMesh(const ObjectRecord* o) {
  if (!o->Frames || o->FrameCount == 0 || !o->Frames[0] || !o->Frames[0]->Mesh) return;
  const MeshRecord* m = o->Frames[0]->Mesh;
  Line(m);  // its first three lines
  Line(reinterpret_cast<const char*>(m) + 64);
  Line(reinterpret_cast<const char*>(m) + 128);
}
// The mesh's draw buffer and first stage, once the mesh is in.
[[gnu::always_inline]] inline void MeshParts(const ObjectRecord* o) {
  if (!o->Frames || o->FrameCount == 0 || !o->Frames[0] || !o->Frames[0]->Mesh) return;
  const MeshRecord* m = o->Frames[0]->Mesh;
  if (m->DrawBuffer) Line(m->DrawBuffer);
  if (m->TextureStages) Line(&m->TextureStages[0].ImageNumber);
}
// Entry i of `list` (of `count`) is about to be handled: the chain of the ones after it, each
// link two entries after the one it comes from. `meshes` for the walks that draw.
[[gnu::always_inline]] inline void Ahead(ObjectRecord* const* list, int32_t i, int32_t count,
                                         bool meshes) {
  const int32_t reach = meshes ? 6 : 8;
  if (i + reach < count && list[i + reach]) ObjectFields(list[i + reach]);
  if (i + reach - 2 < count && list[i + reach - 2]) FirstFrame(list[i + reach - 2]);
  if (!meshes) return;
  if (i + 2 < count && list[i + 2]) FirstMesh(list[i + 2]);
  if (i + 1 < count && list[i + 1]) MeshParts(list[i + 1]);
}
}  // namespace prefetch

// The six mesh slots of a frame, in the order the pools visit them.
inline void FrameMeshSlots(const FrameRecord* frame, MeshRecord* (&slots)[6]) {
  slots[0] = frame->Mesh;
  slots[1] = frame->ShadowMesh;
  slots[2] = frame->BoundBoxMesh;
  slots[3] = frame->BoundSphereMesh;
  slots[4] = frame->LODMesh1;
  slots[5] = frame->LODMesh2;
}

// Takes an object's stencil shadows and mirror role away and recounts the stencil phase.
void UpdateStencilPhaseFlags(ObjectRecord* object);

// The per-pass animation steps the update runs: every object's frame number, then the frame
// matrices, level of detail and mesh animation of the visible objects.
bool AdvanceObjectAnimations();
bool UpdateRenderedObjects();

// Brings the object's world collision centre up to date (the culling centre is it + Position).
bool UpdateCollisionCentre(ObjectRecord* object);

}  // namespace engine::objects
