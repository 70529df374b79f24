// Singular value decomposition by Householder bidiagonalisation and implicit-shift QR
// (Golub-Reinsch). Matrices are stored row by row, three floats to a row.
#include <cmath>
#include <cstdio>
#include <vector>

#include "game/matrix3.h"

namespace {
constexpr int kStride = 3;
constexpr int kMaxIterations = 30;

// A zero `sign` counts as positive: (5, 0) gives 5, (5, -2) gives -5.
double SameSign(double magnitude, double sign) {
  return sign >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}
}  // namespace

// Length of the vector (a, b). The larger magnitude is factored out so that squaring cannot
// overflow or underflow early: for 3 and 4 the ratio is 0.75 and the result 4 * sqrt(1.5625) = 5.
// The zero test keeps 0 / 0 out of the last line.
double Pythag(double a, double b) {
  const double absA = std::fabs(a), absB = std::fabs(b);
  if (absA > absB) return absA * std::sqrt(1.0 + (absB / absA) * (absB / absA));
  if (absB == 0.0) return 0.0;
  return absB * std::sqrt(1.0 + (absA / absB) * (absA / absB));
}

// Factors `a` into U * diag(w) * transpose(V). U replaces the contents of `a`, `w` receives n
// values that are not sorted, and `v` receives V itself, not its transpose. The fixed stride
// limits n to 3, while m may be larger. Returns 1 on success and 0 on failure; after a failure to
// converge the outputs hold partial results.
int DecomposeSingularValues(float* a, int m, int n, float* w, float* v) {
  if (m < n) {
    std::fprintf(stderr, "#rows must be > #cols \n");
    return 0;
  }
  auto A = [&](int row, int col) -> float& { return a[row * kStride + col]; };
  auto V = [&](int row, int col) -> float& { return v[row * kStride + col]; };
  std::vector<double> superdiagonal(n);
  double g = 0, scale = 0, norm = 0;
  int l = 0;

  // Householder reduction to bidiagonal form.
  for (int i = 0; i < n; ++i) {
    l = i + 1;
    // Stores the result of the previous pass's row reflection. The first entry is therefore 0,
    // which later guarantees that the split search stops at l = 0.
    superdiagonal[i] = scale * g;
    g = scale = 0;
    if (i < m) {
      for (int k = i; k < m; ++k) scale += std::fabs(A(k, i));
      if (scale != 0) {
        double s = 0;
        for (int k = i; k < m; ++k) {
          A(k, i) = float(A(k, i) / scale);
          s += double(A(k, i)) * A(k, i);
        }
        const double f = A(i, i);
        // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits. A column
        // (3, 4, 0) has scale 7 and g = -5/7, so w[i] becomes -5; signs are put right only at
        // convergence.
        g = -SameSign(std::sqrt(s), f);
        const double h = f * g - s;
        A(i, i) = float(f - g);
        for (int j = l; j < n; ++j) {
          double sum = 0;
          for (int k = i; k < m; ++k) sum += double(A(k, i)) * A(k, j);
          const double factor = sum / h;
          for (int k = i; k < m; ++k) A(k, j) = float(A(k, j) + factor * A(k, i));
        }
        for (int k = i; k < m; ++k) A(k, i) = float(A(k, i) * scale);
      }
    }
    w[i] = float(scale * g);
    g = scale = 0;
    if (i < m && i != n - 1) {
      for (int k = l; k < n; ++k) scale += std::fabs(A(i, k));
      if (scale != 0) {
        double s = 0;
        for (int k = l; k < n; ++k) {
          A(i, k) = float(A(i, k) / scale);
          s += double(A(i, k)) * A(i, k);
        }
        const double f = A(i, l);
        g = -SameSign(std::sqrt(s), f);
        const double h = f * g - s;
        A(i, l) = float(f - g);
        // The entries from l on serve as scratch space here; later passes overwrite them with the
        // real superdiagonal.
        for (int k = l; k < n; ++k) superdiagonal[k] = A(i, k) / h;
        for (int j = l; j < m; ++j) {
          double sum = 0;
          for (int k = l; k < n; ++k) sum += double(A(j, k)) * A(i, k);
          for (int k = l; k < n; ++k) A(j, k) = float(A(j, k) + sum * superdiagonal[k]);
        }
        for (int k = l; k < n; ++k) A(i, k) = float(A(i, k) * scale);
      }
    }
    // Yardstick for the negligibility tests below: a term counts as zero when adding it to norm
    // leaves norm unchanged.
    norm = std::fmax(norm, std::fabs(w[i]) + std::fabs(superdiagonal[i]));
  }

  // Accumulation of the right-hand transformations.
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0) {
        // Dividing twice avoids forming the product A(i, l) * g, which could underflow. g and l
        // still hold the values of row i + 1, hence the backward loop.
        for (int j = l; j < n; ++j) V(j, i) = float((A(i, j) / A(i, l)) / g);
        for (int j = l; j < n; ++j) {
          double sum = 0;
          for (int k = l; k < n; ++k) sum += double(A(i, k)) * V(k, j);
          for (int k = l; k < n; ++k) V(k, j) = float(V(k, j) + sum * V(k, i));
        }
      }
      for (int j = l; j < n; ++j) V(i, j) = V(j, i) = 0;
    }
    V(i, i) = 1;
    g = superdiagonal[i];
    l = i;
  }

  // Accumulation of the left-hand transformations.
  for (int i = (m < n ? m : n) - 1; i >= 0; --i) {
    l = i + 1;
    g = w[i];
    // Clears the row reflector stored here, so V has to be accumulated before this loop runs.
    for (int j = l; j < n; ++j) A(i, j) = 0;
    if (g != 0) {
      g = 1.0 / g;
      for (int j = l; j < n; ++j) {
        double sum = 0;
        for (int k = l; k < m; ++k) sum += double(A(k, i)) * A(k, j);
        const double f = (sum / A(i, i)) * g;
        for (int k = i; k < m; ++k) A(k, j) = float(A(k, j) + f * A(k, i));
      }
      for (int j = i; j < m; ++j) A(j, i) = float(A(j, i) * g);
    } else {
      for (int j = i; j < m; ++j) A(j, i) = 0;
    }
    A(i, i) = A(i, i) + 1;
  }

  // Diagonalisation of the bidiagonal form: implicit-shift QR on each singular value.
  for (int k = n - 1; k >= 0; --k) {
    for (int iteration = 1; iteration <= kMaxIterations; ++iteration) {
      bool split = false;
      int nm = 0;
      // Looks upwards for a negligible superdiagonal, where the matrix splits, or a negligible
      // w[nm], which needs the cancellation below. Entry 0 is zero, so w[nm] is not read with nm =
      // -1.
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        if (std::fabs(superdiagonal[l]) + norm == norm) {
          split = true;
          break;
        }
        if (std::fabs(w[nm]) + norm == norm) break;
      }
      if (!split) {
        // w[nm] is negligible, so rotations of column nm with columns l to k remove
        // superdiagonal[l]. They act from the left and leave V alone.
        double c = 0, s = 1;
        for (int i = l; i <= k; ++i) {
          const double f = s * superdiagonal[i];
          superdiagonal[i] = c * superdiagonal[i];
          if (std::fabs(f) + norm == norm) break;
          g = w[i];
          double h = Pythag(f, g);
          w[i] = float(h);
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          for (int j = 0; j < m; ++j) {
            const double y = A(j, nm), z = A(j, i);
            A(j, nm) = float(y * c + z * s);
            A(j, i) = float(z * c - y * s);
          }
        }
      }
      const double z = w[k];
      if (l == k) {  // converged
        if (z < 0) {
          // Negating the value together with its column of V leaves the product unchanged, so -5
          // becomes 5.
          w[k] = float(-z);
          for (int j = 0; j < n; ++j) V(j, k) = -V(j, k);
        }
        break;
      }
      if (iteration == kMaxIterations) {
        std::fprintf(stderr, "No convergence after 30,000! iterations \n");
        return 0;
      }
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = superdiagonal[nm];
      double h = superdiagonal[k];
      // The shift comes from the bottom 2 x 2 minor and speeds up convergence of w[k].
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = Pythag(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + SameSign(g, f))) - h)) / x;
      double c = 1, s = 1;
      // Each step applies one rotation to columns j and j + 1 of V and another to the same columns
      // of A, chasing the unwanted element down until the block is bidiagonal again.
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = superdiagonal[i];
        y = w[i];
        h = s * g;
        g = c * g;
        double zz = Pythag(f, h);
        superdiagonal[j] = zz;
        c = f / zz;
        s = h / zz;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 0; jj < n; ++jj) {
          const double vx = V(jj, j), vz = V(jj, i);
          V(jj, j) = float(vx * c + vz * s);
          V(jj, i) = float(vz * c - vx * s);
        }
        zz = Pythag(f, h);
        w[j] = float(zz);
        // With a zero length any rotation will do, so c and s keep their previous values.
        if (zz != 0) {
          zz = 1.0 / zz;
          c = f * zz;
          s = h * zz;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 0; jj < m; ++jj) {
          const double ay = A(jj, j), az = A(jj, i);
          A(jj, j) = float(ay * c + az * s);
          A(jj, i) = float(az * c - ay * s);
        }
      }
      superdiagonal[l] = 0;
      superdiagonal[k] = f;
      w[k] = float(x);
    }
  }
  return 1;
}
