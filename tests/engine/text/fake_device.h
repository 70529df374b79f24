// A recording stand-in for the graphics device: textures and vertex buffers are plain memory,
// state blocks record and replay the states the text module sets, and every draw keeps a copy of
// the vertices it drew with the states in force. Enough of the device for the text module (the
// rest answers as the null device does), and strict where the module could go wrong (a vertex
// buffer locked past its end is a heap overrun that the sanitizer reports).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "platform/gfx/device.h"
#include "tests/support/null_device.h"

namespace fake {

namespace gfx = platform::gfx;

// Every fake object also counts how many of its kind are alive.
template <typename Base>
class Counted : public korvex_test::RefCounted<Base> {
 public:
  // The counter is a static inside a template member, so each Base gets one of its own: textures,
  // vertex buffers, surfaces, state blocks and Direct3D objects are counted apart. It comes back
  // by reference, which lets the constructor and destructor change it in place.
  static int& Live() {
    static int live = 0;
    return live;
  }
  Counted() { ++Live(); }
  ~Counted() override { --Live(); }
};

class Texture final : public Counted<korvex_test::NullBaseTexture<gfx::Texture>> {
 public:
  // Textures are square, so one side length sizes the storage. A4R4G4B4 takes 2 bytes a texel and
  // every other format is stored as 4: a side of 256 gives 131072 bytes for A4R4G4B4 and 262144
  // otherwise. All texels start at zero.
  Texture(uint32_t side, gfx::Format format) : side(side), format(format), bytesPerTexel(format == gfx::kFmtA4R4G4B4 ? 2 : 4) {
    texels.assign(static_cast<size_t>(side) * side * bytesPerTexel, 0);
  }
  // Holds only for a texture of 2 bytes a texel, since the byte offset is (y * side + x) * 2: with
  // side 256, texel (3, 2) is read at byte 1030. The coordinates are not range-checked.
  uint16_t Texel16(uint32_t x, uint32_t y) const {
    uint16_t t;
    std::memcpy(&t, &texels[(static_cast<size_t>(y) * side + x) * 2], 2);
    return t;
  }
  uint32_t side;
  gfx::Format format;
  uint32_t bytesPerTexel;
  std::vector<uint8_t> texels;
  // Counts the locks granted so far; UnlockRect does not lower it.
  int locks = 0;

  gfx::ResourceType GetType() override { return gfx::kRtypeTexture; }
  gfx::Result GetLevelDesc(uint32_t, gfx::SurfaceDesc* desc) override {
    *desc = {};
    desc->format = format;
    desc->width = desc->height = side;
    return gfx::kOk;
  }
  gfx::Result GetSurfaceLevel(uint32_t, gfx::Surface**) override { return gfx::kFail; }
  // Only level 0 exists. The rectangle is ignored, so the pointer is always the top-left texel of
  // the whole texture, and the pitch is in bytes: 512 for a 16-bit texture of side 256.
  gfx::Result LockRect(uint32_t level, gfx::LockedRect* locked, const gfx::Rect*, uint32_t) override {
    if (level != 0) return gfx::kInvalidCall;
    ++locks;
    locked->bits = texels.data();
    locked->pitch = static_cast<int32_t>(side * bytesPerTexel);
    return gfx::kOk;
  }
  gfx::Result UnlockRect(uint32_t) override { return gfx::kOk; }
  gfx::Result AddDirtyRect(const gfx::Rect*) override { return gfx::kOk; }
};

class VertexBuffer final : public Counted<korvex_test::NullResource<gfx::VertexBuffer>> {
 public:
  // The trailing parentheses zero the array, so vertices that were never written read back as
  // zeros.
  explicit VertexBuffer(uint32_t length) : length(length), bytes(new uint8_t[length]()) {}
  ~VertexBuffer() override { delete[] bytes; }
  uint32_t length;
  uint8_t* bytes;  // exactly `length` bytes: writing past them is caught
  bool locked = false;
  // One entry for each granted lock, in order; a refused lock leaves no trace here.
  std::vector<uint32_t> lockFlags;

