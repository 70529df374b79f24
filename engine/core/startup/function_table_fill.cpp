// InitCoreFunctionTable: the one place that knows every module. Each module stores its own
// forwarders (its Fill...Slots function); this file calls them all.
#include "engine/core/module_entries.h"
#include "engine/core/startup/kit.h"
#include "engine/importers/importer_api.h"
#include "engine/lightmapper/lightmapper_api.h"
#include "engine/media/sound_api.h"
#include "engine/objects/object_api.h"
#include "engine/services/memory_block_api.h"
#include "engine/world/world_module.h"

bool InitCoreFunctionTable() {
  ResetCoreData();
  ModuleFunctionTable& table = g_ModuleFunctionTable;
  table = ModuleFunctionTable{};
  FillDisplaySlots(table);
  FillTextSlots(table);
  FillInputSlots(table);
  FillImageSlots(table);
  FillBitmapSlots(table);
  FillBasic2DSlots(table);
  FillSpriteSlots(table);
  FillCameraSlots(table);
  FillLightSlots(table);
  FillMaths3DSlots(table);
  FillObjectSlots(table);
  FillMatrixSlots(table);
  FillParticlesSlots(table);
  FillBSPWorldSlots(table);
  FillSoundSlots(table);
  FillMusicSlots(table);
  FillAnimationSlots(table);
  FillFileSlots(table);
  FillSystemSlots(table);
  FillMemoryBlockSlots(table);
  FillNetSlots(table);
  FillFtpSlots(table);
  InstallStaticWorldServices();  // before the object module is constructed
  InstallLightmapperServices();  // the object module's lightmapper commands
  ApiRegisterModelImporters();   // the object loader's converters for model files
  // Object data travels to and from memory blocks.
  ApiSetObjectMemoryBlockLinks(ApiMemoryBlockExists, ApiGetMemoryBlockSize, ApiGetMemoryBlockPtr,
                               ApiMakeMemoryBlock, ApiDeleteMemoryBlock);
  // Sounds travel to and from memory blocks and network messages.
  ApiSetMemoryBlockSoundLinks(ApiGetSoundData, ApiMakeSoundFromData, ApiSoundExist);
  // Separately loaded modules (optional A to D, CSG) would be looked up here by their decorated
  // entry names when their library handle is set. No handle is ever set in this program, so
  // their slots stay null.
  return true;
}

bool InitCore() { return InitCoreFunctionTable(); }
bool ApiInitCore() { return InitCore(); }
