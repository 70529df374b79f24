// The commands that bring a numbered object into being from a model file, write one out as a
// native object file, and duplicate one: a full copy, or an instance that draws its source's
// meshes with a position of its own. (Deleting objects: object_deletion.h.)
#pragma once
#include <cstdint>

namespace engine::objects {

constexpr int kErrorSaveNameNotNative = 7030;  // SaveObject writes ".kxm" files only

// Loads a model file into a free number (a number held by an instance counts as free: the
// instance gives way once the model has loaded). The texture mode and image flag go to the
// texture loader. 7006/7007 for the number, 105 when the file cannot be opened, 7018 when it
// cannot be read or converted.
void LoadObject(const char* fileName, int32_t number, int32_t textureMode = 0,
                int32_t imageFlag = 0);
// The load behind LoadObject, on a name the media hooks have already seen.
bool LoadObjectCore(const char* fileName, int32_t number, int32_t textureMode, int32_t imageFlag);
// 7030 for a name not ending ".kxm"; 106 when the file exists (it is never overwritten).
void SaveObject(const char* fileName, int32_t number);
// A full copy (of an instance's source when an instance is named); with `shareAnimation` the
// copy plays the source's matrix keys instead of keeping its own.
void CopyObject(int32_t newNumber, int32_t sourceNumber, int32_t shareAnimation = 0);
void MakeObjectInstance(int32_t newNumber, int32_t sourceNumber);

}  // namespace engine::objects
