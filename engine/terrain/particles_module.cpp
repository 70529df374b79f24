// The particle module: lifecycle entries, the system list, making and deleting systems, and the
// commands that set and read a system.
#include "engine/terrain/particles_module.h"

#include <memory>
#include <new>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/image2d/image_api.h"
#include "engine/scene/camera_api.h"
#include "engine/scene/maths3d_api.h"
#include "engine/terrain/particles_api.h"

namespace engine::terrain {

// Keeps numbered particle systems in a list and carries out the commands that make, change, place
// and delete them. Two kinds share one record type: CreateParticleSystem builds systems drawn from
// a vertex buffer, MakeSnowstorm builds those run by a custom emitter, and both start from
// NewRecord and enter the list through AddRecord. A command looks its number up with
// FindParticles, which leaves the result in g_CurrentParticles, and then works on that record.
// ParticlesConstructor must run before CreateParticleSystem can succeed, as it fetches the device;
// ParticlesPassCoreData adds the camera and vector services.
ParticlesServices g_ParticlesServices = {};
gfx::Device* g_ParticlesDevice = nullptr;
CoreData* g_ParticlesCoreData = nullptr;
// Nodes carry untyped records that are cast back to ParticleSystemRecord, so nothing else may be
// added to this list.
IdList& g_ParticleSystems = NewModuleList();
// Borrowed from the list, which holds the records. Any lookup moves it, so use it straight after a
// check and don't hold it across another command.
ParticleSystemRecord* g_CurrentParticles = nullptr;

namespace {
// Serves g_ParticleBlocks, so a positional command that goes through that owner also changes
// g_CurrentParticles.
PositionBlock* LookUpParticlesBlock(int number) {
  return FindParticles(number) ? &g_CurrentParticles->Block : nullptr;
}

// Takes the head by reference and leaves it null, so the owner keeps no pointer to freed
// particles.
void FreeParticleList(Particle*& head) {
  while (head) {
    // Read before the delete, because the link lives inside the particle being freed.
    Particle* next = head->Next;
    delete head;
    head = next;
  }
}

// Frees what the record owns, then the record. It doesn't unlink the record, so a listed one must
// leave g_ParticleSystems first. Half-built records are accepted: NewRecord starts the pointers at
// null and null ones are skipped.
void DeleteRecord(ParticleSystemRecord* record) {
  if (record->CustomEmitter) {
    record->CustomEmitter->FreeParticles();
    delete record->CustomEmitter;
    record->CustomEmitter = nullptr;
  }
  FreeParticleList(record->Active);
  FreeParticleList(record->Free);
  if (record->VertexBuffer) record->VertexBuffer->Release();
  delete record;
}

// The image module is about to free a texture: no system may keep drawing with it.
void ForgetReleasedTexture(gfx::BaseTexture* texture) {
  for (IdListNode* node = g_ParticleSystems.first; node; node = node->next) {
    auto* record = static_cast<ParticleSystemRecord*>(node->record);
    if (record->Texture == texture) record->Texture = nullptr;
    // Asked separately because a snowstorm holds its own texture pointer, apart from the record's.
    if (record->CustomEmitter) record->CustomEmitter->ForgetTexture(texture);
  }
}

// The record's defaults shared by both kinds of system.
ParticleSystemRecord* NewRecord() {
  // The empty braces zero the fields not set below, among them the owned pointers, which
  // DeleteRecord relies on. Out of memory gives null, not an exception, and each caller tests for
  // it.
  auto* record = new (std::nothrow) ParticleSystemRecord{};
  if (!record) return nullptr;
  ResetPositionBlock(&record->Block);
  record->Device = g_ParticlesDevice;
  record->ParticleLimit = kParticleLimit;
  record->Gravity = 5.0f;
  record->Visible = 1;
  record->Life = 100;
  record->Floor = 1;
  record->Blend = 1;
  record->BlendMode = -1;
  return record;
}

// Replaces any system of the number (freeing it) and lists the new one.
void AddRecord(int number, ParticleSystemRecord* record) {
  DeleteParticleSystem(number);
  g_ParticleSystems.Add(number, record, 0, 1);
  // Set after the delete above, which clears g_CurrentParticles when the replaced system was the
  // current one.
  g_CurrentParticles = record;
}

bool InRange(int number) { return NumberInRange(number); }

// "missing": 7102 unless the system exists.
bool CheckParticles(int number) {
  // On success g_CurrentParticles is the wanted record, which is why callers use it without
  // another lookup or null test.
  if (FindParticles(number)) return true;
  RunTimeError(kErrorParticlesNotFound);
  return false;
}

// "range, missing": 7104 for a number outside 1..22,000,000, then 7102.
bool CheckParticlesInRange(int number) {
  if (!InRange(number)) {
    RunTimeError(kErrorParticlesNumberIllegal);
    return false;
  }
  return CheckParticles(number);
}

// A maths service that isn't set yet counts as a missing vector and raises 7801. Once this returns
// true, callers may use GetVector3 and SetVector3 without testing the pointers.
bool ParticlesVectorExists(int vector) {
  const ParticlesServices& s = g_ParticlesServices;
  if (s.Maths3DHandleExists && s.GetVector3 && s.SetVector3 && s.Maths3DHandleExists(vector))
    return true;
  RunTimeError(kErrorParticlesVectorMissing);
  return false;
}

// Builds the emitter and its record, lists them, places the block and then runs the simulation
// ahead so that flakes already exist at the first frame. An existing number is refused with 7101;
// running out of memory ends the command without an error.
void MakeSnowstorm(int number, int image, int count, float x, float y, float z, float width,
                   float height, float depth, bool rising) {
  if (g_ParticleSystems.Find(number)) return RunTimeError(kErrorParticlesExist);
  const float halfWidth = width / 2.0f, halfHeight = height / 2.0f, halfDepth = depth / 2.0f;
  // Lowers the box by a quarter of the height asked for: y 50 with height 100 gives halfHeight 50
  // and boxY 25.
  const float boxY = y - halfHeight / 2.0f;
  ParticleSystemRecord* record = NewRecord();
  if (!record) return;
  record->EmissionCount = 4000;
  record->HasCustomEmitter = 1;
  auto* snow = new (std::nothrow)
      CSnowstorm(count, 0.0f, 0.0f, 0.0f, halfHeight, halfWidth, halfDepth, rising);
  if (!snow) {
    // A plain delete is enough here: the record owns nothing yet and isn't listed.
    delete record;
    return;
  }
  // From here the record owns the emitter, and DeleteRecord frees both.
  record->CustomEmitter = snow;
  snow->SetSnowstormTexture(image);
  AddRecord(number, record);
  ScaleBlock(&record->Block, 100.0f, 100.0f, 100.0f);
  PositionBlockAt(&record->Block, x, boxY, z);
  RotateBlock(&record->Block, 0.0f, 0.0f, 0.0f);
  // Pre-filled so that the box starts full: one update per flake of the limit, while the flake
  // moves stay within a budget. Every update walks every live flake, so a box of a million would
  // take hours; one of up to 4,096 flakes always gets all of its updates.
  constexpr int64_t kPrefillMoves = int64_t(1) << 24;
  int64_t moves = 0;
  // With at most 4,096 live flakes an update costs at most 4,097 moves, so before the last of
  // 4,096 updates the count is at most 4,095 x 4,097 = 16,777,215, one below the budget. With a
  // million live flakes the budget covers only about 17 updates. A count of zero or less runs
  // none.
  for (int i = 0; i < count && moves < kPrefillMoves; ++i) {
    // The extra 1 makes an update of an empty box use up budget too.
    moves += 1 + snow->LiveCount();
    snow->Update(0.1f, float(record->EmissionCount));
  }
  // Null until ParticlesPassCoreData has run; the system is then made without moving the camera.
  if (g_ParticlesServices.PlaceAutoCamera)
    g_ParticlesServices.PlaceAutoCamera(0.0f, 0.0f, 0.0f, boxY + z);
}
}  // namespace

PositionBlockOwner g_ParticleBlocks{LookUpParticlesBlock};

bool FindParticles(int number) {
  // A failed lookup stores null, so it also drops whichever system was current before.
  g_CurrentParticles = static_cast<ParticleSystemRecord*>(g_ParticleSystems.Find(number));
  return g_CurrentParticles != nullptr;
}

// Completes the record and its buffer before AddRecord, so a failure leaves an older system of the
// same number untouched, while success replaces it. Each failure raises 7105.
bool CreateParticleSystem(int number, uint32_t ringSize, uint32_t batchSize, float size,
                          int image) {
  // A ring that cannot hold one batch could never be drawn from.
  if (batchSize < 1 || ringSize < batchSize || ringSize > 0x0FFFFFFFu || !g_ParticlesDevice) {
    RunTimeError(kErrorParticlesBufferFailed);
    return false;
  }
  ParticleSystemRecord* record = NewRecord();
  if (!record) {
    RunTimeError(kErrorParticlesBufferFailed);
    return false;
  }
  record->Size = size;
  record->RingPosition = ringSize;  // the first batch starts over at 0
  record->BatchSize = batchSize;
  record->RingSize = ringSize;
  record->TimeStep = 0.005f;
  record->EmissionCount = 4;
  record->LaunchSpeed = 4.0f;
  record->Colour = {1.0f, 1.0f, 1.0f, 1.0f};
  record->AlphaPercent = -1.0f;
  // Borrowed from the image module: DeleteRecord doesn't release it, and ForgetReleasedTexture
  // clears it when the image goes.
  record->Texture =
      g_ParticlesServices.GetImageTexture ? g_ParticlesServices.GetImageTexture(image) : nullptr;
  if (gfx::Failed(g_ParticlesDevice->CreateVertexBuffer(
          ringSize * uint32_t(sizeof(PointVertex)), kParticleUsage, kParticleFvf, gfx::kPoolDefault,
          &record->VertexBuffer)) ||
      !record->VertexBuffer) {
    // Cleared so that DeleteRecord can't release a value left behind by the failed call.
    record->VertexBuffer = nullptr;
    DeleteRecord(record);
    RunTimeError(kErrorParticlesBufferFailed);
    return false;
  }
  AddRecord(number, record);
  // ScaleBlock takes percentages, so a size of 2 is passed as 200 and becomes a scale factor of 2.
  ScaleBlock(&record->Block, size * 100.0f, size * 100.0f, size * 100.0f);
  PositionBlockAt(&record->Block, 0.0f, 0.0f, 0.0f);
  RotateBlock(&record->Block, 0.0f, 0.0f, 0.0f);
  return true;
}

// Does nothing for an unknown number. It searches the list directly instead of through
// FindParticles, so deleting one system leaves another as the current one. The current pointer and
// the list entry go before the memory does.
void DeleteParticleSystem(int number) {
  auto* record = static_cast<ParticleSystemRecord*>(g_ParticleSystems.Find(number));
  if (!record) return;
  if (g_CurrentParticles == record) g_CurrentParticles = nullptr;
  g_ParticleSystems.Delete(number);
  DeleteRecord(record);
}

// Takes the first node anew each round, since every delete removes the node it was given.
void DeleteAllParticleSystems() {
  while (g_ParticleSystems.first) DeleteParticleSystem(g_ParticleSystems.first->id);
  g_ParticleSystems.DeleteAll();
  g_CurrentParticles = nullptr;
}

}  // namespace engine::terrain

