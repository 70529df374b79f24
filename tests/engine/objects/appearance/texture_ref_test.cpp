// A texture that goes away is taken off every mesh an object can draw, not only the frames'
// main meshes.
#include <gtest/gtest.h>

#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;

// Gives one frame three meshes that share a texture, drops that texture by its address, then
// checks each mesh's stages.
class TextureRefs : public ObjectModuleTest {};

TEST_F(TextureRefs, EveryMeshOfEveryFrameDropsTheTexture) {
  ASSERT_TRUE(MakeBoxObject(1));
  FrameRecord* frame = ObjectAt(1)->RootFrame;
  int stand = 0, other = 0;
  // The addresses of two locals serve as distinct, non-null texture pointers; no texture object
  // lies behind them, so they may be compared but never called through.
  auto* gone = reinterpret_cast<platform::gfx::BaseTexture*>(&stand);
  auto* kept = reinterpret_cast<platform::gfx::BaseTexture*>(&other);
  frame->LODMesh1 = NewMeshRecord();
  frame->LODMesh2 = NewMeshRecord();
  MeshRecord* meshes[3] = {frame->Mesh, frame->LODMesh1, frame->LODMesh2};
  for (MeshRecord* mesh : meshes) {
    ASSERT_TRUE(ResizeMeshTextureStages(mesh, 1));
    mesh->TextureStages[0].Texture = gone;
    // A second texture on stage 1 makes a clear that wipes every stage fail the test.
    mesh->TextureStages[1].Texture = kept;
  }
  ApiClearObjectsOfTextureRef(gone);
  for (MeshRecord* mesh : meshes) {
    EXPECT_EQ(mesh->TextureStages[0].Texture, nullptr);
    EXPECT_EQ(mesh->TextureStages[1].Texture, kept);
  }
}

}  // namespace
