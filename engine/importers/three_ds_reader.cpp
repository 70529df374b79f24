// The 3DS reader: a tree of chunks (16-bit id, 32-bit length that counts its 6-byte header),
// walked twice. The first pass keeps only the keyframer hierarchy (each node's parent and
// pivot); the second writes materials, frames and meshes as .x text while it reads them and
// gathers the keyframer tracks for the animation set. Axes change from the file's z-up to y-up:
// (x, y, z) is kept as (x, z, y) and every face turns its winding.
//
// A chunk's length always bounds what its handler reads, and reads past the end of the file
// give -1 bytes. Loops marked "scan" step over an id they do not handle two bytes at a time, as
// the format's unknown chunks are walked there; loops marked "skip" step over it by its length.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/importers/three_ds_internal.h"
#include "platform/gfxutil/maths.h"

namespace engine::importers::three_ds {

namespace {

namespace gu = platform::gfxutil;
using platform::gfx::Quaternion;

// Walks a file's nested chunks through one generic loop, which hands each whole sub-chunk to a
// handler and then sets the read position itself. The first pass leaves parents and pivots in
// tables, so the second can nest objects and re-centre their meshes as they arrive, even when the
// keyframer chunk comes after the editor chunk. Objects and nodes are paired by order of
// appearance; no name or id is compared. The methods share one read position, one failure flag and
// scratch values for colour, percentage and mesh, so a reader serves one file, first pass before
// second.
class ThreeDsReader {
 public:
  // Both arguments are held by address, so they must outlive the reader and the file bytes must
  // not be resized between passes. The tables get their full size here, which makes a test against
  // kMaxNodes enough before indexing them.
  ThreeDsReader(const std::vector<uint8_t>& file, std::vector<Keyframer3dsNode>& nodes)
      : data_(file.data()), size_(file.size()), nodes_(nodes) {
    parents_.assign(kMaxNodes, 0);
    pivots_.assign(kMaxNodes, Vector3{0, 0, 0});
    objectLevels_.assign(kMaxNodes, 0);
    Matrix identity;
    gu::MatrixIdentity(&identity);
    levelMatrices_.assign(kMaxNodes, identity);
  }

  // One pass; false when the file is not whole.
  bool Pass(bool first, TextXBuffer& text) {
    // parents_ and pivots_ are not reset with the rest, because they carry the first pass's result
    // into the second. broken_ is not cleared either: a reader that has failed once keeps failing.
    first_ = first;
    text_ = &text;
    pos_ = 0;
    gu::MatrixIdentity(&parentMatrix_);
    gu::MatrixIdentity(&current_);
    nodeCounter_ = 0;
    // EndObject counts an object after it has been read, so the object in progress has index
    // objectCounter_ + 1. Starting at -1 makes the first one 0.
    objectCounter_ = -1;
    level_ = 0;
    groupNumber_ = 0;
    viewportRecords_ = 0;
    if (!first) nodes_.clear();
    ReadMainChunk();
    return !broken_;
  }

 private:
  // ---- Bytes ------------------------------------------------------------------------------------
  int Byte() { return pos_ < size_ ? data_[pos_++] : -1; }
  // Low byte first: the bytes 34 12 give 0x1234. Past the end of the file both bytes are -1 and
  // the masks turn them into 0xFFFF.
  uint16_t Word() {
    const int a = Byte(), b = Byte();
    return uint16_t((a & 0xFF) | (b & 0xFF) << 8);
  }
  uint32_t Dword() {
    const uint32_t low = Word();
    return low | uint32_t(Word()) << 16;
  }
  float Float() {
    const uint32_t bits = Dword();
    float f;
    memcpy(&f, &bits, 4);
    // A float past the end of the file has the bits 0xFFFFFFFF, which is a NaN, and so reads as 0.
    // Dropping NaN and infinity here keeps them out of the matrix and vertex arithmetic.
    return std::isfinite(f) ? f : 0.0f;
  }
  // A zero-terminated name read no further than `end`; spaces become '_' unless `raw`. An empty
  // name leaves "Default name" unless `keepEmpty` (with its space changed as well, or the .x
  // text would not read back).
  std::string Name(size_t end, bool raw = false, bool keepEmpty = false) {
    std::string name;
    while (pos_ < end && pos_ < size_) {
      const int c = Byte();
      // Ends on the terminator and on the -1 that Byte gives at the end of the file.
      if (c <= 0) break;
      name += raw || c != ' ' ? char(c) : '_';
    }
    // The cut comes after the reading, so pos_ has already moved past the whole name and the
    // fields behind it are still found.
    if (name.size() > 255) name.resize(255);
    if (name.empty() && !keepEmpty) name = raw ? "Default name" : "Default_name";
    name_ = name;
    return name;
  }
  // Gives 0 once pos_ has passed `end`; a plain unsigned subtraction would wrap to a huge number
  // and let the count checks pass.
  size_t Left(size_t end) const { return pos_ < end ? end - pos_ : 0; }

