// Door: the world, importer and camera modules read object records through this header.
//
// Room records: the object and mesh records, object numbers and their lists, the module's
// globals and life cycle (creation, finishing, deletion). Every other room builds on it; it calls
// the drawing room's lists, the effects room (freeing a mesh's effect), animation and placement
// only to finish or free an object.
//
// The records of a numbered 3D object: the object, its frame (limb) tree, its position block, its
// bounds-and-collision block and its keyframe animation. Plain records, created with new and
// cleared by their constructors; the destructors free what each record owns.
//
// These are in-memory layouts only: the native object format writes them field by field with
// 32-bit values, so nothing here depends on pointer size. Only the key layouts have fixed sizes.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace engine::objects {

using platform::gfx::Matrix;
using platform::gfx::Quaternion;
using platform::gfx::Vector3;

struct MeshRecord;

// Laid out by use: the links, flags and meshes every frame's walks read on the first line, then
// the matrices in the order a frame makes them, the meshes only some frames draw, the name last.
struct FrameRecord {
  int32_t Index;  // position in the object's Frames array
  FrameRecord* Parent;
  FrameRecord* Child;
  FrameRecord* Sibling;
  uint8_t Excluded;
  uint8_t UseOverrideWorld;
  uint8_t WorldValuesCurrent;
  uint32_t RootMotionLocked;
  MeshRecord* Mesh;
  MeshRecord* LODMesh1;
  Matrix OffsetMatrix;    // Scale x RotX x RotY x RotZ x Translation(Offset)
  Matrix FileMatrix;      // as loaded, relative to the parent
  Matrix LocalMatrix;     // OffsetMatrix x FileMatrix, or the animated transform
  Matrix CombinedMatrix;  // LocalMatrix x the parent's CombinedMatrix
  Matrix WorldMatrix;     // CombinedMatrix x the object's world matrix
  MeshRecord* LODMesh2;
  MeshRecord* ShadowMesh;
  MeshRecord* BoundBoxMesh;
  MeshRecord* BoundSphereMesh;
  Matrix OverrideWorldMatrix;
  Vector3 Offset;
  Vector3 Scale;
  Vector3 Rotation;  // degrees
  Vector3 WorldPosition;
  Vector3 WorldAngles;
  char Name[256];
};

// Laid out by use: what placing, culling and drawing read every frame first (the placement, its
// switches, what the matrices were made from and the world matrix), then the old state the
// collision response keeps every frame, then the matrices made on the way.
struct ObjectPositionData {
  Vector3 Position;
  Vector3 Angles;  // degrees about X, Y, Z
  Vector3 Scale;
  uint8_t FreeFlight;
  uint8_t PivotOn;
  uint8_t Glued;
  uint8_t WorldMatrixGiven;
  uint8_t WorldFromKept;  // 0: the matrices below were not made from the kept values
  int32_t GlueObject, GlueLimb;
  int32_t RotationOrder;  // 0: X, Y, Z; 1: Z, Y, X
  float CameraDistance;
  // What the matrices below were last made from by angles (no free flight, pivot or glue), so
  // an object that did not move keeps them.
  int32_t KeptRotationOrder;
  Vector3 KeptPosition, KeptAngles, KeptScale;
  Matrix WorldMatrix;
  Vector3 OldPosition;
  Vector3 OldAngles;
  Matrix OldFreeFlightMatrix;
  Matrix FreeFlightMatrix;
  Vector3 LookVector;
  Vector3 UpVector;
  Vector3 RightVector;
  Matrix TranslationMatrix;
  Matrix RotationMatrix;
  Matrix RotationXMatrix, RotationYMatrix, RotationZMatrix;
  Matrix ScaleMatrix;
  Matrix OrientationMatrix;
  Matrix PivotMatrix;
};

