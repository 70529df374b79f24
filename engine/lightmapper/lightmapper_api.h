// The lightmapper's public side: start-up hands its entry points to the object module, whose
// lightmapper commands (engine/objects/lightmapper_link.h) are the program's interface.
#pragma once

// Installs the lightmapper's services in the object module; start-up calls it once.
void InstallLightmapperServices();
