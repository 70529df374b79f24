// The value types and polygon classes of the BSP compiler library: vectors, planes with the fixed
// classification tolerance, boxes, the 32-byte compiler vertex and the polygon family
// (cPolygon, cFace, cBSPFace, cBSPPortal) with the polygon container cMesh.
#pragma once
#include <cstdint>

namespace engine::world {

struct cVector3 {
  float x = 0, y = 0, z = 0;
  cVector3() = default;
  cVector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
  void Clear() { x = y = z = 0; }
  void Set(float ax, float ay, float az) { x = ax; y = ay; z = az; }
  cVector3 operator+(const cVector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  cVector3 operator-(const cVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  cVector3 operator*(float f) const { return {x * f, y * f, z * f}; }
  cVector3 operator/(float f) const { float r = 1.0f / f; return {x * r, y * r, z * r}; }
  cVector3& operator+=(const cVector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  cVector3& operator-=(const cVector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  cVector3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
  bool operator==(const cVector3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const cVector3& o) const { return !(*this == o); }
  cVector3 Multiply(const cVector3& o) const { return {x * o.x, y * o.y, z * o.z}; }
  float Dot(const cVector3& o) const { return x * o.x + y * o.y + z * o.z; }
  cVector3 Cross(const cVector3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  float Length() const;
  float SquaredLength() const { return x * x + y * y + z * z; }
  cVector3& Normalise();
  bool IsZero() const { return x == 0 && y == 0 && z == 0; }
  cVector3 Minimum(const cVector3& o) const;
  cVector3 Maximum(const cVector3& o) const;
  // Distance to the inside of segment a-b; 99999 when the projection is within 0.01 of an end
  // or outside it.
  float DistanceToSegment(const cVector3& a, const cVector3& b) const;
};

// Distances within this of a plane count as lying on it.
constexpr float kPlaneTolerance = 0.01f;
enum PlaneClass : int { kFront = 1, kBack = 2, kOnPlane = 3, kSpanning = 4 };

struct cBoundingBox;

struct cPlane {
  cVector3 normal;
  float d = 0;
  cPlane() = default;
  cPlane(const cVector3& n, float dist) : normal(n), d(dist) {}
  static cPlane FromNormalAndPoint(cVector3 n, const cVector3& point);
  // Sides 0..5: +y through max, -y through min, -x min, +x max, -z min, +z max.
  static cPlane FromBoxSide(const cBoundingBox& box, int side);
  float Distance(const cVector3& p) const { return normal.Dot(p) - d; }
};

struct cBoundingBox {
  cVector3 min{9999999.0f, 9999999.0f, 9999999.0f};
  cVector3 max{-9999999.0f, -9999999.0f, -9999999.0f};
  void SetEmpty();
  // Widens by `count` vertices `strideBytes` apart whose first three floats are a position.
  void Grow(const void* vertices, int count, int strideBytes, bool emptyFirst);
  void Grow(const cVector3& p);
  cVector3 Centre() const { return (min + max) * 0.5f; }
  cVector3 Size() const { return max - min; }
  bool Overlaps(const cBoundingBox& other, float margin) const;
  bool Contains(const cVector3& p, float margin = 0) const;
  void Translate(const cVector3& by) { min += by; max += by; }
  void Sort();
  bool IntersectRay(const cVector3& origin, const cVector3& dir, float margin, cVector3* hit) const;
};

struct cVertex {
  cVector3 position;
  cVector3 normal;
  float u = 0, v = 0;
  cVertex() = default;
  explicit cVertex(const cVector3& p) : position(p) {}
};
static_assert(sizeof(cVertex) == 32);

int ClassifyPointToPlane(const cPlane& plane, const cVector3& point, float* distance);
int ClassifyPolygonToPlane(const cPlane& plane, const cVertex* first, int count, int strideBytes);
int ClassifyEdgeToPlane(const cPlane& plane, const cVector3& a, const cVector3& b);
bool IntersectEdgeWithPlane(const cPlane& plane, const cVector3& a, const cVector3& b,
                            cVector3* point, float* t);
bool PlanesMatch(const cPlane& plane, const cPlane& other, float tolerance);
bool SameOrientation(const cVector3& normal, const cVector3& other);
inline bool SameOrientation(const cPlane& p, const cPlane& q) { return SameOrientation(p.normal, q.normal); }

class cPolygon {
 public:
  cVertex* vertices = nullptr;
  int32_t vertexCount = 0;

  cPolygon() = default;
  cPolygon(const cPolygon&) = delete;
  cPolygon& operator=(const cPolygon&) = delete;
  virtual ~cPolygon();
  // 0 on success (also with neither half wanted); 1 when the working arrays cannot be made.
  virtual int SplitPolygon(const cPlane& plane, cPolygon* front, cPolygon* back);
  virtual bool CreateFromPlane(const cPlane& plane, const cBoundingBox& box);

  int ResizeVertexArray(int n);  // index of the first new vertex, or -1
  int InsertVertex(int index);   // index, or -1
  cVector3 ComputeNormal() const;
  bool IsConvex() const;
  bool IsDegenerate() const;
  float Area(const cVector3& faceNormal) const;
  int Classify(const cPlane& plane) const {
    return ClassifyPolygonToPlane(plane, vertices, vertexCount, sizeof(cVertex));
  }
};

class cFace : public cPolygon {
 public:
  cVector3 normal;
  int32_t attributes[5] = {-1, -1, 0, 0, 0};

  virtual bool CreateFaceFromPlane(const cPlane& plane, const cBoundingBox& box);
  virtual int SplitFace(const cPlane& plane, cFace* front, cFace* back);
  void CopyFaceFrom(const cFace& source);  // normal, attributes and vertices
};

class cBSPFace : public cFace {
 public:
  uint8_t usedAsSplitter = 0;
  int32_t faceIndex = -1;
  uint8_t removed = 0;
  int32_t splitFront = -1, splitBack = -1;
  cBSPFace* next = nullptr;
  int32_t planeIndex = -1;

  virtual int SplitBSPFace(const cPlane& plane, cBSPFace* front, cBSPFace* back);
};

class cBSPPortal : public cPolygon {
 public:
  cBSPPortal* next = nullptr;
  cBSPPortal* prev = nullptr;
  uint8_t leafCount = 0;
  int32_t nodeIndex = -1;
  int32_t leaves[2] = {2, 2};

  virtual int SplitPortal(const cPlane& plane, cBSPPortal* front, cBSPPortal* back);
};

// A fresh BSP face copying the normal, attributes and vertices of a face (an empty one for
// null); null when memory runs out.
cBSPFace* NewBSPFace(const cPolygon* source = nullptr);
cBSPPortal* NewBSPPortal();

class cBSPTree;

class cMesh {
 public:
  cPolygon** polygons = nullptr;  // each a cFace
  int32_t polygonCount = 0;
  cBoundingBox bounds;

  cMesh() = default;
  cMesh(const cMesh&) = delete;
  cMesh& operator=(const cMesh&) = delete;
  virtual ~cMesh();
  int AddFaces(int n);  // index of the first new face, or -1
  bool CopyTreeFaces(const cBSPTree& tree, bool clearFirst);
  void UpdateBounds();
  cFace* Face(int i) const { return static_cast<cFace*>(polygons[i]); }
  void Clear();
};

}  // namespace engine::world
