// The terrain grid (matrix) commands. Every command checks the grid number first: outside
// 1..22,000,000 raises 7010, no such grid 7013; a failed check changes nothing. Heights,
// normals and tiles reach the screen after ApiUpdateMatrix. Coordinates of points and tiles are
// grid columns x and rows z; tile picture numbers run from 1 (the top-left picture of the
// texture) left to right and then down.
//
// The lifecycle entries and the frame hooks (UpdateMatrices, UpdateGhostMatrices) are declared
// in engine/core/module_entries.h.
#pragma once

// ---- Making and deleting
// ------------------------------------------------------------------------- 7009 number in use,
// 7011 width or depth not positive, 7012 tile count not positive, 7015 the buffers could not be
// built. Width and depth are truncated to whole units.
void ApiMakeTerrainMatrix(int number, float width, float depth, int tilesAcross, int tilesDown);
void ApiDeleteTerrainMatrix(int number);

// ---- Grid points and tiles (7017 for a point or tile outside the grid)
// ---------------------------
void ApiSetMatrixHeight(int number, int x, int z, float height);
float ApiGetMatrixHeight(int number, int x, int z);
void ApiSetMatrixNormal(int number, int x, int z, float nx, float ny, float nz);  // world space
void ApiSetMatrixTile(int number, int x, int z, int tile);  // 7016 outside 1..tile count
void ApiFillMatrix(int number, float height, int tile);     // 7016 and nothing changes
void ApiRandomizeMatrix(int number, int maximum);           // heights rand() % maximum
void ApiShiftMatrixUp(int number);
void ApiShiftMatrixDown(int number);
void ApiShiftMatrixLeft(int number);
void ApiShiftMatrixRight(int number);
// Rewrites the grid's vertices from its heights, normals and tiles.
void ApiUpdateMatrix(int number);

// ---- Texture and drawing
// --------------------------------------------------------------------------- Divides the image
// into across x down tile pictures, gives every tile picture 1 and turns the wireframe off. 501
// image number out of range, 502 no such image.
void ApiPrepareMatrixTexture(int number, int image, int across, int down);
void ApiSetMatrixTextureModes(int number, int addressMode,
                              int mipFilter);  // 0 wrap, 1 mirror, 2 clamp
void ApiSetMatrixWireframeOn(int number);
void ApiSetMatrixWireframeOff(int number);
void ApiSetMatrixRenderProperties(int number, int wireframe, int transparency, int cull, int filter,
                                  int lighting, int fog, int ambient);
void ApiSetMatrixTileInset(int number, float u, float v);
void ApiGhostMatrixOn(int number);
void ApiSetGhostMatrixMode(int number, int mode);
void ApiGhostMatrixOff(int number);
void ApiSetMatrixPriority(int number, int flag);  // 1: drawn in the late pass

// ---- Position (the vector commands raise 7801 for a missing 3D-maths vector)
// -----------------------
void ApiPositionMatrix(int number, float x, float y, float z);
void ApiPositionMatrixToVector(int number, int vector);
void ApiGetMatrixPositionVector(int vector, int number);
float ApiGetMatrixPositionX(int number);
float ApiGetMatrixPositionY(int number);
float ApiGetMatrixPositionZ(int number);

// ---- Queries
// --------------------------------------------------------------------------------------- The
// height under (x, z) in the grid's own coordinates, interpolated over the drawn triangles.
float ApiGetGroundHeight(int number, float x, float z);
int ApiMatrixExists(int number);  // 1 or 0; 7010 (and 0) for a number out of range
int ApiGetMatrixTileCount(int number);
int ApiMatrixTextureExists(int number);
int ApiGetMatrixWireframe(int number);