struct ObjectCollisionData {
  Vector3 BoxMin;
  Vector3 BoxMax;
  Vector3 Centre;
  float Radius;
  float ScaledRadius;
  float BoxRadius;
  float CullRadius;  // 0 or below: never frustum-culled
  uint8_t CollisionOn;
  uint8_t MovedSinceCheck;
  uint8_t WorldCentreValid;
  uint8_t SphereCollision;
  Vector3 WorldCentreOffset;
  int32_t CollisionType;  // 1 spheres, 2 boxes, 3 polygons
  uint8_t FixedBox;
  uint8_t AutoCollisionArmed;
  int32_t LastHit;
  int32_t AutoCollisionMode;
};

// Keys, in the layouts the native object format stores byte for byte.
#pragma pack(push, 4)
struct VectorKey {  // position and scale keys
  uint32_t Time;
  Vector3 Value;
  Vector3 Delta;  // change per time unit towards the next key
};
struct RotationKey {
  uint32_t Time;
  Quaternion Value;
};
struct MatrixKey {
  uint32_t Time;
  Matrix Value;
  Matrix Delta;
};
#pragma pack(pop)
static_assert(sizeof(VectorKey) == 28 && sizeof(RotationKey) == 20 && sizeof(MatrixKey) == 132);

struct AnimationRecord {
  char Name[256];
  FrameRecord* Frame;
  int32_t LinearPositions;  // 1 linear, 0 spline
  int32_t PositionKeyCount, RotationKeyCount, ScaleKeyCount, MatrixKeyCount;
  VectorKey* PositionKeys;
  RotationKey* RotationKeys;
  VectorKey* ScaleKeys;
  MatrixKey* MatrixKeys;
  int32_t LastPositionKey, LastRotationKey, LastScaleKey, LastMatrixKey;
  int32_t UsesKeys;  // 0: a table of bone matrices per frame
  uint32_t* VertexMatrixIndices;
  int32_t VertexMatrixIndexCount;
  Matrix** FrameMatrixTables;
  int32_t FrameMatrixTableCount;
  int32_t MatricesPerFrame;
  AnimationRecord* MatrixKeySource;  // not owned
  AnimationRecord* Next;
};

struct AnimationSetRecord {
  char Name[256];
  AnimationRecord* Animations;
  int32_t Length;
  AnimationSetRecord* Next;
  Vector3* FrameBoxMin;
  Vector3* FrameBoxMax;
  Vector3* FrameCentre;
  float* FrameRadius;
};

using ObjectDeleteCallbackFn = void (*)(int32_t objectNumber, int32_t userValue);
struct ObjectDeleteCallback {
  ObjectDeleteCallbackFn Callback;
  int32_t UserValue;
};

