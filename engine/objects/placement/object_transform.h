// Room placement: position, rotation, scale and the matrices made from them, and the queries
// on where an object is and how big. It calls records, animation (frame matrices) and drawing.
//
// An object's position block turned into its matrices and axis vectors, the conversions between
// angles, directions and matrices, and the late-render flag.
#pragma once
#include <cstdint>

#include "engine/objects/records/object_records.h"

namespace engine::objects {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.2957763671875f;

float WrapObjectAngle(float angle);  // into [0, 360); 0 when 100 steps do not get there
void GetAnglesFromVector(float fromX, float fromY, float fromZ, float toX, float toY, float toZ,
                         float* ax, float* ay, float* az);
void GetAnglesFromMatrix(const Matrix* rotation, Vector3* angles);

void BuildObjectRotationMatrix(ObjectRecord* object);
void UpdateObjectRotation(ObjectRecord* object);
bool ComputeObjectWorldMatrix(ObjectRecord* object, const FrameRecord* glueFrame);
void ComputeFrameWorldMatrix(const ObjectRecord* object, FrameRecord* frame,
                             const MeshRecord* mesh);
bool UpdateObjectWorldMatrix(ObjectRecord* object);
void UpdateObjectAxisVectors(ObjectRecord* object);
void SetObjectRotationMode(ObjectRecord* object, int mode);
void ResetObjectTransform(int32_t number);
void PlaceAutoCameraForRadius(float radius);

void UpdateObjectLateRenderFlag(ObjectRecord* object);
void SetObjectTransparencyFlags(ObjectRecord* object, int mode);
void NotifyObjectScaled(ObjectRecord* object);

}  // namespace engine::objects
