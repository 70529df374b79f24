// The diagnostic provider's containers and the tree it builds of this machine.
#include "platform/sysinfo/dxdiag.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sysinfo/memory_status.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform::sysinfo {

// ---- Containers ----

namespace {

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
  // A name shorter than the prefix compares unequal, so short names need no check of their own.
  return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

// The empty value of a property by the type its name announces.
bool DefaultFor(const std::wstring& name, Variant* value) {
  // The caller's variant is written only when a prefix matches; an unknown name leaves it
  // untouched. The prefixes all begin with different letters, so the order of the tests does not
  // change the answer.
  Variant v;
  if (StartsWith(name, L"ull")) {
    v.type = kVtBstr;
    // A 64-bit number travels as text, so its empty value is the text "0" rather than an empty
    // string.
    v.bstrVal = L"0";
  } else if (StartsWith(name, L"sz") || StartsWith(name, L"Clsid")) {
    v.type = kVtBstr;
  } else if (StartsWith(name, L"dw") || StartsWith(name, L"i") || StartsWith(name, L"Extended")) {
    v.type = kVtUi4;
  } else if (StartsWith(name, L"b")) {
    v.type = kVtBool;
  } else if (StartsWith(name, L"l") || StartsWith(name, L"n")) {
    v.type = kVtI4;
  } else {
    return false;
  }
  *value = v;
  return true;
}

std::wstring Widen(const std::string& text) {
  std::wstring wide;
  for (unsigned char c : text) wide.push_back(wchar_t(c < 0x80 ? c : '?'));
  return wide;
}

}  // namespace

HResult DxDiagContainer::GetNumberOfChildContainers(uint32_t* count) const {
  if (!count) return kEInvalidArg;
  *count = uint32_t(children_.size());
  return kSOk;
}

// Copies the whole name or nothing: "DxDiag_SystemInfo" has 17 characters and needs a capacity of
// 18. A short buffer and an index past the end give the same error, so a reader should take its
// upper bound from GetNumberOfChildContainers.
HResult DxDiagContainer::EnumChildContainerNames(uint32_t index, wchar_t* name,
                                                 uint32_t capacity) const {
  if (!name || capacity == 0) return kEInvalidArg;
  if (index >= children_.size()) return kEInvalidArg;
  const std::wstring& child = children_[index].first;
  if (child.size() + 1 > capacity) return kEInvalidArg;
  std::wmemcpy(name, child.c_str(), child.size() + 1);
  return kSOk;
}

// Resolves one name per call and recurses for the rest. "DxDiag_DirectSound.DxDiag_SoundDevices"
// finds the first part here, then asks that child for the second. On failure the output pointer is
// not written.
HResult DxDiagContainer::GetChildContainer(const wchar_t* path, DxDiagContainer** child) const {
  if (!path || !child) return kEInvalidArg;
  const std::wstring full = path;
  const size_t dot = full.find(L'.');
  // Without a dot, find gives npos and substr takes the whole path as the name.
  const std::wstring first = full.substr(0, dot);
  for (const auto& [name, container] : children_) {
    if (name != first) continue;
    if (dot == std::wstring::npos) {
      *child = container.get();
      return kSOk;
    }
    // The first child with a matching name decides the result. A later sibling of the same name is
    // not tried, even when the rest of the path fails.
    return container->GetChildContainer(full.c_str() + dot + 1, child);
  }
  return kEInvalidArg;
}

// A stored property wins over the default. A name that was never set still succeeds when its
// prefix tells the type, so kSOk does not prove that the machine supplied the value; kENotFound is
// left for unknown prefixes.
HResult DxDiagContainer::GetProp(const wchar_t* name, Variant* value) const {
  if (!name || !value) return kEInvalidArg;
  const auto found = props_.find(name);
  if (found != props_.end()) {
    *value = found->second;
    return kSOk;
  }
  return DefaultFor(name, value) ? kSOk : kENotFound;
}

// Children keep the order in which they are added, which is the order of enumeration, and names
// are not checked for duplicates. Each container has its own heap allocation, so the returned
// pointer stays valid while later additions make the vector grow.
DxDiagContainer* DxDiagContainer::AddChild(const std::wstring& name) {
  children_.emplace_back(name, std::make_unique<DxDiagContainer>());
  return children_.back().second.get();
}