using namespace engine::terrain;

// ---- Lifecycle
// -----------------------------------------------------------------------------------
void ParticlesConstructor(LibraryHandle, LibraryHandle) {
  // Also run again by ParticlesRefreshD3D, so it fetches the device afresh each time.
  g_ParticlesServices.GetDirect3DDevice = ApiGetDirect3DDevice;
  g_ParticlesServices.GetImageTexture = ApiGetImageTexture;
  g_ParticlesDevice = g_ParticlesServices.GetDirect3DDevice();
  g_CurrentParticles = nullptr;
  // Lets the image module report a texture before freeing it; without this, records and emitters
  // would keep dangling texture pointers.
  ApiAddImageTextureReleaseHook(ForgetReleasedTexture);
}

void ParticlesDestructor() {
  // Systems go before the hook does, so that no record is left holding a texture whose release
  // would go unreported.
  DeleteAllParticleSystems();
  ApiRemoveImageTextureReleaseHook(ForgetReleasedTexture);
}

void ParticlesSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

void ParticlesPassCoreData(CoreData* core) {
  // Kept so that ParticlesRefreshD3D can pass the same pointer again after a reset.
  g_ParticlesCoreData = core;
  g_ParticlesServices.PlaceAutoCamera = ApiPlaceAutoCamera;
  g_ParticlesServices.GetVector3 = ApiGetVector3;
  g_ParticlesServices.SetVector3 = ApiSetVector3;
  g_ParticlesServices.Maths3DHandleExists = ApiMaths3DHandleExists;
}

