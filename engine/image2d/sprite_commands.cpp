// The sprite commands: making, placing, scaling and turning sprites, their colours and frames,
// frame animation, collision tests and queries.
#include <algorithm>
#include <cmath>

#include "engine/core/runtime_error.h"
#include "engine/core/runtime_operators.h"
#include "engine/image2d/image2d_shared.h"
#include "engine/image2d/sprite_api.h"
#include "engine/image2d/sprite_module.h"
#include "platform/win/time.h"

namespace engine::image2d {
namespace {

// Turns the numbered sprite commands into changes to sprite records and reports bad arguments
// through RunTimeError. Looking a sprite up also makes its record the current one in g_Sprite, and
// the placement and texture coordinate helpers take no sprite number but work on that current
// record, so the lookup has to come first. A change of place, size, scale, angle or offset ends in
// a new placement that rewrites the four vertices. Drawing and the collision tests read those
// vertices, not the fields they came from. Backdrop mode, texture filter and highest priority are
// shared by the whole module.
constexpr int kErrorSpriteNotMade = 300;
constexpr int kErrorSpriteNumber = 301;
constexpr int kErrorSpriteMissing = 302;
constexpr int kErrorBackdropMode = 303;
constexpr int kErrorTransparency = 304;
constexpr int kErrorScale = 311;
constexpr int kErrorSize = 312;
constexpr int kErrorAlpha = 314;
constexpr int kErrorColour = 315;
constexpr int kErrorDelay = 316;
constexpr int kErrorVertex = 317;
constexpr int kErrorColumns = 318;
constexpr int kErrorRows = 319;
constexpr int kErrorAnimatedImage = 320;
constexpr int kErrorSpriteExists = 321;
// Also reported for frame numbers out of range, since a frame of a plain sprite is an image
// number.
constexpr int kErrorImage = 501;
constexpr float kMaxScalePercent = 250000.0f;
constexpr float kDegreesToRadians = 0.017453292f;

// A negative value becomes a huge unsigned one, so one comparison rejects both ends: with limit
// 255, 256 fails and so does -1, seen as 4294967295.
bool Above(int value, int limit) { return static_cast<uint32_t>(value) > static_cast<uint32_t>(limit); }

// 301 out of range, 302 missing; the record, made current.
SpriteRecord* LookUpSprite(int sprite) {
  // A number out of range leaves the current sprite as it was. A missing sprite leaves none
  // current, because FindSprite stores its result either way.
  if (!IsInRange(sprite)) {
    RunTimeError(kErrorSpriteNumber);
    return nullptr;
  }
  if (!FindSprite(sprite)) {
    RunTimeError(kErrorSpriteMissing);
    return nullptr;
  }
  return g_Sprite.Current;
}

// Needs s to be the current sprite, since PlaceSprite works on whatever is current. The fraction
// is dropped only for the vertices; X and Y keep it.
void PlaceAtOwn(SpriteRecord* s) {
  PlaceSprite(TruncateToInt32(s->X), TruncateToInt32(s->Y));
}

// Without `sizes` the record keeps its width and height, so a new picture is fitted into the old
// rectangle.
void ReadImageInto(SpriteRecord* s, int image, bool sizes) {
  if (sizes) {
    s->Width = g_Sprite.GetImageWidth(image);
    s->Height = g_Sprite.GetImageHeight(image);
  }
  s->Texture = g_Sprite.GetImageTexture(image);
  s->UExtent = g_Sprite.GetImageUScale(image);
  s->VExtent = g_Sprite.GetImageVScale(image);
}

bool IsFrameGrid(const SpriteRecord* s) { return s->FrameMode == 1; }

// Image -1 makes a sprite without a picture, which ApiSetSpriteModes uses to hold settings before
// an image is given. Any other image must yield a texture, or nothing is stored.
bool MakeSprite(int image, int sprite, int x, int y) {
  // Only the first sprite turns on clearing to the backdrop colour; later ones leave the mode
  // alone, so a choice made with ApiSetSpriteModes lasts.
  if (g_Sprite.FirstSprite) {
    g_Sprite.FirstSprite = false;
    g_Sprite.BackdropMode = 2;
  }
  SpriteRecord record = MakeSpriteRecord(image, static_cast<float>(x), static_cast<float>(y));
  if (!record.Texture && image != -1) {
    RunTimeError(kErrorImage);
    return false;
  }
  g_Sprite.Current = StoreSpriteRecord(sprite, record);
  // A fresh record has its vertices at the screen origin, so it must be placed once before it is
  // drawn or tested.
  PlaceSprite(x, y);
  return true;
}

// Makes the sprite if it is missing and otherwise moves it. A frame grid ignores the image
// argument, because its picture is a cell of the sheet it was created with.
bool SetSprite(int sprite, int x, int y, int image) {
  if (!IsInRange(sprite)) {
    RunTimeError(kErrorSpriteNumber);
    return false;
  }
  if (!FindSprite(sprite)) return MakeSprite(image, sprite, x, y);
  SpriteRecord* s = g_Sprite.Current;
  s->X = static_cast<float>(x);
  s->Y = static_cast<float>(y);
  if (!IsFrameGrid(s) && image != s->Image) {
    // Read before the placement below, which needs the new width and height.
    ReadImageInto(s, image, true);
    s->Image = image;
  }
  PlaceSprite(x, y);
  if (!IsFrameGrid(s)) UpdateSpriteTexCoords();
  return true;
}

// Frames are 1-based for the commands; the animation of a frame grid passes raw cell numbers.
void SetFrame(int sprite, int value, bool raw) {
  // Command frame 1 becomes cell 0; 0 stays 0, so both mean the first cell.
  if (!raw && value > 0) --value;
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  if (value > kMaxResourceNumber) {
    RunTimeError(kErrorImage);
    return;
  }
  if (s->FrameMode == 1 && s->Columns > 0 && s->Rows > 0) {
    // A cell outside the grid is ignored without an error: a grid of 4 by 2 takes 0 to 7.
    if (value < 0 || value >= s->FrameCount) return;
    s->PreviousFrame = s->CurrentFrame;
    s->CurrentFrame = value;
    s->Width = s->CellWidth;
    s->Height = s->CellHeight;
    UpdateSpriteTexCoords();
  } else if (s->FrameMode == 0) {
    // A number with no image keeps the picture already shown, so an animation can run over gaps in
    // the image numbers.
    if (g_Sprite.ImageExist(value)) {
      g_Sprite.Current = s;  // the image service call leaves the sprite current
      s->Image = value;
      s->Texture = g_Sprite.GetImageTexture(value);
      UpdateSpriteTexCoords();
    }
  }
}

// Percent values are stored as factors, 150 becoming 1.5. With `rereadSize` the scale applies to
// the image's own size; without it, to the width and height in the record, so a sprite sized to 64
// and then stretched to 200 percent is 128 wide.
void SetScale(int sprite, float scaleX, float scaleY, bool rereadSize) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  // Written as a negated range test so that a NaN, which fails every comparison, is rejected too.
  if (!(scaleX >= 0.0f && scaleX <= kMaxScalePercent && scaleY >= 0.0f &&
        scaleY <= kMaxScalePercent)) {
    RunTimeError(kErrorScale);
    return;
  }
  // An explicit size overrides the scale during placement, so it must be cleared for the new scale
  // to show.
  s->SizeX = s->SizeY = 0;
  if (rereadSize && !IsFrameGrid(s) && s->Image > 0) {
    s->Width = g_Sprite.GetImageWidth(s->Image);
    s->Height = g_Sprite.GetImageHeight(s->Image);
  }
  s->ScaleX = scaleX / 100.0f;
  s->ScaleY = scaleY / 100.0f;
  PlaceAtOwn(s);
}

struct Bounds {
  float left, top, right, bottom;
};
// The upright box around the four vertices as last placed. A turned sprite gets a larger box than
// its picture: a 100 by 100 square at 45 degrees spans about 141 each way.
Bounds BoundsOf(const SpriteRecord* s) {
  Bounds b{s->Vertices[0].x, s->Vertices[0].y, s->Vertices[0].x, s->Vertices[0].y};
  for (const SpriteVertex& v : s->Vertices) {
    b.left = std::min(b.left, v.x), b.right = std::max(b.right, v.x);
    b.top = std::min(b.top, v.y), b.bottom = std::max(b.bottom, v.y);
  }
  return b;
}

// Shared edges count as contact. Sprites without an image never touch anything, and a null record
// gives false; visibility plays no part, so hidden sprites collide as well.
bool Overlap(const SpriteRecord* a, const SpriteRecord* b) {
  if (!a || !b || a->Image <= 0 || b->Image <= 0) return false;
  const Bounds p = BoundsOf(a), q = BoundsOf(b);
  return p.left <= q.right && q.left <= p.right && p.top <= q.bottom && q.top <= p.bottom;
}

// The collision result: with `other` 1 or 0; with 0 the first sprite in list order it touches.
int Collision(int sprite, int other, bool missingOtherIsError, bool* failed) {
  *failed = true;
  // `failed` stays true until both arguments have passed, which lets ApiSpriteHit tell an error
  // from a plain miss.
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return 0;
  if (Above(other, kMaxResourceNumber)) {
    RunTimeError(kErrorSpriteNumber);
    return 0;
  }
  if (other > 0) {
    // Searched in the list directly rather than with FindSprite, so `sprite` stays the current
    // one.
    auto* o = static_cast<SpriteRecord*>(g_SpriteList.Find(other));
    if (!o && missingOtherIsError) {
      RunTimeError(kErrorSpriteMissing);
      return 0;
    }
    *failed = false;
    return Overlap(s, o) ? 1 : 0;
  }
  *failed = false;
  // The sprite itself is skipped, as it would always overlap its own box.
  for (IdListNode* node = g_SpriteList.first; node; node = node->next) {
    auto* o = static_cast<SpriteRecord*>(node->record);
    if (o != s && Overlap(s, o)) return node->id;
  }
  return 0;
}

}  // namespace
}  // namespace engine::image2d