// Like the other setters, this replaces the whole variant, so a name set twice keeps only the last
// value and its type.
void DxDiagContainer::SetText(const std::wstring& name, const std::wstring& value) {
  Variant v;
  v.type = kVtBstr;
  v.bstrVal = value;
  props_[name] = v;
}
void DxDiagContainer::SetText(const std::wstring& name, const std::string& value) {
  SetText(name, Widen(value));
}
void DxDiagContainer::SetU32(const std::wstring& name, uint32_t value) {
  Variant v;
  v.type = kVtUi4;
  v.ulVal = value;
  props_[name] = v;
}
void DxDiagContainer::SetI32(const std::wstring& name, int32_t value) {
  Variant v;
  v.type = kVtI4;
  v.lVal = value;
  props_[name] = v;
}
void DxDiagContainer::SetBool(const std::wstring& name, bool value) {
  Variant v;
  v.type = kVtBool;
  v.boolVal = value ? -1 : 0;
  props_[name] = v;
}

// ---- What this machine tells ----

namespace {

// Gives empty text when the file cannot be read, so a property filled from it is present but
// empty.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// "KEY=value" (quotes dropped) from an os-release style file.
std::string OsReleaseValue(const std::string& key) {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    // Comparing the equals sign as well keeps "VERSION" from matching a "VERSION_ID=" line.
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(key.size() + 1);
    // The size test keeps a lone quote from being taken for both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

// Stops at the first "model name" line, so the first processor listed stands for them all. Where
// /proc/cpuinfo has no such line the result is empty.
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 10, "model name") == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  return {};
}

// The shift divides by 1048576 and rounds down: 1572864 bytes give "1 MB".
std::string Megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "%A, %B %d, %Y, %H:%M:%S", &local);
  return text;
}

void FillSystemInfo(DxDiagContainer* info) {
  utsname names{};
  ::uname(&names);
  unsigned major = 0, minor = 0, build = 0;
  // Parsing stops at the first part that does not fit, and numbers not reached stay 0:
  // "1.2.3-generic" gives 1, 2 and 3.
  std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
  info->SetU32(L"dwOSMajorVersion", major);
  info->SetU32(L"dwOSMinorVersion", minor);
  info->SetU32(L"dwOSBuildNumber", build);
  // The platform id and the DirectX version are fixed answers, not read from the machine.
  info->SetU32(L"dwOSPlatformID", 2);
  info->SetU32(L"dwDirectXVersionMajor", 9);
  info->SetU32(L"dwDirectXVersionMinor", 0);
  info->SetText(L"szDirectXVersionLetter", std::string("c"));
  MemoryStatus memory;
  // The result can be ignored because a failure leaves the structure at its zero defaults; the
  // memory texts then read "0" or "0 MB".
  GlobalMemoryStatus(&memory);
  info->SetText(L"ullPhysicalMemory", std::to_string(memory.totalPhysical));
  info->SetText(L"ullUsedPageFile", std::to_string(memory.totalPageFile - memory.availablePageFile));
  info->SetText(L"ullAvailPageFile", std::to_string(memory.availablePageFile));
  info->SetText(L"szWindowsDir", std::string("/usr/share"));
  info->SetText(L"szProcessorEnglish", CpuModel());
  info->SetText(L"szSystemManufacturerEnglish", ReadLine("/sys/class/dmi/id/sys_vendor"));
  info->SetText(L"szSystemModelEnglish", ReadLine("/sys/class/dmi/id/product_name"));
  info->SetText(L"szBIOSEnglish", ReadLine("/sys/class/dmi/id/bios_version"));
  info->SetText(L"szPhysicalMemoryEnglish", Megabytes(memory.totalPhysical) + " RAM");
  info->SetText(L"szDirectXVersionEnglish", std::string("9.0c"));
  info->SetText(L"szDirectXVersionLongEnglish", std::string("9.0c"));
  const std::string os = OsReleaseValue("PRETTY_NAME");
  const std::string osLong = os + " (" + names.sysname + " " + names.release + ")";
  const std::string pageFile = Megabytes(memory.totalPageFile - memory.availablePageFile) +
                               " used, " + Megabytes(memory.availablePageFile) + " available";
  const char* language = std::getenv("LANG");
  // Zero-filled, and gethostname is told one byte less than the size, so the text is terminated
  // even when the name is cut.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  // The same values go under both suffixes, for example szOSLocalized and szOSEnglish, as no
  // translated texts exist here.
  for (const wchar_t* suffix : {L"Localized", L"English"}) {
    const std::wstring s = suffix;
    info->SetText(L"szMachineName" + s, std::string(host));
    info->SetText(L"szOS" + s, os);
    info->SetText(L"szOSEx" + s, os);
    info->SetText(L"szOSExLong" + s, osLong);
    info->SetText(L"szLanguages" + s, std::string(language ? language : "C"));
    info->SetText(L"szPageFile" + s, pageFile);
    info->SetText(L"szTime" + s, Now());
  }
#if defined(__x86_64__) || defined(__i386__)
  // The extended processor leaves 0x80000009 to 0x80000018 that the processor has.
  unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
  for (unsigned n = 0x09; n <= 0x18; ++n) {
    // Cleared for each leaf, so a leaf above the highest supported one is reported as four zeros
    // instead of what the previous leaf returned. All 64 properties are therefore set on every x86
    // processor.
    unsigned r[4] = {};
    if (0x80000000u + n <= highest) __cpuid(0x80000000u + n, r[0], r[1], r[2], r[3]);
    wchar_t name[80];
    const wchar_t* parts[4] = {L"0_31", L"32_63", L"64_95", L"96_127"};
    for (int i = 0; i < 4; ++i) {
      // The registers follow in the order eax, ebx, ecx, edx. For n = 0x0a and i = 1 the name is
      // "ExtendedCPUFunctionBitmasks_0x8000000a_bits32_63", holding ebx.
      std::swprintf(name, 80, L"ExtendedCPUFunctionBitmasks_0x800000%02x_bits%ls", n, parts[i]);
      info->SetU32(name, r[i]);
    }
  }
#endif
}