// Vertex buffers live in the default pool: a reset deletes every system.
void ParticlesRefreshD3D(int mode) {
  // Mode 0 tears the module down and mode 1 sets it up again with an empty list; other modes do
  // nothing. Programs must make their systems again afterwards.
  if (mode == 0) {
    ParticlesDestructor();
  } else if (mode == 1) {
    // The constructor ignores both library handles, so null will do.
    ParticlesConstructor(nullptr, nullptr);
    ParticlesPassCoreData(g_ParticlesCoreData);
  }
}

void UpdateParticles() { UpdateParticleSystem(); }

void ApiParticlesConstructor(LibraryHandle display, LibraryHandle image) {
  ParticlesConstructor(display, image);
}
void ApiParticlesDestructor() { ParticlesDestructor(); }
void ApiParticlesSetErrorHandler(int* errorCode) { ParticlesSetErrorHandler(errorCode); }
void ApiParticlesPassCoreData(CoreData* core) { ParticlesPassCoreData(core); }
void ApiParticlesRefreshD3D(int mode) { ParticlesRefreshD3D(mode); }
void ApiUpdateParticles() { UpdateParticles(); }

void FillParticlesSlots(ModuleFunctionTable& table) {
  table.g_ParticlesConstructor = ApiParticlesConstructor;
  table.g_ParticlesDestructor = ApiParticlesDestructor;
  table.g_ParticlesSetErrorHandler = ApiParticlesSetErrorHandler;
  table.g_ParticlesPassCoreData = ApiParticlesPassCoreData;
  table.g_UpdateParticles = ApiUpdateParticles;
  table.g_ParticlesRefreshD3D = ApiParticlesRefreshD3D;
}

