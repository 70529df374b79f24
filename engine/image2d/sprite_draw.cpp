// The sprite module's lifecycle, sprite placement and texture coordinates, the per-frame drawing
// in priority order with the saved background, and immediate pastes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/image2d/image_api.h"
#include "engine/image2d/sprite_api.h"
#include "engine/image2d/sprite_module.h"

namespace engine::image2d {

namespace gfx = platform::gfx;

// Owns the sprite list and the shared state, and turns records into textured rectangles on the
// device. Placement and texture coordinates are written into a record's four vertices ahead of
// time; drawing copies records into one shared array, which DrawSpriteList draws and empties, both
// for the frame and for immediate pastes. SpriteConstructor has to run first, because it supplies
// the image services, the device and the angle tables. The background can only be put back once
// SaveSpriteBackground has created its surfaces. A device refresh tears everything down, sprites
// included, and then builds the state again.
IdList& g_SpriteList = NewModuleList();
SpriteState g_Sprite;

namespace {
// Opaque dark blue in ARGB order, handed to the core data as the colour that backdrop mode 2
// clears to.
constexpr uint32_t kBackdropColor = 0xFF000080u;
constexpr float kDegreesToRadians = 0.017453292f;

// trunc(value x scale), held in 64 bits: sizes and scales the commands accept can pass 2^31.
int64_t ScaledPixels(int32_t value, float scale) {
  // Truncation goes toward zero: 33 at scale 1.5 is 49.5 and gives 49, and -33 gives -49.
  const double scaled = std::trunc(static_cast<double>(static_cast<float>(value) * scale));
  constexpr double kLimit = 9.0e15;  // far beyond any screen, and exact in a double
  // Tested before the clamp, which would let a NaN through to an integer cast with no defined
  // result. Infinities are caught by the clamp.
  if (std::isnan(scaled)) return 0;
  return static_cast<int64_t>(std::clamp(scaled, -kLimit, kLimit));
}

// Writes the corners of an upright rectangle whose hotspot lies on x, y. The offset is subtracted,
// so an offset of 10 at x 100 puts the left edge at 89.5.
void PlaceUnrotated(SpriteRecord& s, int x, int y) {
  // In 64 bits: a place and a size the commands accept may not fit in 32 together.
  int64_t offsetX = s.OffsetX, offsetY = s.OffsetY, width = s.SizeX, height = s.SizeY;
  // Without an explicit size the offset is scaled along with the picture, so the hotspot stays on
  // the same spot of the image at any scale.
  if (s.SizeX == 0) {
    width = ScaledPixels(s.Width, s.ScaleX);
    height = ScaledPixels(s.Height, s.ScaleY);
    offsetX = ScaledPixels(s.OffsetX, s.ScaleX);
    offsetY = ScaledPixels(s.OffsetY, s.ScaleY);
  }
  // (An explicit size replaces the scaled picture, and the offsets are not scaled.)
  const float left = static_cast<float>(x - offsetX) - 0.5f;
  // The half pixel lines texels up with pixel centres in Direct3D 9; without it, unscaled pictures
  // would blur under linear filtering. Width 64 at x 100 runs from 99.5 to 163.5.
  const float right = static_cast<float>(x - offsetX + width) - 0.5f;
  const float top = static_cast<float>(y - offsetY) - 0.5f;
  const float bottom = static_cast<float>(y - offsetY + height) - 0.5f;
  // Top left, top right, bottom left, bottom right: the order a two-triangle strip needs, and the
  // one UpdateTexCoords follows.
  s.Vertices[0].x = left, s.Vertices[0].y = top;
  s.Vertices[1].x = right, s.Vertices[1].y = top;
  s.Vertices[2].x = left, s.Vertices[2].y = bottom;
  s.Vertices[3].x = right, s.Vertices[3].y = bottom;
}

// About the hotspot, clockwise on screen; whole-degree angles come from the tables.
void RotateSpriteVertices(SpriteRecord& s) {
  // Placed at the origin first, so the hotspot is at 0, 0 and the turn goes about it; the sprite's
  // position is added afterwards.
  PlaceUnrotated(s, 0, 0);
  float c, si;
  const float whole = std::floor(s.Angle);
  // The tables hold 0 to 359. Angles such as 45.5, -90 or 360 are computed instead, so nothing
  // indexes outside them.
  if (whole == s.Angle && s.Angle >= 0.0f && s.Angle <= 359.0f) {
    c = g_Sprite.Cosines[static_cast<int>(whole)];
    si = g_Sprite.Sines[static_cast<int>(whole)];
  } else {
    const float r = s.Angle * kDegreesToRadians;
    c = std::cos(r);
    si = std::sin(r);
  }
  for (SpriteVertex& v : s.Vertices) {
    // Both results are taken before v.x is overwritten, as y needs the old x. With y growing
    // downward this turns clockwise: at 90 degrees the point 10, 0 goes to 0, 10.
    const float x = v.x * c - v.y * si, y = v.x * si + v.y * c;
    v.x = x + s.X;
    v.y = y + s.Y;
  }
}

void PlaceRecord(SpriteRecord& s, int x, int y) {
  if (s.Angle == 0.0f) {
    PlaceUnrotated(s, x, y);
    return;
  }
  // RotateSpriteVertices reads its place from the record, so the requested one is lent to it and
  // the old one put back. Placing thus never changes X and Y, which ApiPasteSprite relies on.
  const float oldX = s.X, oldY = s.Y;
  s.X = static_cast<float>(x);
  s.Y = static_cast<float>(y);
  RotateSpriteVertices(s);
  s.X = oldX;
  s.Y = oldY;
}

void UpdateTexCoords(SpriteRecord& s) {
  float left, right, top, bottom;
  // Mode 0 shows the whole image and mode 1 one cell of a grid; in any other case the coordinates
  // are left as they are.
  if (s.FrameMode == 0) {
    left = 0.0f, right = s.UExtent;
    top = 0.0f, bottom = s.VExtent;
    // A negative extent draws the picture upside down: from the extent at the top to 0.
    if (s.VExtent < 0.0f) top = -s.VExtent, bottom = 0.0f;
  } else if (s.FrameMode == 1 && s.Columns > 0 && s.Rows > 0) {
    const float cellU = s.UExtent / static_cast<float>(s.Columns);
    const float cellV = s.VExtent / static_cast<float>(s.Rows);
    // Cells run left to right, then down: with 4 columns, frame 5 is column 1 of row 1.
    const int column = s.CurrentFrame % s.Columns, row = s.CurrentFrame / s.Columns;
    left = static_cast<float>(column) * cellU;
    right = left + cellU;
    // Counted back from the extent. With extent 1 and 4 rows, row 1 has two rows below it, so it
    // ends at 0.5 and starts at 0.25.
    bottom = s.VExtent - static_cast<float>(s.Rows - row - 1) * cellV;
    top = bottom - cellV;
  } else {
    return;
  }
  // Swapping the coordinates instead of the corners turns the picture over inside the same
  // rectangle. Both swaps together amount to half a turn.
  if (s.Mirrored) std::swap(left, right);
  if (s.Flipped) std::swap(top, bottom);
  s.Vertices[0].u = left, s.Vertices[0].v = top;
  s.Vertices[1].u = right, s.Vertices[1].v = top;
  s.Vertices[2].u = left, s.Vertices[2].v = bottom;
  s.Vertices[3].u = right, s.Vertices[3].v = bottom;
}

// Sets the states sprite drawing depends on, since the scene drawn before may have left them at
// other values. The old values are not kept, so later drawing has to set its own.
void SetListStates(gfx::Device* device) {
  device->SetVertexShader(nullptr);
  device->SetFVF(kSpriteFvf);
  device->SetRenderState(gfx::kRsAlphaTestEnable, 0);
  device->SetRenderState(gfx::kRsFillMode, gfx::kFillSolid);
  device->SetRenderState(gfx::kRsDitherEnable, 0);
  device->SetRenderState(gfx::kRsLighting, 0);
  device->SetRenderState(gfx::kRsCullMode, gfx::kCullNone);
  device->SetRenderState(gfx::kRsFogEnable, 0);
  // With depth neither written nor tested, the order of drawing alone decides which sprite is on
  // top.
  device->SetRenderState(gfx::kRsZWriteEnable, 0);
  device->SetRenderState(gfx::kRsZEnable, gfx::kZbFalse);
  device->SetRenderState(gfx::kRsColorVertex, 1);
  device->SetRenderState(gfx::kRsDiffuseMaterialSource, gfx::kMcsColor1);
  device->SetRenderState(gfx::kRsSpecularMaterialSource, gfx::kMcsMaterial);
  device->SetRenderState(gfx::kRsAmbientMaterialSource, gfx::kMcsMaterial);
  device->SetRenderState(gfx::kRsEmissiveMaterialSource, gfx::kMcsMaterial);
  device->SetRenderState(gfx::kRsSpecularEnable, 0);
  device->SetRenderState(gfx::kRsMultiSampleAntialias, 0);
  device->SetRenderState(gfx::kRsAlphaBlendEnable, 1);
  // Ordinary alpha blending: the sprite weighted by its alpha, what is behind it by the rest.
  device->SetRenderState(gfx::kRsSrcBlend, gfx::kBlendSrcAlpha);
  device->SetRenderState(gfx::kRsDestBlend, gfx::kBlendInvSrcAlpha);
  const uint32_t filter = g_Sprite.Filter ? gfx::kTexfLinear : gfx::kTexfPoint;
  device->SetSamplerState(0, gfx::kSampMagFilter, filter);
  device->SetSamplerState(0, gfx::kSampMinFilter, filter);
  device->SetSamplerState(0, gfx::kSampMipFilter, gfx::kTexfNone);
  // Texture times vertex colour, for colour and alpha alike, which is how the sprite's diffuse and
  // alpha values take effect. White at 255 leaves the picture unchanged.
  device->SetTextureStageState(0, gfx::kTssColorOp, gfx::kTopModulate);
  device->SetTextureStageState(0, gfx::kTssColorArg1, gfx::kTaTexture);
  device->SetTextureStageState(0, gfx::kTssColorArg2, gfx::kTaDiffuse);
  device->SetTextureStageState(0, gfx::kTssAlphaOp, gfx::kTopModulate);
  device->SetTextureStageState(0, gfx::kTssAlphaArg1, gfx::kTaTexture);
  device->SetTextureStageState(0, gfx::kTssAlphaArg2, gfx::kTaDiffuse);
}

// Draws the array in the order it stands and then empties it, so callers sort and fill it just
// before the call.
void DrawSpriteList() {
  gfx::Device* device = g_Sprite.Device;
  std::vector<SpriteRecord>& entries = g_Sprite.DrawArray;
  if (device && !entries.empty()) {
    SetListStates(device);
    // Mirrors the blending that SetListStates has just turned on, so the device is called only
    // when a sprite differs from the one before.
    uint8_t blending = 1;
    for (const SpriteRecord& entry : entries) {
      if (!entry.Visible) continue;
      if (entry.Transparent != blending) {
        blending = entry.Transparent;
        device->SetRenderState(gfx::kRsAlphaBlendEnable, blending);
      }
      if (entry.Image != 0) {
        // Fetched again at every draw, so a deleted image draws untextured. Sprites without an
        // image (-1) draw untextured too, whatever the engine keeps under negative numbers.
        gfx::BaseTexture* texture =
            entry.Image > 0 && g_Sprite.GetImageTexture ? g_Sprite.GetImageTexture(entry.Image)
                                                        : nullptr;
        device->SetTexture(0, texture);
      } else if (entry.Texture) {
        device->SetTexture(0, entry.Texture);
      }
      // The four vertices go straight from the record to the device as two triangles, with no
      // vertex buffer to fill or to lose on a reset.
      device->DrawPrimitiveUP(gfx::kPtTriangleStrip, 2, entry.Vertices, sizeof(SpriteVertex));
    }
    device->SetRenderState(gfx::kRsAlphaBlendEnable, 0);
    // Unbound so that the device does not hold on to a texture that may be deleted before the next
    // draw.
    device->SetTexture(0, nullptr);
  }
  // Depth testing comes back on even when nothing was drawn, since an empty list skips the block
  // above.
  if (device) device->SetRenderState(gfx::kRsZEnable, gfx::kZbTrue);
  // Also done without a device, so undrawn entries do not linger; the vector keeps its capacity
  // for the next frame.
  entries.clear();
}

// The size is held in 64 bits: the two edges of a rectangle paste may lie more than 2^31 apart.
void PasteRecord(gfx::BaseTexture* texture, int image, int x, int y, int64_t width,
                 int64_t height, float uExtent, float vExtent, int transparent) {
  SpriteRecord& paste = g_Sprite.Paste;
  // Starts from a full default record, which leaves the paste visible, unscaled, unturned and
  // white, then replaces its texture, size and extents with the caller's.
  paste = MakeSpriteRecord(image, static_cast<float>(x), static_cast<float>(y));
  paste.Texture = texture;
  // Edges at -2000000000 and 2000000000 are 4000000000 apart; the record holds 2147483647, and the
  // vertices are corrected after placement.
  paste.Width = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
  paste.Height = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
  paste.UExtent = uExtent;
  paste.VExtent = vExtent;
  // Only 1 asks for blending; any other value pastes opaque.
  paste.Transparent = static_cast<uint8_t>(transparent == 1);
  UpdateTexCoords(paste);
  PlaceRecord(paste, x, y);
  // A size the record cannot hold still reaches the far edges (a paste is neither scaled,
  // offset nor turned).
  if (paste.Width != width) {
    // Added in 64 bits, as width is. Only the right-hand corners move; the left ones are already
    // correct.
    paste.Vertices[1].x = paste.Vertices[3].x = static_cast<float>(x + width) - 0.5f;
  }
  if (paste.Height != height) {
    paste.Vertices[2].y = paste.Vertices[3].y = static_cast<float>(y + height) - 0.5f;
  }
  DrawSingleSprite(paste);
}
}  // namespace

// Changes the current sprite even when nothing is found: it is then null, and the helpers that
// work on it do nothing.
bool FindSprite(int sprite) {
  g_Sprite.Current = static_cast<SpriteRecord*>(g_SpriteList.Find(sprite));
  return g_Sprite.Current != nullptr;
}

void PlaceSprite(int x, int y) {
  if (g_Sprite.Current) PlaceRecord(*g_Sprite.Current, x, y);
}

void UpdateSpriteTexCoords() {
  if (g_Sprite.Current) UpdateTexCoords(*g_Sprite.Current);
}

// `record` must not be an element of DrawArray, which is cleared before the copy is taken. Its
// priority plays no part, but a hidden record draws nothing, which is why ApiPasteSprite shows its
// copy.
void DrawSingleSprite(const SpriteRecord& record) {
  g_Sprite.DrawArray.clear();
  g_Sprite.DrawArray.push_back(record);
  DrawSpriteList();
}

SpriteRecord* StoreSpriteRecord(int sprite, const SpriteRecord& record) {
  // The old record is freed before `record` is copied, so the caller must not pass the very record
  // stored under this number.
  if (auto* old = static_cast<SpriteRecord*>(g_SpriteList.Find(sprite))) {
    g_SpriteList.Delete(sprite);
    if (g_Sprite.Current == old) g_Sprite.Current = nullptr;
    delete old;
  }
  // The list holds a plain pointer to this heap copy; ApiDeleteSprite, DeleteAllSprites or a later
  // store under the same number frees it.
  auto* stored = new SpriteRecord(record);
  g_SpriteList.Add(sprite, stored, 1);
  return stored;
}

SpriteRecord MakeSpriteRecord(int image, float x, float y) {
  SpriteRecord s{};
  s.Device = g_Sprite.Device;
  s.X = x;
  s.Y = y;
  s.Image = image;
  // Images 0 and -1 stand for no numbered image, so no service is asked and the size is -1. The
  // checks let a record be made before the constructor has set the services.
  if (image > 0) {
    s.Width = g_Sprite.GetImageWidth ? g_Sprite.GetImageWidth(image) : -1;
    s.Height = g_Sprite.GetImageHeight ? g_Sprite.GetImageHeight(image) : -1;
    s.Texture = g_Sprite.GetImageTexture ? g_Sprite.GetImageTexture(image) : nullptr;
    s.UExtent = g_Sprite.GetImageUScale ? g_Sprite.GetImageUScale(image) : 1.0f;
    s.VExtent = g_Sprite.GetImageVScale ? g_Sprite.GetImageVScale(image) : 1.0f;
  } else {
    s.Width = s.Height = -1;
    s.UExtent = s.VExtent = 1.0f;
  }
  s.ScaleX = s.ScaleY = 1.0f;
  s.Alpha = s.Red = s.Green = s.Blue = 255;
  s.Visible = 1;
  s.Transparent = 1;
  const float w = static_cast<float>(s.Width), h = static_cast<float>(s.Height);
  // Corners relative to the origin, in strip order; the caller still has to place the record on
  // the screen.
  const float positions[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
  const float coordinates[4][2] = {
      {0, 0}, {s.UExtent, 0}, {0, s.VExtent}, {s.UExtent, s.VExtent}};
  for (int i = 0; i < 4; ++i)
    s.Vertices[i] = {positions[i][0], positions[i][1], 0.5f, 1.0f, 0xFFFFFFFFu, coordinates[i][0],
                     coordinates[i][1]};
  return s;
}

void SetVertexColors(SpriteRecord* record) {
  // Each channel has to be 0 to 255 by now, which the alpha and diffuse commands check before
  // storing.
  const uint32_t color = gfx::MakeArgb(static_cast<uint32_t>(record->Alpha),
                                       static_cast<uint32_t>(record->Red),
                                       static_cast<uint32_t>(record->Green),
                                       static_cast<uint32_t>(record->Blue));
  for (SpriteVertex& v : record->Vertices) v.color = color;
}

void DeleteAllSprites() {
  // The records are freed while the nodes that lead to them still exist; the nodes go afterwards.
  for (IdListNode* node = g_SpriteList.first; node; node = node->next)
    delete static_cast<SpriteRecord*>(node->record);
  g_SpriteList.DeleteAll();
  g_Sprite.Current = nullptr;
}

}  // namespace engine::image2d

using namespace engine::image2d;
namespace gfx = platform::gfx;

// ---- Lifecycle ------------------------------------------------------------------------------------
void SpriteConstructor(LibraryHandle, LibraryHandle) {
  // Both arguments are ignored and the services are bound directly, so a device refresh can call
  // this with null handles.
  SpriteState& s = g_Sprite;
  s.GetImageTexture = ApiGetImageTexture;
  s.GetImageWidth = ApiGetImageWidth;
  s.GetImageHeight = ApiGetImageHeight;
  s.GetImageUScale = ApiGetImageUScale;
  s.GetImageVScale = ApiGetImageVScale;
  s.ImageExist = ApiImageExist;
  s.CheckImageExists = ApiCheckImageExists;
  s.DeleteImage = ApiDeleteImage;
  s.LoadImageWithType = ApiLoadImageWithType2;
  s.Device = ApiGetDirect3DDevice();
  // One entry for each whole degree, indexed by the degree itself, as RotateSpriteVertices
  // expects.
  for (int i = 0; i < 360; ++i) {
    const float r = static_cast<float>(i) * 3.1415927f / 180.0f;
    s.Cosines[i] = std::cos(r);
    s.Sines[i] = std::sin(r);
  }
  s.MaxPriority = 0;
  // Up to 100 sprites are drawn without the array having to grow.
  s.DrawArray.reserve(100);
}
void ApiSpriteConstructor(LibraryHandle display, LibraryHandle image) {
  SpriteConstructor(display, image);
}

void SpriteDestructor() {
  DeleteAllSprites();
  g_Sprite.DrawArray.clear();
  // Direct3D 9 cannot reset a device while a reference to its back buffer is held, so this has to
  // happen before a refresh. The pointers are nulled so that the next save creates the surfaces
  // again.
  if (g_Sprite.BackBuffer) g_Sprite.BackBuffer->Release();
  if (g_Sprite.SavedBackground) g_Sprite.SavedBackground->Release();
  g_Sprite.BackBuffer = g_Sprite.SavedBackground = nullptr;
  // Saving, restoring and drawing all test the device, so they do nothing until the constructor
  // has run again.
  g_Sprite.Device = nullptr;
}
void ApiSpriteDestructor() { SpriteDestructor(); }

void SpriteSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }
void ApiSpriteSetErrorHandler(int* errorCode) { SpriteSetErrorHandler(errorCode); }

