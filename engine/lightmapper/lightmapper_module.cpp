// The one lightmapper (cell size 4 by 4, no folder until a build names one) and the hand-over of
// its entry points to the object module's lightmapper commands.
#include "engine/lightmapper/lightmapper.h"
#include "engine/lightmapper/lightmapper_api.h"
#include "engine/objects/links/lightmapper_link.h"

namespace engine::lightmapper {

Lightmapper& GetLightmapper() {
  static Lightmapper lightmapper;
  return lightmapper;
}

}  // namespace engine::lightmapper

void InstallLightmapperServices() {
  using namespace engine::lightmapper;
  LightmapperServices services;
  services.AddObject = AddObjectToLightmapper;
  services.AddLimb = AddLimbToLightmapper;
  services.AddStaticWorld = AddStaticWorldToLightmapper;
  services.AddLight = AddLightmapLight;
  services.ClearLights = ClearLightmapLights;
  services.ClearQueue = ClearLightmapQueue;
  services.Build = BuildLightmaps;
  services.ForgetObject = ForgetLightmapObject;
  services.ForgetStaticWorld = ForgetLightmapStaticWorld;
  ApiSetLightmapperServices(services);
}
