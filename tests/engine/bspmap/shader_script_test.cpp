// Shader scripts: the keywords the map drawing uses, the first definition of a name winning,
// scripts that end anywhere, and the scripts of a real archive.
#include <random>

#include "tests/engine/bspmap/bsp_fixtures.h"

namespace bsp_test {
namespace {

// Clears the global shader list around each test, so no test sees shaders another one parsed.
// Scripts go in as strings through Parse and results are read back through Shader; only the last
// test loads from an archive.
class ShaderScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearShaderList(); }
  // The archive table is shared state as well, and it is released here for the test that loads a
  // real archive.
  void TearDown() override {
    ClearShaderList();
    ReleasePk3ArchiveTable();
  }
  // The length is passed explicitly, so the parser must stop by count and not by a terminator. The
  // archive and member names are labels that the parsed shader keeps.
  static void Parse(const std::string& text, const char* member = "scripts/a.shader") {
    ParseShaderScript(text.data(), text.size(), "x.pk3", member);
  }
  // A missing name is reported with EXPECT because ASSERT cannot be used in a function that
  // returns a value. The result refers into the shared list, so fetch it after parsing and don't
  // keep it across a ClearShaderList.
  static const BSPShader& Shader(const char* name) {
    const int n = FindShader(name);
    EXPECT_GE(n, 0) << name;
    return g_BSPWorld.shaders[size_t(n < 0 ? 0 : n)];
  }
};

// A scroll speed steps by 100 towards zero until within 100, as the stepping loop did for every
// number it could finish; a number where a step of 100 is below the float's precision ends too
// (3e9 is a float exactly, whole hundreds: 100), and one past float range does not scroll.
TEST_F(ShaderScriptTest, ScrollSpeedsWrapIntoHundredAndHugeOnesEnd) {
  // A one and forty zeros is 1e40, above the largest float of about 3.4e38.
  const std::string pastFloatRange = "1" + std::string(40, '0');
  // 250 goes to 150 and then 50, while 200 stops at 100 because exactly 100 already counts as
  // within range. Floats near 3e9 lie 256 apart, so taking 100 away rounds back to the same number
  // and plain stepping would never finish.
  const struct {
    std::string text;
    float wrapped;
  } cases[] = {{"250", 50},          {"-130", -30},          {"200", 100},
               {"-200", -100},       {"100", 100},           {"99.5", 99.5f},
               {"3000000000", 100},  {"-3000000000", -100},  {"1234567.5", 67.5f},
               {pastFloatRange, 0},  {"-" + pastFloatRange, 0}};
  for (const auto& c : cases) {
    // The first definition of a name wins, so without this every later case would read back the 50
    // of the first.
    ClearShaderList();
    Parse("textures/s\n{\n{\nmap a.tga\ntcMod scroll " + c.text + " " + c.text + "\n}\n}\n");
    const BSPShader& s = Shader("textures/s");
    ASSERT_EQ(s.stages.size(), 1u) << c.text;
    ASSERT_EQ(s.stages[0].mods.size(), 1u) << c.text;
    EXPECT_FLOAT_EQ(s.stages[0].mods[0].scrollS, c.wrapped) << c.text;
    EXPECT_FLOAT_EQ(s.stages[0].mods[0].scrollT, c.wrapped) << c.text;
  }
}

