// The tangent frame of a mesh for bump-mapping effects: the mesh mender computes tangents and
// binormals from the positions, normals and first texture coordinates; a mesh whose normals the
// effect added gets them from its faces first.
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/objects/meshes/mesh_declaration.h"
#include "engine/objects/meshes/mesh_mender.h"
#include "engine/objects/meshes/vertex_layout.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

constexpr float kCreaseAngle = 1.0471976f;  // pi / 3

// Offset of a float element of at least `floats` components; -1 when absent.
int FloatElement(const gfx::VertexElement* e, uint8_t usage, uint8_t index, int floats) {
  // The scan ends at the closing mark (stream 0xFF) or one short of the array's length, so a list
  // with no mark is not read past its end. Float types count up from one component, so type + 1 is
  // the component count: a FLOAT3 is type 2 and meets a request for 3 floats or for 2.
  for (uint32_t i = 0; i < kMaxDeclarationElements - 1 && e[i].stream != 0xFF; ++i)
    if (e[i].stream == 0 && e[i].usage == usage && e[i].usageIndex == index &&
        e[i].type <= gfx::kDeclFloat4 && int(e[i].type) + 1 >= floats)
      return e[i].offset;
  // Zero would not do for "absent", since it is a real offset.
  return -1;
}

// The result must not share storage with a or b, as out[0] is written before the other two
// components read their inputs.
void Cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Smooth normals from the faces around each vertex (area-weighted, or each face alike).
void FaceNormals(const std::vector<float>& position, const std::vector<int32_t>& indices, bool weightBySize,
                 std::vector<float>& normal) {
  normal.assign(position.size(), 0.0f);
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const float* p0 = &position[size_t(indices[t]) * 3];
    const float* p1 = &position[size_t(indices[t + 1]) * 3];
    const float* p2 = &position[size_t(indices[t + 2]) * 3];
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float face[3];
    Cross(e1, e2, face);  // its length is twice the area: the weight by size
    const float length = std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
    // A triangle without area has no direction, and dividing by its length would spread infinities
    // or NaNs to its corners.
    if (length < 1e-20f) continue;
    // The triangle (0,0,0), (2,0,0), (0,2,0) has area 2 and cross product (0,0,4). By size it adds
    // (0,0,4) to each corner, so large faces pull a shared normal harder; otherwise the factor 1/4
    // makes it add (0,0,1).
    const float scale = weightBySize ? 1.0f : 1.0f / length;
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) normal[size_t(indices[t + size_t(c)]) * 3 + size_t(k)] += face[k] * scale;
  }
  for (size_t v = 0; v + 2 < normal.size(); v += 3) {
    const float length = std::sqrt(normal[v] * normal[v] + normal[v + 1] * normal[v + 1] + normal[v + 2] * normal[v + 2]);
    if (length > 1e-20f)
      for (int k = 0; k < 3; ++k) normal[v + size_t(k)] /= length;
  }
}

}  // namespace