using namespace engine::image2d;

// ---- Making and placing ----------------------------------------------------------------------------
void ApiSprite(int sprite, int x, int y, int image) {
  // The image is checked before the sprite exists or is looked up, but a bad sprite number takes
  // precedence in the error reported.
  if (!IsInRange(image)) {
    if (IsInRange(sprite)) RunTimeError(kErrorImage);
    else RunTimeError(kErrorSpriteNumber);
    return;
  }
  SetSprite(sprite, x, y, image);
}

void ApiPasteSprite(int sprite, int x, int y) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  // The vertices are moved to the paste position, copied and drawn, then put back. PlaceSprite
  // leaves X and Y alone, so PlaceAtOwn can restore the sprite's own place, and later collision
  // tests see it there.
  PlaceSprite(x, y);
  SpriteRecord shown = *s;
  // Set on the copy only, so a hidden sprite can serve as a stamp without appearing in the frame.
  shown.Visible = 1;
  DrawSingleSprite(shown);
  PlaceAtOwn(s);
}

void ApiCloneSprite(int sprite, int newSprite) {
  if (!IsInRange(sprite) || !IsInRange(newSprite)) {
    RunTimeError(kErrorSpriteNumber);
    return;
  }
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  if (g_SpriteList.Find(newSprite)) {
    RunTimeError(kErrorSpriteExists);
    return;
  }
  // The copy takes the vertices too, so the clone sits exactly over the original until it is
  // moved. The number is known to be free here, so storing it cannot free the record being copied.
  g_Sprite.Current = StoreSpriteRecord(newSprite, *s);
}