TEST_F(ShaderScriptTest, ReadsShaderAndStageKeywords) {
  // The text mixes keyword case, puts braces on the same line as names and keywords, and hides a
  // map line in a comment, so the parser can't depend on one layout.
  Parse(R"(// a comment before everything
textures/test/sky
{
	surfaceparm sky
	surfaceparm nonsolid
	surfaceparm playerclip
	cull disable
	{
		map $lightmap
		rgbGen identity
	}
	{
		// map textures/commented/out.tga
		animMap 8 a.tga b.tga c.tga
		blendFunc GL_DST_COLOR GL_ZERO
		alphaFunc GE128
		tcMod scroll 250 -130
		tcMod scale 2 3
		tcMod rotate 45
		tcMod turb 0 1 0 1
		depthFunc equal
	}
}
textures/test/plain { cull none
	{ map plain.tga }
	{ clampmap glow.tga
		blendfunc blend
	}
	{
		map over.jpg
		blendfunc blend
		depthwrite
		tcgen environment
	}
}
textures/test/front
{
	cull front
}
)");
  const BSPShader& sky = Shader("TEXTURES/TEST/SKY");
  EXPECT_EQ(sky.archivePath, "x.pk3");
  EXPECT_EQ(sky.memberName, "scripts/a.shader");
  EXPECT_EQ(sky.sky, 1);
  EXPECT_EQ(sky.nonsolid, 1);
  EXPECT_EQ(sky.playerclip, 1);
  EXPECT_EQ(sky.cull, 1);
  ASSERT_EQ(sky.stages.size(), 2u);
  EXPECT_EQ(sky.stages[0].mapNames, std::vector<std::string>{"$lightmap"});
  // A $lightmap stage gets coordinate source 1 without a tcgen line; tcgen environment gives 2
  // further down.
  EXPECT_EQ(sky.stages[0].texCoordGen, 1);
  const BSPShaderStage& anim = sky.stages[1];
  EXPECT_FLOAT_EQ(anim.animationFrequency, 8);
  EXPECT_EQ(anim.mapNames, (std::vector<std::string>{"a.tga", "b.tga", "c.tga"}));
  EXPECT_EQ(anim.sourceBlend, 9);
  EXPECT_EQ(anim.destBlend, 1);
  EXPECT_EQ(anim.depthWrite, 0);
  // The single word GE128 fills three fields: the test switched on, the reference 128 and the
  // comparison 7.
  EXPECT_EQ(anim.alphaTest, 1);
  EXPECT_EQ(anim.alphaReference, 128);
  EXPECT_EQ(anim.alphaFunction, 7);
  EXPECT_EQ(anim.depthFunction, 3);
  // One entry for each tcMod line, in script order, which the indexes below rely on.
  ASSERT_EQ(anim.mods.size(), 4u);
  EXPECT_FLOAT_EQ(anim.mods[0].scrollS, 50);
  EXPECT_FLOAT_EQ(anim.mods[0].scrollT, -30);
  EXPECT_FLOAT_EQ(anim.mods[1].scaleS, 2);
  EXPECT_FLOAT_EQ(anim.mods[1].scaleT, 3);
  EXPECT_FLOAT_EQ(anim.mods[2].rotateSpeed, 45);
  // The turb line still takes a place in the list; its rotate, scale and scroll numbers are
  // checked as one sum.
  EXPECT_FLOAT_EQ(anim.mods[3].rotateSpeed + anim.mods[3].scaleS + anim.mods[3].scrollS, 0);
  // Parsing records only the map names, so the texture number is still -1.
  EXPECT_EQ(anim.textureNumbers[0], -1);

  const BSPShader& plain = Shader("textures/test/plain");
  EXPECT_EQ(plain.cull, 1);
  ASSERT_EQ(plain.stages.size(), 3u);
  EXPECT_EQ(plain.stages[0].mapNames, std::vector<std::string>{"plain.tga"});
  // A stage with no blendfunc gets the pair 2 and 1.
  EXPECT_EQ(plain.stages[0].sourceBlend, 2);
  EXPECT_EQ(plain.stages[0].destBlend, 1);
  EXPECT_EQ(plain.stages[0].depthWrite, 1);  // one, zero keeps depth writing
  EXPECT_EQ(plain.stages[1].mapNames, std::vector<std::string>{"glow.tga"});
  // The one-word form blend sets both factors, 5 and 6, and turns depth writing off.
  EXPECT_EQ(plain.stages[1].sourceBlend, 5);
  EXPECT_EQ(plain.stages[1].destBlend, 6);
  EXPECT_EQ(plain.stages[1].depthWrite, 0);
  EXPECT_EQ(plain.stages[2].depthWrite, 1);  // depthwrite after the blend
  EXPECT_EQ(plain.stages[2].texCoordGen, 2);
  EXPECT_EQ(Shader("textures/test/front").cull, 2);
}

TEST_F(ShaderScriptTest, TheFirstDefinitionOfANameWins) {
  Parse("same\n{\n\t{\n\t\tmap first.tga\n\t}\n}\n", "scripts/one.shader");
  // The repeat differs in case and has two stages, so replacing or merging the first definition
  // would show in the stage count.
  Parse("SAME\n{\n\t{\n\t\tmap second.tga\n\t}\n\t{\n\t\tmap third.tga\n\t}\n}\nafter\n{\n}\n",
        "scripts/two.shader");
  ASSERT_EQ(g_BSPWorld.shaders.size(), 2u);
  const BSPShader& same = Shader("same");
  EXPECT_EQ(same.memberName, "scripts/one.shader");
  ASSERT_EQ(same.stages.size(), 1u);
  EXPECT_EQ(same.stages[0].mapNames[0], "first.tga");
  EXPECT_GE(FindShader("after"), 0);  // parsing goes on after the skipped block
  EXPECT_EQ(FindShader("sAmE"), FindShader("same"));
  // Only a whole name matches, not the start of one.
  EXPECT_EQ(FindShader("sam"), -1);
}

