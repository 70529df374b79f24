/*
 * Checks the .x tree parser by writing one small scene twice, as text and as binary tokens, and
 * expecting the same tree from both. The Binary builder assembles token streams by hand,
 * BinaryForm uses it to mirror kText, and ExpectTree holds the expected result. Further tests
 * cover name lookup, where the linear search and the prebuilt index must agree on the address they
 * return, and refusal, where a failed parse must leave the caller's tree as it was.
 */
#include "platform/gfxutil/xfile_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using platform::gfxutil::FindXDataObject;
using platform::gfxutil::IsXTemplate;
using platform::gfxutil::ParseXFileData;
using platform::gfxutil::XDataNameIndex;
using platform::gfxutil::XDataObject;
using platform::gfxutil::XFileData;

// The same tree in both forms: a frame with a mesh of two DWORDs, two floats and a string, and
// a reference to the frame B.
const char* kText =
    "xof 0303txt 0032\n"
    "template Extra { <01234567-0000-0000-0000-000000000000> DWORD n; array FLOAT v[n]; }\n"
    "// a comment\n"
    "Frame 1st { Mesh { 2; 7; 0.5, -1.25e1; \"tex file.bmp\"; { B } } }\n"
    "Frame B { }\n";

// Each method appends to bytes and returns the builder, so calls chain in file order. Integers go
// out in the host's byte order, which matches the format on a little-endian machine.
struct Binary {
  std::string bytes;
  explicit Binary(const char* header) : bytes(header) {}
  Binary& Token(uint16_t t) { return Raw(&t, 2); }
  Binary& Dword(uint32_t v) { return Raw(&v, 4); }
  // Writes token, 32-bit length, then the characters without a terminator. Token 1 makes a name
  // and token 2 a quoted string, so "Mesh" takes 2 + 4 + 4 = 10 bytes.
  Binary& Name(const std::string& s, uint16_t token = 1) {
    Token(token).Dword(uint32_t(s.size()));
    bytes += s;
    return *this;
  }
  Binary& Raw(const void* p, size_t n) {
    bytes.append(static_cast<const char*>(p), n);
    return *this;
  }
};

// Mirrors kText: 0x0A and 0x0B stand where the text has braces. The template here lacks the array
// member, which makes no difference because templates leave no object in the tree.
std::string BinaryForm(bool doubles) {
  Binary b(doubles ? "xof 0303bin 0064" : "xof 0303bin 0032");
  b.Token(0x1F).Name("Extra").Token(0x0A).Token(5).Raw("0123456789abcdef", 16);
  b.Token(0x29).Name("n").Token(0x14).Token(0x0B);
  b.Name("Frame").Name("1st").Token(0x0A).Name("Mesh").Token(0x0A);
  b.Token(6).Dword(2).Dword(2).Dword(7);
  b.Token(7).Dword(2);
  // The header's 0064 or 0032 sets the width of the floats, 8 or 4 bytes each. Both values are
  // exact in either width, so ExpectTree can compare with equality.
  if (doubles) {
    const double v[] = {0.5, -12.5};
    b.Raw(v, 16);
  } else {
    const float v[] = {0.5f, -12.5f};
    b.Raw(v, 8);
  }
  b.Name("tex file.bmp", 2).Token(0x14);
  b.Token(0x0A).Name("B").Token(0x0B).Token(0x0B).Token(0x0B);
  b.Name("Frame").Name("B").Token(0x0A).Token(0x0B);
  return b.bytes;
}

// A failed ASSERT leaves only this helper, not the calling test. The sizes are asserted first
// because the lines after them index into the vectors.
void ExpectTree(const XFileData& data) {
  ASSERT_EQ(data.objects.size(), 2u);
  const XDataObject& frame = data.objects[0];
  EXPECT_EQ(frame.type, "Frame");
  EXPECT_EQ(frame.name, "1st");
  ASSERT_EQ(frame.children.size(), 1u);
  const XDataObject& mesh = frame.children[0];
  EXPECT_EQ(mesh.type, "Mesh");
  EXPECT_EQ(mesh.name, "");
  EXPECT_EQ(mesh.numbers, (std::vector<double>{2, 7, 0.5, -12.5}));
  EXPECT_EQ(mesh.strings, (std::vector<std::string>{"tex file.bmp"}));
  ASSERT_EQ(mesh.children.size(), 1u);
  EXPECT_TRUE(mesh.children[0].reference);
  // The reference itself is also called B and comes earlier in the tree, so the lookup has to pass
  // over references to reach the real frame.
  EXPECT_EQ(FindXDataObject(data, mesh.children[0].name), &data.objects[1]);
  EXPECT_EQ(FindXDataObject(data, "nothing"), nullptr);
}

