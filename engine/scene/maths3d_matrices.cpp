// The matrix commands of the 3D-maths module. A missing matrix operand raises 7802 here (7801 for
// the three getters of the matrices in use), a missing vector operand 7801.
#include <cstring>

#include "engine/core/core_data.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/maths3d_store.h"
#include "platform/gfxutil/maths.h"

using namespace engine::scene;
namespace gu = platform::gfxutil;

namespace {

// The one matrix operand of a builder: the whole matrix is overwritten.
Matrix* TargetMatrix(const char* name, int handle) {
  // A null return means the operand check failed, so the caller just returns and the store stays
  // unchanged. Otherwise the pointer leads straight into the stored value, so writes through it
  // need no copy back, and it holds until that handle is deleted.
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands(name, {MatrixOperand(handle, "matrix")}, v)) return nullptr;
  return &v[0]->M;
}

// Shared body of AddMatrix and SubtractMatrix. The name is passed in so that an error message
// carries the command the caller used, not this helper.
template <typename Op>
void CombineElements(const char* name, int result, int a, int b, Op op) {
  Maths3DValue* v[3];
  if (!CheckMaths3DOperands(name, {MatrixOperand(result, "result matrix"),
                                   MatrixOperand(a, "matrix a"), MatrixOperand(b, "matrix b")},
                            v)) {
    return;
  }
  // The sum or difference is finished in a local matrix before anything is stored, so the result
  // handle may also be matrix a or matrix b.
  Matrix out;
  // Operands are read through the flat 16-float view of the value, while the output is indexed by
  // row and column. Element i = 6 lands in row 1, column 2.
  for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = op(v[1]->Floats[i], v[2]->Floats[i]);
  v[0]->M = out;
}

// The operands mix two missing codes: an absent result matrix raises 7802, an absent eye, at or up
// vector 7801. The first absent one in argument order decides which.
void LookAt(bool rightHanded, const char* name, int result, int eye, int at, int up) {
  Maths3DValue* v[4];
  if (!CheckMaths3DOperands(name, {MatrixOperand(result, "result matrix"),
                                   Vec(3, eye, "eye vector"), Vec(3, at, "at vector"),
                                   Vec(3, up, "up vector")},
                            v)) {
    return;
  }
  if (rightHanded) gu::MatrixLookAtRH(&v[0]->M, &v[1]->V3, &v[2]->V3, &v[3]->V3);
  else gu::MatrixLookAtLH(&v[0]->M, &v[1]->V3, &v[2]->V3, &v[3]->V3);
}

// The view or projection matrix of the current camera's record.
void CopyCameraMatrix(const char* name, int handle, bool projection) {
  // The operand is checked before the camera, so a bad handle is still caught when there is no
  // camera to read from.
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands(name, {MatrixOfVectorCommand(handle, "matrix")}, v)) return;
  if (!g_Maths3D.GetCameraRecord || !g_Maths3D.Core) return;  // before the core record arrives
  CameraRecord* camera = g_Maths3D.GetCameraRecord(g_Maths3D.Core->CurrentCameraNumber);
  // Without a record for the current camera the destination matrix keeps its old contents and no
  // error is raised.
  if (!camera) return;
  v[0]->M = projection ? camera->ProjectionMatrix : camera->ViewMatrix;
}

}  // namespace

// Source comes first and destination second, the reverse of the result-first order of the
// arithmetic commands, so the copy runs from v[0] to v[1].
void ApiCopyMatrix(int source, int destination) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands("CopyMatrix", {MatrixOperand(source, "source matrix"),
                                           MatrixOperand(destination, "destination matrix")},
                            v)) {
    return;
  }
  v[1]->M = v[0]->M;
}

void ApiAddMatrix(int result, int a, int b) {
  CombineElements("AddMatrix", result, a, b, [](float x, float y) { return x + y; });
}

void ApiSubtractMatrix(int result, int a, int b) {
  CombineElements("SubtractMatrix", result, a, b, [](float x, float y) { return x - y; });
}

// Matrix multiplication is not commutative, so a and b must reach the library in the order given.
// This overload takes three handles; the one below takes a handle and a factor, and both report
// errors as MultiplyMatrix.
void ApiMultiplyMatrix(int result, int a, int b) {
  Maths3DValue* v[3];
  if (!CheckMaths3DOperands("MultiplyMatrix", {MatrixOperand(result, "result matrix"),
                                               MatrixOperand(a, "matrix a"),
                                               MatrixOperand(b, "matrix b")},
                            v)) {
    return;
  }
  gu::MatrixMultiply(&v[0]->M, &v[1]->M, &v[2]->M);
}

