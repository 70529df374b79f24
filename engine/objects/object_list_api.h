// The list of object numbers in use, in creation order, for modules that walk every object
// (the collision response of engine/world).
#pragma once

int ApiGetUsedObjectCount();
int ApiGetUsedObjectNumber(int index);  // 0 for an index outside the list
