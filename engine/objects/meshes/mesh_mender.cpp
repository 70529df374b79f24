// The mesh mender, in the order of its work: check the streams, copy them to the output, fix
// wrapped texture coordinates, build each face's tangent frame, split creases, then sum the
// frames at the vertices.
#include "engine/objects/meshes/mesh_mender.h"

#include <cmath>
#include <map>
#include <utility>

#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gu = platform::gfxutil;
using platform::gfx::Vector3;

namespace {

// The first stream of that name wins, and null means none. The pointer reaches into the vector
// itself, so it holds only while no stream is added to or removed from that vector.
VertexStream* FindStream(std::vector<VertexStream>& streams, const char* name) {
  for (VertexStream& stream : streams)
    if (stream.name == name) return &stream;
  return nullptr;
}

const VertexStream* FindStream(const std::vector<VertexStream>& streams, const char* name) {
  for (const VertexStream& stream : streams)
    if (stream.name == name) return &stream;
  return nullptr;
}

// One triangle's directions of growing u (tangent) and growing v (binormal). The normal is their
// cross product and serves only the crease comparison; it is not written to a stream.
struct FaceFrame {
  Vector3 tangent, binormal, normal;
};

Vector3 Normalised(const Vector3& v) {
  Vector3 out;
  gu::Vec3Normalize(&out, &v);
  return out;
}

// Works directly on the output's streams and index list, so both must outlive it and the list of
// streams must keep its size. A split appends vertices and renumbers triangle corners;
// vertexCount_, linked_ and every float stream have to grow together, which is why new vertices
// come from CopyVertex alone.
class Mender {
 public:
  Mender(std::vector<VertexStream>& output, std::vector<int32_t>& indices, uint32_t vertexCount)
      : indices_(indices), vertexCount_(vertexCount), linked_(vertexCount) {
    for (VertexStream& stream : output)
      if (stream.name != "indices") streams_.push_back(&stream);
    tex0_ = FindStream(output, "tex0");
    position_ = FindStream(output, "position");
  }

  uint32_t Triangles() const { return uint32_t(indices_.size() / 3); }

  // Every non-index stream gets a copy of vertex v; the new vertex's number is returned.
  uint32_t CopyVertex(uint32_t v) {
    // Reads three floats at v, so each stream must already hold a value for every vertex; MendMesh
    // pads them before the mender is built.
    for (VertexStream* stream : streams_)
      for (int c = 0; c < 3; ++c) stream->floats.push_back(stream->floats[size_t(v) * 3 + c]);
    // The copy starts with no links. FixWrapping adds them for seam copies, while crease copies
    // stay unlinked, so their tangent sums remain apart.
    linked_.emplace_back();
    return vertexCount_++;
  }

  float Tex(uint32_t v, int c) const { return tex0_ ? tex0_->floats[size_t(v) * 3 + c] : 0.0f; }

  void FixWrapping() {
    for (uint32_t t = 0; t < Triangles(); ++t) {
      for (int c = 0; c < 2; ++c) {
        // Corners are read again for each edge, so a corner raised by one edge is seen by the
        // next. With u of 0.9, 0.1 and 0.2, edge 0 raises corner 1 to 1.1, edge 1 then finds 1.1
        // against 0.2 and raises corner 2 to 1.2, and edge 2 (1.2 against 0.9) needs nothing.
        for (int k = 0; k < 3; ++k) {
          const int next = (k + 1) % 3;
          const uint32_t a = Corner(t, k), b = Corner(t, next);
          const float ta = Tex(a, c), tb = Tex(b, c);
          if (std::fabs(ta - tb) < 0.5f || !tex0_) continue;
          const int corner = ta < tb ? k : next;
          const uint32_t old = Corner(t, corner);
          const uint32_t copy = CopyVertex(old);
          // Only the copy is raised and only this triangle is pointed at it; other triangles using
          // the old vertex keep the unwrapped coordinate.
          tex0_->floats[size_t(copy) * 3 + c] = Tex(old, c) + 1.0f;
          // Linked both ways, so that WriteFrames can give each side of the seam the other's face
          // sums.
          linked_[copy].push_back(old);
          linked_[old].push_back(copy);
          indices_[size_t(t) * 3 + corner] = int32_t(copy);
        }
      }
    }
  }

