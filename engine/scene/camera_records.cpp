// Camera records and the camera list: the module's lifecycle and the commands that make, delete,
// reset, select and find cameras.
#include <cstring>

#include "engine/core/core_data.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/scene/camera_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::scene {

namespace gu = platform::gfxutil;

// The one state shared by the module's files. Commands find a camera by number, and that look-up
// also moves CurrentRecord, on which UpdateCameraView then works without an argument; another
// look-up in between changes the camera it acts on. The map owns the records, so CurrentRecord,
// PendingStereoCamera and a record's StereoPartner are only borrowed pointers into it.
CameraState g_Camera;

// Raises no error. A miss sets CurrentRecord to null instead of keeping the previous camera, so
// even a plain existence test changes what UpdateCameraView would act on.
CameraRecord* FindCamera(int camera) {
  auto found = g_Camera.Cameras.find(camera);
  g_Camera.CurrentRecord = found == g_Camera.Cameras.end() ? nullptr : found->second.get();
  return g_Camera.CurrentRecord;
}

CameraRecord* CheckCamera(int camera) {
  // The unsigned cast lets one test refuse negative numbers too: -1 becomes 4294967295. A number
  // refused here leaves CurrentRecord as it was, whereas a missing camera clears it.
  if (uint32_t(camera) > uint32_t(kMaxCameraNumber)) {
    RunTimeError(kErrorCameraNumber);
    return nullptr;
  }
  CameraRecord* record = FindCamera(camera);
  if (!record) RunTimeError(kErrorCameraMissing);
  return record;
}

void InitCameraRecord(CameraRecord& record) {
  // Must come first, as it wipes the whole record. Pointers then start null and FixedAspect starts
  // at 0, which means that no aspect is fixed. This needs CameraRecord to stay plain data; a
  // member that manages its own memory would be overwritten.
  std::memset(&record, 0, sizeof(record));
  record.FieldOfView = 0.7853982f;
  record.NearRange = 1.0f;
  record.FarRange = 3000.0f;
  record.LookVector = {0.0f, 0.0f, 1.0f};
  record.UpVector = {0.0f, 1.0f, 0.0f};
  record.RightVector = {1.0f, 0.0f, 0.0f};
  gu::MatrixIdentity(&record.FreeFlightMatrix);
  record.RotateXYZ = 1;
  record.BackdropEnabled = 0;
  record.BackdropColor = kCameraZeroBackdrop;
}

// Lets go of the record's device resources but keeps its settings. Each pointer is nulled, so a
// second call finds nothing to release. The shared depth surface is not touched, since other
// cameras may still render with it.
void ReleaseCameraTargets(CameraRecord& record) {
  auto release = [](auto*& resource) {
    if (resource) resource->Release();
    resource = nullptr;
  };
  release(record.TargetSurface);
  if (record.CopyTexture) {
    // The camera made TargetTexture itself; the copy texture belongs to the image module.
    release(record.TargetTexture);
    // This surface came from GetSurfaceLevel, which adds a reference, so it is released even
    // though the copy texture itself is only forgotten.
    release(record.CopySurface);
  }
  // Otherwise the texture is the image's: forget it, so that it is never used after the image
  // module has let it go (a device reset deletes every image) and the camera can be given a new
  // target.
  record.TargetTexture = nullptr;
  record.CopyTexture = nullptr;
  release(record.StereoSurfaceA);
  release(record.StereoSurfaceB);
}

// Replaces a camera that already has this number. That happens to camera 0 when the module is
// constructed again after a device reset, because CameraDestructor leaves the records in the map.
void CreateCamera(int camera) {
  auto record = std::make_unique<CameraRecord>();
  InitCameraRecord(*record);
  auto found = g_Camera.Cameras.find(camera);
  if (found != g_Camera.Cameras.end()) {
    ReleaseCameraTargets(*found->second);
    if (g_Camera.CurrentRecord == found->second.get()) g_Camera.CurrentRecord = nullptr;
    if (g_Camera.PendingStereoCamera == found->second.get()) g_Camera.PendingStereoCamera = nullptr;
    g_Camera.Cameras.erase(found);
  }
  g_Camera.Cameras.emplace(camera, std::move(record));
  // The reset looks the camera up by number, so the record has to be in the map by now.
  ApiResetCamera(camera);
}

namespace {

// The display size, or the device's viewport while the core record is not known yet.
platform::gfx::Viewport BaseView(int camera) {
  platform::gfx::Viewport view{0, 0, 0, 0, 0.0f, 1.0f};
  if (camera == 0) {
    if (g_Camera.Device) g_Camera.Device->GetViewport(&view);
  } else {
    // This look-up moves CurrentRecord to camera 0, so ApiResetCamera has to find its own camera
    // again afterwards.
    CameraRecord* zero = FindCamera(0);
    if (!zero) return {};
    view = zero->Viewport;
  }
  // The core's display size wins over both sources above. With a display of 800 by 600, a camera
  // is reset to that size even if camera 0's view was narrowed to 400.
  if (g_Camera.Core) {
    view.width = uint32_t(g_Camera.Core->DisplayWidth);
    view.height = uint32_t(g_Camera.Core->DisplayHeight);
    view.minZ = 0.0f;
    view.maxZ = 1.0f;
  }
  return view;
}

}  // namespace

}  // namespace engine::scene

