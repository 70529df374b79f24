// The DirectX file parser: a .x file (text or binary, plain or compressed) read into its tree of
// data objects.
// Each object keeps its template name, its own name, the numbers and strings of its body in file
// order, and its child objects and references ("{ name }") in file order. Templates declared in
// the file are read past; the members of a body are not matched against them, so a reader takes
// the values in the order its template lays them out. The file comes from outside: a malformed
// or truncated file is refused whole, and nesting is bounded so no file exhausts the stack.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::gfxutil {

struct XDataObject {
  std::string type;             // the template's name ("Frame", "Mesh" ...); empty for a reference
  std::string name;             // empty when unnamed; for a reference the name it points at
  bool reference = false;       // "{ name }" inside a body
  std::vector<double> numbers;  // integers and floats of the body, in order
  std::vector<std::string> strings;  // quoted strings of the body, in order
  std::vector<XDataObject> children;
};

struct XFileData {
  std::vector<XDataObject> objects;  // the top-level data objects in file order
};

// False (data untouched) for bytes that are not a .x file ("xof 0302" or "0303"; "txt ", "bin ",
// or their compressed forms "tzip" and "bzip"; a float size of 0032 or 0064) or are malformed.
bool ParseXFileData(std::string_view bytes, XFileData* data);
// As ParseXFileData on the whole file; false when it cannot be read.
bool LoadXFileData(std::string_view fileName, XFileData* data);

// Whether the object is of the template named `name`. A template stands for its identifier, so
// files spell its name in any case ("TextureFileName" is the standard TextureFilename).
bool IsXTemplate(const XDataObject& object, std::string_view name);

// The first named data object of that name, depth first in file order (what a reference
// resolves to); null when there is none.
const XDataObject* FindXDataObject(const XFileData& data, std::string_view name);

// What every reference of a file resolves to, found in one walk of the file: a file of many
// references resolves each without searching the file again. The data must outlive the index
// and stay unchanged.
class XDataNameIndex {
 public:
  XDataNameIndex() = default;
  explicit XDataNameIndex(const XFileData& data);
  // As FindXDataObject.
  const XDataObject* Find(std::string_view name) const;

 private:
  std::unordered_map<std::string_view, const XDataObject*> objects_;
};

}  // namespace platform::gfxutil
