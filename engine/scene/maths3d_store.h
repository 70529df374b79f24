// The 3D-maths value store inside the module: one table from handle to its kind and value, and
// the operand checks every command makes before it touches a value.
#pragma once

#include <initializer_list>
#include <unordered_map>

#include "engine/scene/maths3d_api.h"
#include "platform/gfx/device.h"

struct CameraRecord;
struct CoreData;

namespace engine::scene {

using platform::gfx::Matrix;
using platform::gfx::Vector2;
using platform::gfx::Vector3;
using platform::gfx::Vector4;

// The value block of a handle; which member is live is given by the kind.
struct Maths3DValue {
  int Kind = 0;
  union {
    Vector2 V2;
    Vector3 V3;
    Vector4 V4;
    Matrix M;
    float Floats[16];
  };
  Maths3DValue() : Floats{} {}
};

struct Maths3DState {
  std::unordered_map<int, Maths3DValue> Values;
  platform::gfx::Device* Device = nullptr;
  CoreData* Core = nullptr;
  int ErrorFlag = 0;  // 0 until the core record arrives: missing values are then only reported
  CameraRecord* (*GetCameraRecord)(int camera) = nullptr;
};
extern Maths3DState g_Maths3D;

// One handle operand of a command: the kind it must hold, the code a missing value raises, and the
// word that names it in the command's message ("result vector", "matrix a", ...).
struct Maths3DOperand {
  int Handle;
  int Kind;
  const char* Word;
  int MissingCode = kErrorMaths3DVector;
};

// Runs the checks of a command in order: every operand's kind first, then every operand's value.
// Fills `values` (one per operand) and answers true when the command may go on.
bool CheckMaths3DOperands(const char* command, std::initializer_list<Maths3DOperand> operands,
                          Maths3DValue** values);

int MakeMaths3DValue(int handle, int kind);
int DeleteMaths3DValue(int handle);
int Maths3DHandleExists(int handle);

// Operand shorthands.
inline Maths3DOperand Vec(int size, int handle, const char* word) {
  return {handle, size - 1, word, kErrorMaths3DVector};
}
// A matrix operand of a vector command or a getter: missing raises 7801.
inline Maths3DOperand MatrixOfVectorCommand(int handle, const char* word) {
  return {handle, kMaths3DMatrix, word, kErrorMaths3DVector};
}
// A matrix operand of a matrix-making or matrix-combining command: missing raises 7802.
inline Maths3DOperand MatrixOperand(int handle, const char* word) {
  return {handle, kMaths3DMatrix, word, kErrorMaths3DMatrix};
}

}  // namespace engine::scene