TEST(XFileData, TextAndBinaryFormsGiveTheSameTree) {
  XFileData text, binary, doubles;
  ASSERT_TRUE(ParseXFileData(kText, &text));
  ExpectTree(text);
  ASSERT_TRUE(ParseXFileData(BinaryForm(false), &binary));
  ExpectTree(binary);
  ASSERT_TRUE(ParseXFileData(BinaryForm(true), &doubles));
  ExpectTree(doubles);
}

// References resolve to the first object of a name, depth first in file order, whether found by
// a search or by the index; template names match in any case.
TEST(XFileData, ReferencesResolveToTheFirstObjectOfTheirName) {
  XFileData data;
  ASSERT_TRUE(ParseXFileData("xof 0303txt 0032\nFrame A { Frame B { Mesh M { } } {M} }\n"
                             "Frame B { }\nMaterial M { }\nframe C { {B} }\n",
                             &data));
  const XDataNameIndex index(data);
  const XDataObject& inner = data.objects[0].children[0];
  for (const char* name : {"A", "B", "M", "C", "D", ""})
    EXPECT_EQ(index.Find(name), FindXDataObject(data, name)) << name;
  // The loop shows only that both lookups agree; these lines fix which object wins, the nested B
  // and M over the later top-level ones.
  EXPECT_EQ(index.Find("B"), &inner);
  EXPECT_EQ(index.Find("M"), &inner.children[0]);
  EXPECT_EQ(index.Find("D"), nullptr);
  EXPECT_TRUE(IsXTemplate(data.objects[3], "Frame"));
  // One letter longer than the real type, so matching a prefix is not enough.
  EXPECT_FALSE(IsXTemplate(data.objects[3], "Frames"));
  EXPECT_FALSE(IsXTemplate(data.objects[2], "Mesh"));
}

TEST(XFileData, CutOrMalformedFilesAreRefusedWhole) {
  for (const std::string& whole : {std::string(kText), BinaryForm(false)}) {
    // Every cut inside the first frame leaves it open.
    const bool binary = whole[8] == 'b';
    // In binary a name's characters follow a 2-byte token and a 4-byte length, so stepping back 6
    // reaches the start of the record.
    const size_t first = whole.find("Frame") - (binary ? 6 : 0);
    const size_t second = whole.find("Frame", first + 7) - (binary ? 6 : 0);
    // A cut at first would keep only the header and template, a complete file. The longest cut,
    // second - 2, still loses the frame's closing brace in both forms.
    for (size_t cut = first + 1; cut < second - 1; ++cut) {
      XFileData data;
      data.objects.resize(1);
      ASSERT_FALSE(ParseXFileData(whole.substr(0, cut), &data)) << cut;
      ASSERT_EQ(data.objects.size(), 1u);  // untouched
    }
  }
  Binary huge("xof 0303bin 0032");
  // The count claims 0x40000000 integers but one follows. At 4 bytes each that is 0x100000000,
  // which wraps to 0 in 32 bits, so a size check done in that width would let it pass.
  huge.Name("Mesh").Token(0x0A).Token(6).Dword(0x40000000).Dword(1).Token(0x0B);
  Binary unknown("xof 0303bin 0032");
  unknown.Name("Mesh").Token(0x0A).Token(0x99).Token(0x0B);
  std::string deep = "xof 0303txt 0032\n";
  for (int i = 0; i < 1000; ++i) deep += "Frame {";
  for (const std::string& bad : {huge.bytes, unknown.bytes, deep, std::string("xof 0303tzip0032"),
                                 std::string("xof 0304txt 0032 Frame { }")}) {
    XFileData data;
    EXPECT_FALSE(ParseXFileData(bad, &data));
  }
}

}  // namespace
