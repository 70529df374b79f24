// The render-state, blending, visibility and orientation commands: what they leave in the
// object and its meshes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/appearance/object_appearance.h"
#include "engine/objects/placement/object_transform.h"
#include "engine/scene/camera_api.h"
#include "tests/engine/objects/object_test_support.h"

namespace {

using namespace engine::objects;
using namespace objects_test;
namespace gu = platform::gfxutil;

using ObjectRenderState = ObjectModuleTest;

// The pointer belongs to the object. The tests ask for object 1 only; what a command does to
// instance 2 is read from the object itself.
MeshRecord* MeshOf(int32_t number) { return ObjectAt(number)->Meshes[0]; }

TEST_F(ObjectRenderState, SetObjectFormsSetEveryMeshsSwitches) {
  ASSERT_TRUE(MakeBoxObject(1));
  MeshRecord* mesh = MeshOf(1);
  // The first switch is inverted: 0 turns wireframe on and 1 turns it off. The short form leaves
  // lighting as it was.
  ApiSetObject(1, 0, 0, 1);  // wireframe, no alpha test, culling on
  EXPECT_EQ(mesh->Wireframe, 1);
  EXPECT_EQ(mesh->Transparency, 0);
  EXPECT_EQ(mesh->Culling, 1);
  EXPECT_EQ(mesh->Lighting, 1);

  // The argument is the last stage wanted, not a count, so 0 makes one stage. The box starts with
  // none, and the filter checks below would read through a null pointer without it.
  ResizeMeshTextureStages(mesh, 0);
  // After the object number come wireframe, transparency, culling, filter, light, fog and ambient.
  // Filter 1 is stored as 2, because the filter fields hold the number plus one.
  ApiSetObject(1, 1, 2, 0, 1, 0, 0, 2);  // the longest form; ambient 2 is not 1
  EXPECT_EQ(mesh->Wireframe, 0);
  EXPECT_EQ(mesh->Transparency, 1);
  EXPECT_EQ(mesh->Culling, 0);
  EXPECT_EQ(mesh->TextureStages[0].MagFilter, 2);
  EXPECT_EQ(mesh->TextureStages[0].MinFilter, 2);
  EXPECT_EQ(mesh->Lighting, 0);
  EXPECT_EQ(mesh->Fog, 0);
  EXPECT_EQ(mesh->Ambient, 0);
  EXPECT_EQ(ObjectAt(1)->Transparent, 1);  // mode 2 draws late
  EXPECT_EQ(ObjectAt(1)->LateRender, 1);
  // Transparency 0 has to take back the late drawing that mode 2 asked for.
  ApiSetObject(1, 1, 0, 1, 0, 1, 1, 1);
  EXPECT_EQ(ObjectAt(1)->LateRender, 0);
  EXPECT_EQ(mesh->Ambient, 1);
}

TEST_F(ObjectRenderState, TransparencyModesSetTheAlphaReferenceAndTheLateFlags) {
  ASSERT_TRUE(MakeBoxObject(1));
  MakeInstance(2, 1);
  struct Case {
    int mode;
    uint8_t transparency;
    uint32_t reference;
    uint8_t late, water;
  };
  // Modes 2, 5 and 6 draw late, 4 and 6 set the reference to 207, and 5 alone marks a water plane.
  // Mode 1 comes again after 6 to show that a later mode clears both the late flag and the
  // reference.
  const Case cases[] = {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 0},   {2, 1, 0, 1, 0}, {4, 1, 207, 0, 0},
                        {5, 1, 0, 1, 1}, {6, 1, 207, 1, 0}, {1, 1, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ApiSetObjectTransparency(1, c.mode);
    EXPECT_EQ(MeshOf(1)->Transparency, c.transparency);
    EXPECT_EQ(MeshOf(1)->AlphaReference, c.reference);
    EXPECT_EQ(ObjectAt(1)->LateRender, c.late);
    EXPECT_EQ(ObjectAt(1)->WaterPlane, c.water);
  }
  ApiSetObjectTransparency(2, 3);  // an instance takes the flags only
  EXPECT_EQ(ObjectAt(2)->Transparent, 1);
  // This 1 was left by the last mode of the loop on the source's own mesh.
  EXPECT_EQ(MeshOf(1)->Transparency, 1);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(ObjectRenderState, CullFilterDepthAndBiasSwitches) {
  ASSERT_TRUE(MakeBoxObject(1));
  MeshRecord* mesh = MeshOf(1);
  ApiSetObjectCull(1, 3);
  EXPECT_EQ(mesh->Culling, 1);
  EXPECT_EQ(mesh->CullMode, 3);
  // Zero and below both mean off, and the stored mode survives for the next time culling is
  // switched on.
  for (int mode : {0, -2}) {
    ApiSetObjectCull(1, mode);
    EXPECT_EQ(mesh->Culling, 0);
    EXPECT_EQ(mesh->CullMode, 3);
  }
  // Unlike the texturing commands, the filter command never grows the stages, so the box still has
  // no stage array.
  ApiSetObjectFilterStage(1, 2, 0);  // a stage the mesh does not have: nothing
  EXPECT_EQ(mesh->TextureStages, nullptr);
  ApiDisableObjectZRead(1);
  ApiDisableObjectZWrite(1);
  EXPECT_EQ(mesh->ZRead, 0);
  EXPECT_EQ(mesh->ZWrite, 0);
  ApiEnableObjectZRead(1);
  EXPECT_EQ(mesh->ZRead, 1);
  // The slope-scaled bias comes before the constant one.
  ApiEnableObjectZBias(1, 2.0f, 0.5f);
  EXPECT_EQ(mesh->DepthBiasOn, 1);
  EXPECT_EQ(mesh->SlopeScaleBias, 2.0f);
  // Switching off also zeroes both biases, where culling and blending keep their modes.
  ApiDisableObjectZBias(1);
  EXPECT_EQ(mesh->DepthBiasOn, 0);
  EXPECT_EQ(mesh->SlopeScaleBias, 0.0f);
  EXPECT_EQ(mesh->DepthBias, 0.0f);
  ApiSetObjectWireframe(1, 2);  // only 1 is on
  EXPECT_EQ(mesh->Wireframe, 0);
}

TEST_F(ObjectRenderState, BlendingOfAnInstanceLeavesTheSourcesMeshesAlone) {
  ASSERT_TRUE(MakeBoxObject(1));
  MakeInstance(2, 1);
  // An instance is drawn with its source's meshes, so blending is kept on the instance's own
  // object. Written to the mesh, it would also blend object 1.
  ApiEnableObjectBlending(2, 4);
  EXPECT_EQ(ObjectAt(2)->Blending, 1);
  EXPECT_EQ(ObjectAt(2)->LateRender, 1);
  EXPECT_EQ(MeshOf(1)->Blending, 0);
  ApiDisableObjectBlending(2);
  EXPECT_EQ(ObjectAt(2)->LateRender, 0);

  ApiEnableObjectBlending(1, 4);
  EXPECT_EQ(MeshOf(1)->BlendMode, 4);
  ApiEnableObjectBlending(1);  // the mesh's mode stays
  EXPECT_EQ(MeshOf(1)->BlendMode, 4);
  // Only the switch goes off. The mode stays 4, so the form without a mode can bring the same
  // blending back.
  ApiDisableObjectBlending(1);
  EXPECT_EQ(MeshOf(1)->Blending, 0);
  EXPECT_EQ(MeshOf(1)->BlendMode, 4);
  EXPECT_EQ(ObjectAt(1)->Blending, 0);
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(ObjectRenderState, VisibilityAndDrawingSwitchesAcceptInstances) {
  ASSERT_TRUE(MakeBoxObject(1));
  MakeInstance(2, 1);
  // Visibility belongs to each object, so hiding an instance leaves its source showing.
  ApiHideObject(2);
  EXPECT_EQ(ObjectAt(2)->Visible, 0);
  EXPECT_EQ(ObjectAt(1)->Visible, 1);
  ApiShowObject(2);
  EXPECT_EQ(ObjectAt(2)->Visible, 1);
  ApiSetObjectDrawOnTop(2);
  EXPECT_EQ(ObjectAt(2)->LateRender, 1);
  // The instance is put back to normal before the lock is tried on object 1, which needs the late
  // flag for itself.
  ApiClearObjectDrawOnTop(2);
  ApiLockObjectToScreen(1);
  EXPECT_EQ(ObjectAt(1)->LockedToScreen, 1);
  EXPECT_EQ(ObjectAt(1)->LateRender, 1);
  ApiUnlockObjectFromScreen(1);
  EXPECT_EQ(ObjectAt(1)->LateRender, 0);
  // The value is stored as given, not reduced to 0 or 1.
  ApiSetObjectIdentityWorld(1, 7);
  EXPECT_EQ(ObjectAt(1)->IdentityWorld, 7);
  ApiSetObjectFieldOfView(1, 30.0f);
  EXPECT_EQ(ObjectAt(1)->FieldOfView, 30.0f);
  ApiSetObjectIdentityWorld(2, 1);  // refused silently
  EXPECT_EQ(ObjectAt(2)->IdentityWorld, 0);
  ApiHideObject(3);
  EXPECT_EQ(TakeError(), 7008);
}

TEST_F(ObjectRenderState, AlphaOfAnObjectAndOfAnInstance) {
  ASSERT_TRUE(MakeBoxObject(1));
  MakeInstance(2, 1);
  ApiSetObjectAlpha(1, 50.0f);
  EXPECT_EQ(MeshOf(1)->UseAlphaFactor, 1);
  EXPECT_EQ(MeshOf(1)->AlphaFactor, 0x7F000000u);
  EXPECT_EQ(MeshOf(1)->Transparency, 1);
  // Alpha testing was switched on by the first call and full alpha does not undo it; that takes
  // transparency mode 0.
  ApiSetObjectAlpha(1, 100.0f);  // the factor goes, alpha testing stays
  EXPECT_EQ(MeshOf(1)->UseAlphaFactor, 0);
  EXPECT_EQ(MeshOf(1)->Transparency, 1);

  // 25 percent of 255 is 63.75, cut to 63 and shifted into the top byte. The instance holds this
  // factor itself, since the mesh is its source's.
  ApiSetObjectAlpha(2, 25.0f);
  EXPECT_EQ(ObjectAt(2)->InstanceAlphaFactor, 63u << 24);
  EXPECT_EQ(ObjectAt(2)->InstanceAlphaOn, 1);
  EXPECT_EQ(ObjectAt(2)->Transparent, 1);
  // 400 percent would be 1020, which does not fit the top byte, so it is held at 255.
  ApiSetObjectAlpha(2, 400.0f);  // still one byte
  EXPECT_EQ(ObjectAt(2)->InstanceAlphaFactor, 255u << 24);

  ApiSetObjectDiffuse(2, 0x80112233u);  // the instance's tint
  // The size has to be right before four bytes are read from the custom data below.
  ASSERT_EQ(ObjectAt(2)->CustomDataSize, 4u);
  uint32_t tint;
  memcpy(&tint, ObjectAt(2)->CustomData, 4);
  EXPECT_EQ(tint, 0x80112233u);
  // On an object with meshes of its own the same command sets the material's diffuse colour
  // instead of a tint.
  ApiSetObjectDiffuse(1, 0xFF0000FFu);
  EXPECT_EQ(MeshOf(1)->Material.diffuse.b, 1.0f);
  EXPECT_EQ(MeshOf(1)->Material.diffuse.r, 0.0f);
  // The box has no vertex colours, so the grey replaces the material's blue: red goes from 0 to
  // 0.5.
  ApiSetObjectBrightness(1, 50.0f);
  EXPECT_EQ(MeshOf(1)->Material.diffuse.r, 0.5f);
  ApiSetObjectEmissiveColour(1, 0xFFFFFFFFu);
  EXPECT_EQ(MeshOf(1)->Material.emissive.g, 1.0f);
}

TEST_F(ObjectRenderState, GlueModesAndUnglue) {
  ASSERT_TRUE(MakeBoxObject(1));
  ASSERT_TRUE(MakeBoxObject(2));
  ApiPositionObject(2, 5, 6, 7);
  ApiUnglueObject(1);  // not glued: nothing
  EXPECT_EQ(ObjectAt(1)->Position.Glued, 0);
  EXPECT_EQ(ObjectAt(1)->Position.Position.x, 0.0f);

  // Moved off the origin first, so that the zero expected after gluing in mode 2 has to come from
  // the glue.
  ApiPositionObject(1, 1, 1, 1);
  ApiGlueObjectToLimb(1, 2, 0, 2);  // mode 2: at the limb's origin
  // The reference follows object 1 through the commands below, which change its record in place.
  ObjectPositionData& p = ObjectAt(1)->Position;
  EXPECT_EQ(p.Glued, 1);
  EXPECT_EQ(p.GlueObject, 2);
  EXPECT_EQ(p.GlueLimb, 0);
  EXPECT_EQ(p.Position.x, 0.0f);
  ApiGlueObjectToLimb(1, 2, 0, 1);
  EXPECT_EQ(p.GlueLimb, -0);
  // Object 1's own position was zero while glued. Letting go writes the limb's place into it, here
  // object 2's position of 5, 6, 7, so that it does not jump back to the origin.
  ApiUnglueObject(1);  // stays where the limb held it
  EXPECT_EQ(p.Glued, 0);
  EXPECT_EQ(p.GlueObject, 0);
  EXPECT_EQ(p.Position.x, 5.0f);
  EXPECT_EQ(p.Position.z, 7.0f);

  // The missing limb is refused with 7023 before the object is marked as glued.
  ApiGlueObjectToLimb(1, 2, 4, 0);  // no such limb
  EXPECT_EQ(TakeError(), 7023);
  EXPECT_EQ(p.Glued, 0);
}

TEST_F(ObjectRenderState, PivotBakesMultiplyTheRotations) {
  ASSERT_TRUE(MakeBoxObject(1));
  ApiRotateObject(1, 0, 90, 0);
  // The bake moves the turn into the pivot matrix and zeroes the angles, so the same turn is not
  // applied twice.
  ApiBakeObjectPivot(1);
  ObjectPositionData& p = ObjectAt(1)->Position;
  Matrix first;
  gu::MatrixRotationY(&first, 90 * kDegreesToRadians);
  EXPECT_EQ(p.PivotOn, 1);
  EXPECT_TRUE(MatrixNear(p.PivotMatrix, first));
  EXPECT_EQ(p.Angles.y, 0.0f);
  // Had the first bake left the 90 degrees in the angles, this one would give a turn of 180.
  ApiBakeObjectPivot(1);  // no new rotation: times the identity
  EXPECT_TRUE(MatrixNear(p.PivotMatrix, first));
  ApiRotateObject(1, 30, 0, 0);
  ApiBakeObjectPivot(1);
  Matrix second, expected;
  gu::MatrixRotationX(&second, 30 * kDegreesToRadians);
  // The new rotation is the left factor and the old pivot the right one. Turns about X and Y do
  // not commute, so swapping them gives another matrix.
  gu::MatrixMultiply(&expected, &second, &first);
  EXPECT_TRUE(MatrixNear(p.PivotMatrix, expected));
}

TEST_F(ObjectRenderState, OrientationCopiesAndTheCamerasOrientation) {
  ASSERT_TRUE(MakeBoxObject(1));
  ASSERT_TRUE(MakeBoxObject(2));
  ApiRotateObject(2, 10, 20, 30);
  // This order is stored as RotationOrder 1, which the copy has to carry over along with the
  // angles and the matrix.
  ApiSetObjectRotationOrderZYX(2);
  ApiCopyObjectOrientation(1, 2);
  const ObjectPositionData &to = ObjectAt(1)->Position, &from = ObjectAt(2)->Position;
  EXPECT_EQ(to.Angles.z, 30.0f);
  EXPECT_EQ(to.RotationOrder, 1);
  EXPECT_TRUE(MatrixNear(to.RotationMatrix, from.RotationMatrix));
  EXPECT_EQ(to.LookVector.x, from.LookVector.x);

  ApiCopyObjectOrientation(1, 2, 0);  // the limb form: free flight from the limb
  EXPECT_EQ(to.FreeFlight, 1);
  // The limb form takes the limb's combined matrix, which already includes its parents, rather
  // than the object's angles.
  EXPECT_TRUE(MatrixNear(to.FreeFlightMatrix, ObjectAt(2)->Frames[0]->CombinedMatrix));

  // Static because the hook below is a lambda without captures, which can reach a static but not a
  // local; the assignment then resets it on each run.
  static CameraRecord camera;
  camera = CameraRecord();
  camera.FreeFlight = 1;
  gu::MatrixRotationY(&camera.FreeFlightMatrix, 0.5f);
  camera.Angles = {1, 2, 3};
  camera.LookVector = {0, 0, 1};
  // A camera that does not rotate in XYZ order gives the object rotation order 1.
  camera.RotateXYZ = 0;
  g_GetCameraRecordFn = [](int) { return &camera; };
  ApiSetObjectToCameraOrientation(1);
  Matrix turnedBack;
  // The camera's matrix turns the world into its view, so the object needs the inverse: a turn of
  // 0.5 about Y becomes -0.5.
  gu::MatrixRotationY(&turnedBack, -0.5f);
  EXPECT_TRUE(MatrixNear(to.FreeFlightMatrix, turnedBack));
  EXPECT_EQ(to.Angles.y, 2.0f);
  EXPECT_EQ(to.RotationOrder, 1);
  EXPECT_EQ(to.LookVector.z, 1.0f);
}

}  // namespace