// ---- Making and deleting
// -------------------------------------------------------------------------
void ApiMakeParticles(int number, int image, int count, float size) {
  // Tested here because CreateParticleSystem would replace the existing system instead of
  // refusing.
  if (g_ParticleSystems.Find(number)) return RunTimeError(kErrorParticlesExist);
  // Five batches fit in the ring. The product is taken in 64 bits: a count of 500,000,000 gives
  // 2,500,000,000, which an int can't hold. The largest count accepted below is 53,687,091.
  const int64_t ring = int64_t(count) * 5;
  if (count < 1 || ring > 0x0FFFFFFF) return RunTimeError(kErrorParticlesBufferFailed);
  if (!CreateParticleSystem(number, uint32_t(ring), uint32_t(count), size, image)) return;
  if (g_ParticlesServices.PlaceAutoCamera)
    g_ParticlesServices.PlaceAutoCamera(0.0f, 0.0f, 0.0f, size);
}

// Lets the caller choose the ring size. Unlike ApiMakeParticles it replaces an existing system of
// the number and leaves the camera alone.
void ApiMakeParticlesWithMaximum(int number, int count, int ringSize, float size, int image) {
  // Must come before the casts, which would turn -1 into 4,294,967,295. A ring smaller than the
  // batch is refused in CreateParticleSystem.
  if (count < 1 || ringSize < 1) return RunTimeError(kErrorParticlesBufferFailed);
  CreateParticleSystem(number, uint32_t(ringSize), uint32_t(count), size, image);
}

