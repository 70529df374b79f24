// The 3D-maths value store and its vector and matrix commands.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "engine/scene/maths3d_api.h"
#include "platform/gfxutil/maths.h"
#include "scene_fixture.h"

namespace scene_test {
namespace {

using Maths3DTest = SceneTest;

// Exercises the maths commands, which name their operands and results by integer handles into one
// shared store. A handle holds one value of one kind, so a command can fail because the handle is
// missing or because its kind is wrong, and the tests tell these apart by the error code. Results
// are read through the getters or, for single matrix elements, straight from the store. The order
// of source and destination differs between commands, so it has to be checked for each call.
bool IsZero(const Matrix& m) {
  for (auto& row : m.m)
    for (float v : row)
      if (v != 0.0f) return false;
  return true;
}

TEST_F(Maths3DTest, MakeReadBackAndDelete) {
  EXPECT_EQ(ApiMaths3DHandleExists(5), 0);
  EXPECT_EQ(ApiMakeVector3(5), 1);
  EXPECT_EQ(ApiMaths3DHandleExists(5), 1);
  // A new vector starts as zeros.
  Vector3 zero = ApiGetVector3(5);
  EXPECT_EQ(zero.x, 0.0f);
  ApiSetVector3(5, 1.0f, 2.0f, 3.0f);
  Vector3 v = ApiGetVector3(5);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, 2.0f);
  EXPECT_EQ(v.z, 3.0f);
  EXPECT_EQ(ApiGetZVector3(5), 3.0f);
  EXPECT_EQ(ApiDeleteVector3(5), 1);
  EXPECT_EQ(ApiMaths3DHandleExists(5), 0);
  EXPECT_EQ(ApiDeleteVector3(5), 1);  // deleting nothing is no error
  EXPECT_EQ(error, 0);

