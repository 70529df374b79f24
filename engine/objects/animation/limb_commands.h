// The limb commands: a limb is one frame of an object's tree with the mesh it carries, numbered
// by its place in the object's frame array (0 is the root). Show, hide, move, turn and scale
// limbs, texture and colour them, add, remove and re-hang them, swap their meshes for copies of
// mesh-list meshes, show their bounds, and answer questions about them.
//
// Checks: commands marked "or instance" accept instances (and every limb number up to
// 22,000,000 for them; limbs the source lacks change nothing and read as 0); the others refuse
// instances without an error. Errors: 7006 and 7008 for the object, 7021 for a limb number out
// of range, 7023 for a missing limb, 7001 and 7003 for the mesh number.
#pragma once
#include <cstdint>

namespace engine::objects {

constexpr int kErrorLimbNotNext = 7026;    // AddLimb's number is not the next (added anyway)
constexpr int kErrorLimbHasNoMesh = 7032;  // ReplaceLimbMesh on a limb without a mesh

// Visibility (or instance).
void HideLimb(int32_t object, int32_t limb);
void ShowLimb(int32_t object, int32_t limb);
int32_t IsLimbVisible(int32_t object, int32_t limb);

// Offset, rotation (degrees) and scale (percent); with `recomputeBounds` 1 the object's bounds
// follow.
void OffsetLimb(int32_t object, int32_t limb, float x, float y, float z, int32_t recomputeBounds);
void RotateLimb(int32_t object, int32_t limb, float x, float y, float z, int32_t recomputeBounds);
void ScaleLimb(int32_t object, int32_t limb, float x, float y, float z, int32_t recomputeBounds);

// The tree.
void AddLimb(int32_t object, int32_t limb, int32_t mesh);
void RemoveLimb(int32_t object, int32_t limb);  // with its children; not the root (7021)
// The child limb (with its subtree) becomes the parent's last child. 7021 for child 0, the
// parent itself or a parent inside the child's subtree.
void LinkLimb(int32_t object, int32_t parent, int32_t child);
void ReplaceLimbMesh(int32_t object, int32_t limb, int32_t mesh);

// The limb's mesh (a limb without one changes nothing).
void TextureLimb(int32_t object, int32_t limb, int32_t image);
void TextureLimbStage(int32_t object, int32_t limb, int32_t stage, int32_t image);
void ColorLimb(int32_t object, int32_t limb, uint32_t colour);
void ScrollLimbTexture(int32_t object, int32_t limb, float u, float v);
void ScaleLimbTexture(int32_t object, int32_t limb, float u, float v);
void SmoothLimbNormals(int32_t object, int32_t limb, float percentage);
void RecomputeLimbNormals(int32_t object, int32_t limb);

// Bounds display.
void ShowObjectBounds(int32_t object, int32_t boxesOnly);
void ShowLimbBounds(int32_t object, int32_t limb);
void HideObjectBounds(int32_t object);

// Queries. Float results as their 32-bit patterns (the forwarders hand back floats); failing
// queries give 0.
void FillLimbChecklist(int32_t object);
int32_t LimbExists(int32_t object, int32_t limb);  // or instance
int32_t CheckLimb(int32_t object, int32_t limb);
int32_t GetLimbCount(int32_t object);
uint32_t GetLimbOffset(int32_t object, int32_t limb, int axis);  // axis 0 x, 1 y, 2 z
uint32_t GetLimbAngle(int32_t object, int32_t limb, int axis);
uint32_t GetLimbScale(int32_t object, int32_t limb, int axis);     // percent
uint32_t GetLimbPosition(int32_t object, int32_t limb, int axis);  // or instance
uint32_t GetLimbDirection(int32_t object, int32_t limb, int axis);
int32_t GetLimbTexture(int32_t object, int32_t limb);
// New strings (through the core's allocator); `previous`, when given, is freed first.
char* GetLimbTextureName(char* previous, int32_t object, int32_t limb);
char* GetLimbName(char* previous, int32_t object, int32_t limb);

}  // namespace engine::objects
