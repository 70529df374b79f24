/*
 * Does the matrix arithmetic that turns a rigid body and carries its inertia, with elements stored
 * row by row, so row r and column c are at r * 3 + c. Products and transposes go through
 * temporaries, which lets a result overwrite one of its inputs. A time step first adds a small
 * rotation with IntegrateOrientation, which leaves the columns slightly off unit length, and
 * Orthonormalise must then repair them before the transpose can serve as the inverse.
 * Heap-allocated matrices come from a shared pool of blocks rather than the general heap.
 */
#include "game/matrix3.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "game/engine_commands.h"

namespace {
// Blocks of matrices, kept for the program's life; a freed matrix's place is handed out first.
struct MatrixBlocks {
  // A matrix holds 14 floats, 56 bytes with 4-byte floats, so a block takes 57344 bytes.
  static constexpr std::size_t kPerBlock = 1024;
  // Laid over the first bytes of a freed matrix, so the list of free places needs no memory of its
  // own.
  struct Free {
    Free* next;
  };
  Free* free = nullptr;
  char* cursor = nullptr;
  char* end = nullptr;

  // Tries the free list first, then the next unused place in the current block. Cursor and end
  // both start null, so the first call finds them equal and allocates a block.
  void* Take() {
    if (Free* slot = free) {
      free = slot->next;
      return slot;
    }
    if (cursor == end) {
      cursor = static_cast<char*>(std::malloc(sizeof(Matrix3) * kPerBlock));
      if (!cursor) throw std::bad_alloc();
      end = cursor + sizeof(Matrix3) * kPerBlock;
    }
    void* matrix = cursor;
    cursor += sizeof(Matrix3);
    return matrix;
  }
  // Pushes onto the front of the list, so the last matrix freed is the first place reused. Its old
  // contents are overwritten by the link.
  void Give(void* matrix) {
    auto* slot = static_cast<Free*>(matrix);
    slot->next = free;
    free = slot;
  }
};
MatrixBlocks g_MatrixBlocks;
}  // namespace

void* Matrix3::operator new(std::size_t size) {
  // A derived class of another size does not fit the pool's places and goes to the general heap;
  // operator delete makes the same size test, and the two must stay in step.
  return size == sizeof(Matrix3) ? g_MatrixBlocks.Take() : ::operator new(size);
}

void Matrix3::operator delete(void* matrix, std::size_t size) noexcept {
  if (!matrix) return;
  if (size == sizeof(Matrix3))
    g_MatrixBlocks.Give(matrix);
  else
    ::operator delete(matrix);
}

Matrix3::Matrix3() : elements_{1, 0, 0, 0, 1, 0, 0, 0, 1} {
  // acos(-1) is pi, so this is about 1.5708, and 90 divided by it gives about 57.2958 degrees per
  // radian.
  halfPi_ = std::acos(-1.0f) / 2;
  degreesPerRadian_ = 90 / halfPi_;
}

Matrix3::Matrix3(float e0, float e1, float e2, float e3, float e4, float e5, float e6, float e7,
                 float e8)
    : elements_{e0, e1, e2, e3, e4, e5, e6, e7, e8} {
  halfPi_ = std::acos(-1.0f) / 2;
  degreesPerRadian_ = 90 / halfPi_;
}

void Matrix3::Multiply(const Matrix3& other, Matrix3& out) const {
  // Collected apart because out may be this matrix, as in MultiplyInPlace; writing directly would
  // spoil elements later sums still read.
  float product[9];
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      product[row * 3 + col] = elements_[row * 3] * other.elements_[col] +
                               elements_[row * 3 + 1] * other.elements_[3 + col] +
                               elements_[row * 3 + 2] * other.elements_[6 + col];
  for (int i = 0; i < 9; ++i) out.elements_[i] = product[i];
}

void Matrix3::MultiplyInPlace(const Matrix3& other) { Multiply(other, *this); }

void Matrix3::Transform(const Vector3f& v, Vector3f& out) const {
  const float x = elements_[0] * v.x + elements_[1] * v.y + elements_[2] * v.z;
  const float y = elements_[3] * v.x + elements_[4] * v.y + elements_[5] * v.z;
  const float z = elements_[6] * v.x + elements_[7] * v.y + elements_[8] * v.z;
  out = {x, y, z};
}

void Matrix3::Add(const Matrix3& other) {
  for (int i = 0; i < 9; ++i) elements_[i] += other.elements_[i];
}

void Matrix3::GetTranspose(Matrix3& out) const {
  const float e[9] = {elements_[0], elements_[1], elements_[2], elements_[3], elements_[4],
                      elements_[5], elements_[6], elements_[7], elements_[8]};
  out.SetElement(0, e[0]);
  out.SetElement(1, e[3]);
  out.SetElement(2, e[6]);
  out.SetElement(3, e[1]);
  out.SetElement(4, e[4]);
  out.SetElement(5, e[7]);
  out.SetElement(6, e[2]);
  out.SetElement(7, e[5]);
  out.SetElement(8, e[8]);
}

