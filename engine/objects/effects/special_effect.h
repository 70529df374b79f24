// Room effects: effect records, loading, parameters, apply, the built-in effects, the effect
// commands, shader slots and the screen quad. It calls records, meshes (layout changes), appearance
// (textures), drawing (the manager), files and mesh_lists (effect meshes).
//
// The effect a mesh can be drawn with instead of the fixed-function pipeline: one compiled .fx
// file, the parameters it wants filled by their semantics, the textures and mesh it names, and
// the vertex components its shaders read. Meshes hold it by pointer and delete it through its
// virtual destructor unless it is shared.
//
// Files: effect_load.cpp (loading, the patched copy), effect_parameters.cpp (parsing and the
// semantics), effect_apply.cpp (the values fed before every draw), effect_mesh.cpp (what the
// effect does to a mesh's layout), effect_builtin.cpp (the built-in effects' text),
// mesh_effects.cpp (attachment and the built-in effects).
#pragma once
#include <cstdint>
#include <memory>

#include "platform/gfxutil/effect.h"

namespace engine::objects {
struct MeshRecord;
}

class cSpecialEffect {
 public:
  // A parameter of the compiled effect; -1 for none.
  using Handle = int32_t;
  static constexpr Handle kNoHandle = -1;
  static constexpr int kMaxMeshTextures = 8;
  static constexpr uint32_t kMaxBones = 256;

  enum MatrixSlot {
    kWorld, kView, kProjection, kWorldView, kViewProjection, kWorldViewProjection, kWorldInverse,
    kViewInverse, kWorldViewInverse, kWorldTranspose, kViewTranspose, kProjectionTranspose,
    kWorldViewTranspose, kViewProjectionTranspose, kWorldViewProjectionTranspose,
    kWorldInverseTranspose, kViewInverseTranspose, kWorldViewInverseTranspose, kMatrixSlotCount
  };
  enum VectorSlot {
    kLightDirection, kLightDirectionInObject, kLightPosition, kCameraPosition, kEyePosition,
    kVectorSlotCount
  };
  enum ScalarSlot { kAlphaOverride, kTime, kSinTime, kMeshRadius, kShadowRange, kScalarSlotCount };

  cSpecialEffect();
  virtual ~cSpecialEffect();
  cSpecialEffect(const cSpecialEffect&) = delete;
  cSpecialEffect& operator=(const cSpecialEffect&) = delete;

  // An effect belongs to all who keep it: each mesh drawn with it, the effect table's entry and
  // the manager (the screen quad's own effect) each hold it; the last to let go deletes it.
  void Hold() { ++Holders; }
  static void LetGo(cSpecialEffect* effect) {
    if (effect && --effect->Holders <= 0) delete effect;
  }
  int32_t Holders = 0;

  // Tries the file as given (inside its folder), the data folder's effects folder, the data
  // folder's media folder, then a copy patched for old vertex shader assembly. False when none
  // compiled (Compiled stays null, the messages go to g_EffectErrorText) or no technique is valid.
  virtual bool Load(const char* file, int loadXFile, int loadTextures);
  // Built-in effects that no file on disk overrides compile from the engine's own text.
  bool LoadFromText(const char* name, const char* text);
  // When the effect brought its own mesh, the mesh becomes a copy of it. Always true.
  virtual bool UseEffectMesh(engine::objects::MeshRecord* mesh);
  // Widens the mesh's layout with what the shaders read (unless KeepMesh), then takes the
  // vertex backup anew.
  virtual void PrepareMesh(engine::objects::MeshRecord* mesh);
  // Feeds the parameters for this draw and begins the effect; the pass count (0 without one).
  virtual uint32_t Apply(engine::objects::MeshRecord* mesh);
  virtual void End();

  bool ParseParameters(int loadXFile, int loadTextures);
  bool AssignSemantic(const char* name, Handle handle, uint32_t parameterClass, bool clear);
  bool AssignSemanticName(const char* name, Handle handle) { return AssignSemantic(name, handle, 0, false); }
  void UpdateParameters(engine::objects::MeshRecord* mesh);
  // Texture stages whose samplers some pass of the current technique reads (bit n = stage n).
  uint32_t SampledStageMask() const;
  // More parameters take their textures from the mesh than it has stages for the effect.
  bool TooManyMeshTextures() const { return MeshTextureOverflow; }

  std::unique_ptr<platform::gfxutil::Effect> Compiled;
  char File[256];
  platform::gfxutil::EffectDesc Description;
  uint8_t Transpose;
  Handle Matrices[kMatrixSlotCount];
  Handle Vectors[kVectorSlotCount];
  Handle Scalars[kScalarSlotCount];
  Handle BonePalette;
  char* XFileName;
  int32_t NormalsWanted;
  int32_t NeedsDiffuse, NeedsTangent, NeedsBinormal;
  int32_t NeedsNormal;  // noted from the shaders' inputs
  int32_t UsesBones;
  uint8_t TexturesLoaded;
  int32_t MeshTextureCount;
  Handle MeshTextures[kMaxMeshTextures];
  bool MeshTextureOverflow;
  engine::objects::MeshRecord* OwnMesh;
  int32_t KeepMesh;
  uint32_t TextureFailures;

 protected:
  void FreeEffect();

 private:
  void ClearHandles();
  void LoadParameterResource(Handle handle, const char* name, const char* type, int width,
                             int height, int depth, int resourceIndex);
  bool FinishLoad(int loadXFile, int loadTextures);
};

// An effect from a file the program names (the effect table, effects by mesh name, the screen
// quad's effect).
class cExternalEffect : public cSpecialEffect {
 public:
  ~cExternalEffect() override { FreeEffect(); }
};

// The built-in effects: bump mapping, cartoon shading and rainbow shading.
class cBumpMapping : public cSpecialEffect {
 public:
  ~cBumpMapping() override { FreeEffect(); }
};
class cCartoonMapping : public cSpecialEffect {
 public:
  ~cCartoonMapping() override { FreeEffect(); }
};
class cRainbowMapping : public cSpecialEffect {
 public:
  ~cRainbowMapping() override { FreeEffect(); }
};

namespace engine::objects {

// One entry of the numbered effect table; the entry holds its effect (see Hold).
struct EffectSlot {
  cSpecialEffect* Effect = nullptr;
};

// Copies the source, giving every vertex shader without declarations the four inputs old
// assembly shaders assume, and turning "target[" lines into comments. False when the source
// cannot be read or the target exists already or cannot be written.
bool PatchEffectFile(const char* source, const char* target);

// The text of a built-in effect ("bump.fx", "cartoon.fx", "rainbow.fx", "stencilshadow.fx",
// "stencilshadowbone.fx"); null for other names.
const char* BuiltInEffectText(const char* name);
// The built-in effect of the name: a file of that name found by the effect search, else the
// engine's own text.
bool LoadBuiltInEffect(cSpecialEffect* effect, const char* name);

}  // namespace engine::objects