  gfx::ResourceType GetType() override { return gfx::kRtypeVertexBuffer; }
  // A second Lock before Unlock is refused, which brings unbalanced pairs to light. The size
  // argument is ignored and the offset is not checked here, so the extent of a write is limited
  // only by the allocation itself.
  gfx::Result Lock(uint32_t offset, uint32_t, void** data, uint32_t flags) override {
    if (locked) return gfx::kInvalidCall;
    locked = true;
    lockFlags.push_back(flags);
    *data = bytes + offset;
    return gfx::kOk;
  }
  gfx::Result Unlock() override {
    if (!locked) return gfx::kInvalidCall;
    locked = false;
    return gfx::kOk;
  }
  gfx::Result GetDesc(gfx::VertexBufferDesc* desc) override {
    *desc = {};
    desc->size = length;
    return gfx::kOk;
  }
};

// A render target in memory, drawn on through GetDC.
class Surface final : public Counted<korvex_test::NullResource<gfx::Surface>> {
 public:
  // Pixels are 32 bits each and start at zero, matching the X8R8G8B8 that GetDesc reports.
  Surface(uint32_t width, uint32_t height) : width(width), height(height), pixels(static_cast<size_t>(width) * height, 0) {}
  uint32_t width, height;
  std::vector<uint32_t> pixels;
  int dcs = 0;
  gfx::ResourceType GetType() override { return gfx::kRtypeSurface; }
  gfx::Result GetDesc(gfx::SurfaceDesc* desc) override {
    *desc = {};
    desc->format = gfx::kFmtX8R8G8B8;
    desc->width = width;
    desc->height = height;
    return gfx::kOk;
  }
  // Direct locking fails, which leaves GetDC as the one way to reach the pixels.
  gfx::Result LockRect(gfx::LockedRect*, const gfx::Rect*, uint32_t) override { return gfx::kFail; }
  gfx::Result UnlockRect() override { return gfx::kFail; }
  // Hands out the live pixel memory, so drawing shows up in `pixels` at once. ReleaseDC does not
  // lower `dcs`, which is therefore the total handed out.
  gfx::Result GetDC(gfx::LockedRect* locked) override {
    ++dcs;
    locked->bits = pixels.data();
    locked->pitch = static_cast<int32_t>(width * 4);
    return gfx::kOk;
  }
  gfx::Result ReleaseDC() override { return gfx::kOk; }
};

// One device setting: (kind, index, type) -> value.
enum Kind : int { kRender, kStage, kSampler, kTextureBinding };
using StateKey = std::tuple<int, uint32_t, uint32_t>;

// StateBlock needs only a pointer to Device here. Its Capture and Apply use Device's members, so
// they are defined after that class is complete.
class Device;

class StateBlock final : public Counted<gfx::StateBlock> {
 public:
  explicit StateBlock(Device* device) : device_(device) {}
  std::map<StateKey, uintptr_t> states;  // empty for a "full" block made by CreateStateBlock
  int captures = 0, applies = 0;
  gfx::Result Capture() override;
  gfx::Result Apply() override;

 private:
  Device* device_;
};

// Everything is held by value, so later writes to the vertex buffer or changes of state do not
// alter a draw already recorded. A setting that was not set before the draw has no entry in
// `states`.
struct Draw {
  gfx::PrimitiveType type;
  uint32_t primitives;
  uint32_t fvf, stride;
  std::vector<uint8_t> vertices;  // copied from the stream source
  std::map<StateKey, uintptr_t> states;
  gfx::Matrix world;
};

class Direct3D final : public Counted<gfx::Direct3D> {
 public:
  std::set<uint32_t> acceptedTextureFormats = {gfx::kFmtA4R4G4B4, gfx::kFmtA8R8G8B8};
  // Every format asked about, in order, the refused ones included.
  std::vector<uint32_t> asked;
  uint32_t GetAdapterCount() override { return 1; }
  gfx::Result GetAdapterIdentifier(uint32_t, uint32_t, gfx::AdapterIdentifier*) override { return gfx::kFail; }
  uint32_t GetAdapterModeCount(uint32_t, gfx::Format) override { return 0; }
  gfx::Result EnumAdapterModes(uint32_t, gfx::Format, uint32_t, gfx::DisplayMode*) override { return gfx::kFail; }
  gfx::Result GetAdapterDisplayMode(uint32_t, gfx::DisplayMode*) override { return gfx::kFail; }
  gfx::Result CheckDeviceType(uint32_t, gfx::DeviceType, gfx::Format, gfx::Format, int32_t) override { return gfx::kOk; }
  // The answer depends on the format alone; adapter, usage and resource type are ignored. Taking a
  // format out of `acceptedTextureFormats` makes the caller see it as unavailable.
  gfx::Result CheckDeviceFormat(uint32_t, gfx::DeviceType, gfx::Format, uint32_t, gfx::ResourceType,
                                gfx::Format format) override {
    asked.push_back(format);
    return acceptedTextureFormats.count(format) ? gfx::kOk : gfx::kNotAvailable;
  }
  gfx::Result CheckDeviceMultiSampleType(uint32_t, gfx::DeviceType, gfx::Format, int32_t, gfx::MultiSampleType,
                                         uint32_t*) override { return gfx::kFail; }
  gfx::Result CheckDepthStencilMatch(uint32_t, gfx::DeviceType, gfx::Format, gfx::Format, gfx::Format) override {
    return gfx::kOk;
  }
  gfx::Result GetDeviceCaps(uint32_t, gfx::DeviceType, gfx::Caps*) override { return gfx::kFail; }
  gfx::Result CreateDevice(uint32_t, gfx::DeviceType, platform::win::Window*, uint32_t, gfx::PresentParameters*,
                           gfx::Device**) override { return gfx::kFail; }
};

class Device final : public korvex_test::NullDevice {
 public:
  // Settings of the test.
  uint32_t maxTextureWidth = 4096;
  // Each flag makes its create call return kOutOfVideoMemory and a null object.
  bool failTextures = false, failVertexBuffers = false;
  // What happened.
  std::map<StateKey, uintptr_t> current;
  std::vector<Draw> draws;
  std::vector<Texture*> texturesMade;  // not owned
  VertexBuffer* lastVertexBuffer = nullptr;
  uint32_t fvf = 0, stride = 0;
  gfx::VertexBuffer* stream = nullptr;
  // Starts non-null so that a SetVertexShader(nullptr) can be told from no call at all. The value
  // is a mere marker and must not be dereferenced.
  gfx::VertexShader* vertexShader = reinterpret_cast<gfx::VertexShader*>(1);
  gfx::Matrix world{};
  // Non-null only between BeginStateBlock and EndStateBlock; Set looks at it to decide where a
  // value goes.
  StateBlock* recording = nullptr;

