/*
 * Keeps one copied table of world entry points, whose members are null until installed.
 */
#include "engine/objects/links/static_world_link.h"

namespace {
StaticWorldServices g_StaticWorldServices;
}

void ApiSetStaticWorldServices(const StaticWorldServices& services) {
  g_StaticWorldServices = services;
}
const StaticWorldServices& GetStaticWorldServices() { return g_StaticWorldServices; }
