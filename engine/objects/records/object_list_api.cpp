/*
 * Gives the object numbers in use by index; a missing list or an index out of range gives 0.
 */
#include "engine/objects/object_list_api.h"

#include "engine/objects/records/object_module.h"

int ApiGetUsedObjectCount() { return engine::objects::g_UsedObjectNumbers ? engine::objects::g_UsedObjectCount : 0; }

int ApiGetUsedObjectNumber(int index) {
  using namespace engine::objects;
  if (!g_UsedObjectNumbers || index < 0 || index >= g_UsedObjectCount) return 0;
  return g_UsedObjectNumbers[index];
}
