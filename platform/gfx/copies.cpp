// Copies between surfaces: StretchRect and ColorFill on the GPU, UpdateSurface, UpdateTexture and
// GetRenderTargetData through the CPU copies. A bad rectangle fails the call and copies nothing.
#include <algorithm>
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace platform::gfx {

namespace {

// The signs are tested before the casts to unsigned, so a negative edge cannot turn into a huge
// width. Right and bottom are exclusive: on a 64 wide surface 0..64 passes and 0..65 fails. An
// empty or inverted rectangle fails too.
bool Inside(const Rect& r, const SurfaceImpl* s) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         uint32_t(r.right) <= s->Desc().width && uint32_t(r.bottom) <= s->Desc().height;
}

// Edges are half open, so rectangles that only touch do not overlap: 0..64 and 64..128 fail the
// test 64 < 64.
bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Compressed formats copy whole 4x4 blocks: rectangles must start on a block and end on one or at the edge.
bool BlockAligned(const Rect& r, const SurfaceImpl* s) {
  if (!IsCompressed(s->Desc().format)) return true;
  // On a compressed surface 10 pixels wide a right edge of 8 or 10 passes and 9 fails, since only
  // the last block may be cut short by the surface itself.
  auto edgeOk = [](int32_t v, uint32_t size) { return (v & 3) == 0 || uint32_t(v) == size; };
  return (r.left & 3) == 0 && (r.top & 3) == 0 && edgeOk(r.right, s->Desc().width) && edgeOk(r.bottom, s->Desc().height);
}

// Copies a rectangle of one surface's pixels into another of the same format.
void CopyRect(SurfaceImpl* source, const Rect& sr, SurfaceImpl* dest, const Rect& dr) {
  // The pixels pass through a tightly packed temporary, so the two surfaces may have different
  // pitches. The size comes from the source rectangle alone: callers must have checked that the
  // destination rectangle is as large, that the formats match and that both rectangles lie inside
  // their surfaces.
  const Format format = source->Desc().format;
  const uint32_t pitch = RowPitch(format, uint32_t(sr.right - sr.left));
  std::vector<uint8_t> rows(size_t(pitch) * RowCount(format, uint32_t(sr.bottom - sr.top)));
  source->ReadRect(sr, rows.data(), pitch);
  dest->WriteRect(dr, rows.data(), pitch);
}

// A texture's dirty region (in its top level's pixels) scaled to one level, widened to whole
// blocks for compressed formats and cut to the level.
Rect DirtyInLevel(const Rect& top, uint32_t level, const SurfaceImpl* s) {
  // One pixel of this level covers `step` pixels of the top one. Left and top round down and right
  // and bottom round up, so a partly touched pixel is included: 5..9 at level 1 becomes 2..5.
  const int64_t width = s->Desc().width, height = s->Desc().height, step = int64_t(1) << std::min(level, 30u);
  int64_t left = top.left / step, topRow = top.top / step;
  // Rounding up can pass the end of a level whose size was rounded down. A 5 pixel wide texture is
  // 2 wide at level 1, where right edge 5 gives 3 and is cut to 2.
  int64_t right = std::min((int64_t(top.right) + step - 1) / step, width);
  int64_t bottom = std::min((int64_t(top.bottom) + step - 1) / step, height);
  if (IsCompressed(s->Desc().format)) {
    // For example 2..5 widens to 0..8, and is cut back to 0..6 on a level 6 pixels wide, which
    // BlockAligned's rule for the edge also accepts.
    left &= ~int64_t(3);
    topRow &= ~int64_t(3);
    right = std::min((right + 3) & ~int64_t(3), width);
    bottom = std::min((bottom + 3) & ~int64_t(3), height);
  }
  return {int32_t(left), int32_t(topRow), int32_t(right), int32_t(bottom)};
}

}  // namespace