  // ---- Chunk walking ----------------------------------------------------------------------------
  // A sub-chunk at pos_ (its id just read at `start`) is whole when its length covers its header
  // and stays inside the parent.
  bool ChunkFits(size_t start, uint32_t length, size_t parentEnd) const {
    // The minimum of 6 also guarantees progress: a length of 0 would set Loop back on the same
    // chunk for ever.
    return length >= 6 && start + length <= parentEnd;
  }

  // Walks the sub-chunks of [pos_, end). `handle(id, start, length, end)` returns false for an id
  // it does not handle; it may set endLoop_ to end the loop. A "scan" loop steps 2 bytes past an
  // unhandled id, and past one whose length does not fit, since a scan may land inside other
  // data. A "skip" loop steps over an unhandled chunk by its length; a chunk that reaches past
  // its parent there means the file is damaged.
  template <typename Handler>
  void Loop(size_t end, bool scan, Handler handle) {
    if (end > size_) end = size_;
    while (pos_ + 2 <= end && !broken_) {
      const size_t start = pos_;
      const uint16_t id = Word();
      const size_t afterId = pos_;
      if (!scan && end - start < 6) return;  // padding too short for a chunk
      // With fewer than 6 bytes left, only a scan gets here. Length 0 then fails ChunkFits, and
      // the scan moves on two bytes.
      const uint32_t length = end - start >= 6 ? Dword() : 0;
      if (!ChunkFits(start, length, end)) {
        if (!scan) {
          broken_ = true;
          return;
        }
        pos_ = afterId;
        continue;
      }
      const bool handled = handle(id, start, length, start + length);
      if (handled || !scan) {
        // The position is set from the chunk's length, whatever the handler consumed, so a handler
        // may leave data unread. For an unhandled id at offset 100 with length 20, a skip loop
        // goes on at 120 and a scan loop at 102.
        pos_ = start + length;
      } else {
        pos_ = afterId;
      }
      // The flag is shared by nested loops, and the innermost one still running takes it and
      // clears it. A handler must therefore set it after any inner Loop of its own, or that loop
      // would end instead.
      if (endLoop_) {
        endLoop_ = false;
        return;
      }
    }
  }

  // ---- Main, editor, keyframer ------------------------------------------------------------------
  void ReadMainChunk() {
    // A file without this id is not marked broken: the pass reads nothing and still returns true.
    if (size_ < 6 || Word() != 0x4D4D) return;
    printf("> Found Main chunk id of %0X\n", 0x4D4D);
    pos_ = 28;
    Byte();
    pos_ = 2;
    const uint32_t length = Dword();
    if (length < 6 || length > size_) {
      broken_ = true;  // cut short
      return;
    }
    // The loop ends at the main chunk's own length, so bytes after it in a longer file are
    // ignored.
    Loop(length, true, [&](uint16_t id, size_t, uint32_t, size_t end) {
      if (id == 0x3D3D) {
        printf(">> Found *Editor* chunk id of %0X\n", id);
        ReadEditor(end);
      } else if (id == 0xB000) {
        printf(">> Found *Keyframer* chunk id of %0X\n", id);
        Loop(end, false, [&](uint16_t sub, size_t, uint32_t, size_t subEnd) {
          if (sub == 0x7001)
            ReadViewSettings(subEnd);
          else if (sub == 0xB002)
            ReadObjectNode(subEnd);
          else if (sub == 0xB008)
            Dword(), Dword();  // start and end frames
          else
            return false;
          return true;
        });
      } else {
        return false;
      }
      return true;
    });
  }

