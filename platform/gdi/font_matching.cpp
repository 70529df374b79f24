// Face lookup through fontconfig. Fontconfig compares family names without case or blanks, and
// its metric-alias rules send Arial, Courier New and Times New Roman to the Liberation faces.
#include "platform/gdi/font_internal.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace platform::gdi {
namespace {

// Fontconfig stays loaded for the life of the program: fonts may outlive any owner we could
// give it.
bool FontconfigReady() {
  // The static runs FcInit once, even with several threads arriving together, and keeps its
  // result: a failed start is not retried, and later lookups keep reporting failure.
  static const bool ready = FcInit() == FcTrue;
  return ready;
}

// Pitch is tested before family, so fixed pitch wins: 0x11 (fixed, Roman) gives "monospace", while
// 0x12 gives "serif". Script and decorative requests end at "sans-serif".
const char* GenericFamily(int pitchAndFamily) {
  if ((pitchAndFamily & 0x03) == PitchFixed || (pitchAndFamily & 0xF0) == FamilyModern) return "monospace";
  if ((pitchAndFamily & 0xF0) == FamilyRoman) return "serif";
  return "sans-serif";
}

}  // namespace

// Success means a nearest face was found, not that the asked family exists; compare found->family
// to tell. On failure *found is left untouched.
bool MatchFace(const std::string& family, int weight, bool italic, int pitchAndFamily,
               FaceLocation* found) {
  if (!FontconfigReady()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  const std::string name = family.empty() ? GenericFamily(pitchAndFamily) : family;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  // Fontconfig has its own weight scale, so 400 becomes 80 and 700 becomes 200; the clamp keeps
  // the input within the range the conversion accepts.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // FcFontMatch expects both substitutions first: the configuration's aliases, then defaults for
  // whatever is still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  FcChar8* matchedFamily = nullptr;
  int index = 0;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  if (ok) {
    // The strings belong to the match pattern, so they are copied before it is destroyed below.
    found->file = reinterpret_cast<const char*>(file);
    found->index = FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
    found->family = FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch
                        ? reinterpret_cast<const char*>(matchedFamily)
                        : name;
  }
  FcPatternDestroy(match);
  return ok;
}

std::vector<std::string> InstalledFamilies() {
  std::vector<std::string> names;
  if (!FontconfigReady()) return names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // An empty pattern matches every font; the object set limits what is returned to family names.
  FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      // One font can carry several family names, for example in different languages. Repeats are
      // kept here and removed by ListFontFamilies.
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
        names.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return names;
}

std::vector<std::string> ListFontFamilies() {
  std::vector<std::string> names = InstalledFamilies();
  names.emplace_back("Fixedsys");
  // Names equal without case are ordered by bytes, so "Arial" precedes "arial" and is the one
  // std::unique keeps.
  auto less = [](const std::string& a, const std::string& b) {
    int order = strcasecmp(a.c_str(), b.c_str());
    return order != 0 ? order < 0 : a < b;
  };
  std::sort(names.begin(), names.end(), less);
  auto same = [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; };
  names.erase(std::unique(names.begin(), names.end(), same), names.end());
  return names;
}

int EnumFontFamilies(const std::function<int(const std::string& faceName)>& proc) {
  int last = 1;
  for (const std::string& name : ListFontFamilies()) {
    last = proc(name);
    if (last == 0) break;
  }
  return last;
}

}  // namespace platform::gdi
