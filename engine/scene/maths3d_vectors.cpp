// The vector commands of the 3D-maths module. Each checks its operands in argument order (kinds
// first, then values) and then performs one operation, in single precision.
#include <cstring>

#include "engine/scene/maths3d_store.h"
#include "platform/gfxutil/maths.h"

using namespace engine::scene;
namespace gu = platform::gfxutil;

namespace {

// The vector of a live value as its size's type.
template <int N>
auto& As(Maths3DValue* v) {
  // The choice is made at compile time, and any size other than 2 or 3 takes the four-component
  // member. The result is a reference into the store, so writing through it changes the value.
  if constexpr (N == 2) return v->V2;
  else if constexpr (N == 3) return v->V3;
  else return v->V4;
}

// The components array must hold at least N floats. Vec(N, ...) demands the exact kind, so a
// three-component command refuses a handle that holds a two- or four-component vector.
template <int N>
void SetComponents(const char* name, int handle, const float* components) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands(name, {Vec(N, handle, "vector")}, v)) return;
  std::memcpy(v[0]->Floats, components, sizeof(float) * N);
}

// The destination is checked first, so when both handles are missing the message names the
// destination vector.
template <int N>
void Copy(const char* name, int destination, int source) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands(name, {Vec(N, destination, "destination vector"),
                                   Vec(N, source, "source vector")}, v)) {
    return;
  }
  std::memcpy(v[0]->Floats, v[1]->Floats, sizeof(float) * N);
}

// result := op(a, b), component by component.
template <int N, typename Op>
void Combine(const char* name, int result, int a, int b, Op op) {
  Maths3DValue* v[3];
  if (!CheckMaths3DOperands(name, {Vec(N, result, "result vector"), Vec(N, a, "vector a"),
                                   Vec(N, b, "vector b")}, v)) {
    return;
  }
  // The output is completed before it is stored, which lets the result handle double as vector a
  // or b. With addition, (1, 2) and (3, 4) give (4, 6).
  float out[N];
  for (int i = 0; i < N; ++i) out[i] = op(v[1]->Floats[i], v[2]->Floats[i]);
  std::memcpy(v[0]->Floats, out, sizeof(out));
}

// Changes the stored vector itself; Scale is the counterpart that writes to a separate result.
template <int N>
void MultiplyInPlace(const char* name, int handle, float s) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands(name, {Vec(N, handle, "vector")}, v)) return;
  for (int i = 0; i < N; ++i) v[0]->Floats[i] *= s;
}

template <int N>
void DivideInPlace(const char* name, int handle, float s) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands(name, {Vec(N, handle, "vector")}, v)) return;
  // With s = 4 the factor is 0.25 and (8, 2) becomes (2, 0.5). Multiplying by a rounded reciprocal
  // can differ in the last bit from dividing each component.
  float reciprocal = 1.0f / s;  // 0 gives infinite components, as intended
  for (int i = 0; i < N; ++i) v[0]->Floats[i] *= reciprocal;
}

// Exact comparison of the first N floats, without tolerance.
template <int N>
int IsEqual(const char* name, int a, int b) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands(name, {Vec(N, a, "vector a"), Vec(N, b, "vector b")}, v)) return 0;
  for (int i = 0; i < N; ++i) {
    // Compared as numbers, not bytes: 0.0 equals -0.0, and a NaN component makes a vector unequal
    // even to itself. The matrix comparison decides both cases the other way.
    if (!(v[0]->Floats[i] == v[1]->Floats[i])) return 0;
  }
  return 1;
}

// A failed operand check gives 0, the same as for equal vectors. Both IsEqual and IsNotEqual
// therefore answer 0 for a missing handle.
template <int N>
int IsNotEqual(const char* name, int a, int b) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands(name, {Vec(N, a, "vector a"), Vec(N, b, "vector b")}, v)) return 0;
  for (int i = 0; i < N; ++i) {
    if (v[0]->Floats[i] != v[1]->Floats[i]) return 1;
  }
  return 0;
}