void ApiMultiplyMatrix(int handle, float s) {
  // Unlike the builders, this command needs the old contents: each of the 16 elements is scaled
  // where it stands.
  Matrix* m = TargetMatrix("MultiplyMatrix", handle);
  if (!m) return;
  for (auto& row : m->m)
    for (float& element : row) element *= s;
}

void ApiDivideMatrix(int handle, float s) {
  Matrix* m = TargetMatrix("DivideMatrix", handle);
  if (!m) return;
  // One division, then 16 multiplications. With s = 4 the reciprocal is 0.25 and an element of 8
  // becomes 2. With s = 0 the reciprocal is infinite, so non-zero elements become infinite and
  // zero elements become NaN.
  float reciprocal = 1.0f / s;
  for (auto& row : m->m)
    for (float& element : row) element *= reciprocal;
}

// Equality is bitwise over the whole matrix, with no tolerance, so values that differ only by
// rounding count as different. A NaN equals another NaN with the same bits, which the vector
// comparisons would reject.
int ApiIsEqualMatrix(int a, int b) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands("IsEqualMatrix", {MatrixOperand(a, "matrix a"),
                                              MatrixOperand(b, "matrix b")},
                            v)) {
    return 0;
  }
  return std::memcmp(&v[0]->M, &v[1]->M, sizeof(Matrix)) == 0 ? 1 : 0;  // -0.0 differs from 0.0
}

// A failed operand check answers 0 here as well as in IsEqualMatrix, so 0 from one command does
// not imply 1 from the other.
int ApiIsNotEqualMatrix(int a, int b) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands("IsNotEqualMatrix", {MatrixOperand(a, "matrix a"),
                                                 MatrixOperand(b, "matrix b")},
                            v)) {
    return 0;
  }
  return std::memcmp(&v[0]->M, &v[1]->M, sizeof(Matrix)) != 0 ? 1 : 0;
}

void ApiSetIdentityMatrix(int handle) {
  if (Matrix* m = TargetMatrix("SetIdentityMatrix", handle)) gu::MatrixIdentity(m);
}

// The inverse goes to the result handle and the determinant is the return value. A return of 0 can
// mean a singular source or a failed operand check.
float ApiInverseMatrix(int result, int source) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands("InverseMatrix", {MatrixOperand(result, "result matrix"),
                                              MatrixOperand(source, "source matrix")},
                            v)) {
    return 0.0f;
  }
  // Set beforehand so that the returned value is defined even if the library call does not write
  // it.
  float determinant = 0.0f;
  gu::MatrixInverse(&v[0]->M, &determinant, &v[1]->M);  // a singular source leaves the result
  return determinant;
}

int ApiIsIdentityMatrix(int handle) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands("IsIdentityMatrix", {MatrixOperand(handle, "matrix")}, v)) return 0;
  return gu::MatrixIsIdentity(&v[0]->M) ? 1 : 0;
}

// The two look-at commands differ only in the flag and the reported name; operand checks and
// argument order are shared in LookAt.
void ApiBuildLookAtRHMatrix(int result, int eye, int at, int up) {
  LookAt(true, "BuildLookAtRHMatrix", result, eye, at, up);
}
void ApiBuildLookAtLHMatrix(int result, int eye, int at, int up) {
  LookAt(false, "BuildLookAtLHMatrix", result, eye, at, up);
}