// Expects rectangles and formats already checked by StretchRect. It changes GL state behind the
// draw code's back, so each change is either put back from `applied_` or marked dirty before it
// returns.
void DeviceImpl::BlitSurface(SurfaceImpl* source, const Rect& sr, SurfaceImpl* dest, const Rect& dr, GLenum filter) {
  const GLuint read = ResolvedFramebuffer(source);
  const GLuint draw = FramebufferFor(ImageKey(dest));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  BindDrawFramebuffer(draw);
  // The draw framebuffer is now the copy's destination, so the render targets have to be applied
  // again before the next draw.
  dirty_ |= kDirtyTargets;
  // GL clips a blit to the scissor rectangle of the draw framebuffer. `applied_.scissor` is left
  // as it was, which is how the end of the method knows to switch the test on again.
  if (applied_.scissor) glDisable(GL_SCISSOR_TEST);
  // The source alone decides the mask, because StretchRect lets depth surfaces through only when
  // both have the same format. Stencil is added just for formats that have it.
  const GLbitfield mask = source->Info().kind == FormatKind::kDepth
                              ? GLbitfield(GL_DEPTH_BUFFER_BIT | (source->Info().stencil ? GL_STENCIL_BUFFER_BIT : 0))
                              : GLbitfield(GL_COLOR_BUFFER_BIT);
  glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, mask, filter);
  NoteCopy(uint64_t(dr.right - dr.left) * uint64_t(dr.bottom - dr.top));
  // The blit brought in stencil values nobody tracked, so a value noted by an earlier clear no
  // longer holds.
  if (mask & GL_STENCIL_BUFFER_BIT) dest->SetKnownStencil(-1);
  // A format without alpha converts to one with alpha as opaque: the blit carried the unused
  // byte an X8 format keeps, so the copied rectangle's alpha is set.
  if (KeepsUnusedByte(source->Desc().format) && dest->Info().alpha) {
    // Clears obey the colour mask and the scissor. Opening alpha alone keeps the colours just
    // copied, and the scissor keeps the pixels outside the destination rectangle.
    glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Bits 0 to 3 are red, green, blue and alpha, so a mask of 0x7 closes alpha again. GL then
    // matches the record in `applied_`, which was not touched.
    const uint32_t m = applied_.colorMask[0];
    glColorMaski(0, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
    RestoreScissor();
  }
  if (applied_.scissor) glEnable(GL_SCISSOR_TEST);
  dest->GpuWrote();
}

// Checks everything first, then blits when GL can and otherwise copies bytes through CopyRect,
// which can neither scale nor convert. A null rectangle means the whole surface.
Result DeviceImpl::StretchRect(Surface* sourceSurface, const Rect* sourceRect, Surface* destSurface,
                               const Rect* destRect, TextureFilter filter) {
  auto* source = static_cast<SurfaceImpl*>(sourceSurface);
  auto* dest = static_cast<SurfaceImpl*>(destSurface);
  if (!source || !dest || filter > kTexfLinear) return kInvalidCall;
  const Rect sr = sourceRect ? *sourceRect : source->Bounds();
  const Rect dr = destRect ? *destRect : dest->Bounds();
  if (!Inside(sr, source) || !Inside(dr, dest) || source->Busy() || dest->Busy()) return kInvalidCall;
  // Two separate parts of one surface may be copied; only rectangles sharing pixels are refused.
  if (source == dest && Overlap(sr, dr)) return kInvalidCall;
  const FormatKind kind = source->Info().kind;
  // Only the extents are compared, so 0..16 copied to 32..48 counts as unscaled.
  const bool sameSize = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
  // A multisampled source is resolved first (colour only); into a multisampled surface only an
  // unscaled copy of the same format goes, as GL blits allow.
  if ((source->Multisampled() && kind != FormatKind::kColor) ||
      (dest->Multisampled() && (!sameSize || dest->Desc().format != source->Desc().format)))
    return kInvalidCall;
  // The rectangle pointers themselves must be null here: one that spells out the full surface is
  // refused as well.
  if (kind == FormatKind::kDepth) {
    // Depth copies are whole surfaces of one format, as Direct3D allows.
    if (dest->Desc().format != source->Desc().format || sourceRect || destRect ||
        source->Desc().width != dest->Desc().width || source->Desc().height != dest->Desc().height)
      return kInvalidCall;
  } else if (dest->Info().kind != FormatKind::kColor && !(sameSize && dest->Desc().format == source->Desc().format)) {
    // A compressed source going to a colour destination is not caught here. It cannot take the
    // blit path either, and fails at the format comparison before CopyRect.
    return kInvalidCall;
  }
  // Writes waiting in the upload queue must reach GL before the blit reads the source or draws
  // over the destination.
  FlushUploads();
  if (kind != FormatKind::kCompressed && dest->Info().kind != FormatKind::kCompressed && source->OnGpu() &&
      dest->OnGpu()) {
    // GL rejects a linear filter when depth or stencil is blitted, so those use nearest whatever
    // the caller asked for.
    const GLenum glFilter = filter == kTexfLinear && kind == FormatKind::kColor ? GL_LINEAR : GL_NEAREST;
    BlitSurface(source, sr, dest, dr, glFilter);
    return kOk;
  }
  // Surfaces GL cannot blit (compressed, system memory) copy as they are when nothing scales.
  if (!sameSize || dest->Desc().format != source->Desc().format || !BlockAligned(sr, source) ||
      !BlockAligned(dr, dest))
    return kInvalidCall;
  CopyRect(source, sr, dest, dr);
  return kOk;
}