template <int N>
float Component(const char* name, int handle, int index) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands(name, {Vec(N, handle, "vector")}, v)) return 0.0f;
  // The index is not checked against N here; the callers below pass constants that stay under the
  // vector's size.
  return v[0]->Floats[index];
}

// Leaves out the square root, which is enough for comparing distances: (3, 4) gives 25.
template <int N>
float LengthSquared(const char* name, int handle) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands(name, {Vec(N, handle, "vector")}, v)) return 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < N; ++i) sum += v[0]->Floats[i] * v[0]->Floats[i];
  return sum;
}

// Repeats the sum instead of calling LengthSquared, which returns 0 for a failed check as well as
// for a zero vector. (3, 4) gives 5.
template <int N>
float Length(const char* name, int handle) {
  Maths3DValue* v[1];
  if (!CheckMaths3DOperands(name, {Vec(N, handle, "vector")}, v)) return 0.0f;
  float sum = 0.0f;
  // The squares are summed in single precision, so a component beyond roughly 1.8e19 overflows the
  // sum and the length comes out infinite.
  for (int i = 0; i < N; ++i) sum += v[0]->Floats[i] * v[0]->Floats[i];
  return std::sqrt(sum);
}

template <int N>
void BaryCentric(const char* name, int result, int a, int b, int c, float f, float g) {
  Maths3DValue* v[4];
  if (!CheckMaths3DOperands(name, {Vec(N, result, "result vector"), Vec(N, a, "vector a"),
                                   Vec(N, b, "vector b"), Vec(N, c, "vector c")}, v)) {
    return;
  }
  // Only the branch for this N is compiled into each instantiation, so exactly one library call
  // runs. The weights f and g are passed on without clamping.
  if constexpr (N == 2) gu::Vec2BaryCentric(&v[0]->V2, &v[1]->V2, &v[2]->V2, &v[3]->V2, f, g);
  if constexpr (N == 3) gu::Vec3BaryCentric(&v[0]->V3, &v[1]->V3, &v[2]->V3, &v[3]->V3, f, g);
  if constexpr (N == 4) gu::Vec4BaryCentric(&v[0]->V4, &v[1]->V4, &v[2]->V4, &v[3]->V4, f, g);
}

// Picks the library routine inside SplineOf. Both curves take four vectors and one parameter, so
// they can share the operand checks.
enum class Spline { kCatmullRom, kHermite };

// The size is fixed at compile time while the curve is chosen at run time. The vectors a to d are
// passed in the given order, so what each one stands for depends on the chosen curve.
template <int N>
void SplineOf(Spline kind, const char* name, int result, int a, int b, int c, int d, float s) {
  Maths3DValue* v[5];
  if (!CheckMaths3DOperands(name, {Vec(N, result, "result vector"), Vec(N, a, "vector a"),
                                   Vec(N, b, "vector b"), Vec(N, c, "vector c"),
                                   Vec(N, d, "vector d")}, v)) {
    return;
  }
  // These are references to the stored values, not copies, so the library writes its answer
  // directly into the result handle.
  auto& r = As<N>(v[0]);
  auto &va = As<N>(v[1]), &vb = As<N>(v[2]), &vc = As<N>(v[3]), &vd = As<N>(v[4]);
  if (kind == Spline::kCatmullRom) {
    if constexpr (N == 2) gu::Vec2CatmullRom(&r, &va, &vb, &vc, &vd, s);
    if constexpr (N == 3) gu::Vec3CatmullRom(&r, &va, &vb, &vc, &vd, s);
    if constexpr (N == 4) gu::Vec4CatmullRom(&r, &va, &vb, &vc, &vd, s);
  } else {
    if constexpr (N == 2) gu::Vec2Hermite(&r, &va, &vb, &vc, &vd, s);
    if constexpr (N == 3) gu::Vec3Hermite(&r, &va, &vb, &vc, &vd, s);
    if constexpr (N == 4) gu::Vec4Hermite(&r, &va, &vb, &vc, &vd, s);
  }
}

