// The render switches of an object's meshes, its blending and visibility, and the object-level
// drawing switches. The meshes only store the values; the drawing code turns them into device
// states.
#include "engine/objects/appearance/mesh_settings.h"
#include "engine/objects/appearance/mesh_textures.h"
#include "engine/objects/object_api.h"
#include "engine/objects/appearance/object_appearance.h"
#include "engine/objects/records/object_module.h"
#include "engine/objects/placement/object_transform.h"

namespace engine::objects {

namespace {

// The alpha reference of the transparency modes that test against a threshold.
constexpr uint32_t kAlphaTestReference = 207;

// Runs `visit` on every mesh of an object that passes CheckObject.
template <class Visit>
void ForEachMeshOf(int32_t number, Visit visit) {
  // The check runs before ObjectAt, and a number that fails it ends the call silently. The setters
  // built on this helper therefore return nothing that would tell a caller the number was refused.
  if (!CheckObject(number)) return;
  ForEachObjectMeshEntry(ObjectAt(number), visit);
}

}  // namespace

// Wireframe, transparency and cull are written on every call. Filter, light, fog and ambient are
// written only when their has switch is set, so a shorter ApiSetObject call leaves those settings
// to whatever the meshes already hold.
void SetObjectRenderFlags(int32_t number, const ObjectRenderFlags& flags) {
  if (!CheckObject(number)) return;
  ObjectRecord* object = ObjectAt(number);
  ForEachObjectMeshEntry(object, [&flags](MeshRecord* mesh) {
    // The flag says solid but the mesh setter takes wireframe, hence the negation: solid true
    // becomes wireframe false.
    SetMeshWireframe(mesh, !flags.solid);
    // The meshes get only on or off. The mode number itself goes to the object after the loop:
    // mode 4 passes true to each mesh and 4 to SetObjectTransparencyFlags.
    SetMeshTransparency(mesh, flags.transparency != 0);
    SetMeshCull(mesh, flags.cull);
    // This reaches texture stage 0 only; SetObjectFilterStage takes the stage as an argument.
    if (flags.hasFilter) SetMeshTextureFilter(mesh, 0, flags.filter);
    if (flags.hasLight) SetMeshLight(mesh, flags.light);
    if (flags.hasFog) SetMeshFog(mesh, flags.fog);
    if (flags.hasAmbient) SetMeshAmbient(mesh, flags.ambient);
  });
  SetObjectTransparencyFlags(object, flags.transparency);
}

void SetObjectWireframe(int32_t number, bool on) {
  ForEachMeshOf(number, [on](MeshRecord* mesh) { SetMeshWireframe(mesh, on); });
}

// Transparency is held in two places, the meshes and the object, and both are written here from
// the same mode. The check also lets instances through, which SetObjectRenderFlags does not.
void SetObjectTransparency(int32_t number, int32_t mode) {
  if (!CheckObjectOrInstance(number)) return;
  ObjectRecord* object = ObjectAt(number);
  // Modes 4 and 6 give 207 and any other mode gives 0. The 0 is written as well, because a mesh
  // going from mode 4 to mode 1 would otherwise keep the old threshold.
  const uint32_t reference = (mode == 4 || mode == 6) ? kAlphaTestReference : 0;
  ForEachObjectMeshEntry(object, [mode, reference](MeshRecord* mesh) {
    SetMeshTransparency(mesh, mode != 0);
    SetMeshAlphaReference(mesh, reference);
  });
  SetObjectTransparencyFlags(object, mode);
}

// The mode number goes through unchanged to SetMeshCullMode, while SetObjectRenderFlags hands a
// plain bool to SetMeshCull.
void SetObjectCull(int32_t number, int32_t mode) {
  ForEachMeshOf(number, [mode](MeshRecord* mesh) { SetMeshCullMode(mesh, mode); });
}

void SetObjectFilterStage(int32_t number, int32_t stage, int32_t filter) {
  ForEachMeshOf(number,
                [stage, filter](MeshRecord* mesh) { SetMeshTextureFilter(mesh, stage, filter); });
}

void SetObjectLight(int32_t number, bool on) {
  ForEachMeshOf(number, [on](MeshRecord* mesh) { SetMeshLight(mesh, on); });
}
void SetObjectFog(int32_t number, bool on) {
  ForEachMeshOf(number, [on](MeshRecord* mesh) { SetMeshFog(mesh, on); });
}
void SetObjectAmbient(int32_t number, bool on) {
  ForEachMeshOf(number, [on](MeshRecord* mesh) { SetMeshAmbient(mesh, on); });
}
void SetObjectZRead(int32_t number, bool on) {
  ForEachMeshOf(number, [on](MeshRecord* mesh) { SetMeshZRead(mesh, on); });
}
void SetObjectZWrite(int32_t number, bool on) {
  ForEachMeshOf(number, [on](MeshRecord* mesh) { SetMeshZWrite(mesh, on); });
}
void SetObjectZBias(int32_t number, bool on, float slope, float bias) {
  // Switching off ignores the given numbers: on false with slope 2 and bias 1 passes 0 and 0 to
  // each mesh, so no old bias stays behind the switch.
  ForEachMeshOf(number,
                [=](MeshRecord* mesh) { SetMeshZBias(mesh, on, on ? slope : 0, on ? bias : 0); });
}

// Blending lives on the meshes with its mode and on the object as a plain 0 or 1. The object's
// field does not record the mode.
void EnableObjectBlending(int32_t number, int32_t mode) {
  if (!CheckObjectOrInstance(number)) return;
  ObjectRecord* object = ObjectAt(number);
  // For an instance the meshes are left alone, and only its own Blending field and late-render
  // flag are brought up to date.
  if (!IsInstance(object))
    ForEachObjectMeshEntry(object, [mode](MeshRecord* mesh) { SetMeshBlending(mesh, true, mode); });
  object->Blending = 1;
  // The call receives nothing but the object, so Blending must already hold its new value here.
  // Swapping the two lines would work from the old one.
  UpdateObjectLateRenderFlag(object);
}

// Instances are accepted here too: an instance's blending can be switched on, so it must be
// possible to switch it off again.
void DisableObjectBlending(int32_t number) {
  if (!CheckObjectOrInstance(number)) return;
  ObjectRecord* object = ObjectAt(number);
  // This mirrors EnableObjectBlending: an instance never had its meshes switched on there, so they
  // are not switched off here. The mode handed over with false is -1.
  if (!IsInstance(object))
    ForEachObjectMeshEntry(object, [](MeshRecord* mesh) { SetMeshBlending(mesh, false, -1); });
  object->Blending = 0;
  UpdateObjectLateRenderFlag(object);
}

void SetObjectVisible(int32_t number, bool visible) {
  // Only the object's field changes. The mesh settings and the late-render flag are untouched, so
  // showing a hidden object again brings back the same render switches.
  if (CheckObjectOrInstance(number)) ObjectAt(number)->Visible = visible;
}

void SetObjectDrawOnTop(int32_t number, bool on) {
  if (!CheckObjectOrInstance(number)) return;
  ObjectAt(number)->DrawOnTop = on;
  // DrawOnTop, like Blending and LockedToScreen, is followed by this update, so the field has to
  // be stored first.
  UpdateObjectLateRenderFlag(ObjectAt(number));
}

void SetObjectLockedToScreen(int32_t number, bool on) {
  if (!CheckObjectOrInstance(number)) return;
  ObjectAt(number)->LockedToScreen = on;
  UpdateObjectLateRenderFlag(ObjectAt(number));
}

void SetObjectIdentityWorld(int32_t number, uint8_t on) {
  // Instances are refused here, unlike in SetObjectVisible. The byte is handed on as it came, not
  // reduced to 0 or 1 by this function.
  if (CheckObject(number)) ObjectAt(number)->IdentityWorld = on;
}

void SetObjectFieldOfView(int32_t number, float degrees) {
  if (CheckObject(number)) ObjectAt(number)->FieldOfView = degrees;
}

}  // namespace engine::objects