void ApiDeleteSprite(int sprite) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  // Out of the list before the record is freed, so no node points at freed memory; the current
  // pointer is dropped for the same reason.
  g_SpriteList.Delete(sprite);
  delete s;
  g_Sprite.Current = nullptr;
  // With no sprites left, the backdrop is neither restored nor cleared.
  if (g_SpriteList.Count() == 0) g_Sprite.BackdropMode = 0;
}

void ApiMoveSprite(int sprite, float distance) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  // Angle 0 points up the screen, where y shrinks, and 90 points right. A move of 10 at angle 0
  // takes 10 from Y; at 90 it adds 10 to X.
  const float r = s->Angle * kDegreesToRadians;
  // Kept as fractions: three moves of 0.4 to the right from 0 give X 1.2, drawn at 1.
  s->X += std::sin(r) * distance;
  s->Y -= std::cos(r) * distance;
  PlaceAtOwn(s);
}

void ApiRotateSprite(int sprite, float angle) {
  if (SpriteRecord* s = LookUpSprite(sprite)) {
    s->Angle = angle;
    PlaceAtOwn(s);
  }
}

void ApiOffsetSprite(int sprite, int offsetX, int offsetY) {
  if (SpriteRecord* s = LookUpSprite(sprite)) {
    // The offset is taken away from the position when placing, so it marks the point of the
    // picture that lies on X, Y and about which it turns.
    s->OffsetX = offsetX;
    s->OffsetY = offsetY;
    PlaceAtOwn(s);
  }
}