template <int N>
void LinearInterpolation(const char* name, int result, int a, int b, float s) {
  Maths3DValue* v[3];
  if (!CheckMaths3DOperands(name, {Vec(N, result, "result vector"), Vec(N, a, "vector a"),
                                   Vec(N, b, "vector b")}, v)) {
    return;
  }
  float out[N];
  // s is not clamped. From 2 to 10, s = 0.25 gives 4 and s = 1.5 runs past the end to 14.
  for (int i = 0; i < N; ++i) out[i] = v[1]->Floats[i] + s * (v[2]->Floats[i] - v[1]->Floats[i]);
  std::memcpy(v[0]->Floats, out, sizeof(out));
}

// The source is read through its own handle and stays as it was, unless the same handle is given
// for the result.
template <int N>
void Normalize(const char* name, int result, int source) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands(name, {Vec(N, result, "result vector"),
                                   Vec(N, source, "source vector")}, v)) {
    return;
  }
  if constexpr (N == 2) gu::Vec2Normalize(&v[0]->V2, &v[1]->V2);
  if constexpr (N == 3) gu::Vec3Normalize(&v[0]->V3, &v[1]->V3);
  if constexpr (N == 4) gu::Vec4Normalize(&v[0]->V4, &v[1]->V4);
}

// Multiplies into a separate result and keeps the source. Giving one handle for both has the same
// effect as MultiplyInPlace.
template <int N>
void Scale(const char* name, int result, int source, float s) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands(name, {Vec(N, result, "result vector"),
                                   Vec(N, source, "source vector")}, v)) {
    return;
  }
  float out[N];
  for (int i = 0; i < N; ++i) out[i] = v[1]->Floats[i] * s;
  std::memcpy(v[0]->Floats, out, sizeof(out));
}

// result, source, matrix: the three operands of the transform commands.
bool TransformOperands(const char* name, int size, int result, int source, int matrix,
                       Maths3DValue** v) {
  // The caller's array must have room for three pointers, filled as result, source, matrix. The
  // matrix counts as an operand of a vector command, so its absence raises 7801, not 7802. The
  // size is an ordinary argument because only the expected kind depends on it.
  return CheckMaths3DOperands(name, {Vec(size, result, "result vector"),
                                     Vec(size, source, "source vector"),
                                     MatrixOfVectorCommand(matrix, "matrix")}, v);
}

// When the comparison is false the second argument is returned, and a NaN makes it false. Max(NaN,
// 1) is therefore 1 while Max(1, NaN) is NaN; Min behaves alike.
float Max(float a, float b) { return a > b ? a : b; }
float Min(float a, float b) { return a < b ? a : b; }

}  // namespace

// The setters gather their arguments in an array whose length matches the template size, because
// SetComponents copies exactly that many floats.
void ApiSetVector2(int handle, float x, float y) {
  float c[] = {x, y};
  SetComponents<2>("SetVector2", handle, c);
}
void ApiSetVector3(int handle, float x, float y, float z) {
  float c[] = {x, y, z};
  SetComponents<3>("SetVector3", handle, c);
}
void ApiSetVector4(int handle, float x, float y, float z, float w) {
  float c[] = {x, y, z, w};
  SetComponents<4>("SetVector4", handle, c);
}

void ApiCopyVector2(int destination, int source) { Copy<2>("CopyVector2", destination, source); }
void ApiCopyVector3(int destination, int source) { Copy<3>("CopyVector3", destination, source); }
// Takes the source first, unlike the two- and three-component versions, and swaps the arguments to
// suit Copy. Bringing the three signatures into line would reverse the copy for existing callers.
void ApiCopyVector4(int source, int destination) { Copy<4>("CopyVector4", destination, source); }