  void ReadEditor(size_t end) {
    // Ids that are stepped over whole. In a scan loop an unhandled id would have its contents
    // searched two bytes at a time, and data in there could pass for a chunk.
    static const uint16_t kSkipped[] = {0x1100, 0x1201, 0x1300, 0x1400, 0x1420, 0x1450, 0x1500,
                                        0x2200, 0x2201, 0x2210, 0x2300, 0x2302, 0x3000};
    Loop(end, true, [&](uint16_t id, size_t, uint32_t, size_t chunkEnd) {
      switch (id) {
        case 0x1200:
          printf(">>> Found Backgr chunk id of %0X\n", id);
          ReadColours(chunkEnd, ">>");
          return true;
        case 0x2100:
          printf(">>> Found Ambient chunk id of %0X\n", id);
          ReadColours(chunkEnd, ">>>>");
          return true;
        case 0x4000:
          printf(">>> Found Object chunk id of %0X\n", id);
          ReadNamedObject(chunkEnd);
          return true;
        case 0x7001:
          printf(">>> Found View main def chunk id of %0X\n", id);
          ReadViewSettings(chunkEnd);
          return true;
        case 0xAFFF:
          printf(">>> Found Materials chunk id of %0X\n", id);
          ReadMaterial(chunkEnd);
          return true;
        default:
          for (uint16_t skipped : kSkipped)
            if (id == skipped) return true;
          return false;
      }
    });
    // Frames can still be open after the last object. parents_ holds 0 past the last node, so a
    // final root object with parent -1 looks to EndObject as if a child followed, and its frame
    // stays open until here.
    if (!first_) {
      for (; level_ > 0; --level_) WriteTextXFrameClosing(*text_);
    }
  }

  // ---- Colours and percentages ------------------------------------------------------------------
  void ReadColours(size_t end, const char* depth) {
    Loop(end, true, [&](uint16_t id, size_t, uint32_t, size_t) { return ColourChunk(id, depth); });
  }

  // Leaves the result in colour_ for the caller; when a chunk holds both kinds, the later one
  // wins. Byte colours are scaled to 0..1, so 51 becomes 0.2, while float colours are kept as
  // stored.
  bool ColourChunk(uint16_t id, const char* depth) {
    {
      if (id == 0x0010) {
        printf("%s Found Color def (RGB) chunk id of %0X\n", depth, id);
        for (float& c : colour_) c = Float();
        printf("     Found Color (RGB) def of: R:%5.2f,G:%5.2f,B:%5.2f\n", colour_[0], colour_[1],
               colour_[2]);
      } else if (id == 0x0011) {
        printf("%s Found Color def (24bit) chunk id of %0X\n", depth, id);
        int bytes[3];
        for (int k = 0; k < 3; ++k) {
          bytes[k] = Byte() & 0xFF;
          colour_[k] = float(bytes[k]) / 255.0f;
        }
        printf("     Found Color (24bit) def of: R:%d,G:%d,B:%d\n", bytes[0], bytes[1], bytes[2]);
      } else {
        return false;
      }
      return true;
    }
  }

  // The result goes to percentage_ without scaling: a word of 40 gives 40.0, and a float is taken
  // as it is.
  void ReadPercentage(size_t end) {
    Loop(end, false, [&](uint16_t id, size_t, uint32_t, size_t) {
      if (id == 0x0030)
        percentage_ = float(Word());
      else if (id == 0x0031)
        percentage_ = Float();
      else
        return false;
      return true;
    });
  }

  // ---- Materials --------------------------------------------------------------------------------
  void ReadMaterial(size_t end) {
    ThreeDsMaterial material;
    Loop(end, false, [&](uint16_t id, size_t, uint32_t, size_t chunkEnd) {
      switch (id) {
        case 0xA000:
          material.Name = Name(chunkEnd, false, true);
          if (material.Name.empty()) {
            printf(">>>>* No Material name found\n");
            material.Name = "Default_name";
          }
          printf("Found name : %s\n", material.Name.c_str());
          return true;
        case 0xA020:
        case 0xA030:
          // colour_ still holds the last colour read, perhaps from a light or the background.
          // Without this reset a material whose colour chunk is empty would inherit it.
          colour_[0] = colour_[1] = colour_[2] = 0;
          ReadColours(chunkEnd, ">>>>");
          memcpy(id == 0xA020 ? material.Diffuse : material.Specular, colour_, sizeof(colour_));
          return true;
        case 0xA040:
          // Cleared for the same reason: the map chunk below also writes percentage_, and its
          // value must not become the shininess of a later material.
          percentage_ = 0;
          ReadPercentage(chunkEnd);
          material.Shininess = percentage_;
          return true;
        case 0xA200:
          Loop(chunkEnd, false, [&](uint16_t sub, size_t, uint32_t, size_t subEnd) {
            if (sub == 0x0030)
              percentage_ = float(Word());
            else if (sub == 0x0031)
              percentage_ = Float();
            else if (sub == 0xA300) {
              material.MapName = Name(subEnd);
              printf("Found name : %s\n", material.MapName.c_str());
            } else
              return false;
            return true;
          });
          return true;
        default:
          return false;
      }
    });
    WriteTextXMaterial(*text_, material);
  }

