// The vertex and pixel shader slot commands.
#include "engine/objects/effects/shader_slots.h"

#include <new>

#include "engine/core/runtime_error.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/appearance/object_appearance.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/records/object_module.h"
#include "platform/gfxutil/shader_assembly.h"
#include "platform/win/files.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;

// The slot commands keep their shared state in these two tables and hand it to an object's meshes.
// A vertex slot is filled in order: CreateVertexDeclarationSlot makes the element array,
// SetVertexDeclarationElement fills it, and LoadVertexShader assembles the shader and turns the
// array into a device declaration. Later edits to the array reach the declaration only at the next
// load. A pixel slot needs just its load. Commands check slot and object numbers before touching a
// table and report failure through RunTimeError.
VertexShaderSlot g_VertexShaderSlots[kShaderSlotCount];
gfx::PixelShader* g_PixelShaderSlots[kShaderSlotCount];

namespace {

// Slot numbers are taken as unsigned: negative numbers are above 30.
bool CheckSlot(int32_t slot) {
  if (uint32_t(slot) >= uint32_t(kShaderSlotCount)) {
    RunTimeError(kErrorShaderSlotIllegal);
    return false;
  }
  return true;
}

// Takes the pointer by reference so the slot itself is nulled; a second call on the same slot then
// does nothing.
template <class T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Bytes of a declaration type as the slot commands count them: 4 per component.
uint32_t SlotTypeSize(int32_t type) {
  switch (type) {
    case 0: case 4: return 4;
    case 1: case 6: return 8;
    case 2: return 12;
    case 3: case 5: case 7: return 16;
    // An unlisted type counts as no bytes, so the element after it gets the same offset.
    default: return 0;
  }
}

// The shader text assembled into GLSL; false (7707 raised) when the file does not assemble.
bool Assemble(const char* file, gu::AssembledShader* shader) {
  std::string errors;
  // The order matters: null is ruled out before the path is used, and only a file that exists is
  // resolved and assembled.
  if (!file || !platform::win::FileExists(file) ||
      !gu::AssembleShaderFromFile(platform::win::ResolvePath(file), shader, &errors)) {
    RunTimeError(kErrorShaderAssemblyFailed);
    return false;
  }
  return true;
}

}  // namespace

void CreateVertexDeclarationSlot(int32_t slot, int32_t count) {
  if (!CheckSlot(slot)) return;
  if (count < 1) {
    RunTimeError(kErrorDeclarationCountIllegal);
    return;
  }
  // A declaration holds at most 64 elements and its end marker, so a longer array could never
  // become one: it is refused as its declaration would be, before gigabytes are zeroed for it.
  if (uint32_t(count) > kMaxDeclarationElements - 1) {
    RunTimeError(kErrorShaderCreationFailed);
    return;
  }
  // One element more than asked for, all zeroed: a count of 3 allocates 4, with the end marker at
  // index 3. Every failure returns before the slot is changed, so the old array survives a refused
  // call.
  auto* elements = new (std::nothrow) gfx::VertexElement[size_t(count) + 1]();
  if (!elements) {
    RunTimeError(kErrorShaderCreationFailed);
    return;
  }
  elements[count] = gfx::kDeclEnd;
  VertexShaderSlot& s = g_VertexShaderSlots[slot];
  delete[] s.Elements;  // a new array every time; the old one is not reused
  s.Elements = elements;
  s.ElementCount = count;
}

// Elements are numbered from 1 and should be set in ascending order, because each offset is
// computed from the types standing before it at that moment. Changing an earlier type later does
// not move the elements after it.
void SetVertexDeclarationElement(int32_t slot, int32_t element, int32_t usage, int32_t type) {
  if (!CheckSlot(slot)) return;
  VertexShaderSlot& s = g_VertexShaderSlots[slot];
  // The upper bound keeps the end marker from being overwritten. A slot without an array has a
  // count of 0, so every element number is refused.
  if (element < 1 || element > s.ElementCount || !s.Elements) {
    RunTimeError(kErrorDeclarationElementIllegal);
    return;
  }
  // The unsigned comparison refuses negative usages too.
  if (uint32_t(usage) > 13) {
    RunTimeError(kErrorDeclarationUsageIllegal);
    return;
  }
  // With elements 1 and 2 both of type 2, element 3 lands at 12 + 12 = 24. Were they still unset,
  // their zeroed type 0 would count 4 each and give 8.
  uint32_t offset = 0;
  for (int32_t i = 0; i < element - 1; ++i) offset += SlotTypeSize(s.Elements[i].type);
  s.Elements[element - 1] = {0, uint16_t(offset), uint8_t(type), 0, uint8_t(usage), 0};
}

