// The numbered effect table: number checks, loading good and bad files, parameters, techniques.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/objects/effects/effect_records.h"
#include "engine/objects/files/model_files.h"
#include "tests/engine/objects/engine_fixture.h"

namespace objects_test {
namespace {

// Runs the effect commands against the engine's table of numbered effects and reads the outcome
// from g_EngineError, the table slot and the compiled effect. Each test writes its source text
// into a temporary folder, loads it under a number, then changes or deletes it through that
// number. The error code and the error text are globals, so the tests clear or replace them before
// a check that depends on them. The effect text here offers a float, an int and two techniques to
// set and select.
const char* kTintEffect = R"(float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float Strength = 1;
int Count;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, WorldViewProj); }
float4 PS() : COLOR { return float4(Strength, Count, 0, 1); }
technique First { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
technique Second { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

class EffectCommandsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    folder_ = std::filesystem::temp_directory_path() / ("korvex-fx-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // Only these four numbers are released here, so a test that loads under another number must
    // add it to the list.
    for (int number : {1, 2, 3, 65535})
      if (g_Effects[number]) DeleteEffect(number);
    std::filesystem::remove_all(folder_);
    EngineTest::TearDown();
  }
  std::string Write(const char* name, const char* text) {
    const std::filesystem::path path = folder_ / name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path) << text;
    return path.string();
  }
  std::filesystem::path folder_;
};

TEST_F(EffectCommandsTest, NumbersOutsideTheTableAndUnusedNumbers) {
  struct Case {
    // The legal range is 1 to 65535: 0, -1 and 65536 raise an error, while both ends of the range
    // merely report that nothing is loaded.
    int number, loaded, error;
  } cases[] = {{0, 0, kErrorEffectNumberIllegal}, {-1, 0, kErrorEffectNumberIllegal},
               {65536, 0, kErrorEffectNumberIllegal}, {1, 0, 0}, {65535, 0, 0}};
  for (const Case& c : cases) {
    g_EngineError = 0;
    EXPECT_EQ(ApiIsEffectLoaded(c.number), c.loaded) << c.number;
    EXPECT_EQ(g_EngineError, c.error) << c.number;
  }
  // Commands on a number not in use raise 7722 and change nothing.
  g_EngineError = 0;
  ApiSetEffectParameterFloat(7, "Strength", 2.0f);
  EXPECT_EQ(g_EngineError, kErrorEffectNotFound);
  g_EngineError = 0;
  ApiDeleteEffect(7);
  EXPECT_EQ(g_EngineError, kErrorEffectNotFound);
  g_EngineError = 0;
  // 70000 lies above 65535, so the range error comes back and not the not-found error that 7
  // gives.
  ApiSelectEffectTechnique(70000, "First");
  EXPECT_EQ(g_EngineError, kErrorEffectNumberIllegal);
}

TEST_F(EffectCommandsTest, LoadSetSelectAndDelete) {
  const std::string path = Write("tint.fx", kTintEffect);
  ApiLoadEffect(path.c_str(), 1, 0);
  ASSERT_EQ(g_EngineError, 0);
  EXPECT_EQ(ApiIsEffectLoaded(1), 1);
  cSpecialEffect* effect = TableEffect(1);
  ASSERT_NE(effect, nullptr);
  // This reference points into the loaded effect, so it must not be used after ApiDeleteEffect
  // below.
  platform::gfxutil::Effect& fx = *effect->Compiled;
  EXPECT_EQ(fx.CurrentTechnique(), 0);

  ApiSetEffectParameterFloat(1, "Strength", 0.25f);
  ApiSetEffectParameterInt(1, "Count", 3);
  ApiSetEffectParameterFloat(1, "NoSuchName", 9.0f);  // changes nothing, no error
  EXPECT_EQ(g_EngineError, 0);
  float value = 0;
  fx.GetFloatArray(fx.ParameterByName("Strength"), &value, 1);
  EXPECT_FLOAT_EQ(value, 0.25f);
  // Count is an int in the effect, yet it reads back through the float call as 3.0.
  fx.GetFloatArray(fx.ParameterByName("Count"), &value, 1);
  EXPECT_FLOAT_EQ(value, 3.0f);

  ApiSelectEffectTechnique(1, "Second");
  EXPECT_EQ(fx.CurrentTechnique(), 1);
  ApiSelectEffectTechnique(1, "Missing");
  EXPECT_EQ(fx.CurrentTechnique(), 1);
  ApiSetEffectTranspose(1, 1);
  EXPECT_EQ(effect->Transpose, 1);
  // Only 1 has switched the flag on; 2 is stored as 0, not as another true value.
  ApiSetEffectTranspose(1, 2);
  EXPECT_EQ(effect->Transpose, 0);

  // The number is taken now.
  ApiLoadEffect(path.c_str(), 1, 0);
  EXPECT_EQ(g_EngineError, kErrorEffectExists);
  g_EngineError = 0;
  ApiDeleteEffect(1);
  EXPECT_EQ(g_EngineError, 0);
  EXPECT_EQ(ApiIsEffectLoaded(1), 0);
}