// A renderable GPU surface is filled by a scissored clear; other colour surfaces get the packed
// pixel written into their CPU copy.
Result DeviceImpl::ColorFill(Surface* surface, const Rect* rect, Color color) {
  auto* s = static_cast<SurfaceImpl*>(surface);
  if (!s || s->Busy() || s->Info().kind != FormatKind::kColor) return kInvalidCall;
  const Rect r = rect ? *rect : s->Bounds();
  if (!Inside(r, s)) return kInvalidCall;
  if (s->OnGpu() && s->Info().renderable) {
    FlushUploads();
    BindDrawFramebuffer(FramebufferFor(ImageKey(s)));
    dirty_ |= kDirtyTargets;
    // The clear would skip channels that the current write mask closes, so all four are opened and
    // then restored from `applied_` afterwards.
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // The colour holds alpha in its top byte, then red, green and blue. 0x80FF0000 clears to red
    // 1.0, green and blue 0 and alpha 128/255, about 0.5.
    glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                 float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const uint32_t m = applied_.colorMask[0];
    glColorMaski(0, m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
    RestoreScissor();
    s->GpuWrote();
    return kOk;
  }
  uint8_t pixel[16];
  // A format PackColor cannot express fails here, before a byte is written.
  if (!PackColor(s->Desc().format, color, pixel)) return kInvalidCall;
  const uint32_t bytes = s->Info().bytes;
  // With a pitch of 256 and 4 bytes a pixel, the pixel at x 3, y 2 starts at byte 2 * 256 + 3 * 4
  // = 524.
  uint8_t* bits = s->Bits();
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) std::memcpy(bits + size_t(y) * s->Pitch() + size_t(x) * bytes, pixel, bytes);
  s->CpuWrote(r);
  return kOk;
}

Result DeviceImpl::UpdateSurface(Surface* sourceSurface, const Rect* sourceRect, Surface* destSurface,
                                 const Point* destPoint) {
  auto* source = static_cast<SurfaceImpl*>(sourceSurface);
  auto* dest = static_cast<SurfaceImpl*>(destSurface);
  if (!source || !dest || source == dest || source->Busy() || dest->Busy() || dest->Multisampled())
    return kInvalidCall;
  // The formats are equal by this point, so testing the source for depth covers the destination
  // too.
  if (source->Desc().format != dest->Desc().format || source->Info().kind == FormatKind::kDepth) return kInvalidCall;
  const Rect sr = sourceRect ? *sourceRect : source->Bounds();
  const Point p = destPoint ? *destPoint : Point{0, 0};
  // The destination takes its size from the source rectangle, so nothing scales: 0,0..16,16 placed
  // at 8,4 covers 8,4..24,20. A negative point is refused by Inside.
  const Rect dr{p.x, p.y, p.x + (sr.right - sr.left), p.y + (sr.bottom - sr.top)};
  if (!Inside(sr, source) || !Inside(dr, dest) || !BlockAligned(sr, source) || !BlockAligned(dr, dest))
    return kInvalidCall;
  CopyRect(source, sr, dest, dr);
  return kOk;
}

Result DeviceImpl::GetRenderTargetData(Surface* renderTarget, Surface* destSurface) {
  auto* source = static_cast<SurfaceImpl*>(renderTarget);
  auto* dest = static_cast<SurfaceImpl*>(destSurface);
  if (!source || !dest || source == dest || source->Busy() || dest->Busy()) return kInvalidCall;
  const SurfaceDesc& s = source->Desc();
  const SurfaceDesc& d = dest->Desc();
  // As Direct3D: a multisampled target is copied out by StretchRect (a resolve), not read here.
  if (source->Multisampled()) return kInvalidCall;
  // Equal format and size are what CopyRect relies on. As both rectangles are whole surfaces, they
  // need no further bounds or block test.
  if (!(s.usage & kUsageRenderTarget) || s.format != d.format || s.width != d.width || s.height != d.height)
    return kInvalidCall;
  CopyRect(source, source->Bounds(), dest, dest->Bounds());
  return kOk;
}