// The old shader and declaration go first, so a file that fails to assemble leaves the slot
// without either. The element array is kept and can serve several loads.
void LoadVertexShader(int32_t slot, const char* file) {
  if (!CheckSlot(slot)) return;
  VertexShaderSlot& s = g_VertexShaderSlots[slot];
  ReleaseAndClear(s.Shader);
  ReleaseAndClear(s.Declaration);
  gu::AssembledShader code;
  if (!Assemble(file, &code)) return;
  // A pixel shader text is refused here even though it assembled. The device is tested before it
  // is used, and the declaration step below relies on that test.
  if (code.stage != gu::ShaderStage::kVertex || !g_ObjectDevice ||
      gfx::Failed(g_ObjectDevice->CreateVertexShaderFromGlsl(code.glsl.c_str(), &s.Shader))) {
    s.Shader = nullptr;
    RunTimeError(kErrorShaderCreationFailed);
    return;
  }
  // If only the declaration fails, the shader stays: VertexShaderExists then answers 1 while
  // SetObjectVertexShader raises 7708.
  if (!s.Elements || gfx::Failed(g_ObjectDevice->CreateVertexDeclaration(s.Elements, &s.Declaration))) {
    s.Declaration = nullptr;
    RunTimeError(kErrorShaderCreationFailed);
  }
}

// The slot number is only range-checked; the value goes to the device's constant registers, not
// into the slot. Without a device or a vector source the call returns silently.
void SetVertexShaderConstantVector(int32_t slot, int32_t reg, int32_t vector) {
  if (!CheckSlot(slot) || !g_ObjectDevice || !g_GetVector4Fn) return;
  const gfx::Vector4 value = g_GetVector4Fn(vector);
  g_ObjectDevice->SetVertexShaderConstantF(uint32_t(reg), &value.x, 1);
}

void SetVertexShaderConstantMatrix(int32_t slot, int32_t reg, int32_t matrix) {
  if (!CheckSlot(slot) || !g_ObjectDevice || !g_GetMatrixFn) return;
  const gfx::Matrix value = g_GetMatrixFn(matrix);
  // Four registers of four floats take the whole matrix, starting at _11: reg 4 fills registers 4
  // to 7.
  g_ObjectDevice->SetVertexShaderConstantF(uint32_t(reg), &value._11, 4);
}

void DeleteVertexShaderSlot(int32_t slot) {
  if (!CheckSlot(slot)) return;
  VertexShaderSlot& s = g_VertexShaderSlots[slot];
  delete[] s.Elements;
  s.Elements = nullptr;
  s.ElementCount = 0;
  ReleaseAndClear(s.Shader);
  ReleaseAndClear(s.Declaration);
}

void SetObjectVertexShader(int32_t number, int32_t slot) {
  if (!CheckObject(number) || !CheckSlot(slot)) return;
  const VertexShaderSlot& s = g_VertexShaderSlots[slot];
  // Testing the declaration is enough, since LoadVertexShader creates it only after the shader
  // succeeded.
  if (!s.Declaration) {
    RunTimeError(kErrorSlotHasNoDeclaration);
    return;
  }
  ForEachObjectMeshEntry(ObjectAt(number), [&s](MeshRecord* mesh) {
    // The slot still holds its own references, so releasing first cannot free the shader about to
    // be set, even when the mesh already used it.
    ReleaseMeshVertexShader(mesh);
    SetMeshVertexShader(mesh, s.Shader, s.Declaration, 1);
  });
}

void ClearObjectVertexShader(int32_t number) {
  if (!CheckObject(number)) return;
  ForEachObjectMeshEntry(ObjectAt(number), [](MeshRecord* mesh) { ReleaseMeshVertexShader(mesh); });
}

void ConvertObjectFVF(int32_t number, uint32_t fvf) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [fvf](MeshRecord* mesh) { ChangeMeshFVF(mesh, fvf); });
  // The pool entry is dropped and made again only after all meshes have changed layout, so it is
  // built from the converted vertices.
  g_ObjectManager.ReleaseObjectFromPool(object);
  g_ObjectManager.AddObjectToBufferPool(object);
}