  FaceFrame Frame(uint32_t t) const {
    const uint32_t v[3] = {Corner(t, 0), Corner(t, 1), Corner(t, 2)};
    float tangent[3], binormal[3];
    // One position axis at a time: the edges become vectors (position, u, v), and their cross
    // product n is the plane through them, whose slopes -n.y/n.x and -n.z/n.x are the change of
    // position per u and per v. With positions 0, 2, 0 and (u, v) of (0,0), (1,0), (0,1), n is (1,
    // -2, 0): tangent 2, binormal 0.
    for (int c = 0; c < 3; ++c) {
      auto p = [&](int i) { return position_->floats[size_t(v[i]) * 3 + c]; };
      const Vector3 e1 = {p(1) - p(0), Tex(v[1], 0) - Tex(v[0], 0), Tex(v[1], 1) - Tex(v[0], 1)};
      const Vector3 e2 = {p(2) - p(0), Tex(v[2], 0) - Tex(v[0], 0), Tex(v[2], 1) - Tex(v[0], 1)};
      Vector3 n;
      gu::Vec3Cross(&n, &e1, &e2);
      // n.x depends on the texture coordinates alone, so it is near zero on all three axes
      // together when the triangle has no area in texture space. The slopes are then set to zero
      // instead of dividing.
      const bool usable = std::fabs(n.x) > 1e-6f;
      tangent[c] = usable ? -n.y / n.x : 0.0f;
      binormal[c] = usable ? -n.z / n.x : 0.0f;
    }
    FaceFrame frame;
    frame.tangent = Normalised({tangent[0], tangent[1], tangent[2]});
    frame.binormal = Normalised({binormal[0], binormal[1], binormal[2]});
    Vector3 cross;
    gu::Vec3Cross(&cross, &frame.tangent, &frame.binormal);
    frame.normal = Normalised(cross);
    return frame;
  }

  // A later face whose frame parts from the first face seen at an edge gets its own copies of
  // the edge's two vertices.
  void SplitCreases(std::vector<FaceFrame>& frames, float threshold) {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> firstAtEdge;
    for (uint32_t t = 0; t < Triangles(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        const uint32_t a = Corner(t, k), b = Corner(t, next);
        // Smaller number first, so both faces find the same edge whichever way they run along it.
        const auto key = std::make_pair(std::min(a, b), std::max(a, b));
        // emplace keeps an existing entry, so every later face is compared with the first one at
        // the edge, not with the one before it.
        const auto [at, inserted] = firstAtEdge.emplace(key, t);
        if (inserted) continue;
        const FaceFrame& first = frames[at->second];
        const FaceFrame& later = frames[t];
        // The threshold is a cosine, and the absolute value lets opposite directions count as
        // agreeing. For a crease angle of 60 degrees it is 0.5, and one of the three pairs falling
        // below that is enough to split.
        if (std::fabs(gu::Vec3Dot(&first.tangent, &later.tangent)) < threshold ||
            std::fabs(gu::Vec3Dot(&first.binormal, &later.binormal)) < threshold ||
            std::fabs(gu::Vec3Dot(&first.normal, &later.normal)) < threshold) {
          indices_[size_t(t) * 3 + k] = int32_t(CopyVertex(a));
          indices_[size_t(t) * 3 + next] = int32_t(CopyVertex(b));
        }
      }
    }
  }