void SpritePassCoreData(CoreData* core) {
  // Only the pointer is kept, so the core data has to outlive its use here. Null is accepted, and
  // backdrop mode 2 then clears nothing.
  g_Sprite.Core = core;
  if (core) core->BackdropColor = kBackdropColor;
}
void ApiSpritePassCoreData(CoreData* core) { SpritePassCoreData(core); }

// Mode 0 tears down and mode 1 builds up again; other values do nothing. The core pointer survives
// the teardown, so it can be passed in again, which also sets the backdrop colour back to its
// default.
void SpriteRefreshD3D(int mode) {
  if (mode == 0) {
    SpriteDestructor();
  } else if (mode == 1) {
    SpriteConstructor(nullptr, nullptr);
    SpritePassCoreData(g_Sprite.Core);
  }
}
void ApiSpriteRefreshD3D(int mode) { SpriteRefreshD3D(mode); }

void FillSpriteSlots(ModuleFunctionTable& table) {
  table.g_SpriteConstructor = ApiSpriteConstructor;
  table.g_SpriteDestructor = ApiSpriteDestructor;
  table.g_SpriteSetErrorHandler = ApiSpriteSetErrorHandler;
  table.g_SpritePassCoreData = ApiSpritePassCoreData;
  table.g_DrawAllSprites = ApiDrawAllSprites;
  table.g_SaveSpriteBackground = ApiSaveSpriteBackground;
  table.g_RestoreSpriteBackground = ApiRestoreSpriteBackground;
  table.g_SpriteRefreshD3D = ApiSpriteRefreshD3D;
}