void ApiSizeSprite(int sprite, int width, int height) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  if (width < 0 || height < 0) {
    RunTimeError(kErrorSize);
    return;
  }
  // A non-zero width switches placement to these exact pixels, with the scale and offset scaling
  // left out, until SetScale clears it.
  s->SizeX = s->Width = width;
  s->SizeY = s->Height = height;
  s->ScaleX = static_cast<float>(width) / 100.0f;
  s->ScaleY = static_cast<float>(height) / 100.0f;
  PlaceAtOwn(s);
}

void ApiScaleSprite(int sprite, float percent) { SetScale(sprite, percent, percent, true); }
void ApiScaleSpriteInteger(int sprite, int percent) {
  SetScale(sprite, static_cast<float>(percent), static_cast<float>(percent), true);
}
void ApiStretchSprite(int sprite, int percentX, int percentY) {
  SetScale(sprite, static_cast<float>(percentX), static_cast<float>(percentY), false);
}

void ApiMirrorSprite(int sprite) {
  if (SpriteRecord* s = LookUpSprite(sprite)) {
    // Only the texture coordinates swap sides; the rectangle, and with it the collision box, stays
    // put.
    s->Mirrored = s->Mirrored == 1 ? 0 : 1;
    UpdateSpriteTexCoords();
    PlaceAtOwn(s);
  }
}

void ApiFlipSprite(int sprite) {
  if (SpriteRecord* s = LookUpSprite(sprite)) {
    s->Flipped = s->Flipped == 1 ? 0 : 1;
    UpdateSpriteTexCoords();
    PlaceAtOwn(s);
  }
}

void ApiHideSprite(int sprite) {
  if (SpriteRecord* s = LookUpSprite(sprite)) s->Visible = 0;
}
void ApiShowSprite(int sprite) {
  if (SpriteRecord* s = LookUpSprite(sprite)) s->Visible = 1;
}
void ApiHideAllSprites() {
  for (IdListNode* node = g_SpriteList.first; node; node = node->next)
    static_cast<SpriteRecord*>(node->record)->Visible = 0;
}
void ApiShowAllSprites() {
  for (IdListNode* node = g_SpriteList.first; node; node = node->next)
    static_cast<SpriteRecord*>(node->record)->Visible = 1;
}

void ApiSetSpritePriority(int sprite, int priority) {
  if (SpriteRecord* s = LookUpSprite(sprite)) {
    s->Priority = priority;
    // The maximum only grows here, and DrawAllSprites draws priorities from 0 up to it. A negative
    // priority therefore keeps a sprite out of the frame.
    g_Sprite.MaxPriority = std::max(g_Sprite.MaxPriority, priority);
  }
}

