// The BSP world module's public commands: loading a Quake 3 map from a pk3 archive, and the
// collision slots that keep cameras and objects from passing through it. The lifecycle and
// per-frame entries are declared with every module's in engine/core/module_entries.h.
//
// Errors: 7151 when no map could be loaded, 7154 for a collision slot outside 1 to 24.
#pragma once

// Loads the member named `mapName` (matched by the end of its name) from the archive, with the
// shader scripts and textures of every pk3 archive in the archive's folder tree.
void LoadBSP(const char* archivePath, const char* mapName);
void ApiLoadBSP(const char* archivePath, const char* mapName);

// A display change (in the refresh broadcast): mode 0 releases what lives on the device (the
// map's textures and lightmaps), mode 1 makes them again on the new device. The map, its shaders
// and the collision slots stay.
void BSPWorldRefreshD3D(int mode);
void ApiBSPWorldRefreshD3D(int mode);

// Collision slots 1 to 24. An ellipsoid slot takes three radii, a sphere slot one radius and a
// response: 0 slide along what was hit, 1 stay where the last frame ended.
void SetBSPCameraCollision(int slot, int camera, float radiusX, float radiusY, float radiusZ);
void SetBSPObjectCollision(int slot, int object, float radiusX, float radiusY, float radiusZ);
void SetBSPCameraCollisionSphere(int slot, int camera, float radius, int response);
void SetBSPObjectCollisionSphere(int slot, int object, float radius, int response);
void SetBSPCollisionOff(int slot);
void SetBSPCollisionThreshold(int slot, float value);
void SetBSPCollisionHeightOffset(int slot, float value);
void ProcessBSPCollision(int slot);
int GetBSPCollisionHit(int slot);  // 1 once after a hit
float GetBSPCollisionX(int slot);  // the last sweep's end minus the position it started from
float GetBSPCollisionY(int slot);
float GetBSPCollisionZ(int slot);
// The camera whose position is the eye for leaf lookup and culling.
void SetBSPCamera(int camera);

void ApiSetBSPCameraCollision(int slot, int camera, float radiusX, float radiusY, float radiusZ);
void ApiSetBSPObjectCollision(int slot, int object, float radiusX, float radiusY, float radiusZ);
void ApiSetBSPCameraCollisionSphere(int slot, int camera, float radius, int response);
void ApiSetBSPObjectCollisionSphere(int slot, int object, float radius, int response);
void ApiSetBSPCollisionOff(int slot);
void ApiSetBSPCollisionThreshold(int slot, float value);
void ApiSetBSPCollisionHeightOffset(int slot, float value);
void ApiProcessBSPCollision(int slot);
int ApiGetBSPCollisionHit(int slot);
float ApiGetBSPCollisionX(int slot);
float ApiGetBSPCollisionY(int slot);
float ApiGetBSPCollisionZ(int slot);
void ApiSetBSPCamera(int camera);