  // While a block is being recorded the value goes into the block alone and the device's current
  // state stays as it was, as with Direct3D's own state blocks.
  void Set(int kind, uint32_t index, uint32_t type, uintptr_t value) {
    if (recording) recording->states[{kind, index, type}] = value;
    else current[{kind, index, type}] = value;
  }
  // A setting that was never set reads as 0, not as Direct3D's default. The lookup uses find, so
  // reading adds no entry to the map.
  uintptr_t Get(int kind, uint32_t index, uint32_t type) const {
    auto it = current.find({kind, index, type});
    return it == current.end() ? 0 : it->second;
  }

  uint32_t GetAvailableTextureMem() override { return 1u << 28; }
  gfx::Result GetDeviceCaps(gfx::Caps* caps) override {
    *caps = {};
    caps->maxTextureWidth = caps->maxTextureHeight = maxTextureWidth;
    return gfx::kOk;
  }
  // The output is cleared first, so every refusal leaves a null pointer. Only square, single-level
  // textures within the width limit are made: with the limit at 4096, 4096 x 4096 passes while 512
  // x 256 and 8192 x 8192 are refused.
  gfx::Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t, gfx::Format format, gfx::Pool,
                            gfx::Texture** texture) override {
    *texture = nullptr;
    if (failTextures || width != height || levels != 1 || width > maxTextureWidth) return gfx::kOutOfVideoMemory;
    auto* made = new Texture(width, format);
    texturesMade.push_back(made);
    *texture = made;
    return gfx::kOk;
  }
  gfx::Result CreateVertexBuffer(uint32_t length, uint32_t, uint32_t, gfx::Pool, gfx::VertexBuffer** buffer) override {
    *buffer = nullptr;
    if (failVertexBuffers) return gfx::kOutOfVideoMemory;
    // Reached only on success, so after a refused call this still points at the buffer made before
    // it. No reference is taken, so it does not keep the buffer alive.
    lastVertexBuffer = new VertexBuffer(length);
    *buffer = lastVertexBuffer;
    return gfx::kOk;
  }