// Keeps the direction of the first column, takes the third as its cross product with the second,
// then rebuilds the second from those two. The old third column is ignored, and the result is
// right-handed. If the first two columns are parallel, the cross product is zero and stays zero.
void Matrix3::Orthonormalise() {
  Vector3f c0{elements_[0], elements_[3], elements_[6]};
  Vector3f c1{elements_[1], elements_[4], elements_[7]};
  Vector3f c2;
  NormaliseVector(c0);
  CrossProduct(c0, c1, c2);
  NormaliseVector(c2);
  CrossProduct(c2, c0, c1);
  NormaliseVector(c1);
  elements_[0] = c0.x, elements_[3] = c0.y, elements_[6] = c0.z;
  elements_[1] = c1.x, elements_[4] = c1.y, elements_[7] = c1.z;
  elements_[2] = c2.x, elements_[5] = c2.y, elements_[8] = c2.z;
}

void Matrix3::Copy(const Matrix3& source) {
  for (int i = 0; i < 9; ++i) elements_[i] = source.elements_[i];
}

// Both bounds are excluded: for n = 1, 1.005 passes and 1.02 does not.
bool Matrix3::FloatsNearlyEqual(float value, int n) const {
  return n - 0.01f < value && value < n + 0.01f;
}

void Matrix3::PrintAngle(float angle) const {
  char text[64];
  std::snprintf(text, sizeof text, "Ang:%f  %f", angle, elements_[3]);
  ApiTextAt(30, 80, text);
}

void Matrix3::ExtractEulerAngles(float& x, float& y, float& z) {
  const float* e = elements_;
  const float degrees = degreesPerRadian_;
  auto poleRoll = [&] {
    if (std::fabs(90 - previousX_) < 5) return 90.0f;
    if (std::fabs(-90 - previousX_) < 5) return -90.0f;
    return 0.0f;
  };
  // Rounding can push this sine just past 1 or -1, where asin would give NaN, so z is set to 90 or
  // -90 degrees directly.
  if (e[3] > 1) {
    y = std::atan2(e[2], e[8]) * degrees;
    z = halfPi_ * degrees;
    x = poleRoll();
  } else if (e[3] < -1) {
    y = std::atan2(e[2], e[8]) * degrees;
    z = -halfPi_ * degrees;
    x = poleRoll();
  } else {
    y = std::atan2(-e[6], e[0]) * degrees;
    z = std::asin(e[3]) * degrees;
    x = std::atan2(-e[5], e[4]) * degrees;
  }
  UnwrapAngle(previousX_, x, 360);
  UnwrapAngle(previousY_, y, 360);
  UnwrapAngle(previousZ_, z, 360);
  UnwrapAngle(previousX_, x, 180);
  UnwrapAngle(previousY_, y, 180);
  UnwrapAngle(previousZ_, z, 180);
  if (std::fabs(previousZ_ - z) > 8) PrintAngle(z);
  previousZ_ = z;
  previousX_ = x;
  previousY_ = y;
  PrintAngle(z);
}

void Matrix3::OrthonormaliseBySvd() {
  float u[9], w[3], v[9];
  for (int i = 0; i < 9; ++i) u[i] = elements_[i];
  DecomposeSingularValues(u, 3, 3, w, v);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      elements_[row * 3 + col] = u[row * 3] * v[col] + u[row * 3 + 1] * v[3 + col] +
                                 u[row * 3 + 2] * v[6 + col];
  // Snaps rounding residue to exact zero: 0.00005 becomes 0, while 0.0002 stays.
  for (float& e : elements_)
    if (-0.0001f < e && e < 0.0001f) e = 0;
}

void CrossProduct(const Vector3f& a, const Vector3f& b, Vector3f& out) {
  out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void NormaliseVector(Vector3f& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector is left as it is, which avoids dividing by zero.
  if (length == 0) return;
  v.x /= length;
  v.y /= length;
  v.z /= length;
}

// Writes the diagonal only, so the matrix must already hold zeros elsewhere, as a new identity
// does. For half extents of 70 and mass 10 each entry is 1 / (9800 / 3 * 10), about 0.0000306.
void SetBoxInverseInertia(Matrix3& matrix, float hx, float hy, float hz, float mass) {
  matrix.SetElement(0, 1 / (((hy * hy + hz * hz) / 3) * mass));
  matrix.SetElement(4, 1 / (((hx * hx + hz * hz) / 3) * mass));
  matrix.SetElement(8, 1 / (((hx * hx + hy * hy) / 3) * mass));
}

// Adds skew(w * dt) x r to r, a first-order step with w in world axes. From the identity, a turn
// of 0.1 about z gives a first column (1, 0.1, 0) of length about 1.005, hence the later
// Orthonormalise.
void IntegrateOrientation(Matrix3& r, float dt, const Vector3f& w) {
  Matrix3 skew(0, -w.z * dt, w.y * dt,  //
               w.z * dt, 0, -w.x * dt,  //
               -w.y * dt, w.x * dt, 0);
  skew.MultiplyInPlace(r);
  r.Add(skew);
}

// Picks whichever of angle - period, angle and angle + period lies nearest to previous: with 170
// before, -175 and period 360 become 185. Only one period either way is tried, so larger gaps are
// not closed.
void UnwrapAngle(float previous, float& angle, float period) {
  const float candidates[3] = {angle - period, angle, angle + period};
  float best = angle;
  float bestDistance = 1e10f;
  for (float candidate : candidates) {
    const float distance = std::fabs(candidate - previous);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  angle = best;
}