// Passed to Combine as its per-component operation, so the three sizes of each command share one
// definition.
constexpr auto kAdd = [](float a, float b) { return a + b; };
constexpr auto kSubtract = [](float a, float b) { return a - b; };
void ApiAddVector2(int r, int a, int b) { Combine<2>("AddVector2", r, a, b, kAdd); }
void ApiAddVector3(int r, int a, int b) { Combine<3>("AddVector3", r, a, b, kAdd); }
void ApiAddVector4(int r, int a, int b) { Combine<4>("AddVector4", r, a, b, kAdd); }
// The order counts here: the result is a minus b.
void ApiSubtractVector2(int r, int a, int b) { Combine<2>("SubtractVector2", r, a, b, kSubtract); }
void ApiSubtractVector3(int r, int a, int b) { Combine<3>("SubtractVector3", r, a, b, kSubtract); }
void ApiSubtractVector4(int r, int a, int b) { Combine<4>("SubtractVector4", r, a, b, kSubtract); }

void ApiMultiplyVector2(int h, float s) { MultiplyInPlace<2>("MultiplyVector2", h, s); }
void ApiMultiplyVector3(int h, float s) { MultiplyInPlace<3>("MultiplyVector3", h, s); }
void ApiMultiplyVector4(int h, float s) { MultiplyInPlace<4>("MultiplyVector4", h, s); }
void ApiDivideVector2(int h, float s) { DivideInPlace<2>("DivideVector2", h, s); }
void ApiDivideVector3(int h, float s) { DivideInPlace<3>("DivideVector3", h, s); }
void ApiDivideVector4(int h, float s) { DivideInPlace<4>("DivideVector4", h, s); }

int ApiIsEqualVector2(int a, int b) { return IsEqual<2>("IsEqualVector2", a, b); }
int ApiIsEqualVector3(int a, int b) { return IsEqual<3>("IsEqualVector3", a, b); }
int ApiIsEqualVector4(int a, int b) { return IsEqual<4>("IsEqualVector4", a, b); }
int ApiIsNotEqualVector2(int a, int b) { return IsNotEqual<2>("IsNotEqualVector2", a, b); }
int ApiIsNotEqualVector3(int a, int b) { return IsNotEqual<3>("IsNotEqualVector3", a, b); }
int ApiIsNotEqualVector4(int a, int b) { return IsNotEqual<4>("IsNotEqualVector4", a, b); }

// Index 0 is x, 1 is y, 2 is z and 3 is w. A missing vector reads as 0, the same as a component
// that really is 0.
float ApiGetXVector2(int h) { return Component<2>("GetXVector2", h, 0); }
float ApiGetXVector3(int h) { return Component<3>("GetXVector3", h, 0); }
float ApiGetXVector4(int h) { return Component<4>("GetXVector4", h, 0); }
float ApiGetYVector2(int h) { return Component<2>("GetYVector2", h, 1); }
float ApiGetYVector3(int h) { return Component<3>("GetYVector3", h, 1); }
float ApiGetYVector4(int h) { return Component<4>("GetYVector4", h, 1); }
float ApiGetZVector3(int h) { return Component<3>("GetZVector3", h, 2); }
float ApiGetZVector4(int h) { return Component<4>("GetZVector4", h, 2); }
float ApiGetWVector4(int h) { return Component<4>("GetWVector4", h, 3); }

// The result handle comes first, then the three corner vectors, then the two weights, matching the
// order in which BaryCentric checks them.
void ApiGetBaryCentricCoordinatesVector2(int r, int a, int b, int c, float f, float g) {
  BaryCentric<2>("GetBaryCentricCoordinatesVector2", r, a, b, c, f, g);
}
void ApiGetBaryCentricCoordinatesVector3(int r, int a, int b, int c, float f, float g) {
  BaryCentric<3>("GetBaryCentricCoordinatesVector3", r, a, b, c, f, g);
}
void ApiGetBaryCentricCoordinatesVector4(int r, int a, int b, int c, float f, float g) {
  BaryCentric<4>("GetBaryCentricCoordinatesVector4", r, a, b, c, f, g);
}

