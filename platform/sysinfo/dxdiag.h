// The diagnostic information provider: a tree of named containers whose properties describe the
// machine (system, devices, display, sound, input, network, disks), read through variants as
// the diagnostic provider's own interface hands them out. Built from /proc, /sys, the running
// GL context's strings and the C library when the provider is initialised.
//
// A property the machine has no value for is still answered, empty, in the type its name
// announces (sz: text, dw/i: unsigned, l/n: signed, b: boolean, ull: text of a number), so a
// reader walks every container to its end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::sysinfo {

using HResult = int32_t;
constexpr HResult kSOk = 0;
constexpr HResult kEFail = int32_t(0x80004005u);
constexpr HResult kEInvalidArg = int32_t(0x80070057u);
constexpr HResult kENotFound = int32_t(0x80070490u);  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
constexpr HResult kENotInitialized = int32_t(0x800704A6u);

// The variant types the provider uses (the COM VARTYPE values).
constexpr uint16_t kVtEmpty = 0, kVtI4 = 3, kVtBstr = 8, kVtBool = 11, kVtUi4 = 19;

struct Variant {
  uint16_t type = kVtEmpty;
  uint32_t ulVal = 0;
  int32_t lVal = 0;
  int16_t boolVal = 0;    // -1 true, 0 false
  std::wstring bstrVal;
};

class DxDiagContainer {
 public:
  HResult GetNumberOfChildContainers(uint32_t* count) const;
  // The name of child `index` into `name` (capacity in characters, terminator included).
  HResult EnumChildContainerNames(uint32_t index, wchar_t* name, uint32_t capacity) const;
  // A child by name; dotted names walk down ("DxDiag_DirectSound.DxDiag_SoundDevices"). The
  // child stays owned by the provider.
  HResult GetChildContainer(const wchar_t* path, DxDiagContainer** child) const;
  HResult GetProp(const wchar_t* name, Variant* value) const;

  // Building the tree.
  DxDiagContainer* AddChild(const std::wstring& name);
  void SetText(const std::wstring& name, const std::wstring& value);
  void SetText(const std::wstring& name, const std::string& value);
  void SetU32(const std::wstring& name, uint32_t value);
  void SetI32(const std::wstring& name, int32_t value);
  void SetBool(const std::wstring& name, bool value);

 private:
  std::map<std::wstring, Variant> props_;
  std::vector<std::pair<std::wstring, std::unique_ptr<DxDiagContainer>>> children_;
};

struct DxDiagInitParams {
  uint32_t size = 16;
  uint32_t headerVersion = 111;
  int32_t allowWhqlChecks = 0;
  void* reserved = nullptr;
};

class DxDiagProvider {
 public:
  DxDiagProvider() = default;
  // A provider that answers with a prepared tree instead of this machine's (tests).
  explicit DxDiagProvider(std::unique_ptr<DxDiagContainer> prepared) : prepared_(std::move(prepared)) {}

  // Gathers the machine's information; E_INVALIDARG for a wrong size or version, and a second
  // initialisation fails.
  HResult Initialize(const DxDiagInitParams& params);
  HResult GetRootContainer(DxDiagContainer** root);

 private:
  std::unique_ptr<DxDiagContainer> root_;
  std::unique_ptr<DxDiagContainer> prepared_;
};

// The display adapters as the provider sees them: DRM cards, else the GL context current on
// this thread, else none. Exposed for tests.
struct DisplayAdapterInfo {
  std::string description, manufacturer, chipType, driverVersion, vendorId, deviceId;
  uint64_t memoryBytes = 0;   // 0: unknown
  uint32_t width = 0, height = 0, bitsPerPixel = 0;
};
std::vector<DisplayAdapterInfo> FindDisplayAdapters();

}  // namespace platform::sysinfo
