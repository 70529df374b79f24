// The commands that place, scale and turn an object and read its placement back. Each checks
// the number first (instances accepted) and brings the world matrix up to date.
#pragma once
#include <cstdint>

namespace engine::objects {

void PositionObject(int32_t number, float x, float y, float z);
void ScaleObject(int32_t number, float x, float y, float z);  // percent
void RotateObject(int32_t number, float x, float y, float z);
void XRotateObject(int32_t number, float angle);
void YRotateObject(int32_t number, float angle);
void ZRotateObject(int32_t number, float angle);
void PointObject(int32_t number, float x, float y, float z);
void MoveObject(int32_t number, float distance);
void MoveObjectLeft(int32_t number, float distance);
void MoveObjectRight(int32_t number, float distance);
void MoveObjectUp(int32_t number, float distance);
void MoveObjectDown(int32_t number, float distance);
void TurnObjectLeft(int32_t number, float degrees);
void TurnObjectRight(int32_t number, float degrees);
void PitchObjectUp(int32_t number, float degrees);
void PitchObjectDown(int32_t number, float degrees);
void RollObjectLeft(int32_t number, float degrees);
void RollObjectRight(int32_t number, float degrees);
// Float results as their 32-bit patterns; the public forwarders hand back floats.
uint32_t GetObjectWorldPositionX(int32_t number);
uint32_t GetObjectWorldPositionY(int32_t number);
uint32_t GetObjectWorldPositionZ(int32_t number);
uint32_t GetObjectAngleX(int32_t number);
uint32_t GetObjectAngleY(int32_t number);
uint32_t GetObjectAngleZ(int32_t number);

}  // namespace engine::objects