  // ---- Objects ----------------------------------------------------------------------------------
  void OpenFrame(const std::string& name, bool* open) {
    if (*open) return;
    *open = true;
    // The first pass must stop here, because levels and matrices belong to the second. `open` is
    // set before this so that an object with several frame-opening chunks gets one frame.
    if (first_) return;
    WriteTextXFrameOpening(*text_, name);
    // current_ is at this point the matrix of the enclosing object, or identity at the top. It is
    // also saved by level, so that EndObject can bring it back for the next object that opens at
    // this level.
    parentMatrix_ = current_;
    const int n = objectCounter_ + 1;
    if (level_ >= 0 && level_ < kMaxNodes) levelMatrices_[size_t(level_)] = current_;
    if (n >= 0 && n < kMaxNodes) objectLevels_[size_t(n)] = level_;
  }

  // The frame is opened by the first chunk that needs one, not by the name. An object holding just
  // a light or a camera opens none, skips EndObject and so takes no index in the pairing of
  // objects with nodes.
  void ReadNamedObject(size_t end) {
    // Names are kept to 11 characters; the rest of a longer name is read past.
    std::string name = Name(end, false, true);
    if (name.empty()) {
      printf(">>>>* Dummy Object found\n");
      name = "Default_name";
    }
    if (name.size() > 11) name.resize(11);
    printf("     Found name : %s\n", name.c_str());
    bool open = false;
    Loop(end, false, [&](uint16_t id, size_t chunkStart, uint32_t, size_t chunkEnd) {
      switch (id) {
        case 0x4010:
        case 0x4012:
          OpenFrame(name, &open);
          return true;
        case 0x4100:
          OpenFrame(name, &open);
          ReadTriangleMesh(name, chunkEnd);
          return true;
        case 0x4600:
          printf(">>>> Found Light chunk id of %0X\n", id);
          ReadLight(chunkEnd);
          return true;
        case 0x4700:
          printf(">>>> Found Camera chunk id of %0X\n", id);
          ReadCamera(chunkStart, chunkEnd);
          return true;
        case 0xB000:
          printf(">>>> Found Obj/Frame chunk id of %0X\n", id);
          OpenFrame(name, &open);
          ReadObjectKeyframer(chunkEnd);
          return true;
        default:
          return false;
      }
    });
    if (open && !first_) EndObject();
  }

  // Here 0xB008 is treated as a container and searched for nodes. The depth limit bounds the
  // recursion, so a file of deeply nested chunks cannot exhaust the stack; past it, the id is
  // scanned over like an unknown one.
  void ReadObjectKeyframer(size_t end, int depth = 0) {
    Loop(end, true, [&](uint16_t id, size_t, uint32_t, size_t chunkEnd) {
      if (id == 0xB002)
        ReadObjectNode(chunkEnd);
      else if (id == 0xB008 && depth < 16)
        ReadObjectKeyframer(chunkEnd, depth + 1);
      else if (id != 0xB009 && id != 0xB00A)
        return false;
      return true;
    });
  }

  // After an object: when the next node is not its child, the frames down to the level the
  // next node's object opened at are closed.
  void EndObject() {
    ++level_;
    ++objectCounter_;
    const int n = objectCounter_;
    const int c = n < kMaxNodes ? parents_[size_t(n)] : 0;
    const int x = n + 1 < kMaxNodes ? parents_[size_t(n + 1)] : 0;
    if (x > c) return;
    // x is the next node's parent, so x + 1 is that parent's first child, and siblings share its
    // level. For x = -1 this is object 0. With no keyframer data all parents are 0 and the frames
    // come out side by side.
    const int t = x + 1 >= 0 && x + 1 < kMaxNodes ? objectLevels_[size_t(x + 1)] : 0;
    while (level_ > t && level_ > 0) {
      WriteTextXFrameClosing(*text_);
      --level_;
    }
    // The next object takes current_ as its parent's matrix, so it must go back to what was in
    // force when this level was opened.
    if (level_ >= 0 && level_ < kMaxNodes) current_ = levelMatrices_[size_t(level_)];
  }

  // Light data goes to the log only, in the file's own axes; no text is written for it. A colour
  // chunk inside still overwrites colour_.
  void ReadLight(size_t end) {
    const float x = Float(), y = Float(), z = Float();
    printf("     Found light at coordinates: X: %5.2f, Y: %5.2f,Z: %5.2f\n", x, y, z);
    Loop(end, true, [&](uint16_t id, size_t, uint32_t, size_t) {
      if (ColourChunk(id, ">>>>>")) return true;
      if (id == 0x4610) {
        printf(">>>>> Light is SpotLight: %0X\n", id);
        float v[5];
        for (float& f : v) f = Float();
        printf("      The target of the spot is at: X:%5.2f Y:%5.2f Y:%5.2f\n", v[0], v[1], v[2]);
        printf("      The hotspot of this light is : %5.2f\n", v[3]);
        printf("      The falloff of this light is : %5.2f\n", v[4]);
      } else if (id == 0x4620) {
        printf(">>>>> Light is (on/off) chunk: %0X\n", id);
        printf(Byte() == 1 ? "      Light is on\n" : "      Light is off\n");
      } else if (id == 0x465A) {
        printf(">>>>> Found Light unknown chunk id of %0X\n", id);
      } else {
        return false;
      }
      return true;
    });
  }

