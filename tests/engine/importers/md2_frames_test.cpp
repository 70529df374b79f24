// A real MD2 model animated between two of its frames: every drawn vertex lies halfway between
// the positions the file's two frames give the triangle corner it stands for, decoded here from
// the file's own bytes (scale and translation per frame, one byte per axis, y and z exchanged).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/importers/importer_api.h"
#include "engine/objects/animation/vertex_animation.h"
#include "engine/objects/object_api.h"
#include "engine/objects/records/mesh_records.h"

namespace {

using engine::objects::FrameRecord;
using engine::objects::MeshRecord;
using engine::objects::ObjectRecord;

int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
float F32(const std::vector<uint8_t>& b, size_t at) {
  float v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Vertex v of frame f as the file gives it, in the engine's axes (x, z, y).
void FilePosition(const std::vector<uint8_t>& b, int f, int v, float out[3]) {
  const size_t frame = size_t(I32(b, 56)) + size_t(f) * size_t(I32(b, 16));
  const float file[3] = {b[frame + 40 + 4 * v] * F32(b, frame) + F32(b, frame + 12),
                         b[frame + 41 + 4 * v] * F32(b, frame + 4) + F32(b, frame + 16),
                         b[frame + 42 + 4 * v] * F32(b, frame + 8) + F32(b, frame + 20)};
  out[0] = file[0], out[1] = file[2], out[2] = file[1];
}

TEST(Md2Frames, ARealModelHalfwayBetweenTwoFramesLiesHalfwayBetweenTheFilesPositions) {
  for (const char* source : {"/usr/share/assimp/models/MD2/faerie.md2", "/usr/share/assimp/models/MD2/sydney.md2"}) {
    SCOPED_TRACE(source);
    std::ifstream in(source, std::ios::binary);
    if (!in) GTEST_SKIP() << "no test model";
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    uint8_t* block = nullptr;
    int32_t size = 0;
    ASSERT_TRUE(ApiConvertMd2File(source, &block, &size));
    ObjectRecord* object = nullptr;
    const bool parsed = ApiLoadKXMFromMemory(block, uint32_t(size), &object);
    ApiFreeConvertedMd2(block);
    ASSERT_TRUE(parsed && object);
    MeshRecord* mesh = object->RootFrame->Mesh;
    ASSERT_NE(mesh, nullptr);
    const int triangles = I32(b, 32), frames = I32(b, 40);
    ASSERT_EQ(mesh->VertexCount, uint32_t(3 * triangles));
    ASSERT_EQ(mesh->VertexFrameCount, uint32_t(frames));
    for (float at : {0.0f, 10.5f, float(frames) - 1.75f}) {
      SCOPED_TRACE(at);
      object->AnimationPlaying = 1;
      object->AnimationFrame = at;
      object->AnimationFrameChanged = 1;
      AnimateMeshVertexFrames(object, object->RootFrame);
      const int f0 = int(at);
      const float t = at - float(f0);
      const size_t triAt = size_t(I32(b, 52));
      int wrong = 0;
      for (int n = 0; n < 3 * triangles && wrong < 5; ++n) {
        uint16_t v;
        std::memcpy(&v, &b[triAt + 12 * size_t(n / 3) + 2 * size_t(n % 3)], 2);
        float a[3], c[3], got[3];
        FilePosition(b, f0, v, a);
        FilePosition(b, f0 + 1, v, c);
        std::memcpy(got, mesh->Vertices + size_t(n) * mesh->VertexSize, 12);
        for (int k = 0; k < 3; ++k)
          if (std::abs(got[k] - (a[k] + (c[k] - a[k]) * t)) > 1e-3f) {
            ADD_FAILURE() << "vertex " << n << " axis " << k << ": " << got[k] << ", file " << a[k] + (c[k] - a[k]) * t;
            ++wrong;
            break;
          }
      }
    }
    ApiDeleteObjectRecord(object);
  }
}

}  // namespace
