// The collector's gatherers: each walks one container of the provider, a record per container
// or per child, properties in the order of the record's schema; the first failure ends that
// gatherer and leaves the records already read.
#include "engine/services/dxdiag_collector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/win/codepage.h"
#include "platform/win/system.h"

namespace engine::services {

namespace sysinfo = platform::sysinfo;
using sysinfo::kEInvalidArg;
using sysinfo::kSOk;

// ---- Records ----

namespace {
// The constructor lays fields out by these sizes, and Store and the getters copy the same widths,
// so a new type must be added in all of them. Booleans take 4 bytes.
size_t FieldSize(const DxDiagProperty& p) {
  switch (p.type) {
    case DxDiagPropertyType::kText: return size_t(p.capacity);
    case DxDiagPropertyType::kU64: return 8;
    default: return 4;
  }
}

// Going through unsigned char keeps a byte such as 0xE9 at 0xE9, where a signed char would turn
// negative. `text` must not be null.
std::wstring Widen(const char* text) {
  std::wstring wide;
  for (const char* p = text; *p; ++p) wide.push_back(wchar_t(static_cast<unsigned char>(*p)));
  return wide;
}

// A wide text in the program's 8-bit code page; characters it lacks become '?'.
std::string Narrow(const std::wstring& wide) {
  std::string text;
  for (wchar_t c : wide) {
    // A negative result marks a character the code page lacks.
    const int mapped = platform::win::CodePointToCp1252(uint32_t(c));
    text.push_back(mapped >= 0 ? char(mapped) : '?');
  }
  return text;
}
}  // namespace

// Fields are packed without padding: a text of 10, a 32-bit and a 64-bit value get offsets 0, 10
// and 14, 22 bytes in all. The schema is kept by reference, so it must outlive the record.
DxDiagRecord::DxDiagRecord(const DxDiagSchema& schema) : schema_(schema) {
  size_t at = 0;
  for (size_t i = 0; i < schema.count; ++i) {
    offsets_.push_back(at);
    at += FieldSize(schema.properties[i]);
  }
  data_.assign(at, 0);
}

// Name and type must both match, so asking U32 for a kI32 property finds nothing and reads as 0.
const uint8_t* DxDiagRecord::FieldOf(std::string_view name, DxDiagPropertyType type) const {
  for (size_t i = 0; i < schema_.count; ++i)
    if (schema_.properties[i].type == type && name == schema_.properties[i].name)
      return data_.data() + offsets_[i];
  return nullptr;
}

// The pointer leads into the record's own bytes and is valid only as long as the record. The text
// is terminated even before a Store, because the bytes start at zero.
const char* DxDiagRecord::Text(std::string_view name) const {
  const uint8_t* field = FieldOf(name, DxDiagPropertyType::kText);
  return field ? reinterpret_cast<const char*>(field) : "";
}

// memcpy, here and in the other getters, because a packed field may lie at an address unaligned
// for its type.
uint32_t DxDiagRecord::U32(std::string_view name) const {
  uint32_t v = 0;
  if (const uint8_t* field = FieldOf(name, DxDiagPropertyType::kU32)) std::memcpy(&v, field, 4);
  return v;
}
int32_t DxDiagRecord::I32(std::string_view name) const {
  int32_t v = 0;
  if (const uint8_t* field = FieldOf(name, DxDiagPropertyType::kI32)) std::memcpy(&v, field, 4);
  return v;
}
bool DxDiagRecord::Bool(std::string_view name) const {
  uint32_t v = 0;
  if (const uint8_t* field = FieldOf(name, DxDiagPropertyType::kBool)) std::memcpy(&v, field, 4);
  return v != 0;
}
uint64_t DxDiagRecord::U64(std::string_view name) const {
  uint64_t v = 0;
  if (const uint8_t* field = FieldOf(name, DxDiagPropertyType::kU64)) std::memcpy(&v, field, 8);
  return v;
}

// `index` is the property's position in the schema and is not checked; ReadProperties keeps it
// below the count.
bool DxDiagRecord::Store(size_t index, const sysinfo::Variant& value) {
  const DxDiagProperty& p = schema_.properties[index];
  uint8_t* field = data_.data() + offsets_[index];
  switch (p.type) {
    case DxDiagPropertyType::kText: {
      if (value.type != sysinfo::kVtBstr) return false;
      const std::string text = Narrow(value.bstrVal);
      // One place is kept for the terminator: with capacity 5, "abcdef" is stored as "abcd". A
      // text property therefore needs a capacity of at least 1.
      const size_t length = std::min(text.size(), size_t(p.capacity - 1));
      std::memcpy(field, text.data(), length);
      field[length] = 0;
      return true;
    }
    case DxDiagPropertyType::kU32:
      if (value.type != sysinfo::kVtUi4) return false;
      std::memcpy(field, &value.ulVal, 4);
      return true;
    case DxDiagPropertyType::kI32:
      if (value.type != sysinfo::kVtI4) return false;
      std::memcpy(field, &value.lVal, 4);
      return true;
    case DxDiagPropertyType::kBool: {
      if (value.type != sysinfo::kVtBool) return false;
      // Windows writes true as -1, so the flag is normalised to 1 before it is stored.
      const uint32_t flag = value.boolVal ? 1 : 0;
      std::memcpy(field, &flag, 4);
      return true;
    }
    case DxDiagPropertyType::kU64: {
      if (value.type != sysinfo::kVtBstr) return false;
      // These numbers arrive as text. Parsing stops at the first character that is not a digit, so
      // "12ab" gives 12 and a text without a number gives 0; neither counts as a failure.
      const uint64_t number = std::strtoull(Narrow(value.bstrVal).c_str(), nullptr, 10);
      std::memcpy(field, &number, 8);
      return true;
    }
  }
  return false;
}

// "60 Hz" gives 60; null is answered here because atoi does not accept it.
int LeadingInteger(const char* text) { return text ? std::atoi(text) : 0; }

// ---- Walking containers ----

namespace {

// Stops at the first property that is missing or of the wrong type, so the fields after it keep
// their zeros. Anything but kSOk counts as a failure, other success codes included.
HResult ReadProperties(const sysinfo::DxDiagContainer* container, DxDiagRecord& record) {
  const DxDiagSchema& schema = record.Schema();
  for (size_t i = 0; i < schema.count; ++i) {
    // A fresh variant for each property, so no type or value is left over from the one before.
    sysinfo::Variant value;
    const HResult hr = container->GetProp(Widen(schema.properties[i].name).c_str(), &value);
    if (hr != kSOk) return hr;
    if (!record.Store(i, value)) return kEInvalidArg;
  }
  return kSOk;
}

using NestedReader = HResult (*)(const sysinfo::DxDiagContainer*, DxDiagRecord&);

// Every child of `container` as a record of `schema` (appended before it is read), then the
// record's nested lists.
HResult ReadChildren(const sysinfo::DxDiagContainer* container, const DxDiagSchema& schema,
                     DxDiagRecordList& list, NestedReader nested = nullptr) {
  uint32_t count = 0;
  HResult hr = container->GetNumberOfChildContainers(&count);
  if (hr != kSOk) return hr;
  for (uint32_t i = 0; i < count; ++i) {
    list.push_back(std::make_unique<DxDiagRecord>(schema));
    // The reference is to the record behind the unique_ptr, so it stays valid when the vector
    // grows.
    DxDiagRecord& record = *list.back();
    wchar_t name[256] = {};
    if ((hr = container->EnumChildContainerNames(i, name, 256)) != kSOk) return hr;
    sysinfo::DxDiagContainer* child = nullptr;
    if ((hr = container->GetChildContainer(name, &child)) != kSOk) return hr;
    // On a failure the half-read record stays as the last of the list, and the remaining children
    // are not visited.
    if ((hr = ReadProperties(child, record)) != kSOk) return hr;
    if (nested && (hr = nested(child, record)) != kSOk) return hr;
  }
  return kSOk;
}

// A nested list named `childName` of `container`; a record without one keeps an empty list.
HResult ReadNestedList(const sysinfo::DxDiagContainer* container, const wchar_t* childName,
                       const DxDiagSchema& schema, DxDiagRecordList& list,
                       NestedReader nested = nullptr) {
  sysinfo::DxDiagContainer* child = nullptr;
  // Any failure to get the child is taken as "no such list" and answered with success, so the
  // caller's walk goes on. Failures inside an existing list are still passed up by ReadChildren.
  if (container->GetChildContainer(childName, &child) != kSOk) return kSOk;
  return ReadChildren(child, schema, list, nested);
}

// Has the NestedReader signature so that ReadChildren can call it for each record, after the
// record's own properties.
HResult ReadDrivers(const sysinfo::DxDiagContainer* c, DxDiagRecord& r) {
  return ReadNestedList(c, L"Drivers", kDxDiagDriverFileSchema, r.List("Drivers"));
}

// The provider's container and the record's list have different names; code reading the records
// uses "DeinterlaceCaps".
HResult ReadDeinterlaceCaps(const sysinfo::DxDiagContainer* c, DxDiagRecord& r) {
  return ReadNestedList(c, L"DXVADeinterlaceCaps", kDxDiagDeinterlaceCapsSchema,
                        r.List("DeinterlaceCaps"));
}

// A device-tree node's children: "Drivers" is its driver list, any other child a nested node.
HResult ReadDeviceTreeChildren(const sysinfo::DxDiagContainer* container, DxDiagRecord& record) {
  uint32_t count = 0;
  HResult hr = container->GetNumberOfChildContainers(&count);
  if (hr != kSOk) return hr;
  for (uint32_t i = 0; i < count; ++i) {
    wchar_t name[256] = {};
    if ((hr = container->EnumChildContainerNames(i, name, 256)) != kSOk) return hr;
    sysinfo::DxDiagContainer* child = nullptr;
    if ((hr = container->GetChildContainer(name, &child)) != kSOk) return hr;
    // The name alone decides: driver files have another schema than nodes, so they must not be
    // read as nested nodes.
    if (std::wstring(name) == L"Drivers") {
      if ((hr = ReadChildren(child, kDxDiagDriverFileSchema, record.List("Drivers"))) != kSOk)
        return hr;
      continue;
    }
    DxDiagRecordList& nodes = record.List("Children");
    nodes.push_back(std::make_unique<DxDiagRecord>(kDxDiagDeviceTreeNodeSchema));
    // The node's own properties come before its subtree. The recursion ends at a node without
    // child containers, and a failure at any depth ends the whole walk.
    if ((hr = ReadProperties(child, *nodes.back())) != kSOk) return hr;
    if ((hr = ReadDeviceTreeChildren(child, *nodes.back())) != kSOk) return hr;
  }
  return kSOk;
}

}  // namespace

// ---- The collector ----

CDxDiagCollector::~CDxDiagCollector() {
  // The order matters: the root comes from the provider, so it is dropped first, and the provider
  // must be gone before COM is shut down. A provider given by UseProvider is left to its owner.
  root_ = nullptr;
  provider_.reset();
  if (comInitialized_) platform::win::CoUninitialize();
}

HResult CDxDiagCollector::Initialize(bool allowWhqlChecks) {
  // Success codes are 0 and above, including the one for a thread already initialised; each of
  // them has to be balanced by a CoUninitialize in the destructor.
  comInitialized_ = platform::win::CoInitialize() >= 0;
  sysinfo::DxDiagProvider* provider = external_;
  // A provider set through UseProvider takes precedence, and provider_ then stays empty.
  if (!provider) {
    provider_ = std::make_unique<sysinfo::DxDiagProvider>();
    provider = provider_.get();
  }
  sysinfo::DxDiagInitParams params;
  params.size = 16;
  params.headerVersion = 111;
  params.allowWhqlChecks = allowWhqlChecks ? 1 : 0;
  HResult hr = provider->Initialize(params);
  if (hr == kSOk) hr = provider->GetRootContainer(&root_);
  // A failure leaves root_ null, which GatherAll and the gatherers answer with kEInvalidArg.
  // comInitialized_ is kept, since the destructor still has to balance it.
  if (hr != kSOk) {
    root_ = nullptr;
    provider_.reset();
  }
  return hr;
}

// kSOk only says that there was a root to read; a caller that needs the outcome of one section
// calls its gatherer directly.
HResult CDxDiagCollector::GatherAll() {
  if (!root_) return kEInvalidArg;
  GatherSystemInfo();
  GatherSystemDevices();
  GatherDirectXFiles();
  GatherDisplayDevices();
  GatherSoundDevices();
  GatherDirectMusic();
  GatherDirectInput();
  GatherNetwork();
  GatherDirectShowFilters();
  GatherLogicalDisks();
  return kSOk;
}

namespace {
// The container at `path` below the root, or null.
sysinfo::DxDiagContainer* Container(sysinfo::DxDiagContainer* root, const wchar_t* path,
                                    HResult* hr) {
  sysinfo::DxDiagContainer* child = nullptr;
  *hr = root ? root->GetChildContainer(path, &child) : kEInvalidArg;
  // Null exactly when *hr is not kSOk, so a gatherer can return hr as it is when it gets no
  // container.
  return *hr == kSOk ? child : nullptr;
}
}  // namespace

HResult CDxDiagCollector::GatherSystemInfo() {
  HResult hr;
  sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_SystemInfo", &hr);
  if (!c) return hr;
  // Made only once the container is found, so a null systemInfo means there was none, while a
  // failed read leaves a record with zeros in its unread fields.
  systemInfo = std::make_unique<DxDiagRecord>(kDxDiagSystemInfoSchema);
  return ReadProperties(c, *systemInfo);
}

HResult CDxDiagCollector::GatherSystemDevices() {
  HResult hr;
  sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_SystemDevices", &hr);
  // ReadDrivers fills each device's "Drivers" list; without the container the list is left as it
  // was and the error is returned.
  return c ? ReadChildren(c, kDxDiagSystemDeviceSchema, systemDevices, ReadDrivers) : hr;
}

HResult CDxDiagCollector::GatherDirectXFiles() {
  HResult hr;
  sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_DirectXFiles", &hr);
  if (!c) return hr;
  directXFiles = std::make_unique<DxDiagRecord>(kDxDiagDirectXFilesSchema);
  // This container has properties of its own and one child for each file; when the properties
  // fail, the files are not read.
  if ((hr = ReadProperties(c, *directXFiles)) != kSOk) return hr;
  return ReadChildren(c, kDxDiagDirectXFileSchema, directXFiles->List("Files"));
}

HResult CDxDiagCollector::GatherDisplayDevices() {
  HResult hr;
  sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_DisplayDevices", &hr);
  return c ? ReadChildren(c, kDxDiagDisplayDeviceSchema, displayDevices, ReadDeinterlaceCaps) : hr;
}

HResult CDxDiagCollector::GatherSoundDevices() {
  HResult hr;
  // The dot in the path steps down a level: the devices are a child container of
  // DxDiag_DirectSound. A missing container leaves its error in hr for the test below.
  if (sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_DirectSound.DxDiag_SoundDevices", &hr))
    hr = ReadChildren(c, kDxDiagSoundDeviceSchema, soundDevices);
  // Capture devices are read only when the sound devices came through without a failure.
  if (hr != kSOk) return hr;
  sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_DirectSound.DxDiag_SoundCaptureDevices", &hr);
  return c ? ReadChildren(c, kDxDiagCaptureDeviceSchema, captureDevices) : hr;
}

HResult CDxDiagCollector::GatherDirectMusic() {
  HResult hr;
  sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_DirectMusic", &hr);
  if (!c) return hr;
  directMusic = std::make_unique<DxDiagRecord>(kDxDiagDirectMusicSchema);
  if ((hr = ReadProperties(c, *directMusic)) != kSOk) return hr;
  // A missing ports container is no error here: directMusic keeps an empty "Ports" list.
  return ReadNestedList(c, L"DxDiag_DirectMusicPorts", kDxDiagMusicPortSchema,
                        directMusic->List("Ports"));
}

HResult CDxDiagCollector::GatherDirectInput() {
  HResult hr;
  sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_DirectInput", &hr);
  if (!c) return hr;
  directInput = std::make_unique<DxDiagRecord>(kDxDiagDirectInputSchema);
  if ((hr = ReadProperties(c, *directInput)) != kSOk) return hr;
  if ((hr = ReadNestedList(c, L"DxDiag_DirectInputDevices", kDxDiagInputDeviceSchema,
                           directInput->List("Devices"))) != kSOk)
    return hr;
  // Each pair is the provider's container and the list name under which the record keeps it.
  const std::pair<const wchar_t*, const char*> trees[] = {
      {L"DxDiag_DirectInputGameports", "Gameports"},
      {L"DxDiag_DirectInputUSBRoot", "USBRoot"},
      {L"DxDiag_DirectInputPS2Devices", "PS2Devices"}};
  // The three trees share the node schema. ReadDeviceTreeChildren runs on every top node and
  // descends from there, so each node gets its own "Drivers" and "Children".
  for (const auto& [container, list] : trees)
    if ((hr = ReadNestedList(c, container, kDxDiagDeviceTreeNodeSchema, directInput->List(list),
                             ReadDeviceTreeChildren)) != kSOk)
      return hr;
  return kSOk;
}

HResult CDxDiagCollector::GatherNetwork() {
  HResult hr;
  sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_DirectPlay", &hr);
  if (!c) return hr;
  network = std::make_unique<DxDiagRecord>(kDxDiagDirectPlaySchema);
  if ((hr = ReadProperties(c, *network)) != kSOk) return hr;
  const struct {
    const wchar_t* container;
    // Must stay a reference: every record keeps a reference to its schema, and a copy in this
    // local table would be gone when the function returns.
    const DxDiagSchema& schema;
    const char* list;
  } lists[] = {{L"DxDiag_DirectPlayApps", kDxDiagPlayApplicationSchema, "Applications"},
               {L"DxDiag_DirectPlaySPs", kDxDiagPlayProviderSchema, "Providers"},
               {L"DxDiag_DirectPlayAdapters", kDxDiagPlayAdapterSchema, "Adapters"},
               {L"DxDiag_DirectPlayVoiceCodecs", kDxDiagVoiceCodecSchema, "VoiceCodecs"}};
  // An absent list is skipped and stays empty, but a failure inside one leaves the later lists
  // unread.
  for (const auto& l : lists)
    if ((hr = ReadNestedList(c, l.container, l.schema, network->List(l.list))) != kSOk) return hr;
  return kSOk;
}

HResult CDxDiagCollector::GatherDirectShowFilters() {
  HResult hr;
  sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_DirectShowFilters", &hr);
  // Filters have no nested lists, so no nested reader is passed.
  return c ? ReadChildren(c, kDxDiagShowFilterSchema, directShowFilters) : hr;
}

HResult CDxDiagCollector::GatherLogicalDisks() {
  HResult hr;
  sysinfo::DxDiagContainer* c = Container(root_, L"DxDiag_LogicalDisks", &hr);
  // Disks carry driver files in the same form as system devices, so they share ReadDrivers.
  return c ? ReadChildren(c, kDxDiagLogicalDiskSchema, logicalDisks, ReadDrivers) : hr;
}

}  // namespace engine::services
