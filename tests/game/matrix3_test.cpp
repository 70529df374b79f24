/*
 * Checks the 3x3 matrix class and its free helper functions against numbers worked out by hand.
 * Elements are numbered row by row, so Element(row * 3 + col) addresses one value. Where an exact
 * result would be awkward to write down, a test checks a property instead: columns of unit length
 * at right angles to each other, or factors that multiply back to the source. No test depends on
 * another having run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/matrix3.h"

namespace {

void ExpectOrthonormal(const Matrix3& m, float tolerance) {
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      float dot = 0;
      // A column dotted with itself gives 1 when its length is one; two different columns give 0
      // when they stand at right angles.
      for (int row = 0; row < 3; ++row) dot += m.Element(row * 3 + a) * m.Element(row * 3 + b);
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, tolerance) << "columns " << a << "," << b;
    }
  }
}

// Matrices made with new share blocks and take freed places again: across more than a block,
// freed and made again in another order, every live matrix keeps its own nine values.
TEST(Matrix3, MatricesMadeAndFreedInAnyOrderKeepTheirOwnValues) {
  std::vector<Matrix3*> live;
  auto make = [&](int tag) {
    // The tag goes first and its negative last, so a neighbour overrunning either end, or a place
    // handed out twice, changes a checked value.
    live.push_back(new Matrix3(float(tag), 1, 2, 3, 4, 5, 6, 7, float(-tag)));
  };
  for (int i = 0; i < 2500; ++i) make(i);
  for (size_t i = 0; i < live.size(); i += 3) {  // every third freed, then as many made again
    delete live[i];
    live[i] = nullptr;
  }
  for (size_t i = 0; i < live.size(); i += 3) live[i] = new Matrix3(float(100000 + i), 1, 2, 3, 4, 5, 6, 7, -float(100000 + i));
  for (size_t i = 0; i < live.size(); ++i) {
    // Index 3 was made again and carries 100003, index 4 still carries 4; a float holds whole
    // numbers of this size exactly, so they can be compared for equality.
    const float tag = i % 3 == 0 ? float(100000 + i) : float(i);
    ASSERT_EQ(live[i]->Element(0), tag) << i;
    ASSERT_EQ(live[i]->Element(8), -tag) << i;
    for (int e = 1; e < 8; ++e) ASSERT_EQ(live[i]->Element(e), float(e)) << i;
  }
  for (Matrix3* m : live) delete m;
}

TEST(Matrix3, ProductsTransposeAndTransform) {
  const Matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 10);
  const Matrix3 b(0, 1, 0, -1, 0, 0, 0, 0, 2);
  Matrix3 product;
  // Row 0 is 1*(0,1,0) + 2*(-1,0,0) + 3*(0,0,2) = (-2,1,6). The opposite order would begin with 4,
  // so the expected values also pin the order of the factors.
  a.Multiply(b, product);
  const float expected[9] = {-2, 1, 6, -5, 4, 12, -8, 7, 20};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(product.Element(i), expected[i]) << i;

  Matrix3 inPlace(1, 2, 3, 4, 5, 6, 7, 8, 10);
  inPlace.MultiplyInPlace(b);
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(inPlace.Element(i), expected[i]) << i;

  Matrix3 transpose;
  a.GetTranspose(transpose);
  EXPECT_FLOAT_EQ(transpose.Element(1), 4);
  EXPECT_FLOAT_EQ(transpose.Element(5), 8);
  EXPECT_FLOAT_EQ(transpose.Element(8), 10);

  Vector3f out;
  a.Transform({1, 0, -1}, out);
  EXPECT_FLOAT_EQ(out.x, -2);
  EXPECT_FLOAT_EQ(out.y, -2);
  EXPECT_FLOAT_EQ(out.z, -3);
}

TEST(Matrix3, VectorHelpers) {
  Vector3f zero{0, 0, 0};
  // A zero vector has no direction, and dividing by its length would give NaN, so it must come
  // back unchanged.
  NormaliseVector(zero);
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
  EXPECT_EQ(zero.z, 0);

  Vector3f v{3, 0, 4};
  NormaliseVector(v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);

  Vector3f cross;
  CrossProduct({35, -35, 35}, {0, 0, 5}, cross);
  EXPECT_FLOAT_EQ(cross.x, -175);
  EXPECT_FLOAT_EQ(cross.y, -175);
  EXPECT_FLOAT_EQ(cross.z, 0);
}

TEST(Matrix3, BoxInverseInertiaSetsOnlyTheDiagonal) {
  Matrix3 m(9, 9, 9, 9, 9, 9, 9, 9, 9);
  SetBoxInverseInertia(m, 70, 70, 70, 10);
  const float diagonal = 3.0f / ((70.0f * 70.0f + 70.0f * 70.0f) * 10.0f);
  EXPECT_FLOAT_EQ(m.Element(0), diagonal);
  EXPECT_FLOAT_EQ(m.Element(4), diagonal);
  EXPECT_FLOAT_EQ(m.Element(8), diagonal);
  // Values off the diagonal are left to the caller: the 9 put there beforehand must survive.
  EXPECT_EQ(m.Element(1), 9);
}

TEST(Matrix3, IntegrationStaysOrthonormalAfterOrthonormalising) {
  Matrix3 r;
  const Vector3f w{0.01f, -0.02f, 0.03f};
  for (int step = 0; step < 1000; ++step) {
    IntegrateOrientation(r, 1.0f, w);
    r.Orthonormalise();
  }
  ExpectOrthonormal(r, 1e-4f);
}

TEST(Matrix3, UnwrapAngleKeepsTheNearestCandidate) {
  struct Case { float previous, angle, period, expected; };
  const Case cases[] = {
      {350, -5, 360, 355}, {0, 10, 360, 10}, {-170, 175, 360, -185}, {90, -85, 180, 95},
  };
  for (const Case& c : cases) {
    float angle = c.angle;
    // From 350, -5 becomes 355, which is 5 away instead of 355; from -170, 175 becomes -185, which
    // is 15 away instead of 345.
    UnwrapAngle(c.previous, angle, c.period);
    EXPECT_FLOAT_EQ(angle, c.expected) << c.previous << " " << c.angle;
  }
}

TEST(SingularValues, DecompositionRebuildsTheMatrix) {
  const float source[9] = {2, -1, 0, 1, 3, 1, 0, 1, 4};
  float u[9], w[3], v[9];
  for (int i = 0; i < 9; ++i) u[i] = source[i];
  // The source goes in through u, which the call overwrites with the left factor, hence the copy.
  ASSERT_EQ(DecomposeSingularValues(u, 3, 3, w, v), 1);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      float sum = 0;
      // The product is u * diag(w) * transposed v, so v is indexed with col where u is indexed
      // with row.
      for (int k = 0; k < 3; ++k) sum += u[row * 3 + k] * w[k] * v[col * 3 + k];
      EXPECT_NEAR(sum, source[row * 3 + col], 1e-4f);
    }
  }
  for (float value : w) EXPECT_GE(value, 0);
  EXPECT_EQ(DecomposeSingularValues(u, 2, 3, w, v), 0);  // fewer rows than columns
  EXPECT_DOUBLE_EQ(Pythag(3, 4), 5);
  EXPECT_DOUBLE_EQ(Pythag(0, 0), 0);
}

TEST(SingularValues, OrthonormalisingBySvdRepairsAScaledRotation) {
  const float c = std::cos(0.3f), s = std::sin(0.3f);
  // The uneven scales spoil lengths and angles alike: column 0 has a squared length of about
  // 1.037, and its dot product with column 1 is about -0.011, both far outside the tolerance.
  Matrix3 m(1.02f * c, -s, 0, s, 0.98f * c, 0, 0, 0, 1.01f);
  m.OrthonormaliseBySvd();
  ExpectOrthonormal(m, 1e-4f);
}

}  // namespace
