// Vertex and pixel shader slots: two small tables of numbered slots (0 to 30) that hold
// assembled shaders and a vertex declaration built element by element, and the commands that
// put them on objects. Each mesh that takes a slot's shader or declaration holds a reference of
// its own, so deleting a slot never leaves a mesh with a freed object.
#pragma once
#include <cstdint>

#include "platform/gfx/device.h"

namespace engine::objects {

constexpr int32_t kShaderSlotCount = 31;

constexpr int kErrorShaderSlotIllegal = 7701;
constexpr int kErrorDeclarationCountIllegal = 7702;
constexpr int kErrorShaderCreationFailed = 7703;
constexpr int kErrorDeclarationElementIllegal = 7704;
constexpr int kErrorDeclarationUsageIllegal = 7705;
constexpr int kErrorShaderAssemblyFailed = 7707;
constexpr int kErrorSlotHasNoDeclaration = 7708;

struct VertexShaderSlot {
  platform::gfx::VertexShader* Shader = nullptr;
  platform::gfx::VertexDeclaration* Declaration = nullptr;
  int32_t ElementCount = 0;
  platform::gfx::VertexElement* Elements = nullptr;  // ElementCount + 1, the end marker last
};

extern VertexShaderSlot g_VertexShaderSlots[kShaderSlotCount];
extern platform::gfx::PixelShader* g_PixelShaderSlots[kShaderSlotCount];

void CreateVertexDeclarationSlot(int32_t slot, int32_t count);
void SetVertexDeclarationElement(int32_t slot, int32_t element, int32_t usage, int32_t type);
void LoadVertexShader(int32_t slot, const char* file);
void SetVertexShaderConstantVector(int32_t slot, int32_t reg, int32_t vector);
void SetVertexShaderConstantMatrix(int32_t slot, int32_t reg, int32_t matrix);
void DeleteVertexShaderSlot(int32_t slot);
void SetObjectVertexShader(int32_t object, int32_t slot);
void ClearObjectVertexShader(int32_t object);
void ConvertObjectFVF(int32_t object, uint32_t fvf);
void LoadPixelShader(int32_t slot, const char* file);
void DeletePixelShaderSlot(int32_t slot);
void SetObjectPixelShader(int32_t object, int32_t slot);
void ClearObjectPixelShader(int32_t object);
void SetObjectStageTexture(int32_t object, int32_t stage, int32_t image);
int32_t VertexShaderExists(int32_t slot);
int32_t PixelShaderExists(int32_t slot);
// Every slot emptied (module shutdown).
void FreeShaderSlots();

}  // namespace engine::objects