void ApiMakeSnowParticles(int number, int image, int count, float x, float y, float z, float width,
                          float height, float depth) {
  MakeSnowstorm(number, image, count, x, y, z, width, height, depth, false);
}

void ApiMakeRisingParticles(int number, int image, int count, float x, float y, float z,
                            float width, float height, float depth) {
  MakeSnowstorm(number, image, count, x, y, z, width, height, depth, true);
}

void ApiDeleteParticles(int number) {
  if (CheckParticles(number)) DeleteParticleSystem(number);
}

// The silent form: a missing system is ignored, where ApiDeleteParticles raises 7102.
void ApiDestroyParticles(int number) { DeleteParticleSystem(number); }

int ApiParticlesExist(int number) { return FindParticles(number) ? 1 : 0; }

// ---- Settings
// ------------------------------------------------------------------------------------
void ApiSetParticleColorPercent(int number, int red, int green, int blue) {
  // Raises no error for a missing system, unlike ApiSetParticleColor. Values aren't clamped: 50
  // gives 0.5 and 150 gives 1.5.
  if (FindParticles(number))
    g_CurrentParticles->Colour = {float(red) / 100.0f, float(green) / 100.0f, float(blue) / 100.0f,
                                  1.0f};
}

void ApiSetParticleColor(int number, int red, int green, int blue) {
  if (CheckParticlesInRange(number))
    g_CurrentParticles->Colour = {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f,
                                  1.0f};
}

void ApiSetParticleClock(int number, float time) {
  if (CheckParticles(number)) g_CurrentParticles->Clock = time;
}

void ApiSetParticleTimeStep(int number, float step) {
  if (CheckParticles(number)) g_CurrentParticles->TimeStep = step;
}

void ApiSetParticleEmissionRate(int number, int count) {
  if (CheckParticles(number)) g_CurrentParticles->EmissionCount = count;
}
void ApiSetParticleEmission(int number, int count) { ApiSetParticleEmissionRate(number, count); }

void ApiSetParticleSpeed(int number, float speed) {
  if (CheckParticles(number)) g_CurrentParticles->LaunchSpeed = speed;
}

// Kept in the system's own space: the world matrix scales it back by the size.
void ApiSetParticleEmitterPosition(int number, float x, float y, float z) {
  if (!CheckParticles(number)) return;
  const float size = g_CurrentParticles->Size;
  // With size 2, an x of 10 is stored as 5, and the block's scale of 2 brings it back to 10.
  g_CurrentParticles->EmitterPosition = {x / size, y / size, z / size};
}
void ApiSetParticleEmitter(int number, float x, float y, float z) {
  ApiSetParticleEmitterPosition(number, x, y, z);
}

void ApiSetParticleGravity(int number, float gravity) {
  if (CheckParticlesInRange(number)) g_CurrentParticles->Gravity = gravity;
}

void ApiSetParticleLife(int number, int percent) {
  if (CheckParticlesInRange(number)) g_CurrentParticles->Life = percent;
}

void ApiSetParticleFloor(int number, int flag) {
  if (CheckParticlesInRange(number)) g_CurrentParticles->Floor = flag;
}

void ApiSetParticleChaos(int number, float chaos) {
  // Given in thousandths: 500 is stored as 0.5.
  if (CheckParticlesInRange(number)) g_CurrentParticles->Chaos = chaos / 1000.0f;
}

