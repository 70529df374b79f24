// The 3D-maths module: two-, three- and four-component float vectors and 4x4 float matrices kept
// under integer handles of the program's choosing (any int, 0 and negatives included), with the
// commands that make, delete, set, combine and read them.
//
// Every command checks its handle operands first: a handle holding a value of another kind raises
// 7801 (always); a handle holding no value raises 7801, or 7802 for the matrix operands of the
// matrix commands (only once the module has its core record). A command that fails changes
// nothing and returns 0, 0.0 or a zero value. Result handles must already hold a value of the
// right kind: only the Make commands create values.
//
// Other modules take the access forwarders ApiMaths3DHandleExists, ApiGetVector3 or
// ApiReadVector3, ApiSetVector3 (lights, cameras, terrain, particles) and ApiGetVector4, ApiGetMatrix (object effects).
#pragma once

#include "platform/gfx/gfx_types.h"

// Kind tags of the stored values.
enum Maths3DKind : int {
  kMaths3DVector2 = 1,
  kMaths3DVector3 = 2,
  kMaths3DVector4 = 3,
  kMaths3DMatrix = 4,
};

constexpr int kErrorMaths3DVector = 7801;  // wrong kind, or a missing vector operand
constexpr int kErrorMaths3DMatrix = 7802;  // a missing matrix operand of a matrix command

// The lifecycle entries (Maths3DConstructor ... Maths3DRefreshD3D and their forwarders) are
// declared with every module's in engine/core/module_entries.h.

// ---- Making and deleting (1 on success) ---------------------------------------------------------
int ApiMakeVector2(int handle);
int ApiMakeVector3(int handle);
int ApiMakeVector4(int handle);
int ApiMakeMatrix(int handle);
int ApiDeleteVector2(int handle);  // each Delete removes the handle's value whatever its kind
int ApiDeleteVector3(int handle);
int ApiDeleteVector4(int handle);
int ApiDeleteMatrix(int handle);

// ---- Access for other modules -------------------------------------------------------------------
int ApiMaths3DHandleExists(int handle);  // 1 when the handle holds a value of any kind
platform::gfx::Vector2 ApiGetVector2(int handle);
platform::gfx::Vector3 ApiGetVector3(int handle);
// As ApiGetVector3, and 1 only when the handle holds a three-component vector (`out` then holds
// it); a caller that must change nothing on a bad operand checks the result.
int ApiReadVector3(int handle, platform::gfx::Vector3* out);
platform::gfx::Vector4 ApiGetVector4(int handle);
platform::gfx::Matrix ApiGetMatrix(int handle);