// Laid out by use: the links, the switches and numbers every frame's walks read, then the
// bounds-and-collision block and the position block, and what only commands read last.
struct ObjectRecord {
  int32_t MeshCount;   // negative: Meshes (further down) was filled by hand and is kept
  int32_t FrameCount;  // likewise for Frames
  FrameRecord** Frames;
  // The frame array of an object of one frame: Frames points here, so the walks that read the
  // first frame find its pointer on the record's first line rather than in a heap block.
  FrameRecord* SingleFrame[1];
  FrameRecord* RootFrame;
  AnimationSetRecord* AnimationSet;
  ObjectRecord* InstanceSource;
  uint8_t* LimbVisibility;
  uint8_t Visible;
  uint8_t InWorldView;
  uint8_t HasNoMeshes;
  uint8_t FramesChanged;
  uint8_t WholeAnimationBounds;
  uint8_t LateRender;
  uint8_t Blending;
  uint8_t Transparent;
  uint8_t WaterPlane;
  uint8_t DrawOnTop;
  uint8_t LockedToScreen;
  uint8_t Reflecting;
  uint8_t ReflectionClipPlane;
  uint8_t HasLOD;
  uint8_t ShowBounds;
  uint8_t InStaticWorld;
  uint8_t ExclusiveBuffers;
  uint8_t PoolRefreshRequested;
  uint8_t CastsShadow;
  uint8_t Excluded;
  uint8_t IdentityWorld;
  uint8_t AnimationPlaying;
  uint8_t AnimationLooping;
  uint8_t AnimationFrameChanged;
  uint8_t Interpolating;
  uint8_t InstanceAlphaOn;
  float FieldOfView;
  int32_t CurrentLOD;
  int32_t ObjectNumber;
  uint32_t CameraMask;
  float LODDistance1, LODDistance2;
  float AnimationFrame;
  float AnimatedFrame;
  float AppliedInterpolation;
  float InterpolationProgress;
  // From here to the collision block only playing, instances and commands read.
  float AnimationSpeed;
  float AnimationStart;
  float AnimationEnd;
  float AnimationLength;
  float InterpolationFrom;
  float InterpolationTo;
  float InterpolationSpeed;
  uint32_t InstanceAlphaFactor;
  uint32_t CustomDataSize;
  uint8_t* CustomData;  // from malloc or calloc, freed with free
  MeshRecord** Meshes;
  ObjectCollisionData Collision;
  ObjectPositionData Position;
  int32_t WorldAreaIndex;
  ObjectDeleteCallback* DeleteCallbacks;
  int32_t DeleteCallbackCapacity;
  int32_t DeleteCallbackCount;
};

void ConstructObjectRecord(ObjectRecord* object);
void ConstructObjectMembers(ObjectRecord* object);
void DestroyObjectRecord(ObjectRecord* object);
// Frees the object's frame array (unless it is the record's own single slot) and clears Frames.
void FreeObjectFrameArray(ObjectRecord* object);
void ConstructFrameRecord(FrameRecord* frame);
void DestroyFrameRecord(FrameRecord* frame);
void ConstructObjectPositionData(ObjectPositionData* position);
void ConstructObjectCollisionData(ObjectCollisionData* collision);
void ConstructAnimationSetRecord(AnimationSetRecord* set);
void DestroyAnimationSetRecord(AnimationSetRecord* set);
void ConstructAnimationRecord(AnimationRecord* animation);
void DestroyAnimationRecord(AnimationRecord* animation);

// Visits the chain that starts at `frame` in tree order: each frame, its child subtree, then its
// next sibling; visit(frame, parent) gets the parent it was reached from (null on the first
// chain). Both links are read before the visit, so the visit may delete the frame. The siblings
// still to come wait on a heap stack: no depth of tree costs call depth.
template <typename Visit>
void WalkFrameTree(FrameRecord* frame, Visit&& visit) {
  struct Resume {
    FrameRecord* frame;
    FrameRecord* parent;
  };
  std::vector<Resume> resume;
  FrameRecord* parent = nullptr;
  while (frame) {
    FrameRecord* child = frame->Child;
    FrameRecord* sibling = frame->Sibling;
    visit(frame, parent);
    if (child) {
      if (sibling) resume.push_back({sibling, parent});
      parent = frame;
      frame = child;
    } else if (sibling) {
      frame = sibling;
    } else if (!resume.empty()) {
      frame = resume.back().frame;
      parent = resume.back().parent;
      resume.pop_back();
    } else {
      frame = nullptr;
    }
  }
}

// True when a frame of the chain or below it holds the mesh as its main mesh.
bool IsFrameMesh(const FrameRecord* frame, const MeshRecord* mesh);

// new + construct, destroy + delete.
ObjectRecord* NewObjectRecord();
void DeleteObjectRecordPointer(ObjectRecord* object);
FrameRecord* NewFrameRecord();
void DeleteFrameRecord(FrameRecord* frame);
AnimationSetRecord* NewAnimationSetRecord();
AnimationRecord* NewAnimationRecord();

// Copies a name into a 256-byte record name, cut to fit and always terminated.
void SetRecordName(char (&name)[256], const char* text);

}  // namespace engine::objects