using namespace engine::scene;

// ---- Lifecycle ----------------------------------------------------------------------------------
void CameraConstructor(LibraryHandle, LibraryHandle) {
  g_Camera.CurrentRecord = nullptr;
  // The device comes first: the Direct3D object is taken from it, and CreateCamera(0) may read its
  // viewport for the starting size.
  g_Camera.Device = TakeDevice();
  if (!g_Camera.Device) ReportModuleError("Failed to access D3D for camera DLL");
  g_Camera.Direct3D = TakeDirect3D(g_Camera.Device);
  TakeImageServices(g_Camera.Services);
  g_Camera.CurrentNumber = 0;
  CreateCamera(0);
  g_Camera.AutoBackdropPending = 1;
  if (g_Camera.Core) g_Camera.Core->CurrentCameraNumber = 0;
}

void CameraDestructor() {
  // Only device resources go; the records stay in the map, so cameras above 0 keep their position
  // and range across a device reset.
  for (auto& [number, record] : g_Camera.Cameras) ReleaseCameraTargets(*record);
  if (g_Camera.DepthSurface) g_Camera.DepthSurface->Release();
  g_Camera.DepthSurface = nullptr;
  // With the sizes back at zero, the next camera given an image target gets a depth surface made
  // from that target's size alone.
  g_Camera.DepthWidth = g_Camera.DepthHeight = 0;
  ReleaseStereoShader();
  if (g_Camera.Direct3D) g_Camera.Direct3D->Release();
  g_Camera.Direct3D = nullptr;
}

void CameraSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }

void CameraPassCoreData(CoreData* core) {
  g_Camera.Core = core;
  TakeCoreServices(g_Camera.Services);
}

// Mode 0 lets go of the device's resources, mode 1 takes them again, and other values do nothing.
// Mode 0 has to run first, because construction overwrites the Direct3D pointer without releasing
// the reference it held.
void CameraRefreshD3D(int mode) {
  if (mode == 0) {
    CameraDestructor();
  } else if (mode == 1) {
    CameraConstructor(nullptr, nullptr);
    CameraPassCoreData(g_Camera.Core);
  }
}

void CameraUpdate() {}  // the per-pass hook has nothing to do

// ---- Commands -----------------------------------------------------------------------------------
void ApiMakeCamera(int camera) {
  // Camera 0 is made by the constructor and can't be made or deleted by command.
  if (camera == 0) return RunTimeError(kErrorCameraZero);
  if (uint32_t(camera) > uint32_t(kMaxCameraNumber)) return RunTimeError(kErrorCameraNumber);
  if (FindCamera(camera)) return RunTimeError(kErrorCameraExists);
  CreateCamera(camera);
}

void ApiDeleteCamera(int camera) {
  if (uint32_t(camera) > uint32_t(kMaxCameraNumber)) return RunTimeError(kErrorCameraNumber);
  CameraRecord* record = FindCamera(camera);
  if (!record) return RunTimeError(kErrorCameraMissing);
  if (camera == 0) return RunTimeError(kErrorCameraZero);
  ReleaseCameraTargets(*record);
  if (g_Camera.PendingStereoCamera == record) g_Camera.PendingStereoCamera = nullptr;
  // Partners are linked by bare pointers in one direction, so the whole list is searched.
  // StereoCombineFor reads the partner's texture and would otherwise reach a freed record; with
  // null it returns early.
  for (auto& [number, other] : g_Camera.Cameras) {
    if (other->StereoPartner == record) other->StereoPartner = nullptr;
  }
  g_Camera.Cameras.erase(camera);
  // UpdateCameraView checks CurrentRecord only for null, so it must not go on pointing at the
  // erased record.
  g_Camera.CurrentRecord = nullptr;
}