void ApiSetSpriteModes(int sprite, int backdropMode, int transparent) {
  // All arguments are checked before a sprite may be made, so a bad mode leaves no empty sprite
  // behind.
  if (!IsInRange(sprite)) {
    RunTimeError(kErrorSpriteNumber);
    return;
  }
  if (Above(backdropMode, 2)) {
    RunTimeError(kErrorBackdropMode);
    return;
  }
  if (Above(transparent, 1)) {
    RunTimeError(kErrorTransparency);
    return;
  }
  // Either way a sprite is current afterwards. Making one may set the backdrop mode to 2, so the
  // requested mode is stored after it.
  if (!FindSprite(sprite) && !MakeSprite(-1, sprite, 0, 0)) return;
  // The backdrop mode applies to the whole frame; only the transparency below belongs to this
  // sprite.
  g_Sprite.BackdropMode = backdropMode;
  g_Sprite.FirstSprite = false;
  g_Sprite.Current->Transparent = static_cast<uint8_t>(transparent);
}

void ApiSetSpriteFilter(int linear) { g_Sprite.Filter = linear; }

// ---- Appearance ------------------------------------------------------------------------------------
void ApiSetSpriteAlpha(int sprite, int alpha) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  if (Above(alpha, 255)) {
    RunTimeError(kErrorAlpha);
    return;
  }
  s->Alpha = alpha;
  // Drawing takes its tint and opacity from the vertices, so the fields alone would change nothing
  // on screen.
  SetVertexColors(s);
}

void ApiSetSpriteDiffuse(int sprite, int red, int green, int blue) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  if (Above(red, 255) || Above(green, 255) || Above(blue, 255)) {
    RunTimeError(kErrorColour);
    return;
  }
  s->Red = red, s->Green = green, s->Blue = blue;
  SetVertexColors(s);
}

void ApiSetSpriteImage(int sprite, int image) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  if (!IsInRange(image)) {
    RunTimeError(kErrorImage);
    return;
  }
  s->Image = image;
  // The extents may differ from one image to the next, so the texture coordinates are worked out
  // again below; the size on screen stays.
  ReadImageInto(s, image, false);
  g_Sprite.Current = s;
  UpdateSpriteTexCoords();
}

void ApiSetSpriteTextureCoord(int sprite, int vertex, float u, float v) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  if (Above(vertex, 3)) {
    RunTimeError(kErrorVertex);
    return;
  }
  // Vertices run top left, top right, bottom left, bottom right. The values last only until the
  // coordinates are next recalculated, as by a mirror, flip or image change.
  s->Vertices[vertex].u = u;
  s->Vertices[vertex].v = v;
}
void ApiSetSpriteTextureCoord2(int sprite, int vertex, float u, float v) {
  ApiSetSpriteTextureCoord(sprite, vertex, u, v);
}

void ApiSetSpriteFrame(int sprite, int frame) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  // Stopping the animation makes the next ApiAnimateSprite start again from its first frame.
  s->Animating = 0;
  SetFrame(sprite, frame, false);
}