TEST_F(ShaderScriptTest, ScriptsThatEndAnywhereStopCleanly) {
  const std::string text =
      "textures/a\n{\n\tsurfaceparm nonsolid\n\t{\n\t\tanimmap 5 a.tga b.tga\n\t\tblendfunc "
      "GL_ONE GL_ONE\n\t\ttcmod scroll 1 2\n\t}\n}\ntextures/b\n{\n\tcull none\n}\n";
  const size_t secondName = text.find("textures/b");
  // The first match is the stage's closing brace followed by the shader's; adding 4 moves past
  // both braces and their newlines.
  const size_t firstEnd = text.find("}\n}\n") + 4;
  size_t previousCount = 0;
  // The upper bound is inclusive, so the last pass parses the whole text and leaves its two
  // shaders for the checks after the loop.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    ClearShaderList();
    // A heap copy of exactly the cut length, so a read past it is caught.
    std::vector<char> copy(text.begin(), text.begin() + long(cut));
    // At cut 0 the vector is empty and its data pointer may be null, so the parser must accept a
    // zero length without reading.
    ParseShaderScript(copy.data(), copy.size(), "x.pk3", "a.shader");
    // A shorter script never yields more shaders than a longer one, nor the second name early.
    const size_t count = g_BSPWorld.shaders.size();
    EXPECT_LE(count, 2u) << "cut " << cut;
    EXPECT_GE(count, previousCount) << "cut " << cut;
    if (cut <= secondName) {
      EXPECT_LE(count, 1u) << "cut " << cut;
    }
    if (cut >= firstEnd) {
      ASSERT_GE(count, 1u) << "cut " << cut;
      EXPECT_EQ(g_BSPWorld.shaders[0].name, "textures/a") << "cut " << cut;
      EXPECT_EQ(g_BSPWorld.shaders[0].stages.size(), 1u) << "cut " << cut;
    }
    previousCount = count;
  }
  // The whole script gives its two shaders.
  ASSERT_EQ(g_BSPWorld.shaders.size(), 2u);
  EXPECT_EQ(g_BSPWorld.shaders[1].name, "textures/b");
  EXPECT_EQ(g_BSPWorld.shaders[1].cull, 1);
  EXPECT_EQ(g_BSPWorld.shaders[0].nonsolid, 1);
  ASSERT_EQ(g_BSPWorld.shaders[0].stages.size(), 1u);
  EXPECT_EQ(g_BSPWorld.shaders[0].stages[0].mapNames, (std::vector<std::string>{"a.tga", "b.tga"}));
  // A fixed seed gives the same noise on every run, so a failing round can be repeated.
  std::mt19937 random(3);
  for (int round = 0; round < 200; ++round) {
    ClearShaderList();
    std::vector<char> noise(size_t(random() % 300));
    // The string holds 19 characters, so the remainder picks any of them but never the terminator.
    for (char& c : noise) c = "{}/ \n\tamp$0.-9lighx"[random() % 19];
    ParseShaderScript(noise.data(), noise.size(), "x.pk3", "n.shader");
    // Every shader needs a name of its own, so there are never more shaders than name letters.
    size_t letters = 0;
    for (char c : noise) letters += (c != '{' && c != '}' && c != ' ' && c != '\n' && c != '\t');
    EXPECT_LE(g_BSPWorld.shaders.size(), letters) << "round " << round;
  }
}

TEST_F(ShaderScriptTest, ReadsTheScriptsOfARealArchive) {
  TempFolder folder;
  LinkGameArchives(folder, {"pak0.pk3"});
  LoadShaderScripts((folder / "pak0.pk3").c_str());
  EXPECT_GT(g_BSPWorld.shaders.size(), 300u);
  const BSPShader& clip = Shader("textures/common/clip");
  EXPECT_TRUE(clip.stages.empty());
  EXPECT_EQ(clip.nonsolid, 1);
  EXPECT_EQ(clip.playerclip, 1);
  const BSPShader& invisible = Shader("textures/common/invisible");
  ASSERT_EQ(invisible.stages.size(), 1u);
  EXPECT_EQ(invisible.stages[0].alphaFunction, 7);
  EXPECT_EQ(invisible.stages[0].depthWrite, 1);
  const BSPShader& lava = Shader("lavalol");
  EXPECT_EQ(lava.cull, 1);
  ASSERT_EQ(lava.stages.size(), 3u);
  // The factors 2 and 2 are an additive blend, one and one, and depth writing is off as for the
  // other blended stages.
  EXPECT_EQ(lava.stages[1].sourceBlend, 2);
  EXPECT_EQ(lava.stages[1].destBlend, 2);
  EXPECT_EQ(lava.stages[1].depthWrite, 0);
  EXPECT_EQ(lava.memberName, "scripts/liquid_lavas.shader");
}

}  // namespace
}  // namespace bsp_test
