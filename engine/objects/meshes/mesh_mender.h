// The mesh mender: tangents and binormals for an indexed triangle list given as named streams,
// splitting vertices where the tangent frames of two faces meeting at an edge part by more
// than a crease angle and, optionally, where texture coordinates wrap around a cylinder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace engine::objects {

// "indices" holds three vertex numbers per triangle in `ints`; every other stream three floats
// per vertex in `floats` ("tex0": u, v, w).
struct VertexStream {
  std::string name;
  std::vector<int32_t> ints;
  std::vector<float> floats;
};

constexpr int32_t kMenderSplitCreases = 0;
constexpr int32_t kMenderKeepSplits = 1;
constexpr int32_t kMenderFixCylindrical = 2;
constexpr int32_t kMenderNoWrapFix = 3;
constexpr int32_t kMenderWeightNormalsBySize = 4;
constexpr int32_t kMenderNormalsAsGiven = 5;

// The output lists the streams wanted; their contents are replaced. On failure the reason is
// added to `messages` and the result is false. The texture matrix and normal mode are accepted
// for the caller's sake: the normals come with the input and are kept.
bool MendMesh(std::vector<std::string>& messages, const std::vector<VertexStream>& input,
              std::vector<VertexStream>& output, float creaseAngle, const float* textureMatrix,
              int32_t keepSplits, int32_t wrapMode, int32_t normalMode);

}  // namespace engine::objects
