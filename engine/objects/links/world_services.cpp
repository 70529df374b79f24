// The object module's forwarders for the static world and collision code, which work on the
// records the object commands pass them.
#include "engine/objects/meshes/mesh_conversion.h"
#include "engine/objects/object_api.h"
#include "engine/objects/drawing/object_manager.h"
#include "engine/objects/placement/object_transform.h"

using namespace engine::objects;

bool ApiConvertMeshToTriangleList(MeshRecord* mesh) { return ConvertMeshToTriangleList(mesh); }

void ApiComputeFrameWorldMatrix(const ObjectRecord* object, FrameRecord* frame,
                                const MeshRecord* mesh) {
  if (object && frame) ComputeFrameWorldMatrix(object, frame, mesh);
}

void ApiRequestObjectPoolRefresh(ObjectRecord* object) {
  g_ObjectManager.RequestObjectPoolRefresh(object);
}