  // Only the world matrix is kept; other transforms are accepted and dropped. It is stored outside
  // the state map, so state blocks neither record nor restore it.
  gfx::Result SetTransform(uint32_t state, const gfx::Matrix* matrix) override {
    if (state == gfx::kTsWorld) world = *matrix;
    return gfx::kOk;
  }
  gfx::Result GetTransform(uint32_t state, gfx::Matrix* matrix) override {
    if (state != gfx::kTsWorld) return gfx::kInvalidCall;
    *matrix = world;
    return gfx::kOk;
  }
  gfx::Result SetRenderState(gfx::RenderState state, uint32_t value) override {
    Set(kRender, 0, state, value);
    return gfx::kOk;
  }
  gfx::Result GetRenderState(gfx::RenderState state, uint32_t* value) override {
    *value = static_cast<uint32_t>(Get(kRender, 0, state));
    return gfx::kOk;
  }
  // The block type is ignored and the block has no keys, so its Capture and Apply change no
  // setting and only count their calls.
  gfx::Result CreateStateBlock(gfx::StateBlockType, gfx::StateBlock** block) override {
    *block = new StateBlock(this);
    return gfx::kOk;
  }
  gfx::Result BeginStateBlock() override {
    if (recording) return gfx::kInvalidCall;
    recording = new StateBlock(this);
    return gfx::kOk;
  }
  // The finished block passes to the caller and the device forgets it, after which Set writes to
  // the current state again.
  gfx::Result EndStateBlock(gfx::StateBlock** block) override {
    if (!recording) return gfx::kInvalidCall;
    *block = recording;
    recording = nullptr;
    return gfx::kOk;
  }
  gfx::Result GetTexture(uint32_t stage, gfx::BaseTexture** texture) override {
    *texture = reinterpret_cast<gfx::BaseTexture*>(Get(kTextureBinding, stage, 0));
    return gfx::kOk;
  }
  // The pointer is stored as an integer under its stage with type 0, so texture bindings are
  // recorded, captured and replayed like any other setting.
  gfx::Result SetTexture(uint32_t stage, gfx::BaseTexture* texture) override {
    Set(kTextureBinding, stage, 0, reinterpret_cast<uintptr_t>(texture));
    return gfx::kOk;
  }
  gfx::Result GetTextureStageState(uint32_t stage, gfx::TextureStageState type, uint32_t* value) override {
    *value = static_cast<uint32_t>(Get(kStage, stage, type));
    return gfx::kOk;
  }
  gfx::Result SetTextureStageState(uint32_t stage, gfx::TextureStageState type, uint32_t value) override {
    Set(kStage, stage, type, value);
    return gfx::kOk;
  }
  gfx::Result GetSamplerState(uint32_t sampler, gfx::SamplerState type, uint32_t* value) override {
    *value = static_cast<uint32_t>(Get(kSampler, sampler, type));
    return gfx::kOk;
  }
  gfx::Result SetSamplerState(uint32_t sampler, gfx::SamplerState type, uint32_t value) override {
    Set(kSampler, sampler, type, value);
    return gfx::kOk;
  }
  gfx::Result DrawPrimitive(gfx::PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override {
    // The cast relies on the bound stream being a buffer made by this fake device.
    auto* buffer = static_cast<VertexBuffer*>(stream);
    if (!buffer || buffer->locked) return gfx::kInvalidCall;
    const size_t begin = static_cast<size_t>(startVertex) * stride;
    // Three vertices are counted for each primitive, as in a triangle list, whatever the type
    // says. With a stride of 28, start vertex 6 and 2 primitives, the range is bytes 168 to 336,
    // so a buffer of exactly 336 bytes still passes.
    const size_t end = begin + static_cast<size_t>(primitiveCount) * 3 * stride;
    if (end > buffer->length) return gfx::kInvalidCall;  // past the buffer
    draws.push_back({type, primitiveCount, fvf, stride,
                     std::vector<uint8_t>(buffer->bytes + begin, buffer->bytes + end), current, world});
    return gfx::kOk;
  }
  gfx::Result SetFVF(uint32_t value) override {
    fvf = value;
    return gfx::kOk;
  }
  gfx::Result GetFVF(uint32_t* value) override {
    *value = fvf;
    return gfx::kOk;
  }
  gfx::Result SetVertexShader(gfx::VertexShader* shader) override {
    vertexShader = shader;
    return gfx::kOk;
  }
  gfx::Result GetVertexShader(gfx::VertexShader** shader) override {
    *shader = vertexShader;
    return gfx::kOk;
  }
  // Only stream 0 is accepted and the byte offset is ignored. The parameter hides the member of
  // the same name, hence `this->stride`.
  gfx::Result SetStreamSource(uint32_t index, gfx::VertexBuffer* buffer, uint32_t, uint32_t stride) override {
    if (index != 0) return gfx::kInvalidCall;
    stream = buffer;
    this->stride = stride;
    return gfx::kOk;
  }
  gfx::Direct3D* direct3D = nullptr;
  gfx::Result GetDirect3D(gfx::Direct3D** out) override {
    *out = direct3D;
    if (!direct3D) return gfx::kInvalidCall;
    // The caller receives a reference of its own to release, as Direct3D's GetDirect3D gives.
    direct3D->AddRef();
    return gfx::kOk;
  }
};

// Refreshes only the settings the block already has keys for. If a state was recorded as 1 and the
// device now holds 5, the block holds 5 afterwards; one the device never had set becomes 0.
inline gfx::Result StateBlock::Capture() {
  ++captures;
  for (auto& [key, value] : states) value = device_->Get(std::get<0>(key), std::get<1>(key), std::get<2>(key));
  return gfx::kOk;
}

// Writes straight into `current` rather than through Set, so replaying a block is not itself
// recorded. Settings without a key in the block keep their values.
inline gfx::Result StateBlock::Apply() {
  ++applies;
  for (const auto& [key, value] : states) device_->current[key] = value;
  return gfx::kOk;
}

}  // namespace fake