// Adds a new "Drivers" child at each call, so call it at most once per device: path lookup would
// reach only the first.
void AddDriver(DxDiagContainer* device, const std::string& path, const std::string& name) {
  DxDiagContainer* file = device->AddChild(L"Drivers")->AddChild(L"0");
  file->SetText(L"szPath", path);
  file->SetText(L"szName", name);
  file->SetBool(L"bExists", true);
}

// PCI devices as system devices, each with its kernel driver.
void FillSystemDevices(DxDiagContainer* devices) {
  std::error_code ignored;
  int index = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/pci/devices", ignored)) {
    const std::string base = entry.path().string();
    auto hex = [&](const char* file) {
      // Drops the "0x" that sysfs puts before the number: "0x1234" becomes "1234". Text of two
      // characters or fewer, including an empty read, is kept as it is.
      std::string v = ReadLine(base + "/" + file);
      return v.size() > 2 ? v.substr(2) : v;
    };
    DxDiagContainer* device = devices->AddChild(std::to_wstring(index++));
    device->SetText(L"szDescription", "PCI device " + hex("vendor") + ":" + hex("device") +
                                          " (class " + hex("class") + ")");
    device->SetText(L"szDeviceID", "PCI\\VEN_" + hex("vendor") + "&DEV_" + hex("device"));
    // A device with no bound driver has no such link; the path is then empty and the device gets
    // no "Drivers" child.
    const std::filesystem::path driver = std::filesystem::read_symlink(base + "/driver", ignored);
    if (!driver.empty()) AddDriver(device, driver.string(), driver.filename().string());
  }
}

void FillDisplayDevices(DxDiagContainer* devices) {
  int index = 0;
  for (const DisplayAdapterInfo& adapter : FindDisplayAdapters()) {
    DxDiagContainer* device = devices->AddChild(std::to_wstring(index));
    device->SetText(L"szDeviceName", "display" + std::to_string(index));
    device->SetText(L"szDescription", adapter.description);
    device->SetText(L"szManufacturer", adapter.manufacturer);
    device->SetText(L"szChipType", adapter.chipType);
    device->SetText(L"szDriverVersion", adapter.driverVersion);
    device->SetText(L"szVendorId", adapter.vendorId);
    device->SetText(L"szDeviceId", adapter.deviceId);
    // Zero bytes means the size is unknown, so it is shown as "n/a" rather than "0 MB".
    const std::string memoryText =
        adapter.memoryBytes ? Megabytes(adapter.memoryBytes) : std::string("n/a");
    device->SetText(L"szDisplayMemoryLocalized", memoryText);
    device->SetText(L"szDisplayMemoryEnglish", memoryText);
    device->SetU32(L"dwWidth", adapter.width);
    device->SetU32(L"dwHeight", adapter.height);
    device->SetU32(L"dwBpp", adapter.bitsPerPixel);
    device->SetU32(L"iAdapter", uint32_t(index));
    // These three flags are set for every adapter without asking the hardware, software renderers
    // included.
    device->SetBool(L"bCanRenderWindow", true);
    device->SetBool(L"b3DAccelerationExists", true);
    device->SetBool(L"b3DAccelerationEnabled", true);
    ++index;
  }
}