  void ReadCamera(size_t start, size_t end) {
    float v[8];
    for (float& f : v) f = Float();
    printf("     Found Camera viewpoint at coordinates: X: %5.2f, Y: %5.2f,Z: %5.2f\n", v[0], v[1],
           v[2]);
    printf("     Found Camera focus coors at coordinates: X: %5.2f, Y: %5.2f,Z: %5.2f\n", v[3],
           v[4], v[5]);
    printf("     Rotation of camera is:  %5.4f\n", v[6]);
    printf("     Lens in used camera is: %5.4fmm\n", v[7]);
    // 38 is the 6-byte header plus eight 4-byte floats, so a chunk of that size has nothing after
    // the lens value.
    if (end - start == 38) return;
    printf("     **** found extra cam chunks ****\n");
    for (uint16_t id : {uint16_t(0x4710), uint16_t(0x4720)}) {
      const size_t start = pos_;
      if (Word() != id) {
        // Each extra chunk is optional, so the id is put back when it is not the expected one and
        // the next id is tried at the same place.
        pos_ = start;
        continue;
      }
      printf(id == 0x4710 ? "     **** Found cam 1 type ch ****\n"
                          : "     **** Found cam 2 type ch ****\n");
      const uint32_t length = Dword();
      pos_ = ChunkFits(start, length, end) ? start + length : end;
    }
  }

  void ReadViewSettings(size_t end) {
    static const char* kViews[] = {"Bogus", "Top",  "Bottom", "Left",  "Right",   "Front",
                                   "Back",  "User", "Camera", "Light", "Disabled"};
    Loop(end, true, [&](uint16_t id, size_t, uint32_t, size_t chunkEnd) {
      if (id == 0x7011) {
        printf(">>>> Found Viewport2 (bogus) chunk id of %0X\n", id);
        return true;
      }
      if (id != 0x7012 && id != 0x7020) return false;
      printf(id == 0x7012 ? ">>>> Found Viewport1 chunk id of %0X\n"
                          : ">>>> Found Viewport chunk id of %0X\n",
             id);
      // Counted over the whole pass, not per chunk. The fourth record ends its loop, and so does
      // any record in a later view chunk.
      ++viewportRecords_;
      const uint16_t flags = Word();
      if (flags == 3) printf("<Snap> active in viewport\n");
      if (flags == 5) printf("<Grid> active in viewport\n");
      for (int k = 0; k < 5; ++k) Word();
      uint16_t view = Word();
      // Views 0 and 0xFFFF are taken as camera views: 24 more bytes are passed over, a camera name
      // follows, and the view is logged as entry 8 of kViews.
      if (view == 0 || view == 0xFFFF) {
        for (int k = 0; k < 12; ++k) Word();
        const std::string camera = Name(chunkEnd, false, true);
        if (camera.empty()) printf(">>>>* No Camera name found\n");
        view = 8;
      }
      printf("Reading [%s] information with id:%d\n", view <= 10 ? kViews[view] : "Bogus", view);
      endLoop_ = viewportRecords_ > 3;
      return true;
    });
  }

  // ---- Meshes -----------------------------------------------------------------------------------
  void ReadTriangleMesh(const std::string& objectName, size_t end) {
    mesh_ = ThreeDsMesh{};
    Matrix matrix;
    gu::MatrixIdentity(&matrix);
    Loop(end, false, [&](uint16_t id, size_t, uint32_t, size_t chunkEnd) {
      switch (id) {
        case 0x4110: {
          const uint16_t count = Word();
          printf("      Found (%d) number of vertices\n", count);
          // The count is checked against the chunk before the resize, so memory is not taken for
          // data that is not there. Returning true with broken_ set ends this loop and the loops
          // around it.
          if (size_t(count) * 12 > Left(chunkEnd)) return broken_ = true;
          mesh_.Vertices.resize(count);
          for (Vector3& v : mesh_.Vertices) v.x = Float(), v.z = Float(), v.y = Float();
          return true;
        }
        case 0x4120:
          // The vertex chunk must come first, since the corners are checked against the vertices
          // read so far.
          ReadFaces(chunkEnd);
          return true;
        case 0x4140: {
          const uint16_t count = Word();
          if (size_t(count) * 8 > Left(chunkEnd)) return broken_ = true;
          mesh_.TexCoords.resize(size_t(count) * 2);
          for (float& f : mesh_.TexCoords) f = Float();
          return true;
        }
        case 0x4160: {
          // Rows and columns 2 and 3 change places with the axes.
          float rows[4][3];
          for (auto& row : rows)
            for (float& f : row) f = Float();
          gu::MatrixIdentity(&matrix);
          const int swap[3] = {0, 2, 1};
          // Row 3 is the translation and keeps its row; just its columns change, so (5, 6, 7)
          // becomes (5, 7, 6). The fourth column stays as identity set it, which InvertAffine
          // requires.
          for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) matrix.m[r < 3 ? swap[r] : 3][swap[c]] = rows[r][c];
          mesh_.HasMatrix = true;
          return true;
        }
        default:
          return false;
      }
    });
    // The first pass parses meshes too, so bad counts and corners are found before any text is
    // written. MeshStep waits until the loop is over because the matrix may follow the vertices.
    if (broken_ || first_) return;
    MeshStep(matrix, objectName);
  }

