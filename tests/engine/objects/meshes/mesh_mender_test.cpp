// The mesh mender: stream checks, crease splits, degenerate mappings and cylindrical wrapping.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/objects/meshes/mesh_mender.h"

namespace {

using namespace engine::objects;

constexpr float kCrease = 1.0471976f;  // pi / 3

// Output streams start empty and serve as a request: their names tell MendMesh what to deliver.
// The indices must be among them even though the input has them too.
std::vector<VertexStream> Wanted() {
  std::vector<VertexStream> out;
  for (const char* name : {"position", "normal", "indices", "tex0", "tangent", "binormal"})
    out.push_back({name, {}, {}});
  return out;
}

// Positions and texture coordinates both take three floats per vertex, the third texture value
// being unused padding. The normals are zeros of matching length. The streams come in another
// order than in Wanted, so they have to be matched by name.
std::vector<VertexStream> Input(std::vector<float> positions, std::vector<float> tex,
                                std::vector<int32_t> indices) {
  std::vector<float> normals(positions.size(), 0.0f);
  return {{"position", {}, positions}, {"indices", indices, {}}, {"tex0", {}, tex},
          {"normal", {}, normals}};
}

// A missing name fails the test but still returns the first stream, so the list must not be empty.
// The reference points into the caller's vector and must not outlive it.
const VertexStream& Stream(const std::vector<VertexStream>& streams, const char* name) {
  for (const VertexStream& s : streams)
    if (s.name == name) return s;
  ADD_FAILURE() << name;
  return streams.front();
}

TEST(MeshMender, MissingStreamsAreNamed) {
  struct Case {
    const char* dropFromInput;
    const char* dropFromOutput;
    const char* message;
  };
  // A null name drops nothing, so each case lacks exactly one stream on one side.
  const Case cases[] = {
      {"indices", nullptr, "Missing indices from input"},
      {nullptr, "indices", "Missing indices from output"},
      {"position", nullptr, "Missing position from input"},
      {nullptr, "position", "Missing position from output"},
  };
  for (const Case& c : cases) {
    std::vector<VertexStream> input = Input({0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    std::vector<VertexStream> output = Wanted();
    for (auto* list : {&input, &output}) {
      const char* drop = list == &input ? c.dropFromInput : c.dropFromOutput;
      if (!drop) continue;
      for (auto it = list->begin(); it != list->end(); ++it)
        if (it->name == drop) {
          // Erasing invalidates the iterator, so the loop has to stop right after it.
          list->erase(it);
          break;
        }
    }
    std::vector<std::string> messages;
    EXPECT_FALSE(MendMesh(messages, input, output, kCrease, nullptr, 0, 3, 5));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
  }
  std::vector<std::string> messages;
  std::vector<VertexStream> output = Wanted();
  // One vertex but an index of 4: the indices are checked against the position count, and the mesh
  // is refused with a single message.
  EXPECT_FALSE(MendMesh(messages, Input({0, 0, 0}, {0, 0, 0}, {0, 0, 4}), output, kCrease,
                        nullptr, 0, 3, 5));
  EXPECT_EQ(messages.size(), 1u);
}

// Two faces on the x axis edge (0, 1): the first flat in y = 0, the second folded up by `fold`
// degrees; texture v runs across the edge.
std::vector<VertexStream> Folded(float fold) {
  // At 0 degrees vertex 3 would lie at (0, 0, -1), level with the first face; at 90 it stands at
  // (0, 1, 0). The second face names the edge as 1, 0, so both faces wind consistently.
  const float a = fold * 3.14159265f / 180.0f;
  return Input({0, 0, 0, 1, 0, 0, 0, 0, 1, 0, std::sin(a), -std::cos(a)},
               {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0}, {0, 1, 2, 1, 0, 3});
}

TEST(MeshMender, FoldedEdgesSplitBeyondTheCreaseAngle) {
  struct Case {
    float fold;
    size_t vertices;
    std::vector<int32_t> indices;
  };
  // The crease limit is 60 degrees. At 90 the second face gets its own copies of the edge
  // vertices, 1 as 4 and 0 as 5, while vertex 3 stays: 4 + 2 = 6. At 10 the edge stays shared and
  // the indices are unchanged.
  const Case cases[] = {{90.0f, 6, {0, 1, 2, 4, 5, 3}}, {10.0f, 4, {0, 1, 2, 1, 0, 3}}};
  for (const Case& c : cases) {
    std::vector<VertexStream> output = Wanted();
    std::vector<std::string> messages;
    ASSERT_TRUE(MendMesh(messages, Folded(c.fold), output, kCrease, nullptr, 0, 3, 5));
    // Every split must lengthen all the vertex streams alike, three floats per vertex, or the new
    // indices would run past the shorter ones.
    EXPECT_EQ(Stream(output, "position").floats.size(), c.vertices * 3) << c.fold;
    EXPECT_EQ(Stream(output, "tangent").floats.size(), c.vertices * 3) << c.fold;
    EXPECT_EQ(Stream(output, "normal").floats.size(), c.vertices * 3) << c.fold;
    EXPECT_EQ(Stream(output, "indices").ints, c.indices) << c.fold;
    const std::vector<float>& tangent = Stream(output, "tangent").floats;
    EXPECT_NEAR(tangent[0], 1.0f, 1e-5f);  // u runs along x on both faces
  }
  // With splits kept, the 90 degree fold shares its vertices.
  std::vector<VertexStream> output = Wanted();
  std::vector<std::string> messages;
  // The 1 after the null pointer turns splitting off; the calls above pass 0.
  ASSERT_TRUE(MendMesh(messages, Folded(90.0f), output, kCrease, nullptr, 1, 3, 5));
  EXPECT_EQ(Stream(output, "position").floats.size(), 12u);
  // The shared vertex 0 sums both binormals: (0, 0, 1) and (0, -1, 0), normalised.
  const std::vector<float>& binormal = Stream(output, "binormal").floats;
  // On the folded face v falls from 0 at the edge to -1 at (0, 1, 0), so it grows along -y. The
  // sum (0, -1, 1) has length 1.414, which gives 0.7071 per component.
  EXPECT_NEAR(binormal[1], -0.70710678f, 1e-5f);
  EXPECT_NEAR(binormal[2], 0.70710678f, 1e-5f);
}

TEST(MeshMender, DegenerateMappingGivesZeroFrames) {
  std::vector<VertexStream> output = Wanted();
  std::vector<std::string> messages;
  ASSERT_TRUE(MendMesh(messages, Input({0, 0, 0, 1, 0, 0, 0, 0, 1}, {0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0}, {0, 1, 2}),
                       output, kCrease, nullptr, 0, 3, 5));
  // All three corners share one texture point, so u and v have no direction on the face. The frame
  // must come out as exact zeros, not as the result of a division by zero.
  for (float value : Stream(output, "tangent").floats) EXPECT_EQ(value, 0.0f);
  for (float value : Stream(output, "binormal").floats) EXPECT_EQ(value, 0.0f);
}

TEST(MeshMender, CylindricalWrapCopiesTheLowEndAndLinksTheCopies) {
  std::vector<VertexStream> output = Wanted();
  std::vector<std::string> messages;
  const auto input =
      Input({0, 0, 0, 1, 0, 0, 0, 0, 1}, {0.9f, 0, 0, 0.1f, 0, 0, 0.9f, 0.4f, 0}, {0, 1, 2});
  // The 2 in place of 3 switches the cylindrical fix on, and splitting is off, so any added vertex
  // comes from the wrap.
  ASSERT_TRUE(MendMesh(messages, input, output, kCrease, nullptr, 1, 2, 5));
  // The face spans u from 0.1 to 0.9, more than half the texture, so it is taken to cross the
  // seam. Vertex 1 at the low end is copied as vertex 3, and the face uses the copy.
  EXPECT_EQ(Stream(output, "indices").ints, (std::vector<int32_t>{0, 3, 2}));
  const std::vector<float>& tex = Stream(output, "tex0").floats;
  ASSERT_EQ(tex.size(), 12u);
  // Only u moves, by one whole turn: 0.1 + 1 = 1.1. The copy keeps v and the position of vertex 1.
  EXPECT_NEAR(tex[9], 1.1f, 1e-6f);
  EXPECT_FLOAT_EQ(tex[10], 0.0f);
  EXPECT_EQ(Stream(output, "position").floats[9], 1.0f);
  const std::vector<float>& tangent = Stream(output, "tangent").floats;
  // The face no longer uses vertex 1, yet it must carry the same tangent as its copy, or shading
  // would show the seam.
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(tangent[3 + c], tangent[9 + c]) << c;
  // After the wrap u rises from 0.9 to 1.1 along x. Unwrapped it would fall from 0.9 to 0.1, and
  // the tangent would point to -x.
  EXPECT_NEAR(tangent[3], 1.0f, 1e-5f);  // u runs along x

  // Without the fix no vertex is added.
  std::vector<VertexStream> plain = Wanted();
  ASSERT_TRUE(MendMesh(messages, input, plain, kCrease, nullptr, 1, 3, 5));
  EXPECT_EQ(Stream(plain, "tex0").floats.size(), 9u);
}

}  // namespace