using namespace engine::objects;

namespace {

// The switches reach the commands as bytes; "on" is exactly 1.
bool Is1(int value) { return uint8_t(value) == 1; }

// Fills the three switches that every ApiSetObject overload takes. It sets none of the has
// switches; each overload turns on those for the arguments it really received.
ObjectRenderFlags BaseFlags(int solid, int transparency, int cull) {
  ObjectRenderFlags flags;
  // Solid accepts any nonzero low byte while cull must be exactly 1: a value of 2 means solid, but
  // as cull it means off. A value of 256 has a low byte of 0 and counts as off for both.
  flags.solid = uint8_t(solid) != 0;
  flags.transparency = transparency;
  flags.cull = Is1(cull);
  return flags;
}

}  // namespace

void ApiSetObject(int number, int solid, int transparency, int cull) {
  SetObjectRenderFlags(number, BaseFlags(solid, transparency, cull));
}
// A has switch and its value are set as a pair; a value without its switch would be skipped by
// SetObjectRenderFlags.
void ApiSetObject(int number, int solid, int transparency, int cull, int filter) {
  ObjectRenderFlags flags = BaseFlags(solid, transparency, cull);
  flags.hasFilter = true, flags.filter = filter;
  SetObjectRenderFlags(number, flags);
}
void ApiSetObject(int number, int solid, int transparency, int cull, int filter, int light) {
  ObjectRenderFlags flags = BaseFlags(solid, transparency, cull);
  flags.hasFilter = true, flags.filter = filter;
  flags.hasLight = true, flags.light = Is1(light);
  SetObjectRenderFlags(number, flags);
}
void ApiSetObject(int number, int solid, int transparency, int cull, int filter, int light,
                  int fog) {
  ObjectRenderFlags flags = BaseFlags(solid, transparency, cull);
  flags.hasFilter = true, flags.filter = filter;
  flags.hasLight = true, flags.light = Is1(light);
  flags.hasFog = true, flags.fog = Is1(fog);
  SetObjectRenderFlags(number, flags);
}
void ApiSetObject(int number, int solid, int transparency, int cull, int filter, int light,
                  int fog, int ambient) {
  ObjectRenderFlags flags = BaseFlags(solid, transparency, cull);
  flags.hasFilter = true, flags.filter = filter;
  flags.hasLight = true, flags.light = Is1(light);
  flags.hasFog = true, flags.fog = Is1(fog);
  flags.hasAmbient = true, flags.ambient = Is1(ambient);
  SetObjectRenderFlags(number, flags);
}
void ApiSetObjectWireframe(int number, int on) { SetObjectWireframe(number, Is1(on)); }
void ApiSetObjectTransparency(int number, int mode) { SetObjectTransparency(number, mode); }
void ApiSetObjectCull(int number, int mode) { SetObjectCull(number, mode); }
void ApiSetObjectFilterStage(int number, int stage, int filter) {
  SetObjectFilterStage(number, stage, filter);
}
void ApiSetObjectFilter(int number, int filter) { SetObjectFilterStage(number, 0, filter); }
void ApiSetObjectLight(int number, int on) { SetObjectLight(number, Is1(on)); }
void ApiSetObjectFog(int number, int on) { SetObjectFog(number, Is1(on)); }
void ApiSetObjectAmbient(int number, int on) { SetObjectAmbient(number, Is1(on)); }
void ApiDisableObjectZRead(int number) { SetObjectZRead(number, false); }
void ApiEnableObjectZRead(int number) { SetObjectZRead(number, true); }
void ApiDisableObjectZWrite(int number) { SetObjectZWrite(number, false); }
void ApiEnableObjectZWrite(int number) { SetObjectZWrite(number, true); }
void ApiDisableObjectZBias(int number) { SetObjectZBias(number, false, 0.0f, 0.0f); }
void ApiEnableObjectZBias(int number, float slope, float bias) {
  SetObjectZBias(number, true, slope, bias);
}
void ApiEnableObjectBlending(int number, int mode) { EnableObjectBlending(number, mode); }
// Without a mode the call passes -1, the same number DisableObjectBlending hands to the meshes;
// here it comes with blending switched on.
void ApiEnableObjectBlending(int number) { EnableObjectBlending(number, -1); }
void ApiDisableObjectBlending(int number) { DisableObjectBlending(number); }
void ApiHideObject(int number) { SetObjectVisible(number, false); }
void ApiShowObject(int number) { SetObjectVisible(number, true); }
void ApiSetObjectDrawOnTop(int number) { SetObjectDrawOnTop(number, true); }
void ApiClearObjectDrawOnTop(int number) { SetObjectDrawOnTop(number, false); }
void ApiLockObjectToScreen(int number) { SetObjectLockedToScreen(number, true); }
void ApiUnlockObjectFromScreen(int number) { SetObjectLockedToScreen(number, false); }
void ApiSetObjectIdentityWorld(int number, int on) {
  // The cast keeps the low byte only, so 256 arrives as 0 and 257 as 1, while 2 stays 2 because
  // Is1 is not applied.
  SetObjectIdentityWorld(number, uint8_t(on));
}
void ApiSetObjectFieldOfView(int number, float degrees) { SetObjectFieldOfView(number, degrees); }