// The builders from here on take plain numbers besides the handle and pass them to the library
// unchecked, so ranges such as zn against zf are the caller's concern.
void ApiBuildOrthoRHMatrix(int handle, float w, float h, float zn, float zf) {
  if (Matrix* m = TargetMatrix("BuildOrthoRHMatrix", handle)) gu::MatrixOrthoRH(m, w, h, zn, zf);
}
void ApiBuildOrthoLHMatrix(int handle, float w, float h, float zn, float zf) {
  if (Matrix* m = TargetMatrix("BuildOrthoLHMatrix", handle)) gu::MatrixOrthoLH(m, w, h, zn, zf);
}
void ApiBuildPerspectiveRHMatrix(int handle, float w, float h, float zn, float zf) {
  if (Matrix* m = TargetMatrix("BuildPerspectiveRHMatrix", handle)) {
    gu::MatrixPerspectiveRH(m, w, h, zn, zf);
  }
}
void ApiBuildPerspectiveLHMatrix(int handle, float w, float h, float zn, float zf) {
  if (Matrix* m = TargetMatrix("BuildPerspectiveLHMatrix", handle)) {
    gu::MatrixPerspectiveLH(m, w, h, zn, zf);
  }
}
void ApiBuildPerspectiveFovRHMatrix(int handle, float fovY, float aspect, float zn, float zf) {
  if (Matrix* m = TargetMatrix("BuildPerspectiveFovRHMatrix", handle)) {
    gu::MatrixPerspectiveFovRH(m, fovY, aspect, zn, zf);
  }
}
void ApiBuildPerspectiveFovLHMatrix(int handle, float fovY, float aspect, float zn, float zf) {
  if (Matrix* m = TargetMatrix("BuildPerspectiveFovLHMatrix", handle)) {
    gu::MatrixPerspectiveFovLH(m, fovY, aspect, zn, zf);
  }
}

void ApiBuildReflectionMatrix(int handle, float a, float b, float c, float d) {
  if (Matrix* m = TargetMatrix("BuildReflectionMatrix", handle)) {
    // The four coefficients fill the plane in the order a, b, c, d and are not normalised here.
    platform::gfx::Plane plane{a, b, c, d};
    gu::MatrixReflect(m, &plane);
  }
}

// The axis comes from a stored three-component vector, so two handles must be valid. This is why
// it runs its own check instead of using TargetMatrix.
void ApiBuildRotationAxisMatrix(int result, int axis, float angle) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands("BuildRotationAxisMatrix",
                            {MatrixOperand(result, "result matrix"),
                             Vec(3, axis, "rotation axis vector")},
                            v)) {
    return;
  }
  gu::MatrixRotationAxis(&v[0]->M, &v[1]->V3, angle);
}

// The rotation, scale and translate commands replace the matrix and do not add to what it held. To
// combine a turn with a move, build each in its own matrix and join them with MultiplyMatrix.
void ApiRotateXMatrix(int handle, float angle) {
  if (Matrix* m = TargetMatrix("RotateXMatrix", handle)) gu::MatrixRotationX(m, angle);
}
void ApiRotateYMatrix(int handle, float angle) {
  if (Matrix* m = TargetMatrix("RotateYMatrix", handle)) gu::MatrixRotationY(m, angle);
}
void ApiRotateZMatrix(int handle, float angle) {
  if (Matrix* m = TargetMatrix("RotateZMatrix", handle)) gu::MatrixRotationZ(m, angle);
}
void ApiRotateYawPitchRollMatrix(int handle, float yaw, float pitch, float roll) {
  if (Matrix* m = TargetMatrix("RotateYawPitchRollMatrix", handle)) {
    gu::MatrixRotationYawPitchRoll(m, yaw, pitch, roll);
  }
}
void ApiScaleMatrix(int handle, float x, float y, float z) {
  if (Matrix* m = TargetMatrix("ScaleMatrix", handle)) gu::MatrixScaling(m, x, y, z);
}
void ApiTranslateMatrix(int handle, float x, float y, float z) {
  if (Matrix* m = TargetMatrix("TranslateMatrix", handle)) gu::MatrixTranslation(m, x, y, z);
}

void ApiTransposeMatrix(int result, int source) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands("TransposeMatrix", {MatrixOperand(result, "result matrix"),
                                                MatrixOperand(source, "source matrix")},
                            v)) {
    return;
  }
  gu::MatrixTranspose(&v[0]->M, &v[1]->M);
}

// No world matrix is looked up: the handle simply receives the identity. The camera is not
// consulted, so this works before the core record arrives.
void ApiGetWorldMatrix(int handle) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands("GetWorldMatrix", {MatrixOfVectorCommand(handle, "matrix")}, v)) {
    return;
  }
  gu::MatrixIdentity(&v[0]->M);
}

// Both read the current camera's record at the time of the call. The stored matrix is a snapshot
// and does not follow later camera changes.
void ApiGetViewMatrix(int handle) { CopyCameraMatrix("GetViewMatrix", handle, false); }
void ApiGetProjectionMatrix(int handle) { CopyCameraMatrix("GetProjectionMatrix", handle, true); }