// As with vertex shaders, the old shader is released before the new file is tried, so a failed
// load leaves the slot empty.
void LoadPixelShader(int32_t slot, const char* file) {
  if (!CheckSlot(slot)) return;
  ReleaseAndClear(g_PixelShaderSlots[slot]);
  gu::AssembledShader code;
  if (!Assemble(file, &code)) return;
  if (code.stage != gu::ShaderStage::kPixel || !g_ObjectDevice ||
      gfx::Failed(g_ObjectDevice->CreatePixelShaderFromGlsl(code.glsl.c_str(), &g_PixelShaderSlots[slot]))) {
    g_PixelShaderSlots[slot] = nullptr;
    RunTimeError(kErrorShaderCreationFailed);
  }
}

void DeletePixelShaderSlot(int32_t slot) {
  if (!CheckSlot(slot)) return;
  ReleaseAndClear(g_PixelShaderSlots[slot]);
}

// An empty slot raises no error here, unlike in SetObjectVertexShader: each mesh is handed a null
// shader.
void SetObjectPixelShader(int32_t number, int32_t slot) {
  if (!CheckObject(number) || !CheckSlot(slot)) return;
  gfx::PixelShader* shader = g_PixelShaderSlots[slot];
  ForEachObjectMeshEntry(ObjectAt(number), [shader](MeshRecord* mesh) { SetMeshPixelShader(mesh, shader); });
}

void ClearObjectPixelShader(int32_t number) {
  if (!CheckObject(number)) return;
  ForEachObjectMeshEntry(ObjectAt(number), [](MeshRecord* mesh) { ClearMeshPixelShader(mesh); });
}

void SetObjectStageTexture(int32_t number, int32_t stage, int32_t image) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [=](MeshRecord* mesh) {
    SetMeshStageTexture(mesh, stage, platform::gfx::kTopModulate, 0, image);
  });
  // The meshes' textures have changed, so both the object's pool data and the render list must be
  // brought up to date.
  g_ObjectManager.RequestObjectPoolRefresh(object);
  g_ObjectManager.MarkRenderListDirty();
}

// An illegal slot raises 7701 as well as answering 0.
int32_t VertexShaderExists(int32_t slot) {
  if (!CheckSlot(slot)) return 0;
  return g_VertexShaderSlots[slot].Shader ? 1 : 0;
}

int32_t PixelShaderExists(int32_t slot) {
  if (!CheckSlot(slot)) return 0;
  return g_PixelShaderSlots[slot] ? 1 : 0;
}

// Both delete commands accept empty slots, so this may run more than once and with slots never
// used.
void FreeShaderSlots() {
  for (int32_t slot = 0; slot < kShaderSlotCount; ++slot) {
    DeleteVertexShaderSlot(slot);
    DeletePixelShaderSlot(slot);
  }
}

}  // namespace engine::objects

using namespace engine::objects;

// These global functions only forward to the namespace's commands, which do all the checking.
void ApiCreateVertexDeclarationSlot(int slot, int count) { CreateVertexDeclarationSlot(slot, count); }
void ApiSetVertexDeclarationElement(int slot, int element, int usage, int type) {
  SetVertexDeclarationElement(slot, element, usage, type);
}
void ApiLoadVertexShader(int slot, const char* file) { LoadVertexShader(slot, file); }
void ApiSetVertexShaderConstantVector(int slot, int reg, int vector) { SetVertexShaderConstantVector(slot, reg, vector); }
void ApiSetVertexShaderConstantMatrix(int slot, int reg, int matrix) { SetVertexShaderConstantMatrix(slot, reg, matrix); }
void ApiDeleteVertexShaderSlot(int slot) { DeleteVertexShaderSlot(slot); }
void ApiSetObjectVertexShader(int object, int slot) { SetObjectVertexShader(object, slot); }
void ApiClearObjectVertexShader(int object) { ClearObjectVertexShader(object); }
// The cast keeps the bit pattern, so flags in the top bit survive the signed parameter.
void ApiConvertObjectFVF(int object, int fvf) { ConvertObjectFVF(object, uint32_t(fvf)); }
void ApiLoadPixelShader(int slot, const char* file) { LoadPixelShader(slot, file); }
void ApiDeletePixelShaderSlot(int slot) { DeletePixelShaderSlot(slot); }
void ApiSetObjectPixelShader(int object, int slot) { SetObjectPixelShader(object, slot); }
void ApiClearObjectPixelShader(int object) { ClearObjectPixelShader(object); }
void ApiSetObjectStageTexture(int object, int stage, int image) { SetObjectStageTexture(object, stage, image); }
int ApiVertexShaderExists(int slot) { return VertexShaderExists(slot); }
int ApiPixelShaderExists(int slot) { return PixelShaderExists(slot); }
