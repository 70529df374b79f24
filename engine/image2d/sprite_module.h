// The sprite module's records and state, shared by sprite_draw.cpp (lifecycle, placement, the
// per-frame drawing and pastes) and sprite_commands.cpp (the public commands).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/id_list.h"
#include "platform/gfx/device.h"

namespace engine::image2d {

struct SpriteVertex {  // XYZRHW | DIFFUSE | TEX1
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(SpriteVertex) == 28);
constexpr uint32_t kSpriteFvf = 0x144;

struct SpriteRecord {
  platform::gfx::Device* Device;
  float X, Y;
  int32_t Alpha, Red, Green, Blue;
  int32_t OffsetX, OffsetY;  // the hotspot, in picture pixels before scaling
  int32_t Width, Height;     // the picture, or one cell of a frame grid
  float UExtent, VExtent;    // the part of the texture that holds the image
  float ScaleX, ScaleY;
  uint8_t Transparent;
  int32_t SizeX, SizeY;      // an explicit drawn size; 0: the scaled picture
  float Angle;
  int32_t Priority;
  platform::gfx::BaseTexture* Texture;  // not owned
  int32_t Image;             // -1 without an image, 0 for texture pastes
  uint8_t Visible, Flipped, Mirrored;
  int32_t LastHit;
  uint8_t Animating;
  int32_t FrameMode;         // 0 the whole image, 1 one cell of a frame grid
  int32_t FirstFrame, LastFrame;
  uint32_t LastStepTime, StepTime, Delay;
  int32_t CellWidth, CellHeight;
  int32_t FrameCount, Columns, Rows;
  int32_t CurrentFrame, PreviousFrame;
  SpriteVertex Vertices[4];  // top-left, top-right, bottom-left, bottom-right
};

struct SpriteState {
  std::vector<SpriteRecord> DrawArray;
  SpriteRecord* Current = nullptr;
  int MaxPriority = 0;
  int BackdropMode = 0;  // 0 none, 1 save and restore, 2 clear to the backdrop colour
  bool FirstSprite = true;
  int Filter = 0;
  platform::gfx::Surface* BackBuffer = nullptr;
  platform::gfx::Surface* SavedBackground = nullptr;
  float Cosines[360] = {}, Sines[360] = {};
  SpriteRecord Paste{};
  platform::gfx::Device* Device = nullptr;
  CoreData* Core = nullptr;
  // The image service, taken at construction.
  platform::gfx::BaseTexture* (*GetImageTexture)(int) = nullptr;
  int (*GetImageWidth)(int) = nullptr;
  int (*GetImageHeight)(int) = nullptr;
  float (*GetImageUScale)(int) = nullptr;
  float (*GetImageVScale)(int) = nullptr;
  int (*ImageExist)(int) = nullptr;
  int (*CheckImageExists)(int) = nullptr;
  void (*DeleteImage)(int) = nullptr;
  void (*LoadImageWithType)(const char*, int, int) = nullptr;
};

extern IdList& g_SpriteList;
extern SpriteState g_Sprite;

bool FindSprite(int sprite);  // sets g_Sprite.Current
void PlaceSprite(int x, int y);  // the vertices of g_Sprite.Current for that place
void UpdateSpriteTexCoords();
void DrawSingleSprite(const SpriteRecord& record);
// Copies the record into a new heap record under the number (an old one goes first, and the new
// one is last in the list order); returns the stored record.
SpriteRecord* StoreSpriteRecord(int sprite, const SpriteRecord& record);
// A record as a new sprite gets it, for the image (its sizes and texture) at (x, y).
SpriteRecord MakeSpriteRecord(int image, float x, float y);
void SetVertexColors(SpriteRecord* record);
void DeleteAllSprites();

}  // namespace engine::image2d