  void WriteFrames(const std::vector<FaceFrame>& frames, bool addLinked,
                   std::vector<VertexStream>& output) {
    std::vector<Vector3> tangents(vertexCount_, Vector3{0, 0, 0});
    std::vector<Vector3> binormals(vertexCount_, Vector3{0, 0, 0});
    for (uint32_t t = 0; t < Triangles(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t v = Corner(t, k);
        // Adds the frames at equal weight, whatever the size of the triangle.
        gu::Vec3Add(&tangents[v], &tangents[v], &frames[t].tangent);
        gu::Vec3Add(&binormals[v], &binormals[v], &frames[t].binormal);
      }
    }
    if (addLinked) {  // from the sums as the faces left them, so linked copies end equal
      const std::vector<Vector3> faceTangents = tangents, faceBinormals = binormals;
      for (uint32_t v = 0; v < vertexCount_; ++v) {
        for (uint32_t other : linked_[v]) {
          gu::Vec3Add(&tangents[v], &tangents[v], &faceTangents[other]);
          gu::Vec3Add(&binormals[v], &binormals[v], &faceBinormals[other]);
        }
      }
    }
    auto store = [&](const char* name, const std::vector<Vector3>& sums) {
      // A caller that did not list the stream in the output simply does not get it.
      VertexStream* stream = FindStream(output, name);
      if (!stream) return;
      stream->floats.assign(size_t(vertexCount_) * 3, 0.0f);
      for (uint32_t v = 0; v < vertexCount_; ++v) {
        const Vector3 n = Normalised(sums[v]);
        stream->floats[size_t(v) * 3] = n.x;
        stream->floats[size_t(v) * 3 + 1] = n.y;
        stream->floats[size_t(v) * 3 + 2] = n.z;
      }
    };
    store("tangent", tangents);
    store("binormal", binormals);
  }

 private:
  uint32_t Corner(uint32_t t, int k) const { return uint32_t(indices_[size_t(t) * 3 + k]); }

  std::vector<int32_t>& indices_;
  uint32_t vertexCount_;
  std::vector<VertexStream*> streams_;
  VertexStream* tex0_ = nullptr;
  VertexStream* position_ = nullptr;
  std::vector<std::vector<uint32_t>> linked_;
};

}  // namespace

bool MendMesh(std::vector<std::string>& messages, const std::vector<VertexStream>& input,
              std::vector<VertexStream>& output, float creaseAngle, const float*,
              int32_t keepSplits, int32_t wrapMode, int32_t) {
  const VertexStream* inputIndices = FindStream(input, "indices");
  const VertexStream* inputPosition = FindStream(input, "position");
  const char* missing = !inputIndices                       ? "Missing indices from input"
                        : !FindStream(output, "indices")    ? "Missing indices from output"
                        : !inputPosition                    ? "Missing position from input"
                        : !FindStream(output, "position")   ? "Missing position from output"
                                                            : nullptr;
  // Both failure checks come before the output is touched, so a failed call leaves its streams as
  // they were.
  if (missing) {
    messages.emplace_back(missing);
    return false;
  }
  const uint32_t vertexCount = uint32_t(inputPosition->floats.size() / 3);
  for (int32_t index : inputIndices->ints)
    if (index < 0 || uint32_t(index) >= vertexCount) {
      messages.emplace_back("Index out of range in input");
      return false;
    }

  for (VertexStream& stream : output) {
    // Clearing comes before the copy from the input, so input and output must be separate streams.
    stream.ints.clear();
    stream.floats.clear();
    if (const VertexStream* source = FindStream(input, stream.name.c_str())) {
      stream.ints = source->ints;
      stream.floats = source->floats;
    }
    if (stream.name == "indices") {
      // Drops a last incomplete triangle: 7 indices become 6.
      stream.ints.resize(stream.ints.size() / 3 * 3);
      continue;
    }
    // A stream wanted but absent from the input starts as a copy of the positions; tangent and
    // binormal are overwritten by WriteFrames.
    if (stream.floats.empty()) stream.floats = inputPosition->floats;
    stream.floats.resize(size_t(vertexCount) * 3, 0.0f);  // every stream one value per vertex
  }
  VertexStream* indices = FindStream(output, "indices");
  Mender mender(output, indices->ints, vertexCount);
  // Has to come before the frames: across a seam, u going from 0.9 to 0.1 would count as -0.8
  // instead of 0.2. Creases come after, because they compare finished frames, and splitting
  // changes corner numbers but not the number of triangles.
  if (wrapMode == kMenderFixCylindrical) mender.FixWrapping();
  std::vector<FaceFrame> frames(mender.Triangles());
  for (uint32_t t = 0; t < mender.Triangles(); ++t) frames[t] = mender.Frame(t);
  if (keepSplits == kMenderSplitCreases) mender.SplitCreases(frames, std::cos(creaseAngle));
  mender.WriteFrames(frames, wrapMode == kMenderFixCylindrical, output);
  return true;
}

}  // namespace engine::objects
