// The bitmap module's public forwarders: numbered off-screen drawing surfaces. Bitmap 0 is the
// screen (the back buffer). Making or loading a bitmap makes it the current render target, where
// 2D drawing, text and sprites go; deleting one selects the screen. The lifecycle entries are in
// engine/core/module_entries.h.
//
// Numbers: 0 to 22,000,000 (1 to 22,000,000 to make or delete); error 1001 out of range, 1002
// missing, 1003 a file that cannot be loaded.
#pragma once

#include <cstdint>

void ApiMakeBitmap(int bitmap, int width, int height);
void ApiLoadBitmap(const char* fileName, int bitmap);
void ApiLoadBitmapToScreen(const char* fileName);
void ApiDeleteBitmap(int bitmap);
void ApiSetCurrentBitmap(int bitmap);
int ApiGetCurrentBitmap();
void ApiCopyBitmap(int source, int destination);
void ApiCopyBitmapRegion(int source, int left, int top, int right, int bottom, int destination,
                         int destLeft, int destTop, int destRight, int destBottom);
void ApiFlipBitmap(int bitmap);
void ApiMirrorBitmap(int bitmap);
void ApiFadeBitmap(int bitmap, int percentage);
void ApiBlurBitmap(int bitmap, int boxSize);
int ApiBitmapExist(int bitmap);
int ApiGetBitmapWidth(int bitmap);
int ApiGetBitmapHeight(int bitmap);
int ApiGetBitmapDepth(int bitmap);
int ApiGetBitmapMirrored(int bitmap);
int ApiGetBitmapFlipped(int bitmap);
int ApiCurrentBitmapExist();
int ApiGetCurrentBitmapWidth();
int ApiGetCurrentBitmapHeight();
int ApiGetCurrentBitmapDepth();
int ApiGetCurrentBitmapMirrored();
int ApiGetCurrentBitmapFlipped();
void ApiSetBitmapFormat(int format);  // -1: the back buffer's
void ApiMakeScreenBitmap();

// Memory exchange, as for images (image_api.h): flag 1 copies, any other flag frees *data.
void ApiGetBitmapData(int bitmap, int* width, int* height, int* depth, uint8_t** data, int* size,
                      int flag);
void ApiMakeBitmapFromData(int bitmap, int width, int height, int depth, const uint8_t* data);
