// The diagnostic information collector: reads the diagnostic provider's containers into plain
// records (system, system devices, DirectX files, display devices with their deinterlace
// capabilities, sound and capture devices, DirectMusic and its ports, DirectInput with its
// devices and device trees, network applications, providers, adapters and voice codecs,
// DirectShow filters, logical disks with their driver files).
//
// A record holds its properties as fixed fields in reading order (texts cut to their capacity,
// 32-bit values, booleans as 0 or 1, 64-bit numbers parsed from text); nested lists hang off
// their parent record by name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysinfo/dxdiag.h"

namespace engine::services {

using platform::sysinfo::HResult;

enum class DxDiagPropertyType { kText, kU32, kI32, kBool, kU64 };
struct DxDiagProperty {
  const char* name;
  DxDiagPropertyType type;
  int capacity;  // characters of a text, terminator included
};
struct DxDiagSchema {
  const DxDiagProperty* properties;
  size_t count;
};

extern const DxDiagSchema kDxDiagSystemInfoSchema, kDxDiagSystemDeviceSchema,
    kDxDiagDirectXFilesSchema, kDxDiagDirectXFileSchema, kDxDiagDisplayDeviceSchema,
    kDxDiagDeinterlaceCapsSchema, kDxDiagSoundDeviceSchema, kDxDiagCaptureDeviceSchema,
    kDxDiagDirectMusicSchema, kDxDiagMusicPortSchema, kDxDiagDirectInputSchema,
    kDxDiagInputDeviceSchema, kDxDiagDeviceTreeNodeSchema, kDxDiagDirectPlaySchema,
    kDxDiagPlayApplicationSchema, kDxDiagPlayProviderSchema, kDxDiagPlayAdapterSchema,
    kDxDiagVoiceCodecSchema, kDxDiagShowFilterSchema, kDxDiagLogicalDiskSchema,
    kDxDiagDriverFileSchema;

class DxDiagRecord;
using DxDiagRecordList = std::vector<std::unique_ptr<DxDiagRecord>>;

class DxDiagRecord {
 public:
  explicit DxDiagRecord(const DxDiagSchema& schema);  // every field zero

  // By property name; "" or 0 for a name the record does not have.
  const char* Text(std::string_view name) const;
  uint32_t U32(std::string_view name) const;
  int32_t I32(std::string_view name) const;
  bool Bool(std::string_view name) const;
  uint64_t U64(std::string_view name) const;
  // A nested list ("Drivers", "DeinterlaceCaps", "Ports", "Devices", "Children"...), made empty
  // on first use.
  DxDiagRecordList& List(const std::string& name) { return lists_[name]; }
  const DxDiagSchema& Schema() const { return schema_; }

  // The reader fills field `index` from a variant; false (field unchanged) for a wrong type.
  bool Store(size_t index, const platform::sysinfo::Variant& value);

 private:
  const uint8_t* FieldOf(std::string_view name, DxDiagPropertyType type) const;

  const DxDiagSchema& schema_;
  std::vector<size_t> offsets_;
  std::vector<uint8_t> data_;
  std::map<std::string, DxDiagRecordList> lists_;
};

class CDxDiagCollector {
 public:
  CDxDiagCollector() = default;
  ~CDxDiagCollector();
  CDxDiagCollector(const CDxDiagCollector&) = delete;
  CDxDiagCollector& operator=(const CDxDiagCollector&) = delete;

  // Starts COM and the provider; the provider's WHQL checks run when the flag is set.
  HResult Initialize(bool allowWhqlChecks);
  // Runs every gatherer in turn, whatever each answers. E_INVALIDARG without a provider.
  HResult GatherAll();

  HResult GatherSystemInfo();
  HResult GatherSystemDevices();
  HResult GatherDirectXFiles();
  HResult GatherDisplayDevices();
  HResult GatherSoundDevices();
  HResult GatherDirectMusic();
  HResult GatherDirectInput();
  HResult GatherNetwork();
  HResult GatherDirectShowFilters();
  HResult GatherLogicalDisks();

  // The provider to read instead of a fresh one (tests); owned by the caller.
  void UseProvider(platform::sysinfo::DxDiagProvider* provider) { external_ = provider; }

  std::unique_ptr<DxDiagRecord> systemInfo;
  DxDiagRecordList systemDevices;
  std::unique_ptr<DxDiagRecord> directXFiles;   // its files in List("Files")
  DxDiagRecordList displayDevices;              // each with List("DeinterlaceCaps")
  DxDiagRecordList soundDevices, captureDevices;
  std::unique_ptr<DxDiagRecord> directMusic;    // List("Ports")
  std::unique_ptr<DxDiagRecord> directInput;    // List("Devices"), List("Gameports"),
                                                // List("USBRoot"), List("PS2Devices")
  std::unique_ptr<DxDiagRecord> network;        // List("Applications"), List("Providers"),
                                                // List("Adapters"), List("VoiceCodecs")
  DxDiagRecordList directShowFilters;
  DxDiagRecordList logicalDisks;                // each with List("Drivers")

 private:
  std::unique_ptr<platform::sysinfo::DxDiagProvider> provider_;
  platform::sysinfo::DxDiagProvider* external_ = nullptr;
  platform::sysinfo::DxDiagContainer* root_ = nullptr;
  bool comInitialized_ = false;
};

// The leading decimal integer of a text, by the C library's atoi rules (0 when there is none).
int LeadingInteger(const char* text);

}  // namespace engine::services
