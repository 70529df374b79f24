// Vectors, planes, boxes and the polygon family of the BSP compiler library.
#include "engine/world/bsp/bsp_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/world/bsp/bsp_tree.h"

namespace engine::world {

float cVector3::Length() const { return std::sqrt(SquaredLength()); }

// A vector shorter than 0.00001 is left as it is, which avoids dividing by almost nothing; callers
// therefore cannot count on a length of 1. The vector itself is changed and returned.
cVector3& cVector3::Normalise() {
  float len = Length();
  if (len >= 0.00001f) { x /= len; y /= len; z /= len; }
  return *this;
}

cVector3 cVector3::Minimum(const cVector3& o) const {
  return {std::min(x, o.x), std::min(y, o.y), std::min(z, o.z)};
}
cVector3 cVector3::Maximum(const cVector3& o) const {
  return {std::max(x, o.x), std::max(y, o.y), std::max(z, o.z)};
}

// Measures at right angles to the segment, and only where the foot of the perpendicular lies at
// least 0.01 inside both ends; otherwise 99999 stands for no distance. From (0,0,0) to (10,0,0),
// the point (4,3,0) gives 3, while (12,3,0) has its foot at 12, beyond 9.99, and gives 99999.
float cVector3::DistanceToSegment(const cVector3& a, const cVector3& b) const {
  cVector3 e = b - a;
  float len = e.Length();
  if (len <= 0) return 99999.0f;
  cVector3 dir = e / len;
  float along = (*this - a).Dot(dir);
  if (along < 0.01f || along > len - 0.01f) return 99999.0f;
  return (*this - (a + dir * along)).Length();
}

// The normal is taken by value, so the caller's vector stays unscaled. d is the plane's offset
// along the unit normal: normal (0,2,0) through (5,3,1) becomes (0,1,0) with d = 3.
cPlane cPlane::FromNormalAndPoint(cVector3 n, const cVector3& point) {
  n.Normalise();
  return {n, n.Dot(point)};
}

// The normals point out of the box, so positive ones go through max and negative ones through min.
// With min.x = -4, side 2 gives normal (-1,0,0) and d = 4. Any number outside 0 to 4 gives the +z
// side.
cPlane cPlane::FromBoxSide(const cBoundingBox& box, int side) {
  switch (side) {
    case 0: return FromNormalAndPoint({0, 1, 0}, box.max);
    case 1: return FromNormalAndPoint({0, -1, 0}, box.min);
    case 2: return FromNormalAndPoint({-1, 0, 0}, box.min);
    case 3: return FromNormalAndPoint({1, 0, 0}, box.max);
    case 4: return FromNormalAndPoint({0, 0, -1}, box.min);
    default: return FromNormalAndPoint({0, 0, 1}, box.max);
  }
}

// The corners are inverted so that the first point grown into the box becomes both min and max.
void cBoundingBox::SetEmpty() {
  min = {9999999.0f, 9999999.0f, 9999999.0f};
  max = {-9999999.0f, -9999999.0f, -9999999.0f};
}

void cBoundingBox::Grow(const cVector3& p) {
  min = min.Minimum(p);
  max = max.Maximum(p);
}

// Reads three floats at the start of each record, so any vertex layout that begins with its
// position will do. With emptyFirst false the points add to the present box; with it true and null
// vertices the box ends up inverted.
void cBoundingBox::Grow(const void* vertices, int count, int strideBytes, bool emptyFirst) {
  if (emptyFirst) SetEmpty();
  if (!vertices) return;
  const uint8_t* at = static_cast<const uint8_t*>(vertices);
  for (int i = 0; i < count; ++i, at += strideBytes) {
    float p[3];
    std::memcpy(p, at, sizeof p);
    Grow(cVector3{p[0], p[1], p[2]});
  }
}

// The margin widens both boxes, so a gap of up to 2 * m still counts: with m = 1, a box ending at
// x = 10 and one starting at 12 overlap, as 11 <= 11. Touching boxes overlap even with m = 0.
bool cBoundingBox::Overlaps(const cBoundingBox& o, float m) const {
  return o.max.x + m >= min.x - m && o.min.x - m <= max.x + m &&
         o.max.y + m >= min.y - m && o.min.y - m <= max.y + m &&
         o.max.z + m >= min.z - m && o.min.z - m <= max.z + m;
}

bool cBoundingBox::Contains(const cVector3& p, float m) const {
  return p.x >= min.x - m && p.x <= max.x + m && p.y >= min.y - m && p.y <= max.y + m &&
         p.z >= min.z - m && p.z <= max.z + m;
}

// Not for a box fresh from SetEmpty: swapping its inverted corners would turn it into a huge one.
void cBoundingBox::Sort() {
  if (min.x > max.x) std::swap(min.x, max.x);
  if (min.y > max.y) std::swap(min.y, max.y);
  if (min.z > max.z) std::swap(min.z, max.z);
}

// For each axis on which the origin lies outside, takes the nearer face plane and the ray
// parameter at which it is reached. The box 0 to 10 on each axis, seen from (-5,5,5) along
// (1,0,0), gives t = (5,-1,-1) and a hit at (0,5,5). The direction need not be a unit vector, and
// its length sets no limit on the reach.
bool cBoundingBox::IntersectRay(const cVector3& o, const cVector3& dir, float g,
                                cVector3* hit) const {
  const float org[3] = {o.x, o.y, o.z}, d[3] = {dir.x, dir.y, dir.z};
  const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
  // -1 marks an axis without a candidate plane: the origin is within the slab, or the ray runs
  // parallel to it.
  float t[3] = {-1, -1, -1};
  bool inside = true;
  for (int a = 0; a < 3; ++a) {
    float plane;
    if (org[a] < lo[a]) plane = lo[a];
    else if (org[a] > hi[a]) plane = hi[a];
    else continue;
    inside = false;
    if (d[a] != 0) t[a] = (plane - org[a]) / d[a];
  }
  // An origin inside the box or on its surface is itself the hit.
  if (inside) {
    if (hit) *hit = o;
    return true;
  }
  int axis = 0;
  // The largest parameter is the one that counts, because the ray is inside the box only after it
  // has passed every candidate plane. If even that is negative, the box lies behind or is never
  // reached.
  for (int a = 1; a < 3; ++a) if (t[a] > t[axis]) axis = a;
  if (t[axis] < 0) return false;
  float p[3];
  for (int a = 0; a < 3; ++a) {
    p[a] = org[a] + d[a] * t[axis];
    // The chosen axis lies on its face by construction and is not tested, so rounding there cannot
    // reject a hit. The other two may miss by g.
    if (a != axis && (p[a] < lo[a] - g || p[a] > hi[a] + g)) return false;
  }
  if (hit) *hit = {p[0], p[1], p[2]};
  return true;
}

// Points within kPlaneTolerance on either side, the limit included, count as on the plane. The
// distance is signed, positive in front.
int ClassifyPointToPlane(const cPlane& plane, const cVector3& point, float* distance) {
  float s = plane.Distance(point);
  if (distance) *distance = s;
  if (s > kPlaneTolerance) return kFront;
  if (s < -kPlaneTolerance) return kBack;
  return kOnPlane;
}

// Points on the plane have no vote: a triangle with two corners on the plane and one in front is
// kFront. No points at all give kOnPlane.
static int CombineClasses(int fronts, int backs) {
  if (fronts == 0 && backs == 0) return kOnPlane;
  if (fronts == 0) return kBack;
  if (backs == 0) return kFront;
  return kSpanning;
}

// Steps by strideBytes and reads only the leading position, so the vertices may sit in larger
// records.
int ClassifyPolygonToPlane(const cPlane& plane, const cVertex* first, int count, int strideBytes) {
  int fronts = 0, backs = 0;
  const uint8_t* at = reinterpret_cast<const uint8_t*>(first);
  for (int i = 0; i < count; ++i, at += strideBytes) {
    float p[3];
    std::memcpy(p, at, sizeof p);
    int c = ClassifyPointToPlane(plane, {p[0], p[1], p[2]}, nullptr);
    fronts += c == kFront;
    backs += c == kBack;
  }
  return CombineClasses(fronts, backs);
}

int ClassifyEdgeToPlane(const cPlane& plane, const cVector3& a, const cVector3& b) {
  int ca = ClassifyPointToPlane(plane, a, nullptr), cb = ClassifyPointToPlane(plane, b, nullptr);
  return CombineClasses((ca == kFront) + (cb == kFront), (ca == kBack) + (cb == kBack));
}

// Solves for the place along the edge: for the plane (0,1,0) with d = 2 and an edge from (0,0,0)
// to (0,8,0), t is 2 / 8 = 0.25 and the point (0,2,0). On false, point and t are left untouched.
bool IntersectEdgeWithPlane(const cPlane& plane, const cVector3& a, const cVector3& b,
                            cVector3* point, float* t) {
  cVector3 e = b - a;
  float denominator = plane.normal.Dot(e);
  // The edge is not normalised, so this rejects edges that advance less than the tolerance along
  // the normal: parallel ones, but very short ones too.
  if (std::fabs(denominator) < kPlaneTolerance) return false;
  // normal * d is a point on the plane only for a unit normal, which FromNormalAndPoint sees to.
  float param = plane.normal.Dot(plane.normal * plane.d - a) / denominator;
  if (param < 0 || param > 1) return false;
  if (point) *point = a + e * param;
  if (t) *t = param;
  return true;
}

// Compares the normals only; d has no part in it, so parallel planes facing the same way match at
// any distance from each other.
bool PlanesMatch(const cPlane& p, const cPlane& q, float tol) {
  return std::fabs(p.normal.x - q.normal.x) < tol && std::fabs(p.normal.y - q.normal.y) < tol &&
         std::fabs(p.normal.z - q.normal.z) < tol;
}

bool SameOrientation(const cVector3& n, const cVector3& m) {
  return std::fabs(n.x - m.x) < 0.1f && std::fabs(n.y - m.y) < 0.1f && std::fabs(n.z - m.z) < 0.1f;
}

// ---- cPolygon ------------------------------------------------------------------------------

cPolygon::~cPolygon() { delete[] vertices; }

// n is the number of vertices to add, not the new total. Returns the index of the first new one,
// or -1 with the polygon unchanged. Pointers into the old array are dead after a success.
int cPolygon::ResizeVertexArray(int n) {
  if (n <= 0) return -1;
  cVertex* grown = new (std::nothrow) cVertex[vertexCount + n];
  if (!grown) return -1;
  std::copy(vertices, vertices + vertexCount, grown);
  delete[] vertices;
  vertices = grown;
  int first = vertexCount;
  vertexCount += n;
  return first;
}

// An index equal to vertexCount appends. The count already includes the new slot when the shift
// starts, and it runs from the end so that no vertex is overwritten before it has moved.
int cPolygon::InsertVertex(int index) {
  if (index < 0 || index > vertexCount) return -1;
  if (ResizeVertexArray(1) < 0) return -1;
  for (int i = vertexCount - 1; i > index; --i) vertices[i] = vertices[i - 1];
  vertices[index] = cVertex{};
  return index;
}

// A null target is a half the caller does not want. The source must not be the target's own array,
// which the resize deletes. Lack of memory is not reported; NewBSPFace finds it by comparing
// counts.
static void AppendVertices(cPolygon* to, const cVertex* from, int count) {
  if (!to || count == 0) return;
  int first = to->ResizeVertexArray(count);
  if (first < 0) return;
  std::copy(from, from + count, to->vertices + first);
}

// Leaves this polygon as it is and appends the parts to front and back, which must be other
// polygons; either may be null. A polygon lying in the plane goes whole to both. Returns 1 only
// when the scratch arrays cannot be had.
int cPolygon::SplitPolygon(const cPlane& plane, cPolygon* front, cPolygon* back) {
  if (!front && !back) return 0;
  int n = vertexCount;
  int* classes = new (std::nothrow) int[n > 0 ? n : 1];
  // One more than n is enough for a convex polygon: a triangle cut through two edges leaves 3
  // vertices on one side and 4 on the other.
  cVertex* frontList = new (std::nothrow) cVertex[n + 1];
  cVertex* backList = new (std::nothrow) cVertex[n + 1];
  if (!classes || !frontList || !backList) {
    delete[] classes; delete[] frontList; delete[] backList;
    return 1;
  }
  int fronts = 0, backs = 0;
  for (int i = 0; i < n; ++i) {
    classes[i] = ClassifyPointToPlane(plane, vertices[i].position, nullptr);
    fronts += classes[i] == kFront;
    backs += classes[i] == kBack;
  }
  if (fronts == 0) AppendVertices(back, vertices, n);
  if (backs == 0) AppendVertices(front, vertices, n);
  if (fronts > 0 && backs > 0) {
    int nf = 0, nb = 0;
    // Walks the outline in order, so both parts keep its winding. The square (0,0), (4,0), (4,4),
    // (0,4) cut at x = 1, front towards +x, gets cuts at (1,0) with t = 0.25 and (1,4) with t =
    // 0.75; the back part is (0,0), (1,0), (1,4), (0,4).
    for (int i = 0; i < n; ++i) {
      const cVertex& a = vertices[i];
      int ca = classes[i];
      if (ca == kOnPlane) {
        // A convex polygon meets the plane at most twice, so neither side exceeds n + 1.
        if (nf <= n) frontList[nf++] = a;
        if (nb <= n) backList[nb++] = a;
        continue;
      }
      if (ca == kFront) { if (nf <= n) frontList[nf++] = a; }
      else { if (nb <= n) backList[nb++] = a; }
      int j = (i + 1) % n;
      // Only an edge between strictly opposite sides needs a cut. When the next vertex is on the
      // plane, it enters both lists in its own turn, and a cut here would double it.
      if (classes[j] == kOnPlane || classes[j] == ca) continue;
      const cVertex& b = vertices[j];
      cVertex cut;
      float t = 0;
      if (!IntersectEdgeWithPlane(plane, a.position, b.position, &cut.position, &t)) continue;
      cut.u = a.u + (b.u - a.u) * t;
      cut.v = a.v + (b.v - a.v) * t;
      cut.normal = a.normal + (b.normal - a.normal) * t;
      // A blend of two unit vectors is shorter than 1: halfway between (1,0,0) and (0,1,0) the
      // length is about 0.71.
      cut.normal.Normalise();
      // Both parts get the same cut vertex, so their shared edge matches exactly.
      if (nb <= n) backList[nb++] = cut;
      if (nf <= n) frontList[nf++] = cut;
    }
    AppendVertices(front, frontList, nf);
    AppendVertices(back, backList, nb);
  }
  delete[] classes; delete[] frontList; delete[] backList;
  return 0;
}

// Appends a square lying in the plane, centred on the box centre's projection and large enough to
// cover the box's whole cross-section. Callers can then cut it down to the shape they need.
bool cPolygon::CreateFromPlane(const cPlane& plane, const cBoundingBox& box) {
  cVector3 centre = box.Centre();
  cVector3 n = plane.normal;
  cVector3 c = centre - n * plane.Distance(centre);
  float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  cVector3 up;
  // Picks the axis on which the normal has its smallest component. That axis is far from parallel
  // to the normal, so the cross product cannot shrink to nothing.
  if (az < ay) up = ax <= az ? cVector3{1, 0, 0} : cVector3{0, 0, 1};
  else up = ax < ay ? cVector3{1, 0, 0} : cVector3{0, 1, 0};
  cVector3 u = up.Cross(n);
  cVector3 v = u.Cross(n);
  u.Normalise();
  v.Normalise();
  // Half the box's diagonal, about 8.66 for a cube of side 10. No point of the box is farther from
  // the centre, and projection onto the plane only shortens distances.
  float r = (box.max - centre).Length();
  u *= r;
  v *= r;
  int first = ResizeVertexArray(4);
  if (first < 0) return false;
  const cVector3 corners[4] = {c + u - v, c + u + v, c - u + v, c - u - v};
  for (int i = 0; i < 4; ++i) {
    vertices[first + i] = cVertex(corners[i]);
    vertices[first + i].normal = n;
  }
  return true;
}

// Tries the fan of triangles around vertex 0 and uses the pair of edges nearest to a right angle,
// because thin triangles give an unreliable cross product. bestCos starts at 2, above any cosine,
// so the first usable pair is taken.
cVector3 cPolygon::ComputeNormal() const {
  if (vertexCount < 3) return {};
  cVector3 best;
  float bestCos = 2;
  for (int i = 1; i + 1 < vertexCount; ++i) {
    cVector3 e1 = vertices[i].position - vertices[0].position;
    cVector3 e2 = vertices[i + 1].position - vertices[0].position;
    float l = e1.Length() * e2.Length();
    if (l <= 0) continue;
    float c = std::fabs(e1.Dot(e2) / l);
    if (c < bestCos) { bestCos = c; best = e1.Cross(e2); }
  }
  return best.Normalise();
}

// Every corner that turns must turn the same way as seen along the normal. Nearly straight corners
// are ignored, so extra vertices along an edge do not spoil the result.
bool cPolygon::IsConvex() const {
  if (vertexCount < 3) return false;
  cVector3 n = ComputeNormal();
  int sign = 0;
  for (int i = 0; i < vertexCount; ++i) {
    const cVector3& a = vertices[i].position;
    const cVector3& b = vertices[(i + 1) % vertexCount].position;
    const cVector3& c = vertices[(i + 2) % vertexCount].position;
    float turn = (b - a).Cross(c - b).Dot(n);
    int s = turn > 0.00001f ? 1 : turn < -0.00001f ? -1 : 0;
    if (s == 0) continue;
    if (sign == 0) sign = s;
    else if (s != sign) return false;
  }
  return true;
}

// True when two successive edges are parallel to within about 0.08 degrees, whether they run
// straight on or fold back. Edges of zero length are skipped, so doubled vertices do not by
// themselves make the result true.
bool cPolygon::IsDegenerate() const {
  for (int i = 0; i < vertexCount; ++i) {
    cVector3 e1 = vertices[(i + 1) % vertexCount].position - vertices[i].position;
    cVector3 e2 = vertices[(i + 2) % vertexCount].position - vertices[(i + 1) % vertexCount].position;
    float l = e1.Length() * e2.Length();
    if (l > 0 && std::fabs(e1.Dot(e2) / l) > 0.999999f) return true;
  }
  return false;
}

// Sums the fan's cross products along faceNormal, which must have unit length. A square of side 4
// gives 16 + 16, halved to 16. The signed sum lets the overlaps of a concave fan cancel, and fabs
// accepts either winding.
float cPolygon::Area(const cVector3& faceNormal) const {
  float sum = 0;
  for (int i = 1; i + 1 < vertexCount; ++i) {
    cVector3 e1 = vertices[i].position - vertices[0].position;
    cVector3 e2 = vertices[i + 1].position - vertices[0].position;
    sum += e1.Cross(e2).Dot(faceNormal);
  }
  return std::fabs(sum) * 0.5f;
}

// ---- cFace and its descendants -------------------------------------------------------------

bool cFace::CreateFaceFromPlane(const cPlane& plane, const cBoundingBox& box) {
  if (!CreateFromPlane(plane, box)) return false;
  normal = plane.normal;
  return true;
}

// Normal and attributes go to both halves whatever the split returned, even to a half that
// received no vertices; callers have to look at vertexCount.
int cFace::SplitFace(const cPlane& plane, cFace* front, cFace* back) {
  int result = SplitPolygon(plane, front, back);
  for (cFace* half : {front, back}) {
    if (!half) continue;
    half->normal = normal;
    std::copy(attributes, attributes + 5, half->attributes);
  }
  return result;
}

// Replaces this face's contents. The source must be another face, since the old vertices are
// deleted before the copy. Without memory the face ends up with no vertices.
void cFace::CopyFaceFrom(const cFace& source) {
  normal = source.normal;
  std::copy(source.attributes, source.attributes + 5, attributes);
  delete[] vertices;
  vertices = nullptr;
  vertexCount = 0;
  AppendVertices(this, source.vertices, source.vertexCount);
}

int cBSPFace::SplitBSPFace(const cPlane& plane, cBSPFace* front, cBSPFace* back) {
  int result = SplitFace(plane, front, back);
  for (cBSPFace* half : {front, back}) {
    if (!half) continue;
    half->usedAsSplitter = usedAsSplitter;
    half->faceIndex = faceIndex;
    half->planeIndex = planeIndex;
  }
  return result;
}

// Both halves keep the pair of leaves of the whole portal, since each still joins the same two.
int cBSPPortal::SplitPortal(const cPlane& plane, cBSPPortal* front, cBSPPortal* back) {
  int result = SplitPolygon(plane, front, back);
  for (cBSPPortal* half : {front, back}) {
    if (!half) continue;
    half->leafCount = leafCount;
    half->nodeIndex = nodeIndex;
    half->leaves[0] = leaves[0];
    half->leaves[1] = leaves[1];
  }
  return result;
}

// A null source gives an empty face. A source that is a cFace also passes on its normal and
// attributes, a plain polygon only its vertices. The caller owns the result.
cBSPFace* NewBSPFace(const cPolygon* source) {
  cBSPFace* face = new (std::nothrow) cBSPFace;
  if (!face || !source) return face;
  if (auto* f = dynamic_cast<const cFace*>(source)) {
    face->CopyFaceFrom(*f);
  } else {
    AppendVertices(face, source->vertices, source->vertexCount);
  }
  // A difference in count is the only sign that the vertex copy ran out of memory; an incomplete
  // face is not handed out.
  if (face->vertexCount != source->vertexCount) {
    delete face;
    return nullptr;
  }
  return face;
}

cBSPPortal* NewBSPPortal() { return new (std::nothrow) cBSPPortal; }

// ---- cMesh ---------------------------------------------------------------------------------

cMesh::~cMesh() { Clear(); }

// The mesh owns its polygons. The bounds are left alone here; UpdateBounds recomputes them.
void cMesh::Clear() {
  for (int i = 0; i < polygonCount; ++i) delete polygons[i];
  delete[] polygons;
  polygons = nullptr;
  polygonCount = 0;
}

// All or nothing: the mesh takes the new array only after every face has been made. Existing
// polygons keep their addresses, as only the array of pointers is replaced.
int cMesh::AddFaces(int n) {
  if (n <= 0) return -1;
  cPolygon** grown = new (std::nothrow) cPolygon*[polygonCount + n];
  if (!grown) return -1;
  std::copy(polygons, polygons + polygonCount, grown);
  for (int i = 0; i < n; ++i) {
    grown[polygonCount + i] = new (std::nothrow) cFace;
    if (!grown[polygonCount + i]) {
      // Deletes just the faces made in this call; the earlier pointers in the array still belong
      // to the mesh.
      for (int k = 0; k < i; ++k) delete grown[polygonCount + k];
      delete[] grown;
      return -1;
    }
  }
  delete[] polygons;
  polygons = grown;
  int first = polygonCount;
  polygonCount += n;
  return first;
}

// Copies the faces that are not removed and have at least three vertices. The count and the copy
// must use the same condition, or the index would run past the faces added. With clearFirst false
// the copies follow the present polygons.
bool cMesh::CopyTreeFaces(const cBSPTree& tree, bool clearFirst) {
  if (clearFirst) Clear();
  int wanted = 0;
  for (cBSPFace* f : tree.storedFaces)
    if (f && !f->removed && f->vertexCount > 2) ++wanted;
  if (wanted > 0) {
    int at = AddFaces(wanted);
    if (at < 0) return false;
    for (cBSPFace* f : tree.storedFaces)
      if (f && !f->removed && f->vertexCount > 2) Face(at++)->CopyFaceFrom(*f);
  }
  UpdateBounds();
  return true;
}

// Starts from the inverted box and lets each polygon add to it, hence emptyFirst is false. A mesh
// without vertices keeps the inverted box. The stride works because a cVertex begins with its
// position.
void cMesh::UpdateBounds() {
  bounds.SetEmpty();
  for (int i = 0; i < polygonCount; ++i)
    bounds.Grow(polygons[i]->vertices, polygons[i]->vertexCount, sizeof(cVertex), false);
}

}  // namespace engine::world