  void ReadFaces(size_t end) {
    const uint16_t count = Word();
    if (size_t(count) * 8 > Left(end)) {
      broken_ = true;
      return;
    }
    mesh_.Faces.resize(size_t(count) * 3);
    for (uint16_t f = 0; f < count; ++f) {
      const uint16_t a = Word(), b = Word(), c = Word();
      Word();  // edge flags
      if (a >= mesh_.Vertices.size() || b >= mesh_.Vertices.size() || c >= mesh_.Vertices.size()) {
        broken_ = true;
        return;
      }
      // Storing the corners as a, c, b turns the winding; the exchange of two axes mirrors the
      // mesh, and the faces would otherwise point inwards.
      mesh_.Faces[size_t(f) * 3] = a, mesh_.Faces[size_t(f) * 3 + 1] = c,
                              mesh_.Faces[size_t(f) * 3 + 2] = b;
    }
    groupNumber_ = 0;
    Loop(end, false, [&](uint16_t id, size_t, uint32_t, size_t chunkEnd) {
      if (id == 0x4150) return true;  // smoothing groups
      if (id != 0x4130) return false;
      const std::string group = Name(chunkEnd, false, true);
      printf("Found name : %s\n", group.c_str());
      mesh_.MaterialName = group;
      const uint16_t n = Word();
      if (first_ || count == 0 || n == 0) return true;
      // A face that no group lists stays in group 0, the first one named, and a face listed twice
      // keeps the later group. With four faces, a first group of 0 and 1 and a second of 3 give
      // {0, 0, 0, 1}.
      if (mesh_.Groups.empty()) mesh_.Groups.assign(count, 0);
      mesh_.GroupNames.push_back(group);
      for (uint16_t k = 0; k < n && Left(chunkEnd) >= 2; ++k) {
        const uint16_t face = Word();
        if (face < count) mesh_.Groups[face] = uint16_t(groupNumber_);
      }
      // Advances together with GroupNames, so the number serves as an index into it. A group
      // without faces adds neither.
      ++groupNumber_;
      return true;
    });
    // A normal per face corner from its two edges; a degenerate corner points along (1,1,1).
    mesh_.CornerNormals.resize(mesh_.Faces.size());
    // The two edges run from corner j to the next two in cyclic order, so the three corners of a
    // face agree apart from rounding and the shading is flat. For (0,0,0), (2,0,0), (0,2,0) the
    // product is (0,0,4), scaled to (0,0,1).
    for (size_t f = 0; f < count; ++f) {
      for (int j = 0; j < 3; ++j) {
        const Vector3& p = mesh_.Vertices[mesh_.Faces[f * 3 + size_t(j)]];
        const Vector3& q = mesh_.Vertices[mesh_.Faces[f * 3 + size_t((j + 1) % 3)]];
        const Vector3& r = mesh_.Vertices[mesh_.Faces[f * 3 + size_t((j + 2) % 3)]];
        const Vector3 e1 = {q.x - p.x, q.y - p.y, q.z - p.z},
                      e2 = {r.x - p.x, r.y - p.y, r.z - p.z};
        Vector3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                     e1.x * e2.y - e1.y * e2.x};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length > 0.0f) {
          n = {n.x / length, n.y / length, n.z / length};
        } else {
          const float k = 1.0f / std::sqrt(3.0f);
          n = {k, k, k};
        }
        mesh_.CornerNormals[f * 3 + size_t(j)] = n;
      }
    }
  }

  // The inverse of an affine matrix (fourth column (0, 0, 0, 1)); false, with `out` untouched,
  // for any other.
  static bool InvertAffine(const Matrix& m, Matrix* out) {
    if (std::fabs(m.m[0][3]) > 0.001f || std::fabs(m.m[1][3]) > 0.001f ||
        std::fabs(m.m[2][3]) > 0.001f || std::fabs(m.m[3][3] - 1.0f) > 0.001f)
      return false;
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2], d = m.m[1][0], e = m.m[1][1],
                f = m.m[1][2], g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // A matrix that flattens space has no inverse, and dividing by 0 would fill the result with
    // infinities or NaN.
    if (det == 0.0f) return false;
    Matrix r;
    gu::MatrixIdentity(&r);
    r.m[0][0] = (e * i - f * h) / det, r.m[0][1] = (c * h - b * i) / det,
    r.m[0][2] = (b * f - c * e) / det;
    r.m[1][0] = (f * g - d * i) / det, r.m[1][1] = (a * i - c * g) / det,
    r.m[1][2] = (c * d - a * f) / det;
    r.m[2][0] = (d * h - e * g) / det, r.m[2][1] = (b * g - a * h) / det,
    r.m[2][2] = (a * e - b * d) / det;
    // Points are row vectors, so the new translation is the old one taken through the inverted 3x3
    // part and negated. Scale 2 with translation 6 gives scale 0.5 and translation -3, and 2x + 6
    // comes back as x.
    for (int col = 0; col < 3; ++col)
      r.m[3][col] = -(m.m[3][0] * r.m[0][col] + m.m[3][1] * r.m[1][col] + m.m[3][2] * r.m[2][col]);
    *out = r;
    return true;
  }

  // The vertices come back into the object's own space, less its pivot; the frame keeps the
  // transform relative to its parent's.
  void MeshStep(const Matrix& m, const std::string& objectName) {
    Matrix inverse, parentInverse;
    gu::MatrixIdentity(&inverse);
    gu::MatrixIdentity(&parentInverse);
    // The result can be ignored because `inverse` starts as identity: when m cannot be inverted,
    // the vertices keep their positions apart from the pivot.
    InvertAffine(m, &inverse);
    const int n = objectCounter_ + 1;
    if (n >= 0 && n < kMaxNodes) {
      const Vector3& pivot = pivots_[size_t(n)];
      // Taking the pivot from the translation row subtracts it after the inverse has been applied.
      // With a translation of 4 and a pivot of 1, a vertex at x = 10 ends at 5.
      inverse.m[3][0] -= pivot.x, inverse.m[3][1] -= pivot.y, inverse.m[3][2] -= pivot.z;
    }
    for (Vector3& v : mesh_.Vertices) {
      const float x =
          v.x * inverse.m[0][0] + v.y * inverse.m[1][0] + v.z * inverse.m[2][0] + inverse.m[3][0];
      const float y =
          v.x * inverse.m[0][1] + v.y * inverse.m[1][1] + v.z * inverse.m[2][1] + inverse.m[3][1];
      const float z =
          v.x * inverse.m[0][2] + v.y * inverse.m[1][2] + v.z * inverse.m[2][2] + inverse.m[3][2];
      const float w =
          v.x * inverse.m[0][3] + v.y * inverse.m[1][3] + v.z * inverse.m[2][3] + inverse.m[3][3];
      if (std::fabs(w) >= 0.00001f) v = {x / w, y / w, z / w};
    }
    InvertAffine(parentMatrix_, &parentInverse);
    // With plain translations, a mesh at x = 10 under a parent at 4 gets a frame at 6.
    gu::MatrixMultiply(&mesh_.FrameMatrix, &m, &parentInverse);
    // Done even when there are no vertices to write, since child objects need this matrix as their
    // parent's.
    current_ = m;
    if (!mesh_.Vertices.empty()) WriteTextXMesh(*text_, objectName, mesh_);
    mesh_ = ThreeDsMesh{};
  }

  // ---- Keyframer nodes --------------------------------------------------------------------------
  void ReadObjectNode(size_t end) {
    Keyframer3dsNode node;
    bool dropped = false;
    Loop(end, false, [&](uint16_t id, size_t, uint32_t, size_t chunkEnd) {
      switch (id) {
        case 0xB010: {
          node.Name = Name(chunkEnd);
          printf("Found name : %s\n", node.Name.c_str());
          // Such a node takes no index. Counting it would shift the pairing of later nodes with
          // objects.
          if (node.Name == "$$$DUMMY") return true;
          Word(), Word();
          // Signed, so that 0xFFFF becomes -1, lower than any index, as the comparison in
          // EndObject needs.
          const int16_t parent = int16_t(Word());
          if (first_ && nodeCounter_ < kMaxNodes) {
            parents_[size_t(nodeCounter_)] = parent;
            pivots_[size_t(nodeCounter_)] = {0, 0, 0};
          }
          // Counts on beyond kMaxNodes, where nodes are no longer stored; the pivot case tests for
          // the same limit.
          if (first_) ++nodeCounter_;
          return true;
        }
        case 0xB011:
          Name(chunkEnd, true);
          dropped = true;
          return true;
        case 0xB013: {
          const float x = Float(), y = Float(), z = Float();
          // The pivot goes to the node counted last, so the name chunk has to come before it. It
          // is stored with y and z exchanged, ready for MeshStep.
          if (first_ && nodeCounter_ > 0 && nodeCounter_ <= kMaxNodes)
            pivots_[size_t(nodeCounter_ - 1)] = {x, z, y};
          return true;
        }
        case 0xB020:
        case 0xB021:
        case 0xB022:
          ReadTrack(id, chunkEnd, node);
          return true;
        case 0xB030:
          node.Id = Word();
          return true;
        default:
          return false;
      }
    });
    if (!first_ && !dropped) nodes_.push_back(std::move(node));
  }

  void ReadTrack(uint16_t id, size_t end, Keyframer3dsNode& node) {
    for (int k = 0; k < 5; ++k) Word();
    const uint16_t count = Word();
    Word();
    // A key is a 2-byte frame, 4 bytes passed over, and three floats, or four for a rotation: 18
    // or 22 bytes. Ten rotation keys therefore need 220 bytes after the 14-byte track header.
    const size_t keyBytes = id == 0xB021 ? 22 : 18;
    if (size_t(count) * keyBytes > Left(end)) {
      broken_ = true;
      return;
    }
    std::vector<Keyframer3dsKey>& keys = id == 0xB020   ? node.Positions
                                         : id == 0xB021 ? node.Rotations
                                                        : node.Scales;
    Quaternion running = {0, 0, 0, 1};
    for (uint16_t k = 0; k < count; ++k) {
      Keyframer3dsKey key{};
      key.Frame = int16_t(Word());
      Dword();
      if (id == 0xB021) {
        const float angle = Float(), x = Float(), y = Float(), z = Float();
        // y and z change places as for positions. That exchange mirrors space and reverses the
        // sense of a turn, so the axis is negated to keep it.
        const Vector3 axis = {-x, -z, -y};
        Quaternion q;
        gu::QuaternionRotationAxis(&q, &axis, angle);
        // Each rotation in the file is relative to the key before it, and the product turns it
        // into an absolute one. Turns of 0.5 and 0.25 about one axis are stored as 0.5 and 0.75.
        if (k == 0)
          running = q;
        else
          gu::QuaternionMultiply(&running, &running, &q);
        key.Value[0] = running.w, key.Value[1] = running.x, key.Value[2] = running.y,
        key.Value[3] = running.z;
      } else {
        const float x = Float(), y = Float(), z = Float();
        key.Value[0] = x, key.Value[1] = z, key.Value[2] = y;
      }
      if (!first_) keys.push_back(key);
    }
  }

  // Points into the caller's vector and is not owned.
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::vector<Keyframer3dsNode>& nodes_;
  TextXBuffer* text_ = nullptr;
  bool first_ = true;
  // Once set, it ends the loops at all depths and makes Pass return false.
  bool broken_ = false;
  bool endLoop_ = false;
  int nodeCounter_ = 0;
  int objectCounter_ = -1;
  int level_ = 0;
  int groupNumber_ = 0;
  int viewportRecords_ = 0;
  // Indexed by node in the order counted by the first pass, as is pivots_; the second pass reads
  // both by object index.
  std::vector<int16_t> parents_;
  std::vector<Vector3> pivots_;
  // The level at which each object's frame opened, by object index; levelMatrices_ is indexed by
  // level instead.
  std::vector<int> objectLevels_;
  std::vector<Matrix> levelMatrices_;
  Matrix current_, parentMatrix_;
  std::string name_;
  float colour_[3] = {0, 0, 0};
  float percentage_ = 0;
  ThreeDsMesh mesh_;
};

}  // namespace

// One reader must run both passes, since the hierarchy is kept inside it. If the first fails,
// `text` and `nodes` are untouched; if the second fails, both may hold part of the model and must
// not be used.
bool Read3dsPasses(const std::vector<uint8_t>& file, TextXBuffer& text,
                   std::vector<Keyframer3dsNode>& nodes) {
  ThreeDsReader reader(file, nodes);
  TextXBuffer firstPass;  // disabled: the first pass writes nothing
  if (!reader.Pass(true, firstPass)) return false;
  WriteTextXHeader(text);
  return reader.Pass(false, text);
}

}  // namespace engine::importers::three_ds