// Puts view size, field of view, position and modes back to their starting values. A camera other
// than 0 needs camera 0 to exist, and without it nothing is changed.
void ApiResetCamera(int camera) {
  platform::gfx::Viewport base = BaseView(camera);
  if (camera != 0 && !FindCamera(0)) return;
  CameraRecord* record = FindCamera(camera);
  if (!record) return;
  uint32_t width = base.width, height = base.height;
  record->FieldOfView = kDefaultFieldOfView;
  record->Viewport = record->FullViewport = {0, 0, width, height, base.minZ, base.maxZ};
  // Without a size (no device and no core record) keep a square aspect rather than 0/0.
  record->Aspect = height ? float(width) / float(height) : 1.0f;
  // An aspect set by ApiSetCameraAspect outlives the reset: at 800 by 600 the computed 1.333 gives
  // way to a fixed 1.778.
  if (record->FixedAspect != 0.0f) record->Aspect = record->FixedAspect;
  // Passes the record's own range back, so a range set by command is kept. The call rebuilds the
  // projection and so must follow the field of view and aspect above.
  ApiSetCameraRange(camera, record->NearRange, record->FarRange);
  ApiSetCameraView(camera, 0, 0, int(width), int(height));
  ApiPositionCamera(camera, 0.0f, 0.0f, 0.0f);
  record = FindCamera(camera);
  record->FreeFlight = 0;
  record->RotateXYZ = 1;
  // Camera 0 keeps whatever backdrop settings it has.
  if (camera > 0) {
    record->BackdropEnabled = 1;
    record->BackdropColor = kLaterCameraBackdrop;
  }
  // The other modules' current camera follows; the module's own current camera does not.
  if (g_Camera.Core) g_Camera.Core->CurrentCameraNumber = camera;
  record->OverrideView = 0;
  record->ClipMode = 0;
  record->ClipPlane = {0.0f, 0.0f, 0.0f, 0.0f};
}

void ApiSetCurrentCamera(int camera) {
  if (uint32_t(camera) > uint32_t(kMaxCameraNumber)) return RunTimeError(kErrorCameraNumber);
  // Camera 0 is accepted even when its record is missing.
  if (!FindCamera(camera) && camera > 0) return RunTimeError(kErrorCameraMissing);
  // ApiSetCameraRange compares against this number to decide whether a new projection goes
  // straight to the device.
  g_Camera.CurrentNumber = camera;
  if (g_Camera.Core) g_Camera.Core->CurrentCameraNumber = camera;
}

int ApiFindCamera(int camera) { return FindCamera(camera) ? 1 : 0; }

// The pointer is borrowed from the map and ends with the camera's deletion or replacement.
CameraRecord* ApiGetCameraRecord(int camera) { return FindCamera(camera); }

void ApiUpdateCameraView(int camera) {
  // The look-up does double duty: it tests for the camera and sets the record that
  // UpdateCameraView reads.
  if (FindCamera(camera)) UpdateCameraView();
}

void ApiReservedCameraCommand1(int) { RunTimeError(kErrorNotAvailable); }
void ApiReservedCameraCommand2(int) { RunTimeError(kErrorNotAvailable); }
void ApiReservedCurrentCameraCommand1() { RunTimeError(kErrorNotAvailable); }
void ApiReservedCurrentCameraCommand2() { RunTimeError(kErrorNotAvailable); }

// ---- Lifecycle forwarders and the table ---------------------------------------------------------
void ApiCameraConstructor(LibraryHandle display, LibraryHandle image) {
  CameraConstructor(display, image);
}
void ApiCameraDestructor() { CameraDestructor(); }
void ApiCameraSetErrorHandler(int* errorCode) { CameraSetErrorHandler(errorCode); }
void ApiCameraPassCoreData(CoreData* core) { CameraPassCoreData(core); }
void ApiCameraRefreshD3D(int mode) { CameraRefreshD3D(mode); }
void ApiCameraUpdate() { CameraUpdate(); }
void ApiStartCameraFrame(int noClear) { StartCameraFrame(noClear); }
int ApiGetRenderCameraNumber() { return GetRenderCameraNumber(); }
int ApiRenderNextCamera(int setUp) { return RenderNextCamera(setUp); }
void ApiSetCameraRenderTarget(int mode) { SetCameraRenderTarget(mode); }
void ApiResetCameraFrame() { ResetCameraFrame(); }
void ApiSetUpNextCamera() { SetUpNextCamera(); }

// Publishes the lifecycle and frame-loop entries as function pointers, through which callers can
// reach the module without linking to it directly.
void FillCameraSlots(ModuleFunctionTable& table) {
  table.g_CameraConstructor = ApiCameraConstructor;
  table.g_CameraDestructor = ApiCameraDestructor;
  table.g_CameraSetErrorHandler = ApiCameraSetErrorHandler;
  table.g_CameraPassCoreData = ApiCameraPassCoreData;
  table.g_CameraUpdate = ApiCameraUpdate;
  table.g_StartCameraFrame = ApiStartCameraFrame;
  table.g_GetRenderCameraNumber = ApiGetRenderCameraNumber;
  table.g_RenderNextCamera = ApiRenderNextCamera;
  table.g_SetCameraRenderTarget = ApiSetCameraRenderTarget;
  table.g_ResetCameraFrame = ApiResetCameraFrame;
  table.g_SetUpNextCamera = ApiSetUpNextCamera;
  table.g_CameraRefreshD3D = ApiCameraRefreshD3D;
}
