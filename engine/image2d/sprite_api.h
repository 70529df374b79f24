// The sprite module's public forwarders: numbered 2D pictures drawn over the scene each frame in
// priority order, and immediate pastes of images and textures. The lifecycle and per-frame
// entries (ApiSpriteConstructor ... ApiRestoreSpriteBackground) are in
// engine/core/module_entries.h.
//
// Sprite numbers run 1 to 22,000,000 (301 otherwise, 302 for a missing sprite; the other codes
// 300 to 321 as each command says). Coordinates are screen pixels, angles degrees clockwise.
#pragma once

#include <cstdint>

namespace platform::gfx { class BaseTexture; }

// ---- Callbacks of the image module and pastes ----------------------------------------------------
void ApiPasteImageAsSprite(int image, int x, int y, float uExtent, float vExtent, int transparent);
void ApiRefreshSpriteImages();
// Stretched over the rectangle, not blended; a negative v extent draws it upside down.
void ApiPasteTextureToRect(platform::gfx::BaseTexture* texture, float uExtent, float vExtent,
                           int left, int top, int right, int bottom);
void ApiPasteSpriteImage(int image, int x, int y, float uExtent, float vExtent);

// ---- Making and placing ----------------------------------------------------------------------------
void ApiSprite(int sprite, int x, int y, int image);
void ApiPasteSprite(int sprite, int x, int y);
void ApiCloneSprite(int sprite, int newSprite);
void ApiDeleteSprite(int sprite);
void ApiMoveSprite(int sprite, float distance);
void ApiRotateSprite(int sprite, float angle);
void ApiOffsetSprite(int sprite, int offsetX, int offsetY);
void ApiSizeSprite(int sprite, int width, int height);
void ApiScaleSprite(int sprite, float percent);
void ApiScaleSpriteInteger(int sprite, int percent);
void ApiStretchSprite(int sprite, int percentX, int percentY);
void ApiMirrorSprite(int sprite);
void ApiFlipSprite(int sprite);
void ApiHideSprite(int sprite);
void ApiShowSprite(int sprite);
void ApiHideAllSprites();
void ApiShowAllSprites();
void ApiSetSpritePriority(int sprite, int priority);
// Backdrop 0 none, 1 save and restore the back buffer, 2 clear to the backdrop colour.
void ApiSetSpriteModes(int sprite, int backdropMode, int transparent);
void ApiSetSpriteFilter(int linear);

// ---- Appearance and animation ----------------------------------------------------------------------
void ApiSetSpriteAlpha(int sprite, int alpha);
void ApiSetSpriteDiffuse(int sprite, int red, int green, int blue);
void ApiSetSpriteImage(int sprite, int image);
void ApiSetSpriteTextureCoord(int sprite, int vertex, float u, float v);
void ApiSetSpriteTextureCoord2(int sprite, int vertex, float u, float v);
void ApiSetSpriteFrame(int sprite, int frame);  // 1-based
void ApiCreateAnimatedSprite(int sprite, const char* fileName, int columns, int rows, int image);
void ApiAnimateSprite(int sprite, int firstFrame, int lastFrame, int delay);

// ---- Queries ---------------------------------------------------------------------------------------
int ApiSpriteExist(int sprite);
int ApiGetSpriteX(int sprite);
int ApiGetSpriteY(int sprite);
int ApiGetSpriteImage(int sprite);
int ApiGetSpriteWidth(int sprite);
int ApiGetSpriteHeight(int sprite);
int ApiGetSpriteScaleX(int sprite);
int ApiGetSpriteScaleY(int sprite);
int ApiGetSpriteMirrored(int sprite);
int ApiGetSpriteFlipped(int sprite);
int ApiGetSpriteOffsetX(int sprite);
int ApiGetSpriteOffsetY(int sprite);
float ApiGetSpriteAngle(int sprite);
int ApiGetSpriteAlpha(int sprite);
int ApiGetSpriteRed(int sprite);
int ApiGetSpriteGreen(int sprite);
int ApiGetSpriteBlue(int sprite);
int ApiGetSpriteFrame(int sprite);
int ApiGetSpriteVisible(int sprite);
int ApiGetSpriteCollision(int sprite, int other);
int ApiSpriteHit(int sprite, int other);