void ApiCatmullRomVector2(int r, int a, int b, int c, int d, float s) {
  SplineOf<2>(Spline::kCatmullRom, "CatmullRomVector2", r, a, b, c, d, s);
}
void ApiCatmullRomVector3(int r, int a, int b, int c, int d, float s) {
  SplineOf<3>(Spline::kCatmullRom, "CatmullRomVector3", r, a, b, c, d, s);
}
void ApiCatmullRomVector4(int r, int a, int b, int c, int d, float s) {
  SplineOf<4>(Spline::kCatmullRom, "CatmullRomVector4", r, a, b, c, d, s);
}
// Same operands and checks as the Catmull-Rom commands; only the Spline value and the reported
// name change.
void ApiHermiteVector2(int r, int a, int b, int c, int d, float s) {
  SplineOf<2>(Spline::kHermite, "HermiteVector2", r, a, b, c, d, s);
}
void ApiHermiteVector3(int r, int a, int b, int c, int d, float s) {
  SplineOf<3>(Spline::kHermite, "HermiteVector3", r, a, b, c, d, s);
}
void ApiHermiteVector4(int r, int a, int b, int c, int d, float s) {
  SplineOf<4>(Spline::kHermite, "HermiteVector4", r, a, b, c, d, s);
}

float ApiGetCCWVector2(int a, int b) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands("GetCCWVector2", {Vec(2, a, "vector a"), Vec(2, b, "vector b")}, v)) {
    return 0.0f;
  }
  return gu::Vec2CCW(&v[0]->V2, &v[1]->V2);
}

// Perpendicular vectors also give 0, as (1, 0) and (0, 1) do, so the return value alone does not
// reveal a failed check.
float ApiDotProductVector2(int a, int b) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands("DotProductVector2", {Vec(2, a, "vector a"), Vec(2, b, "vector b")},
                            v)) {
    return 0.0f;
  }
  return gu::Vec2Dot(&v[0]->V2, &v[1]->V2);
}

float ApiDotProductVector3(int a, int b) {
  Maths3DValue* v[2];
  if (!CheckMaths3DOperands("DotProductVector3", {Vec(3, a, "vector a"), Vec(3, b, "vector b")},
                            v)) {
    return 0.0f;
  }
  return gu::Vec3Dot(&v[0]->V3, &v[1]->V3);
}

// Swapping a and b flips the sign of the result. (1, 0, 0) crossed with (0, 1, 0) gives (0, 0, 1).
void ApiCrossProductVector3(int result, int a, int b) {
  Maths3DValue* v[3];
  if (!CheckMaths3DOperands("CrossProductVector3", {Vec(3, result, "result vector"),
                                                    Vec(3, a, "vector a"), Vec(3, b, "vector b")},
                            v)) {
    return;
  }
  gu::Vec3Cross(&v[0]->V3, &v[1]->V3, &v[2]->V3);
}

float ApiGetLengthVector2(int h) { return Length<2>("GetLengthVector2", h); }
float ApiGetLengthVector3(int h) { return Length<3>("GetLengthVector3", h); }
float ApiGetLengthVector4(int h) { return Length<4>("GetLengthVector4", h); }
// Cheaper than the length commands when only the order of two lengths matters, since squaring
// keeps that order.
float ApiGetLengthSquaredVector2(int h) { return LengthSquared<2>("GetLengthSquaredVector2", h); }
float ApiGetLengthSquaredVector3(int h) { return LengthSquared<3>("GetLengthSquaredVector3", h); }
float ApiGetLengthSquaredVector4(int h) { return LengthSquared<4>("GetLengthSquaredVector4", h); }

void ApiLinearInterpolationVector2(int r, int a, int b, float s) {
  LinearInterpolation<2>("LinearInterpolationVector2", r, a, b, s);
}
void ApiLinearInterpolationVector3(int r, int a, int b, float s) {
  LinearInterpolation<3>("LinearInterpolationVector3", r, a, b, s);
}
void ApiLinearInterpolationVector4(int r, int a, int b, float s) {
  LinearInterpolation<4>("LinearInterpolationVector4", r, a, b, s);
}

