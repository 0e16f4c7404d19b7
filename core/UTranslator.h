#pragma once
// Run-time translation of forms from language files (INI text with the
// extension ".lng" in the program's "Language" folder). A form or frame is
// translated from the section of its name; where a file lacks that section,
// the form's current texts are written into it, so a file grows into a
// complete template by use.
#include <string>
#include <vector>

#include "platform/rtl/IniFile.h"
#include "platform/vcl/forms/Component.h"

namespace core {

class TTranslator {
public:
  TTranslator();

  int32_t Charset = 1;  // [Font] Charset of the last whole file applied; written to templates
  std::vector<std::string> PropNames;  // translatable string properties (exact names)
  bool SkipTagged = false;             // leave components with Tag 1 to 99 alone

  // "Prop=Value" for each string property of the component named in PropNames;
  // nothing for a component SkipTagged leaves alone.
  void GetComponentTexts(const vcl::TComponent& component, std::vector<std::string>& list) const;
  // Applies the document's section for a form or frame; false (nothing
  // changed) for any other component or when the section is missing.
  bool TranslateComponent(vcl::TComponent& formOrFrame, const rtl::TMemIniFile& doc) const;
  // Writes the section of a form or frame from its current texts.
  void WriteComponentTexts(const vcl::TComponent& formOrFrame, rtl::TMemIniFile& doc) const;
  // Applies a whole file to every form of the application and writes back the
  // sections that were missing.
  void TranslateAll(const std::string& fileName);
  // Writes the form captions and component texts of every form under [Data].
  void WriteTemplate(const std::string& fileName) const;

private:
  bool Skipped(const vcl::TComponent& c) const { return SkipTagged && c.Tag >= 1 && c.Tag <= 99; }
};

// The language file chosen by [General] Language (default "English"): the
// program folder's "Language/<name>.lng". A name that could lead outside
// that folder (a path separator, "..", a control character) is not used; the
// default stands in for it.
std::string LanguageFileName();

// Translates one form or frame from the chosen language file; a missing
// section (or file) is written from the form's texts. Errors are swallowed.
void TranslateForm(vcl::TComponent& formOrFrame);

}  // namespace core