// ---- Vector commands ----------------------------------------------------------------------------
void ApiSetVector2(int handle, float x, float y);
void ApiSetVector3(int handle, float x, float y, float z);
void ApiSetVector4(int handle, float x, float y, float z, float w);
void ApiCopyVector2(int destination, int source);
void ApiCopyVector3(int destination, int source);
void ApiCopyVector4(int source, int destination);  // note the order
void ApiAddVector2(int result, int a, int b);
void ApiAddVector3(int result, int a, int b);
void ApiAddVector4(int result, int a, int b);
void ApiSubtractVector2(int result, int a, int b);
void ApiSubtractVector3(int result, int a, int b);
void ApiSubtractVector4(int result, int a, int b);
void ApiMultiplyVector2(int handle, float s);
void ApiMultiplyVector3(int handle, float s);
void ApiMultiplyVector4(int handle, float s);
void ApiDivideVector2(int handle, float s);
void ApiDivideVector3(int handle, float s);
void ApiDivideVector4(int handle, float s);
int ApiIsEqualVector2(int a, int b);
int ApiIsEqualVector3(int a, int b);
int ApiIsEqualVector4(int a, int b);
int ApiIsNotEqualVector2(int a, int b);
int ApiIsNotEqualVector3(int a, int b);
int ApiIsNotEqualVector4(int a, int b);
float ApiGetXVector2(int handle);
float ApiGetXVector3(int handle);
float ApiGetXVector4(int handle);
float ApiGetYVector2(int handle);
float ApiGetYVector3(int handle);
float ApiGetYVector4(int handle);
float ApiGetZVector3(int handle);
float ApiGetZVector4(int handle);
float ApiGetWVector4(int handle);
void ApiGetBaryCentricCoordinatesVector2(int result, int a, int b, int c, float f, float g);
void ApiGetBaryCentricCoordinatesVector3(int result, int a, int b, int c, float f, float g);
void ApiGetBaryCentricCoordinatesVector4(int result, int a, int b, int c, float f, float g);
void ApiCatmullRomVector2(int result, int a, int b, int c, int d, float s);
void ApiCatmullRomVector3(int result, int a, int b, int c, int d, float s);
void ApiCatmullRomVector4(int result, int a, int b, int c, int d, float s);
void ApiHermiteVector2(int result, int a, int b, int c, int d, float s);
void ApiHermiteVector3(int result, int a, int b, int c, int d, float s);
void ApiHermiteVector4(int result, int a, int b, int c, int d, float s);
float ApiGetCCWVector2(int a, int b);
float ApiDotProductVector2(int a, int b);
float ApiDotProductVector3(int a, int b);
void ApiCrossProductVector3(int result, int a, int b);
float ApiGetLengthVector2(int handle);
float ApiGetLengthVector3(int handle);
float ApiGetLengthVector4(int handle);
float ApiGetLengthSquaredVector2(int handle);
float ApiGetLengthSquaredVector3(int handle);
float ApiGetLengthSquaredVector4(int handle);
void ApiLinearInterpolationVector2(int result, int a, int b, float s);
void ApiLinearInterpolationVector3(int result, int a, int b, float s);
void ApiLinearInterpolationVector4(int result, int a, int b, float s);
void ApiMaximizeVector2(int result, int a, int b);
void ApiMaximizeVector3(int result, int a, int b);
void ApiMaximizeVector4(int result, int a, int b);
void ApiMinimizeVector2(int result, int a, int b);
void ApiMinimizeVector3(int result, int a, int b);
void ApiMinimizeVector4(int result, int a, int b);
void ApiNormalizeVector2(int result, int source);
void ApiNormalizeVector3(int result, int source);
void ApiNormalizeVector4(int result, int source);
void ApiScaleVector2(int result, int source, float s);
void ApiScaleVector3(int result, int source, float s);
void ApiScaleVector4(int result, int source, float s);
void ApiTransformVectorCoordinates2(int result, int source, int matrix);
void ApiTransformVectorCoordinates3(int result, int source, int matrix);
void ApiTransformVectorNormalCoordinates3(int result, int source, int matrix);
void ApiTransformVectorCoordinates4(int result, int source, int matrix);
// Into screen coordinates with the device's current viewport.
void ApiProjectVector3(int result, int source, int projection, int view, int world);

// ---- Matrix commands (angles in radians) --------------------------------------------------------
void ApiCopyMatrix(int source, int destination);
void ApiAddMatrix(int result, int a, int b);
void ApiSubtractMatrix(int result, int a, int b);
void ApiMultiplyMatrix(int result, int a, int b);  // a applied first, then b
void ApiMultiplyMatrix(int handle, float s);
void ApiDivideMatrix(int handle, float s);
int ApiIsEqualMatrix(int a, int b);  // byte for byte
int ApiIsNotEqualMatrix(int a, int b);
void ApiSetIdentityMatrix(int handle);
float ApiInverseMatrix(int result, int source);  // the determinant
int ApiIsIdentityMatrix(int handle);
void ApiBuildLookAtRHMatrix(int result, int eye, int at, int up);
void ApiBuildLookAtLHMatrix(int result, int eye, int at, int up);
void ApiBuildOrthoRHMatrix(int handle, float width, float height, float zNear, float zFar);
void ApiBuildOrthoLHMatrix(int handle, float width, float height, float zNear, float zFar);
void ApiBuildPerspectiveRHMatrix(int handle, float width, float height, float zNear, float zFar);
void ApiBuildPerspectiveLHMatrix(int handle, float width, float height, float zNear, float zFar);
void ApiBuildPerspectiveFovRHMatrix(int handle, float fovY, float aspect, float zNear, float zFar);
void ApiBuildPerspectiveFovLHMatrix(int handle, float fovY, float aspect, float zNear, float zFar);
void ApiBuildReflectionMatrix(int handle, float a, float b, float c, float d);
void ApiBuildRotationAxisMatrix(int result, int axis, float angle);
void ApiRotateXMatrix(int handle, float angle);
void ApiRotateYMatrix(int handle, float angle);
void ApiRotateZMatrix(int handle, float angle);
void ApiRotateYawPitchRollMatrix(int handle, float yaw, float pitch, float roll);
void ApiScaleMatrix(int handle, float x, float y, float z);
void ApiTranslateMatrix(int handle, float x, float y, float z);
void ApiTransposeMatrix(int result, int source);
void ApiGetWorldMatrix(int handle);       // always the identity
void ApiGetViewMatrix(int handle);        // the current camera's view matrix
void ApiGetProjectionMatrix(int handle);  // the current camera's projection matrix