// Takes the vertices apart into separate streams, lets MendMesh work on those, then writes the
// results back into the interleaved layout. Each return of false comes before the mesh is changed,
// so a failure leaves it as it was. Tangents and binormals are stored only where the layout has
// elements for them.
bool GenerateMeshTangents(MeshRecord* mesh, bool fixTangents, bool fixCylindrical, bool weightBySize,
                          bool recomputeNormals) {
  if (!mesh || !mesh->Vertices || mesh->VertexCount == 0) return false;
  gfx::VertexElement elements[kMaxDeclarationElements];
  if (!MeshDeclarationElements(mesh, elements)) return false;
  const int position = FloatElement(elements, gfx::kDeclUsagePosition, 0, 3);
  const int normal = FloatElement(elements, gfx::kDeclUsageNormal, 0, 3);
  const int uv = FloatElement(elements, gfx::kDeclUsageTexCoord, 0, 2);
  const int tangent = FloatElement(elements, gfx::kDeclUsageTangent, 0, 3);
  const int binormal = FloatElement(elements, gfx::kDeclUsageBinormal, 0, 3);
  if (position < 0 || mesh->PrimitiveType != gfx::kPtTriangleList) return false;
  const uint32_t n = mesh->VertexCount, stride = mesh->VertexSize;
  // Reads mesh->Vertices at each call, so once the arrays are replaced below it reaches the new
  // one.
  auto vertex = [&](uint32_t v) { return mesh->Vertices + size_t(v) * stride; };

  // The streams are filled and read by their place in these lists, so the order here and the
  // numbers used below must change together.
  std::vector<VertexStream> input = {{"position", {}, {}}, {"indices", {}, {}}, {"tex0", {}, {}}, {"normal", {}, {}}};
  std::vector<float>& positions = input[0].floats;
  std::vector<int32_t>& indices = input[1].ints;
  for (uint32_t v = 0; v < n; ++v) {
    float p[3], t[2] = {0, 0};
    std::memcpy(p, vertex(v) + position, 12);
    if (uv >= 0) std::memcpy(t, vertex(v) + uv, 8);
    positions.insert(positions.end(), p, p + 3);
    input[2].floats.insert(input[2].floats.end(), {t[0], t[1], 0.0f});
  }
  const bool indexed = mesh->Indices && mesh->IndexCount > 0;
  // Whole triangles only: 8 indices count as 6. An unindexed mesh gets the running numbers 0, 1, 2
  // and so on as its indices.
  const uint32_t corners = (indexed ? mesh->IndexCount : n) / 3 * 3;
  if (corners == 0) return false;
  for (uint32_t i = 0; i < corners; ++i) indices.push_back(indexed ? mesh->Indices[i] : int32_t(i));
  // With no normal element in the layout, the computed normals still feed the mender but are not
  // written back.
  if (recomputeNormals || normal < 0) {
    FaceNormals(positions, indices, weightBySize, input[3].floats);
  } else {
    for (uint32_t v = 0; v < n; ++v) {
      float nv[3];
      std::memcpy(nv, vertex(v) + normal, 12);
      input[3].floats.insert(input[3].floats.end(), nv, nv + 3);
    }
  }

  std::vector<VertexStream> output = {{"position", {}, {}}, {"indices", {}, {}}, {"tex0", {}, {}},
                                      {"normal", {}, {}},   {"tangent", {}, {}}, {"binormal", {}, {}}};
  std::vector<std::string> messages;
  if (!MendMesh(messages, input, output, kCreaseAngle, nullptr, fixTangents ? kMenderSplitCreases : kMenderKeepSplits,
                fixCylindrical ? kMenderFixCylindrical : kMenderNoWrapFix,
                weightBySize ? kMenderWeightNormalsBySize : kMenderNormalsAsGiven))
    return false;
  const uint32_t outVertices = uint32_t(output[0].floats.size() / 3);
  const std::vector<int32_t>& outIndices = output[1].ints;

  // Split vertices make a new vertex array in the same layout; their other components are zero.
  if (outVertices != n || outIndices.size() != corners) {
    // Splitting can raise the counts beyond what the 16-bit index array may hold, so this is
    // tested before anything is replaced.
    if (outVertices > kMaxMeshIndices || outIndices.size() > kMaxMeshIndices) return false;
    auto* vertices = new (std::nothrow) uint8_t[size_t(outVertices) * stride + 1]();
    auto* newIndices = new (std::nothrow) uint16_t[outIndices.size() + 1];
    // Both arrays must exist before the old ones are freed. Deleting a null pointer does nothing,
    // so one branch covers either failure.
    if (!vertices || !newIndices) {
      delete[] vertices;
      delete[] newIndices;
      return false;
    }
    delete[] mesh->Vertices;
    delete[] mesh->Indices;
    mesh->Vertices = vertices;
    mesh->Indices = newIndices;
    mesh->VertexCount = mesh->DrawVertexCount = outVertices;
    mesh->IndexCount = uint32_t(outIndices.size());
    mesh->DrawPrimitiveCount = mesh->IndexCount / 3;
    mesh->RepoolRequested = 1;
  }
  // An unindexed mesh that kept its counts has no index array to fill; a rebuilt one has been
  // given its array above.
  if (mesh->Indices)
    for (size_t i = 0; i < outIndices.size() && i < mesh->IndexCount; ++i) mesh->Indices[i] = uint16_t(outIndices[i]);
  // Where the texture gives no direction (no coordinates, or all equal), any frame around the
  // normal does, rather than a zero vector the shaders cannot normalise.
  for (uint32_t v = 0; v < outVertices; ++v) {
    float* t = &output[4].floats[size_t(v) * 3];
    float* b = &output[5].floats[size_t(v) * 3];
    const float* nv = &output[3].floats[size_t(v) * 3];
    if (t[0] * t[0] + t[1] * t[1] + t[2] * t[2] > 1e-12f) continue;
    // The helper axis is x, or y when the normal runs nearly along x, so the cross product of a
    // unit normal cannot vanish. The normal (0,0,1) takes the axis (1,0,0) and gets the tangent
    // (0,1,0) and the binormal (-1,0,0).
    const float axis[3] = {std::fabs(nv[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(nv[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
    Cross(nv, axis, t);
    const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    if (length < 1e-12f) continue;
    for (int k = 0; k < 3; ++k) t[k] /= length;
    Cross(nv, t, b);
  }
  for (uint32_t v = 0; v < outVertices; ++v) {
    std::memcpy(vertex(v) + position, &output[0].floats[size_t(v) * 3], 12);
    if (uv >= 0) std::memcpy(vertex(v) + uv, &output[2].floats[size_t(v) * 3], 8);
    if (normal >= 0) std::memcpy(vertex(v) + normal, &output[3].floats[size_t(v) * 3], 12);
    if (tangent >= 0) std::memcpy(vertex(v) + tangent, &output[4].floats[size_t(v) * 3], 12);
    if (binormal >= 0) std::memcpy(vertex(v) + binormal, &output[5].floats[size_t(v) * 3], 12);
  }
  mesh->VerticesChanged = 1;
  return true;
}

}  // namespace engine::objects