// ---- Animation -------------------------------------------------------------------------------------
void ApiCreateAnimatedSprite(int sprite, const char* fileName, int columns, int rows, int image) {
  if (!IsInRange(sprite)) {
    RunTimeError(kErrorSpriteNumber);
    return;
  }
  // An existing sprite is refused before any image is touched, so a failed call leaves the image
  // slot as it was.
  if (FindSprite(sprite)) {
    RunTimeError(kErrorSpriteExists);
    return;
  }
  if (!IsInRange(columns)) {
    RunTimeError(kErrorColumns);
    return;
  }
  if (!IsInRange(rows)) {
    RunTimeError(kErrorRows);
    return;
  }
  if (image > kMaxResourceNumber) {
    RunTimeError(kErrorAnimatedImage);
    return;
  }
  // Frames are numbered up to 22,000,000, so no grid holds more cells than that (and the count
  // stays within 32 bits).
  if (static_cast<int64_t>(columns) * rows > kMaxResourceNumber) {
    RunTimeError(kErrorRows);
    return;
  }
  // The image load runs the media hooks on the name itself; running them here as well would
  // unscramble a protected file twice.
  if (g_Sprite.CheckImageExists(image)) g_Sprite.DeleteImage(image);
  g_Sprite.LoadImageWithType(fileName, image, 1);
  // Parked far off screen until ApiSprite gives it a place. If the load yields no texture, making
  // the sprite fails here.
  if (!SetSprite(sprite, -1000000, -1000000, image) || !FindSprite(sprite)) {
    RunTimeError(kErrorSpriteNotMade);
    return;
  }
  SpriteRecord* s = g_Sprite.Current;
  s->FrameMode = 1;
  s->Image = image;
  // Whole pixels only: a sheet 100 wide in 3 columns gives cells of 33.
  s->CellWidth = g_Sprite.GetImageWidth(image) / columns;
  s->CellHeight = g_Sprite.GetImageHeight(image) / rows;
  s->UExtent = g_Sprite.GetImageUScale(image);
  s->VExtent = g_Sprite.GetImageVScale(image);
  s->FrameCount = columns * rows;
  s->CurrentFrame = s->PreviousFrame = 0;
  s->Columns = columns;
  s->Rows = rows;
  // The grid fields above must be set first, since SetFrame picks its branch by them. The texture
  // coordinates shrink here from the whole sheet to cell 0.
  SetFrame(sprite, 1, false);
  // Replaces the rectangle of the whole sheet with that of one cell.
  ApiSizeSprite(sprite, s->CellWidth, s->CellHeight);
}

// Meant to be called repeatedly: the first call only arms the animation, and each later one shows
// a frame once the delay has passed. CurrentFrame is the frame to show next and PreviousFrame the
// one on screen. For frames 1 to 3 the cells shown are 0, 1, 2, then 0 again.
void ApiAnimateSprite(int sprite, int firstFrame, int lastFrame, int delay) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return;
  if (!IsInRange(firstFrame) || !IsInRange(lastFrame)) {
    RunTimeError(kErrorImage);
    return;
  }
  if (Above(delay, kMaxResourceNumber)) {
    RunTimeError(kErrorDelay);
    return;
  }
  s->FirstFrame = firstFrame - 1;
  s->LastFrame = lastFrame - 1;
  s->Delay = static_cast<uint32_t>(delay);
  if (!s->Animating) {
    s->CurrentFrame = s->FirstFrame;
    s->Animating = 1;
    return;
  }
  // A last frame beyond the grid is reported when the animation reaches it: with 16 cells, on cell
  // 16.
  if (IsFrameGrid(s) && s->CurrentFrame >= s->FrameCount) {
    RunTimeError(kErrorImage);
    return;
  }
  s->StepTime = platform::win::TimeGetTime();
  if (s->StepTime <= s->LastStepTime + s->Delay) return;
  // A frame grid steps through its cells; a sprite of whole images steps through the image
  // numbers first..last, showing each that exists.
  SetFrame(sprite, IsFrameGrid(s) ? s->CurrentFrame : s->CurrentFrame + 1, true);
  // Found again so that the steps below surely work on this sprite's record after the image calls
  // in SetFrame.
  if (!FindSprite(sprite)) return;
  s = g_Sprite.Current;
  if (IsFrameGrid(s)) {
    s->Width = s->CellWidth;
    s->Height = s->CellHeight;
  }
  s->PreviousFrame = s->CurrentFrame;
  s->CurrentFrame = s->CurrentFrame < s->LastFrame ? s->CurrentFrame + 1 : s->FirstFrame;
  s->LastStepTime = s->StepTime;
}

