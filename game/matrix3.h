// The small 3x3 matrix that carries a rigid body's orientation and inertia tensors.
#pragma once
#include <cstddef>

struct Vector3f {
  float x, y, z;
};

class Matrix3 {
 public:
  Matrix3();  // identity
  Matrix3(float e0, float e1, float e2, float e3, float e4, float e5, float e6, float e7, float e8);

  float Element(int index) const { return elements_[index]; }
  void SetElement(int index, float value) { elements_[index] = value; }
  void MultiplyInPlace(const Matrix3& other);          // this = this x other
  void Multiply(const Matrix3& other, Matrix3& out) const;  // out = this x other
  void Transform(const Vector3f& v, Vector3f& out) const;   // out = this x v (v a column)
  void Add(const Matrix3& other);
  void GetTranspose(Matrix3& out) const;
  void Orthonormalise();  // Gram-Schmidt on the columns
  void Copy(const Matrix3& source);

  // Kept for debugging orientations; the game itself never calls these.
  void ExtractEulerAngles(float& x, float& y, float& z);
  bool FloatsNearlyEqual(float value, int n) const;
  void OrthonormaliseBySvd();

  // Every frame steps every body through its three tensors in body order: made one after another
  // from blocks of their own, they lie side by side in that order, instead of each body's between
  // the much larger vertex data of its sphere.
  static void* operator new(std::size_t size);
  static void operator delete(void* matrix, std::size_t size) noexcept;

 private:
  void PrintAngle(float angle) const;

  float elements_[9];
  float halfPi_;
  float degreesPerRadian_;
  float previousX_ = 0, previousY_ = 0, previousZ_ = 0;
};

void CrossProduct(const Vector3f& a, const Vector3f& b, Vector3f& out);
void NormaliseVector(Vector3f& v);
void SetBoxInverseInertia(Matrix3& matrix, float hx, float hy, float hz, float mass);
void IntegrateOrientation(Matrix3& r, float dt, const Vector3f& w);
void UnwrapAngle(float previous, float& angle, float period);

// Singular value decomposition a = U diag(w) V^T (Golub-Reinsch). Rows of a and v are stored
// three floats apart; U replaces a. Returns 1 on success, 0 when m < n or QR does not converge.
int DecomposeSingularValues(float* a, int m, int n, float* w, float* v);
double Pythag(double a, double b);