// ---- Per frame -------------------------------------------------------------------------------------
void DrawAllSprites() {
  std::vector<SpriteRecord>& entries = g_Sprite.DrawArray;
  entries.clear();
  // Ascending priority; ties keep creation order (the stable sort of the list order);
  // priorities outside 0..max are not drawn. One pass and a sort, whatever the priorities are.
  for (IdListNode* node = g_SpriteList.first; node; node = node->next) {
    const auto* record = static_cast<const SpriteRecord*>(node->record);
    // Hidden sprites are copied as well and skipped only when drawn.
    if (record->Priority >= 0 && record->Priority <= g_Sprite.MaxPriority)
      entries.push_back(*record);
  }
  // Sprites A, B and C with priorities 2, 0 and 2 are drawn B, A, C, so C ends up on top.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SpriteRecord& a, const SpriteRecord& b) {
                     return a.Priority < b.Priority;
                   });
  DrawSpriteList();
}
void ApiDrawAllSprites() { DrawAllSprites(); }

void SaveSpriteBackground() {
  SpriteState& s = g_Sprite;
  if (!s.Device) return;
  if (!s.SavedBackground) {
    // The back buffer may remain from an earlier call that failed to create the copy. It is not
    // fetched again then, as that would take a second reference.
    if (!s.BackBuffer &&
        gfx::Failed(s.Device->GetBackBuffer(0, 0, gfx::kBackBufferMono, &s.BackBuffer)))
      return;
    gfx::SurfaceDesc desc{};
    s.BackBuffer->GetDesc(&desc);
    // GetRenderTargetData needs a system memory surface of the same size and format as the back
    // buffer, so both are taken from its description.
    if (gfx::Failed(s.Device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                          gfx::kPoolSystemMem, &s.SavedBackground)))
      return;
  }
  // The surfaces are created in any mode, but the costly read back from the video card happens
  // only in mode 1.
  if (s.BackdropMode == 1) s.Device->GetRenderTargetData(s.BackBuffer, s.SavedBackground);
}
void ApiSaveSpriteBackground() { SaveSpriteBackground(); }

