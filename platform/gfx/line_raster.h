// Lines drawn by Direct3D's rule instead of the GL driver's: a geometry stage turns each line
// into the band of pixels the rule lights, so the result does not depend on how the driver (or
// the vertical flip of the targets) treats a line's ends and ties.
#pragma once
#include <epoxy/gl.h>

#include <string>

#include "platform/gfx/gfx_types.h"

namespace platform::gfx {

struct LineRasterConventions {
  float clipYScale = -1.0f;     // factor from Direct3D clip-space y to GL's (see ffp::Conventions)
  bool depthZeroToOne = true;   // GL's near plane is z = 0, else z = -w
};

// The uniform the geometry stage reads: viewport width and height in pixels, and the first line
// of the draw whose last pixel is lit (kNoLastPixel for none).
inline constexpr const char* kLineRasterUniform = "korvex_lineRaster";
inline constexpr float kNoLastPixel = 3.0e38f;

// From a vertex stage's source: the same stage with its outputs renamed, and the geometry stage
// that reads them and writes them under their own names. False when an output is of a kind the
// geometry stage cannot pass on (an array or a block); the draw then keeps GL's lines.
bool LineRasterSources(const std::string& vertexSource, const LineRasterConventions& conventions,
                       std::string* renamedVertexSource, std::string* geometrySource);

// Brings the program's copy of that uniform (`uploaded`) up to date.
void UploadLineRaster(GLint location, const Viewport& viewport, float lastPixelFrom, float (&uploaded)[3]);

}  // namespace platform::gfx