// Works on each component separately, so the result need not equal either input: (1, 5) and (3, 2)
// give (3, 5).
void ApiMaximizeVector2(int r, int a, int b) { Combine<2>("MaximizeVector2", r, a, b, Max); }
void ApiMaximizeVector3(int r, int a, int b) { Combine<3>("MaximizeVector3", r, a, b, Max); }
void ApiMaximizeVector4(int r, int a, int b) { Combine<4>("MaximizeVector4", r, a, b, Max); }
// The same inputs, (1, 5) and (3, 2), give (1, 2) here.
void ApiMinimizeVector2(int r, int a, int b) { Combine<2>("MinimizeVector2", r, a, b, Min); }
void ApiMinimizeVector3(int r, int a, int b) { Combine<3>("MinimizeVector3", r, a, b, Min); }
void ApiMinimizeVector4(int r, int a, int b) { Combine<4>("MinimizeVector4", r, a, b, Min); }

void ApiNormalizeVector2(int r, int s) { Normalize<2>("NormalizeVector2", r, s); }
void ApiNormalizeVector3(int r, int s) { Normalize<3>("NormalizeVector3", r, s); }
void ApiNormalizeVector4(int r, int s) { Normalize<4>("NormalizeVector4", r, s); }

void ApiScaleVector2(int r, int source, float s) { Scale<2>("ScaleVector2", r, source, s); }
void ApiScaleVector3(int r, int source, float s) { Scale<3>("ScaleVector3", r, source, s); }
void ApiScaleVector4(int r, int source, float s) { Scale<4>("ScaleVector4", r, source, s); }

// The transform commands share TransformOperands and differ in vector size and in the library
// routine called. Source and matrix are only inputs, so one matrix can serve many vectors.
void ApiTransformVectorCoordinates2(int result, int source, int matrix) {
  Maths3DValue* v[3];
  if (!TransformOperands("TransformVectorCoordinates2", 2, result, source, matrix, v)) return;
  gu::Vec2TransformCoord(&v[0]->V2, &v[1]->V2, &v[2]->M);
}

void ApiTransformVectorCoordinates3(int result, int source, int matrix) {
  Maths3DValue* v[3];
  if (!TransformOperands("TransformVectorCoordinates3", 3, result, source, matrix, v)) return;
  gu::Vec3TransformCoord(&v[0]->V3, &v[1]->V3, &v[2]->M);
}

// Accepts the same operands as TransformVectorCoordinates3 but calls the routine for normals, so
// the two are not interchangeable for one source vector.
void ApiTransformVectorNormalCoordinates3(int result, int source, int matrix) {
  Maths3DValue* v[3];
  if (!TransformOperands("TransformVectorNormalCoordinates3", 3, result, source, matrix, v)) {
    return;
  }
  gu::Vec3TransformNormal(&v[0]->V3, &v[1]->V3, &v[2]->M);
}

void ApiTransformVectorCoordinates4(int result, int source, int matrix) {
  Maths3DValue* v[3];
  if (!TransformOperands("TransformVectorCoordinates4", 4, result, source, matrix, v)) return;
  gu::Vec4Transform(&v[0]->V4, &v[1]->V4, &v[2]->M);
}

// The matrices are expected in the order projection, view, world and handed on in that order. All
// three have the same kind, so the checks cannot notice when two of them are swapped.
void ApiProjectVector3(int result, int source, int projection, int view, int world) {
  Maths3DValue* v[5];
  if (!CheckMaths3DOperands("ProjectVector3",
                            {Vec(3, result, "result vector"), Vec(3, source, "source vector"),
                             MatrixOfVectorCommand(projection, "projection matrix"),
                             MatrixOfVectorCommand(view, "view matrix"),
                             MatrixOfVectorCommand(world, "world matrix")},
                            v)) {
    return;
  }
  platform::gfx::Viewport viewport{};
  // The viewport is read from the device on each call, so the projection follows viewport changes.
  // Before a device has been taken it stays zero-initialised.
  if (g_Maths3D.Device) g_Maths3D.Device->GetViewport(&viewport);
  gu::Vec3Project(&v[0]->V3, &v[1]->V3, &viewport, &v[2]->M, &v[3]->M, &v[4]->M);
}