Result DeviceImpl::UpdateTexture(BaseTexture* sourceTexture, BaseTexture* destTexture) {
  TextureCommon* source = TextureOf(sourceTexture);
  TextureCommon* dest = TextureOf(destTexture);
  // The equal types make the casts below valid, since the destination is cast to the class chosen
  // from the source's type.
  if (!source || !dest || source == dest || source->Type() != dest->Type() ||
      source->TextureFormat() != dest->TextureFormat())
    return kInvalidCall;
  // The source may have more levels: its top ones are skipped so the sizes line up.
  SurfaceDesc topDest{}, level{};
  VolumeDesc topDestVolume{}, volumeLevel{};
  // For a 256 wide source and a 64 wide destination `skip` ends at 2, so source level 2 feeds
  // destination level 0.
  uint32_t skip = 0;
  const uint32_t destLevels = dest->Self()->GetLevelCount(), sourceLevels = source->Self()->GetLevelCount();
  if (source->Type() == kRtypeVolumeTexture) {
    auto* s = static_cast<VolumeTextureImpl*>(source);
    auto* d = static_cast<VolumeTextureImpl*>(dest);
    d->GetLevelDesc(0, &topDestVolume);
    // The loop leaves `volumeLevel` describing the last level it looked at. When no level is small
    // enough that is still too wide, and the comparison after the loop refuses the call.
    while (skip < sourceLevels && Succeeded(s->GetLevelDesc(skip, &volumeLevel)) && volumeLevel.width > topDestVolume.width)
      ++skip;
    if (volumeLevel.width != topDestVolume.width || sourceLevels - skip < destLevels) return kInvalidCall;
    // Volumes do not use dirty regions here: each destination level is copied whole, all slices in
    // one run.
    for (uint32_t i = 0; i < destLevels; ++i) {
      VolumeImpl* from = s->Level(i + skip);
      VolumeImpl* to = d->Level(i);
      std::memcpy(to->Bits(), from->Bits(), size_t(to->SlicePitch()) * to->Desc().depth);
      to->CpuWrote();
    }
    return kOk;
  }
  if (source->Type() == kRtypeTexture) {
    static_cast<TextureImpl*>(dest)->GetLevelDesc(0, &topDest);
    while (skip < sourceLevels && Succeeded(static_cast<TextureImpl*>(source)->GetLevelDesc(skip, &level)) &&
           level.width > topDest.width)
      ++skip;
  } else {
    static_cast<CubeTextureImpl*>(dest)->GetLevelDesc(0, &topDest);
    while (skip < sourceLevels && Succeeded(static_cast<CubeTextureImpl*>(source)->GetLevelDesc(skip, &level)) &&
           level.width > topDest.width)
      ++skip;
  }
  // `skip` never exceeds `sourceLevels`, so the unsigned subtraction cannot wrap. A source of 9
  // levels with 2 skipped can fill at most 7.
  if (level.width != topDest.width || level.height != topDest.height || sourceLevels - skip < destLevels)
    return kInvalidCall;
  const uint32_t faces = source->Type() == kRtypeCubeTexture ? 6 : 1;
  // Source levels are shifted by `skip` and destination levels are not, so the same `i` names two
  // levels of equal size.
  auto from = [&](uint32_t face, uint32_t i) {
    return faces == 6 ? static_cast<CubeTextureImpl*>(source)->Face(face, i + skip)
                      : static_cast<TextureImpl*>(source)->Level(i + skip);
  };
  auto to = [&](uint32_t face, uint32_t i) {
    return faces == 6 ? static_cast<CubeTextureImpl*>(dest)->Face(face, i) : static_cast<TextureImpl*>(dest)->Level(i);
  };
  // Every face and level is tested before the first copy, so a refusal leaves the destination as
  // it was.
  for (uint32_t face = 0; face < faces; ++face)
    for (uint32_t i = 0; i < destLevels; ++i)
      if (from(face, i)->Busy() || to(face, i)->Busy()) return kInvalidCall;
  // Only the dirty regions are copied, and then they are clean.
  for (uint32_t face = 0; face < faces; ++face)
    for (uint32_t i = 0; i < destLevels; ++i) {
      // The region is kept in pixels of the source's own top level, hence `i + skip`. With 2
      // levels skipped, 0..10 becomes 0..3 in destination level 0. The same rectangle serves both
      // sides.
      const Rect r = DirtyInLevel(source->Dirty(face), i + skip, from(face, i));
      if (r.left < r.right && r.top < r.bottom) CopyRect(from(face, i), r, to(face, i), r);
    }
  // Cleared only after all faces and levels are done. A refused call returns earlier and keeps the
  // regions for the next attempt.
  source->ClearDirty();
  return kOk;
}

}  // namespace platform::gfx