TEST_F(EffectCommandsTest, MissingAndBadFiles) {
  ApiLoadEffect((folder_ / "absent.fx").string().c_str(), 2, 0);
  EXPECT_EQ(g_EngineError, kErrorFileCannotBeOpened);
  EXPECT_EQ(ApiIsEffectLoaded(2), 0);

  // A file that does not compile keeps its slot, without a compiled effect, and its messages.
  g_EngineError = 0;
  const std::string bad = Write("bad.fx", "float4 PS() : COLOR { return Undeclared; }\n"
                                          "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
  ApiLoadEffect(bad.c_str(), 3, 0);
  EXPECT_EQ(g_EngineError, 0);
  EXPECT_EQ(ApiIsEffectLoaded(3), 1);
  // The slot counts as loaded while TableEffect gives null, so a non-null TableEffect is the test
  // for a usable effect.
  EXPECT_EQ(TableEffect(3), nullptr);
  ASSERT_NE(g_EffectErrorText, nullptr);
  EXPECT_NE(std::string(g_EffectErrorText).find("Undeclared"), std::string::npos);
  ApiSetEffectParameterFloat(3, "Strength", 1.0f);  // no compiled effect: nothing happens
  EXPECT_EQ(g_EngineError, 0);
}

TEST_F(EffectCommandsTest, ErrorChecklistListsTheMessageLines) {
  // The first line is cut after the colon before "error": the drive's colon has no space after it
  // and does not cut, and the later one in "X3004:" stays. The carriage return is dropped, and the
  // final newline adds no fourth entry.
  const char* text = "c:\\fx\\a.fx(3): error X3004: undeclared identifier\r\n"
                     "no colon here\n"
                     "one: colon\n";
  const std::vector<std::string> lines = EffectErrorLines(text, int32_t(std::strlen(text)));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "error X3004: undeclared identifier");
  EXPECT_EQ(lines[1], "no colon here");
  EXPECT_EQ(lines[2], "colon");

  delete[] g_EffectErrorText;
  // The old text is freed with delete[], so its replacement must come from new[]. The extra byte
  // holds the terminator, which the size below leaves out.
  g_EffectErrorText = new char[std::strlen(text) + 1];
  std::strcpy(g_EffectErrorText, text);
  g_EffectErrorTextSize = int32_t(std::strlen(text));
  ApiFillEffectErrorChecklist();
  EXPECT_EQ(g_CoreData.ChecklistCount, 3);
  EXPECT_EQ(g_CoreData.ChecklistHasEntries, 1);
  EXPECT_EQ(g_CoreData.ChecklistHasValues, 0);
  EXPECT_STREQ(g_CoreData.ChecklistEntries[1].String, "no colon here");
  EXPECT_STREQ(g_CoreData.ChecklistEntries[0].String, "error X3004: undeclared identifier");
  EXPECT_TRUE(EffectErrorLines(nullptr, 0).empty());
}

}  // namespace
}  // namespace objects_test
