// The terrain grid module's own records and state. Grids (matrices) are flat rectangles cut into
// tiles, with a height, a tile picture number and a normal per grid point, drawn as textured
// triangles in the camera passes. Other modules use matrix_api.h; this header is for the
// module's files and its tests.
//
// A grid of X tiles across and Z down has (X+1) x (Z+1) points, point (x, z) = x + z*(X+1);
// tile (x, z) spans points (x, z) to (x+1, z+1) and keeps its picture number in point (x, z)'s
// entry. The grid is built in its own x-y plane with a height h in vertex z as -h; the rotation
// of 90 degrees about x given at creation stands it in the world's x-z plane with heights up.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/id_list.h"
#include "engine/terrain/position_block.h"
#include "platform/gfx/device.h"

namespace engine::terrain {

// Runtime errors of the module.
constexpr int kErrorMatrixExists = 7009;
constexpr int kErrorMatrixNumberIllegal = 7010;
constexpr int kErrorMatrixSizeIllegal = 7011;
constexpr int kErrorMatrixTilesIllegal = 7012;
constexpr int kErrorMatrixNotFound = 7013;
constexpr int kErrorMatrixBuildFailed = 7015;
constexpr int kErrorMatrixTileNumberIllegal = 7016;
constexpr int kErrorMatrixPointOutside = 7017;
constexpr int kErrorVectorMissing = 7801;
constexpr int kErrorImageNumberIllegal = 501;
constexpr int kErrorImageMissing = 502;

constexpr uint32_t kMatrixFvf = 0x152;  // position, normal, diffuse, one texture pair
constexpr uint32_t kMatrixVertexDiffuse = 0x80FFFFFF;
constexpr uint32_t kMatrixChunkTriangles = 21844;  // 65,532 sixteen-bit indices per chunk

struct MatrixVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(MatrixVertex) == 36);

// One grid point: its height, the picture number of the tile it starts, and its normal in
// grid space (upwards is (0, 0, -1)).
struct GridPoint {
  float Height;
  int32_t Tile;
  float NormalX, NormalY, NormalZ;
};

struct TerrainMatrixRecord {
  PositionBlock Block;
  gfx::VertexBuffer* VertexBuffer;
  gfx::IndexBuffer* IndexBuffer;                  // null when the indices are split into chunks
  int32_t ExtraChunkCount;                        // chunks - 1; 0 when not chunked
  std::vector<gfx::IndexBuffer*> Chunks;          // empty when not chunked
  std::array<gfx::BaseTexture*, 4> TextureSlots;  // slot 0: the tile texture (the image's)
  gfx::Device* Device;
  std::vector<GridPoint> Points;
  std::vector<float> ShiftHeightsNormals;  // nine floats per point: [1] height, [3..5] normal
  std::vector<int32_t> ShiftTiles;         // one per point
  int32_t Number;
  int32_t Width, Depth;  // world units
  int32_t TilesAcross, TilesDown;
  int32_t PointsAcross, PointsDown;
  int32_t TextureTilesAcross, TextureTilesDown;
  int32_t TextureFilter;
  int32_t GhostMode;
  int32_t TextureAddressMode;
  int32_t MipFilter;
  uint8_t Wireframe, Lighting, Cull, Transparency, DepthTest, Fog, Ambient, Ghost, LatePass;
  float TileInsetU, TileInsetV;

  int32_t TileCount() const { return TilesAcross * TilesDown; }
  GridPoint& PointAt(int x, int z) { return Points[size_t(x) + size_t(z) * size_t(PointsAcross)]; }
};

// The module's services, taken at construction (device, image) and at PassCoreData (camera and
// 3D maths); tests may replace them.
struct MatrixServices {
  gfx::Device* (*GetDirect3DDevice)();
  gfx::BaseTexture* (*GetImageTexture)(int image);
  int (*GetImageWidth)(int image);
  int (*GetImageHeight)(int image);
  void (*StretchImageToPowerOfTwo)(int image, int width, int height);
  void (*PlaceAutoCamera)(float x, float y, float z, float size);
  gfx::Vector3 (*GetVector3)(int handle);
  void (*SetVector3)(int handle, float x, float y, float z);
  int (*Maths3DHandleExists)(int handle);
};

extern MatrixServices g_MatrixServices;
extern gfx::Device* g_MatrixDevice;
extern CoreData* g_MatrixCoreData;
extern IdList& g_Matrices;                     // number -> TerrainMatrixRecord*
extern TerrainMatrixRecord* g_CurrentMatrix;  // set by FindMatrix
extern PositionBlockOwner g_MatrixBlocks;     // the block's checked operations on grids

bool MatrixNumberInRange(int number);
// Looks the number up and makes the record (or null) the current one; true when found.
bool FindMatrix(int number);
// The range and existence checks every command begins with (7010, 7013).
bool CheckMatrix(int number);

// The commands (the Api forwarders of matrix_api.h call these).
void MakeTerrainMatrix(int number, float width, float depth, int tilesAcross, int tilesDown);
void DeleteTerrainMatrix(int number);
void DeleteAllMatrices();
void UpdateMatrix(int number);

bool BuildMatrixBuffers(int number, int width, int depth, int tilesAcross, int tilesDown);
void DeleteMatrixRecord(TerrainMatrixRecord* record);
int RoundUpToPowerOfTwo(int n);

// Drawing and the vertex update.
void RenderMatrices(int pass);  // 0 normal, 1 late, anything else every grid
void WriteGridPointHeight(TerrainMatrixRecord* m, MatrixVertex* vertices, int x, int z, float h);
void WriteGridPointNormal(TerrainMatrixRecord* m, MatrixVertex* vertices, int x, int z,
                          const GridPoint& point);
void WriteTileUVs(TerrainMatrixRecord* m, MatrixVertex* vertices, int x, int z, int tile);

}  // namespace engine::terrain