  // Handles 0 and -1 are ordinary handles.
  ApiMakeVector4(0);
  ApiMakeVector2(-1);
  ApiSetVector4(0, 1, 2, 3, 4);
  ApiSetVector2(-1, 7, 8);
  EXPECT_EQ(ApiGetWVector4(0), 4.0f);
  EXPECT_EQ(ApiGetYVector2(-1), 8.0f);
  EXPECT_EQ(error, 0);
}

TEST_F(Maths3DTest, AHandleRemadeAsAnotherKind) {
  ApiMakeVector3(5);
  ApiSetVector3(5, 1, 2, 3);
  // Making a handle again needs no delete: the matrix replaces the vector and starts as zeros,
  // with nothing left of (1, 2, 3).
  ApiMakeMatrix(5);
  EXPECT_TRUE(IsZero(ApiGetMatrix(5)));
  EXPECT_EQ(error, 0);
  // Reading with the old kind gives 0 and raises the code.
  EXPECT_EQ(ApiGetXVector3(5), 0.0f);
  EXPECT_EQ(error, kErrorMaths3DVector);

  // Any Delete removes the handle, whatever its kind.
  ApiDeleteVector2(5);
  EXPECT_EQ(ApiMaths3DHandleExists(5), 0);
}

// Each failing command raises its code and changes nothing.
TEST_F(Maths3DTest, OperandErrors) {
  // Handles 1 and 2 are two-component vectors, 3 is a three-component vector, 4 is a matrix, and
  // 99 is never made.
  ApiMakeVector2(1);
  ApiMakeVector2(2);
  ApiMakeVector3(3);
  ApiMakeMatrix(4);
  ApiSetVector2(1, 5, 6);
  ApiSetVector2(2, 7, 8);
  struct Case {
    const char* name;
    std::function<void()> command;
    int code;
  };
  // A wrong kind raises the vector code even in a matrix command. A missing handle raises the
  // matrix code in SetIdentityMatrix and InverseMatrix, but the vector code in GetMatrix. In the
  // MultiplyMatrix case 99 is missing and 3 is a vector, and the wrong kind decides the code.
  Case cases[] = {
      {"GetVector3 of a missing handle", [] { ApiGetVector3(99); }, kErrorMaths3DVector},
      {"GetMatrix of a missing handle", [] { ApiGetMatrix(99); }, kErrorMaths3DVector},
      {"GetMatrix of a vector", [] { EXPECT_TRUE(IsZero(ApiGetMatrix(3))); }, kErrorMaths3DVector},
      {"SetIdentityMatrix never made", [] { ApiSetIdentityMatrix(99); }, kErrorMaths3DMatrix},
      {"SetIdentityMatrix on a vector", [] { ApiSetIdentityMatrix(3); }, kErrorMaths3DVector},
      {"InverseMatrix missing source", [] { EXPECT_EQ(ApiInverseMatrix(4, 99), 0.0f); },
       kErrorMaths3DMatrix},
      {"BuildLookAtLHMatrix missing eye", [] { ApiBuildLookAtLHMatrix(4, 99, 3, 3); },
       kErrorMaths3DVector},
      {"AddVector2 into a missing result", [] { ApiAddVector2(99, 1, 2); }, kErrorMaths3DVector},
      {"TransformVectorCoordinates3 from a vector2",
       [] { ApiTransformVectorCoordinates3(3, 1, 4); }, kErrorMaths3DVector},
      {"kinds are tested before values", [] { ApiMultiplyMatrix(99, 3, 4); },
       kErrorMaths3DVector},
      {"a matrix operand of a vector command", [] { ApiTransformVectorCoordinates2(1, 2, 99); },
       kErrorMaths3DVector},
  };
  for (const Case& c : cases) {
    error = 0;
    c.command();
    EXPECT_EQ(error, c.code) << c.name;
  }
  EXPECT_EQ(ApiGetXVector2(1), 5.0f);
  EXPECT_EQ(ApiGetYVector2(2), 8.0f);
  // Matrix 4 was the result operand of failing commands and must still hold its zeros.
  EXPECT_TRUE(IsZero(ApiGetMatrix(4)));
  // A failing command must not create the handle it was given.
  EXPECT_EQ(ApiMaths3DHandleExists(99), 0);
}

TEST_F(Maths3DTest, BeforeTheCoreRecordMissingValuesAreOnlyReported) {
  // The fixture has already passed the core record, so the store is replaced and only its
  // constructor is run.
  engine::scene::g_Maths3D = engine::scene::Maths3DState();
  Maths3DConstructor(nullptr);
  ApiGetVector3(1);
  EXPECT_EQ(error, 0);
  // Handle 1 now exists as a matrix, so the same read fails on the kind instead of on a missing
  // value.
  ApiMakeMatrix(1);
  ApiGetVector3(1);
  EXPECT_EQ(error, kErrorMaths3DVector);  // a wrong kind is always an error
}

TEST_F(Maths3DTest, VectorCommands) {
  // Handles are grouped by kind: below 10 two components, from 11 three, from 21 four, and 30 the
  // matrix.
  for (int h : {1, 2, 3}) ApiMakeVector2(h);
  for (int h : {11, 12, 13}) ApiMakeVector3(h);
  for (int h : {21, 22}) ApiMakeVector4(h);
  ApiMakeMatrix(30);

  ApiSetVector3(12, 1, 2, 3);
  ApiCopyVector3(11, 12);  // destination first
  EXPECT_EQ(ApiGetZVector3(11), 3.0f);
  ApiSetVector4(21, 1, 2, 3, 4);
  ApiCopyVector4(21, 22);  // source first
  EXPECT_EQ(ApiGetWVector4(22), 4.0f);

  ApiSetVector2(1, 3, 4);
  EXPECT_EQ(ApiGetLengthVector2(1), 5.0f);
  EXPECT_EQ(ApiGetLengthSquaredVector2(1), 25.0f);
  ApiSetVector2(1, 1, 0);
  ApiSetVector2(2, 0, 1);
  // The value is x1 * y2 - y1 * x2, here 1 * 1 - 0 * 0; swapping the operands would give -1.
  EXPECT_EQ(ApiGetCCWVector2(1, 2), 1.0f);
  EXPECT_EQ(ApiDotProductVector2(1, 2), 0.0f);

  ApiDivideVector2(1, 0.0f);  // the reciprocal of 0 is infinite; no error
  EXPECT_TRUE(std::isinf(ApiGetXVector2(1)));
  EXPECT_EQ(error, 0);

  ApiSetVector3(11, 1, 2, 3);
  EXPECT_EQ(ApiIsEqualVector3(11, 11), 1);
  // Vectors are compared by value, and NaN equals nothing, so the vector differs even from itself.
  // A byte comparison would call it equal.
  ApiSetVector3(11, std::numeric_limits<float>::quiet_NaN(), 2, 3);
  EXPECT_EQ(ApiIsEqualVector3(11, 11), 0);
  EXPECT_EQ(ApiIsNotEqualVector3(11, 11), 1);

  ApiSetVector3(11, 0, 0, 0);
  ApiSetVector3(12, 10, 20, 30);
  // The factor is not held to 0..1: with s = 2 the result is 0 + 2 * (10 - 0) = 20, beyond the
  // second vector.
  for (auto [s, expected] : {std::pair{0.0f, 0.0f}, {1.0f, 10.0f}, {2.0f, 20.0f}}) {
    ApiLinearInterpolationVector3(13, 11, 12, s);
    EXPECT_EQ(ApiGetXVector3(13), expected) << "s " << s;
  }

  ApiSetVector3(11, 1, 0, 0);
  ApiSetVector3(12, 0, 1, 0);
  // The result handle comes first; x cross y is +z, and the reverse order would give -z.
  ApiCrossProductVector3(13, 11, 12);
  EXPECT_EQ(ApiGetZVector3(13), 1.0f);

  ApiSetVector3(11, 0, 3, 4);
  ApiNormalizeVector3(13, 11);
  // (0, 3, 4) has length 5, and 4 / 5 is 0.8.
  EXPECT_FLOAT_EQ(ApiGetZVector3(13), 0.8f);

  // (1, 2, 3) moved by a translation of (10, 0, 0).
  ApiTranslateMatrix(30, 10, 0, 0);
  ApiSetVector3(11, 1, 2, 3);
  ApiTransformVectorCoordinates3(13, 11, 30);
  EXPECT_EQ(ApiGetXVector3(13), 11.0f);
  // A normal is a direction, so the translation is left out and x stays 1.
  ApiTransformVectorNormalCoordinates3(13, 11, 30);
  EXPECT_EQ(ApiGetXVector3(13), 1.0f);
  EXPECT_EQ(error, 0);
}

TEST_F(Maths3DTest, MatrixCommands) {
  for (int h : {1, 2, 3}) ApiMakeMatrix(h);
  ApiSetIdentityMatrix(1);
  ApiCopyMatrix(1, 2);  // source first, unlike the vector copies
  EXPECT_TRUE(platform::gfxutil::MatrixIsIdentity(&engine::scene::g_Maths3D.Values[2].M));
  EXPECT_EQ(ApiIsIdentityMatrix(2), 1);
  // The return value is 1 for the identity and 0 when the source is missing, as OperandErrors
  // shows.
  EXPECT_EQ(ApiInverseMatrix(3, 1), 1.0f);
  EXPECT_EQ(ApiIsIdentityMatrix(3), 1);

  // A byte comparison tells -0.0 from 0.0; the identity test compares values.
  engine::scene::g_Maths3D.Values[2].M._12 = -0.0f;
  EXPECT_EQ(ApiIsEqualMatrix(1, 2), 0);
  EXPECT_EQ(ApiIsNotEqualMatrix(1, 2), 1);
  EXPECT_EQ(ApiIsIdentityMatrix(2), 1);

  // result = a x b applies a first: translate by 1, then scale by 2.
  ApiTranslateMatrix(1, 1, 0, 0);
  ApiScaleMatrix(2, 2, 2, 2);
  ApiMultiplyMatrix(3, 1, 2);
  // The offset 1 is doubled by the scale that follows; with the operands swapped it would stay 1.
  EXPECT_EQ(engine::scene::g_Maths3D.Values[3].M._41, 2.0f);
  // The form with a number scales the matrix in place: 2 * 0.5 is 1.
  ApiMultiplyMatrix(3, 0.5f);
  EXPECT_EQ(engine::scene::g_Maths3D.Values[3].M._41, 1.0f);

  ApiGetWorldMatrix(3);
  EXPECT_EQ(ApiIsIdentityMatrix(3), 1);

  // The view getter copies the current camera's view matrix.
  ApiPositionCamera(0, 0, 0, -10);
  ApiGetViewMatrix(3);
  // The view matrix moves the world against the camera, so a camera at z = -10 gives an offset of
  // +10.
  EXPECT_EQ(engine::scene::g_Maths3D.Values[3].M._43, 10.0f);
  ApiGetProjectionMatrix(3);
  EXPECT_EQ(std::memcmp(&engine::scene::g_Maths3D.Values[3].M, &Camera(0).ProjectionMatrix,
                        sizeof(Matrix)),
            0);
  EXPECT_EQ(error, 0);
}

}  // namespace
}  // namespace scene_test