void ApiGhostParticlesOn(int number, int mode) {
  if (!CheckParticles(number)) return;
  // Leaves AlphaPercent as it was, so an opacity set earlier by ApiSetParticleGhostAlpha stays;
  // ApiGhostParticlesOff is what puts it back to -1.
  g_CurrentParticles->Blend = 1;
  g_CurrentParticles->BlendMode = mode;
}

void ApiGhostParticlesOff(int number) {
  if (!CheckParticles(number)) return;
  g_CurrentParticles->AlphaPercent = -1.0f;
  g_CurrentParticles->Blend = 0;
  g_CurrentParticles->BlendMode = -1;
}

void ApiSetParticleGhostAlpha(int number, int mode, float percent) {
  if (!CheckParticles(number)) return;
  // Written as a negated range so that NaN is refused too. A refused value changes nothing, the
  // mode included, and raises no error.
  if (!(percent >= 0.0f && percent <= 100.0f)) return;
  g_CurrentParticles->AlphaPercent = percent;
  g_CurrentParticles->Blend = 1;
  g_CurrentParticles->BlendMode = mode;
}

void ApiHideParticles(int number) {
  if (CheckParticles(number)) g_CurrentParticles->Visible = 0;
}

void ApiShowParticles(int number) {
  if (CheckParticles(number)) g_CurrentParticles->Visible = 1;
}

// ---- Position and rotation
// -----------------------------------------------------------------------
void ApiPositionParticles(int number, float x, float y, float z) {
  // Has no range test, so an illegal number raises 7102 here but 7104 in ApiRotateParticles.
  if (CheckParticles(number)) PositionBlockAt(&g_CurrentParticles->Block, x, y, z);
}

void ApiRotateParticles(int number, float ax, float ay, float az) {
  if (CheckParticlesInRange(number)) RotateBlock(&g_CurrentParticles->Block, ax, ay, az);
}

void ApiPositionParticlesToVector(int number, int vector) {
  // The system is checked first, so when both are missing only the system's error is raised.
  if (!CheckParticlesInRange(number) || !ParticlesVectorExists(vector)) return;
  const gfx::Vector3 v = g_ParticlesServices.GetVector3(vector);
  PositionBlockAt(&g_CurrentParticles->Block, v.x, v.y, v.z);
}

void ApiRotateParticlesToVector(int number, int vector) {
  if (!CheckParticlesInRange(number) || !ParticlesVectorExists(vector)) return;
  const gfx::Vector3 v = g_ParticlesServices.GetVector3(vector);
  RotateBlock(&g_CurrentParticles->Block, v.x, v.y, v.z);
}

// Here the vector comes first and the system number second, the reverse of the commands that read
// from a vector.
void ApiGetParticlesPositionVector(int vector, int number) {
  if (!CheckParticlesInRange(number) || !ParticlesVectorExists(vector)) return;
  const gfx::Vector3& p = g_CurrentParticles->Block.Position;
  g_ParticlesServices.SetVector3(vector, p.x, p.y, p.z);
}

void ApiGetParticlesRotationVector(int vector, int number) {
  if (!CheckParticlesInRange(number) || !ParticlesVectorExists(vector)) return;
  const gfx::Vector3& a = g_CurrentParticles->Block.Angles;
  g_ParticlesServices.SetVector3(vector, a.x, a.y, a.z);
}

float ApiGetParticlesPositionX(int number) {
  // A missing system raises 7102 and reads as 0, which is also a valid coordinate.
  return CheckParticles(number) ? g_CurrentParticles->Block.Position.x : 0.0f;
}
float ApiGetParticlesPositionY(int number) {
  return CheckParticles(number) ? g_CurrentParticles->Block.Position.y : 0.0f;
}
float ApiGetParticlesPositionZ(int number) {
  return CheckParticles(number) ? g_CurrentParticles->Block.Position.z : 0.0f;
}