// Sound cards from ALSA's list ("N [id]: driver - name").
void FillSoundDevices(DxDiagContainer* devices) {
  std::ifstream in("/proc/asound/cards");
  std::string line;
  int index = 0;
  while (std::getline(in, line)) {
    const size_t dash = line.find(" - ");
    if (line.empty() || line[0] == ' ' || dash == std::string::npos) continue;
    DxDiagContainer* device = devices->AddChild(std::to_wstring(index++));
    device->SetText(L"szDescription", line.substr(dash + 3));
    // The index was already raised when the container was named, so 1 marks the first container
    // added.
    device->SetBool(L"bDefaultSoundPlayback", index == 1);
  }
}

// Reports only the file system mounted at "/", presented as drive C:. If it cannot be queried the
// container stays empty.
void FillLogicalDisks(DxDiagContainer* disks) {
  struct statvfs root {};
  if (::statvfs("/", &root) != 0) return;
  DxDiagContainer* disk = disks->AddChild(L"0");
  disk->SetText(L"szDriveLetter", std::string("C:"));
  // Block counts are in units of f_frsize and are widened before multiplying: 26214400 blocks of
  // 4096 bytes give "102400 MB". f_bavail counts the blocks open to ordinary users, leaving out
  // those reserved for root.
  disk->SetText(L"szFreeSpace", Megabytes(uint64_t(root.f_bavail) * root.f_frsize));
  disk->SetText(L"szMaxSpace", Megabytes(uint64_t(root.f_blocks) * root.f_frsize));
}

}  // namespace

HResult DxDiagProvider::Initialize(const DxDiagInitParams& params) {
  // 16 is the structure's size where pointers are 32 bits wide.
  if (params.size != 16 && params.size != sizeof(DxDiagInitParams)) return kEInvalidArg;
  if (params.headerVersion != 111) return kEInvalidArg;
  // Tested after the parameters, so a second call with a bad size or version still reports the
  // invalid argument.
  if (root_) return kEFail;
  // Moving the prepared tree out fills root_, which also makes any later call fail. Nothing is
  // read from the machine on this path.
  if (prepared_) {
    root_ = std::move(prepared_);
    return kSOk;
  }
  // The tree grows in a local pointer and reaches root_ only when complete. If building throws,
  // the provider stays uninitialised and the partial tree is freed.
  auto root = std::make_unique<DxDiagContainer>();
  FillSystemInfo(root->AddChild(L"DxDiag_SystemInfo"));
  FillSystemDevices(root->AddChild(L"DxDiag_SystemDevices"));
  // Left without children on purpose of lookup: the path resolves and reports a count of zero
  // instead of failing. Several containers below work the same way.
  root->AddChild(L"DxDiag_DirectXFiles");
  FillDisplayDevices(root->AddChild(L"DxDiag_DisplayDevices"));
  DxDiagContainer* sound = root->AddChild(L"DxDiag_DirectSound");
  FillSoundDevices(sound->AddChild(L"DxDiag_SoundDevices"));
  sound->AddChild(L"DxDiag_SoundCaptureDevices");
  root->AddChild(L"DxDiag_DirectMusic")->AddChild(L"DxDiag_DirectMusicPorts");
  DxDiagContainer* input = root->AddChild(L"DxDiag_DirectInput");
  for (const wchar_t* name : {L"DxDiag_DirectInputDevices", L"DxDiag_DirectInputGameports",
                              L"DxDiag_DirectInputUSBRoot", L"DxDiag_DirectInputPS2Devices"})
    input->AddChild(name);
  DxDiagContainer* play = root->AddChild(L"DxDiag_DirectPlay");
  play->AddChild(L"DxDiag_DirectPlayApps");
  DxDiagContainer* provider = play->AddChild(L"DxDiag_DirectPlaySPs")->AddChild(L"0");
  provider->SetText(L"szNameEnglish", std::string("TCP/IP"));
  provider->SetText(L"szNameLocalized", std::string("TCP/IP"));
  provider->SetBool(L"bInstalled", true);
  play->AddChild(L"DxDiag_DirectPlayAdapters");
  play->AddChild(L"DxDiag_DirectPlayVoiceCodecs");
  root->AddChild(L"DxDiag_DirectShowFilters");
  FillLogicalDisks(root->AddChild(L"DxDiag_LogicalDisks"));
  root_ = std::move(root);
  return kSOk;
}

// Hands out a borrowed pointer. The provider keeps ownership and does not replace the tree once
// set, so the pointer lasts as long as the provider.
HResult DxDiagProvider::GetRootContainer(DxDiagContainer** root) {
  if (!root) return kEInvalidArg;
  if (!root_) return kENotInitialized;
  *root = root_.get();
  return kSOk;
}

}  // namespace platform::sysinfo
