// What an effect wants filled: parameters recognised by their semantics and annotations, the
// textures and mesh file the effect names, and the vertex components its shaders read.
#include <strings.h>

#include <cstring>
#include <string>
#include <utility>

#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/mesh_lists/mesh_xfile.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/effects/special_effect.h"
#include "platform/gfxutil/texture_io.h"

using namespace engine::objects;
namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

namespace {

// Works out what a compiled effect needs from the engine and from the mesh. ParseParameters walks
// the parameters once, matching semantics and annotations to the handle slots through
// AssignSemantic, and either loads each named texture or notes its parameter for a mesh stage. It
// then loads the effect's own mesh if asked, and reads the shader inputs into the flags that
// PrepareMesh uses to widen the layout. It needs a compiled effect, so FinishLoad calls it only
// after a successful compile.
bool Same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool StartsWith(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// Three uses in one: with clear set it releases the slot holding the handle; with a real handle it
// fills the slot the name stands for; with kNoHandle it only reports whether that slot is filled.
// Names are compared without case, and an unknown one gives false.
bool cSpecialEffect::AssignSemantic(const char* name, Handle handle, uint32_t /*parameterClass*/, bool clear) {
  if (clear) {
    // The parameter stops being filled before each draw.
    const std::pair<Handle*, int> groups[] = {
        {Matrices, int(kMatrixSlotCount)}, {Vectors, int(kVectorSlotCount)}, {Scalars, int(kScalarSlotCount)}};
    for (const auto& [group, count] : groups)
      for (int i = 0; i < count; ++i)
        if (group[i] == handle) {
          // Only the first slot found with this handle is released, in the order matrices,
          // vectors, scalars, then the bone palette.
          group[i] = kNoHandle;
          return true;
        }
    if (BonePalette == handle) {
      BonePalette = kNoHandle;
      return true;
    }
    // No slot held the handle. "xfile" still counts as known, although it has no slot, just as it
    // does when assigning.
    return name && Same(name, "xfile");
  }
  if (!name) return false;
  static const struct {
    const char* names[3];
    char group;  // m matrix, v vector, s scalar, b bone palette
    int slot;
  } kNames[] = {
      {{"world"}, 'm', kWorld},
      {{"view"}, 'm', kView},
      {{"projection"}, 'm', kProjection},
      {{"worldview"}, 'm', kWorldView},
      {{"viewprojection"}, 'm', kViewProjection},
      {{"worldviewprojection"}, 'm', kWorldViewProjection},
      {{"worldviewit", "WorldViewInverse"}, 'm', kWorldViewInverse},
      {{"worldit", "WorldInverse"}, 'm', kWorldInverse},
      {{"viewit", "ViewInverse"}, 'm', kViewInverse},
      {{"WorldTranspose"}, 'm', kWorldTranspose},
      {{"WorldInverseTranspose"}, 'm', kWorldInverseTranspose},
      {{"ViewTranspose"}, 'm', kViewTranspose},
      {{"ViewInverseTranspose"}, 'm', kViewInverseTranspose},
      {{"ProjectionTranspose"}, 'm', kProjectionTranspose},
      {{"ViewProjectionTranspose"}, 'm', kViewProjectionTranspose},
      {{"WorldViewProjectionTranspose"}, 'm', kWorldViewProjectionTranspose},
      {{"cameraposition"}, 'v', kCameraPosition},
      {{"eyeposition"}, 'v', kEyePosition},
      {{"UIDirectional", "directionalight"}, 'v', kLightDirection},
      {{"UIDirectionalInv"}, 'v', kLightDirectionInObject},
      {{"UIPosition", "pointlight", "spotlight"}, 'v', kLightPosition},
      {{"time"}, 's', kTime},
      {{"sintime"}, 's', kSinTime},
      {{"meshradius"}, 's', kMeshRadius},
      {{"shadowrange"}, 's', kShadowRange},
      {{"alphaoverride"}, 's', kAlphaOverride},
      {{"bonematrixpalette"}, 'b', 0},
  };
  for (const auto& entry : kNames) {
    bool match = false;
    // Entries with fewer than three names leave null pointers in the array, so each candidate is
    // tested before it is compared.
    for (const char* candidate : entry.names) match = match || (candidate && Same(name, candidate));
    if (!match) continue;
    Handle& field = entry.group == 'm'   ? Matrices[entry.slot]
                    : entry.group == 'v' ? Vectors[entry.slot]
                    : entry.group == 's' ? Scalars[entry.slot]
                                         : BonePalette;
    if (handle != kNoHandle) {
      // A later parameter with the same meaning replaces the earlier one: if parameters 2 and 5
      // are both "world", the slot ends up holding 5.
      field = handle;
      return true;
    }
    return field != kNoHandle;
  }
  return Same(name, "xfile");
}

void cSpecialEffect::LoadParameterResource(Handle handle, const char* name, const char* type, int width,
                                           int height, int depth, int resourceIndex) {
  gfx::BaseTexture* texture = nullptr;
  gfx::BaseTexture* owned = nullptr;  // made here: the effect takes its own reference
  if (!type || !*type || Same(type, "2d")) {
    // A missing type is treated as 2d. The texture belongs to the numbered image, so it is only
    // borrowed and must not be released here; image 0 means none was found.
    const int32_t image = FindMeshTextureFile(name, "", 0);
    if (image != 0 && g_GetImageTextureFn) texture = g_GetImageTextureFn(image);
  } else if (Same(type, "volume")) {
    gfx::VolumeTexture* volume = nullptr;
    if (gfx::Succeeded(gu::CreateVolumeTextureFromFileEx(
            g_ObjectDevice, name, uint32_t(width), uint32_t(height), uint32_t(depth), 1, 0, gfx::kFmtUnknown,
            gfx::kPoolManaged, gu::kDefault, gu::kDefault, 0, nullptr, &volume)))
      owned = volume;
  } else if (Same(type, "cube")) {
    gfx::CubeTexture* cube = nullptr;
    if (gfx::Succeeded(gu::CreateCubeTextureFromFileEx(g_ObjectDevice, name, uint32_t(width), gu::kDefault, 0,
                                                       gfx::kFmtUnknown, gfx::kPoolManaged, gu::kDefault,
                                                       gu::kDefault, 0, nullptr, &cube)))
      owned = cube;
  }
  if (owned) texture = owned;
  // A type that is none of the three, or a load that failed, leaves texture null and sets a
  // failure bit: resource 2 sets bit 2 (value 4), and resource 33 shares bit 1 with resource 1.
  if (texture) Compiled->SetTexture(handle, texture);  // the effect keeps a reference of its own
  else TextureFailures |= 1u << (unsigned(resourceIndex) % 32);
  if (owned) owned->Release();
}

bool cSpecialEffect::ParseParameters(int loadXFile, int loadTextures) {
  if (!Compiled) return false;
  // Reset on each parse, since the same object can be loaded again and the counts must not add up
  // across files.
  MeshTextureCount = 0;
  MeshTextureOverflow = false;
  TextureFailures = 0;
  Description = Compiled->GetDesc();
  int resources = 0;
  for (int i = 0; i < Compiled->ParameterCount(); ++i) {
    const gu::EffectParameter& p = *Compiled->Parameter(i);
    // The mere presence of one of these annotations assigns the parameter, whatever value it
    // holds.
    for (const char* word : {"UIDirectional", "UIDirectionalInv", "UIPosition"})
      if (p.Annotation(word)) AssignSemanticName(word, i);
    const gu::EffectAnnotation* object = p.Annotation("Object");
    // UIObject is consulted only when there is no Object annotation at all; an Object with empty
    // text still hides it.
    if (!object) object = p.Annotation("UIObject");
    if (object && !object->text.empty()) AssignSemanticName(object->text.c_str(), i);
    if (!p.semantic.empty()) {
      if (p.cls == gu::kClassMatrixRows || p.cls == gu::kClassMatrixColumns)
        AssignSemantic(p.semantic.c_str(), i, p.cls, false);
      else if (p.cls == gu::kClassVector || p.cls == gu::kClassScalar)
        AssignSemanticName(p.semantic.c_str(), i);
    }
    std::string resource, type;
    // -1 means the annotation gave no number, and is passed on as such to the texture loader.
    int width = -1, height = -1, depth = -1;
    for (const gu::EffectAnnotation& a : p.annotations) {
      const char* n = a.name.c_str();
      const int number = a.numbers.empty() ? -1 : int(a.numbers[0]);
      // Several annotations can name the file or the type; the last one in the parameter's order
      // wins.
      if (Same(n, "resourcename") || Same(n, "name") || Same(n, "file")) resource = a.text;
      else if (Same(n, "resourcetype") || Same(n, "type") || Same(n, "texturetype")) type = a.text;
      else if (Same(n, "width")) width = number;
      else if (Same(n, "height")) height = number;
      else if (Same(n, "depth")) depth = number;
    }
    if (resource.empty()) continue;
    if (loadTextures) {
      LoadParameterResource(i, resource.c_str(), type.c_str(), width, height, depth, resources);
    } else if (MeshTextureCount < kMaxMeshTextures) {
      // Positions follow parameter order: if parameters 2 and 5 name files, MeshTextures starts
      // with 2, 5 and the count is 2.
      MeshTextures[MeshTextureCount++] = i;
    } else {
      MeshTextureOverflow = true;  // the mesh has no stage for it: the effect is refused
    }
    // Counts each parameter that names a resource, whether its texture loaded or not, so the
    // failure bits follow the order of the resources.
    ++resources;
  }
  if (loadXFile) {
    const int xfile = Compiled->ParameterByName("XFile");
    const gu::EffectParameter* p = Compiled->Parameter(xfile);
    if (p && p->type == gu::kTypeString && !p->text.empty()) {
      // The name of an earlier load is freed before the new copy takes its place; FreeEffect frees
      // the last one. The result of the mesh load is not checked, so the effect loads even without
      // its mesh.
      delete[] XFileName;
      XFileName = new char[p->text.size() + 1];
      std::memcpy(XFileName, p->text.c_str(), p->text.size() + 1);
      LoadMeshFromXFile(XFileName, &OwnMesh);
    }
  }
  // Must come after the loop above, which is where the bone palette gets its handle.
  UsesBones = BonePalette != kNoHandle ? 1 : 0;
  NeedsNormal = NeedsDiffuse = NeedsTangent = NeedsBinormal = 0;
  // All techniques count, not just the one FinishLoad selects afterwards, so the flags also cover
  // the inputs of the others.
  for (int t = 0; t < Compiled->TechniqueCount(); ++t)
    for (const gu::EffectPass& pass : Compiled->Technique(t)->passes) {
      if (!pass.vertexShader) continue;
      for (const std::string& semantic : pass.inputSemantics) {
        // Prefixes are compared, so "NORMAL0" and "normal" both match, while "BINORMAL" does not
        // begin with NORMAL and reaches its own test. Inputs such as POSITION set no flag.
        if (StartsWith(semantic, "NORMAL")) NeedsNormal = 1;
        else if (StartsWith(semantic, "COLOR")) NeedsDiffuse = 1;
        else if (StartsWith(semantic, "TANGENT")) NeedsTangent = 1;
        else if (StartsWith(semantic, "BINORMAL")) NeedsBinormal = 1;
      }
    }
  return true;
}