void RestoreSpriteBackground() {
  SpriteState& s = g_Sprite;
  if (!s.Device) return;
  if (s.BackdropMode == 1) {
    // Does nothing until a save has made both surfaces.
    if (s.SavedBackground && s.BackBuffer)
      s.Device->UpdateSurface(s.SavedBackground, nullptr, s.BackBuffer, nullptr);
  } else if (s.BackdropMode == 2) {
    // Without sprites the clear is skipped, so a program that has none keeps its own background.
    // Only the colour target is cleared, not depth.
    if (g_SpriteList.Count() > 0 && s.Core)
      s.Device->Clear(0, nullptr, gfx::kClearTarget, s.Core->BackdropColor, 1.0f, 0);
  }
}
void ApiRestoreSpriteBackground() { RestoreSpriteBackground(); }

// ---- Callbacks and pastes --------------------------------------------------------------------------
void ApiRefreshSpriteImages() {
  for (IdListNode* node = g_SpriteList.first; node; node = node->next) {
    auto* record = static_cast<SpriteRecord*>(node->record);
    // Records store the device and texture pointers, which may be outdated once images are
    // reloaded, so both are fetched again.
    record->Device = g_Sprite.Device;
    if (record->Image <= 0) continue;
    // A frame grid keeps its cell size: its picture is one cell, not the whole image.
    if (record->FrameMode != 1) {
      // The vertices are not touched here, so a changed image size shows only when the sprite is
      // next placed.
      record->Width = g_Sprite.GetImageWidth(record->Image);
      record->Height = g_Sprite.GetImageHeight(record->Image);
    }
    record->Texture = g_Sprite.GetImageTexture(record->Image);
    record->UExtent = g_Sprite.GetImageUScale(record->Image);
    record->VExtent = g_Sprite.GetImageVScale(record->Image);
  }
}

void ApiPasteImageAsSprite(int image, int x, int y, float uExtent, float vExtent,
                           int transparent) {
  // The size comes from the image, but the extents are the caller's, so a part or a repeat of the
  // picture can be stretched over that size.
  PasteRecord(g_Sprite.GetImageTexture ? g_Sprite.GetImageTexture(image) : nullptr, image, x, y,
              g_Sprite.GetImageWidth ? g_Sprite.GetImageWidth(image) : 0,
              g_Sprite.GetImageHeight ? g_Sprite.GetImageHeight(image) : 0, uExtent, vExtent,
              transparent);
}

void ApiPasteSpriteImage(int image, int x, int y, float uExtent, float vExtent) {
  ApiPasteImageAsSprite(image, x, y, uExtent, vExtent, 0);
}

void ApiPasteTextureToRect(gfx::BaseTexture* texture, float uExtent, float vExtent, int left,
                           int top, int right, int bottom) {
  // Image 0 makes DrawSpriteList use the texture in the record instead of looking one up by
  // number. Widening before the subtraction keeps edges more than 2^31 apart from overflowing.
  PasteRecord(texture, 0, left, top, int64_t{right} - left, int64_t{bottom} - top, uExtent,
              vExtent, 0);
}