// ---- Queries ---------------------------------------------------------------------------------------
int ApiSpriteExist(int sprite) {
  if (!IsInRange(sprite)) {
    RunTimeError(kErrorSpriteNumber);
    return 0;
  }
  return FindSprite(sprite) ? 1 : 0;
}

int ApiGetSpriteX(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  // -1 marks a failed lookup but is also a possible coordinate, so only the reported error tells
  // them apart.
  return s ? TruncateToInt32(s->X) : -1;
}
int ApiGetSpriteY(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s ? TruncateToInt32(s->Y) : -1;
}
int ApiGetSpriteImage(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s ? s->Image : -1;
}

int ApiGetSpriteWidth(int sprite) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return -1;
  // The fresh image size is written back to the record, not just read for the answer.
  if (!IsFrameGrid(s) && s->Image > 0) {
    s->Width = g_Sprite.GetImageWidth(s->Image);
    s->Height = g_Sprite.GetImageHeight(s->Image);
  }
  // An explicit size wins; otherwise 64 pixels at scale 1.5 give 96, with any fraction dropped.
  return s->SizeX ? s->SizeX : static_cast<int>(static_cast<float>(s->Width) * s->ScaleX);
}

int ApiGetSpriteHeight(int sprite) {
  SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return -1;
  if (!IsFrameGrid(s) && s->Image > 0) {
    s->Width = g_Sprite.GetImageWidth(s->Image);
    s->Height = g_Sprite.GetImageHeight(s->Image);
  }
  return s->SizeY ? s->SizeY : static_cast<int>(static_cast<float>(s->Height) * s->ScaleY);
}

int ApiGetSpriteScaleX(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  // Back to percent with the fraction dropped: 12.5 reads as 12.
  return s ? static_cast<int>(s->ScaleX * 100.0f) : -1;
}
int ApiGetSpriteScaleY(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s ? static_cast<int>(s->ScaleY * 100.0f) : -1;
}
int ApiGetSpriteMirrored(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s && s->Mirrored == 1 ? 1 : 0;
}
int ApiGetSpriteFlipped(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s && s->Flipped == 1 ? 1 : 0;
}
int ApiGetSpriteOffsetX(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s ? s->OffsetX : -1;
}
int ApiGetSpriteOffsetY(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s ? s->OffsetY : -1;
}
float ApiGetSpriteAngle(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s ? s->Angle : -1.0f;
}
int ApiGetSpriteAlpha(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s ? s->Alpha : -1;
}
int ApiGetSpriteRed(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s ? s->Red : -1;
}
int ApiGetSpriteGreen(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s ? s->Green : -1;
}
int ApiGetSpriteBlue(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s ? s->Blue : -1;
}

int ApiGetSpriteFrame(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  if (!s) return -1;
  if (!IsFrameGrid(s)) return s->Image;
  // While animating, CurrentFrame has already moved on to the next cell, so the one on screen is
  // PreviousFrame.
  return (s->Animating ? s->PreviousFrame : s->CurrentFrame) + 1;
}

int ApiGetSpriteVisible(int sprite) {
  const SpriteRecord* s = LookUpSprite(sprite);
  return s && s->Visible == 1 ? 1 : 0;
}

int ApiGetSpriteCollision(int sprite, int other) {
  bool failed = false;
  return Collision(sprite, other, true, &failed);
}

int ApiSpriteHit(int sprite, int other) {
  bool failed = false;
  const int result = Collision(sprite, other, false, &failed);
  // A failed call leaves LastHit alone, so it cannot end or begin a contact.
  if (failed) return 0;
  SpriteRecord* s = static_cast<SpriteRecord*>(g_SpriteList.Find(sprite));
  // Only new contacts count.
  const int previous = s->LastHit;
  // One value per sprite, whatever `other` was. Results 0, 5, 5, 0, 5 return 0, 5, 0, 0, 5; a
  // change from 5 straight to 7 returns 0, as contact never stopped.
  s->LastHit = result;
  return result > 0 && previous == 0 ? result : 0;
}
