// The language of a catalogue, and the program's texts through the build's own catalogues: the
// right catalogue is found, and each language's plural rule picks the right form.

#include "dorvane/core/i18n.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dorvane/core/freed_text.hpp"

namespace dorvane::core {
namespace {

TEST(LanguageOfCatalogue, TagAndDirectionFromTheHeader) {
  struct Case {
    const char* header;
    const char* tag;
    bool rtl;
  };
  for (const Case& c : {
           Case{"", "en", false},  // no catalogue: the English source
           Case{"Project-Id-Version: x\nLanguage: de\nMIME-Version: 1.0\n", "de", false},
           Case{"Language: pt_BR\n", "pt-BR", false},
           Case{"Language: zh_CN.UTF-8\n", "zh-CN", false},
           Case{"Language: sr@latin\n", "sr", false},
           Case{"Language: ar\n", "ar", true},
           Case{"Language: fa_IR\n", "fa-IR", true},
           Case{"Language: he", "he", true},  // no line end
           Case{"Language:   ja  \r\n", "ja", false},
           Case{"Language: \n", "en", false},
           Case{"Language-Team: German\n", "en", false},  // another field
           Case{"X-Language: de\n", "en", false},
           Case{"Language: de\"><script>\n", "en", false},  // not a tag: never on the page
           Case{"Language: _DE\n", "en", false},
       }) {
    const auto language = language_of_catalogue(c.header);
    EXPECT_EQ(language.tag, c.tag) << c.header;
    EXPECT_EQ(language.right_to_left, c.rtl) << c.header;
  }
}

TEST(Filled, PutsTheValueInPlaceOfThePlaceholder) {
  EXPECT_EQ(filled("Freed %s", "%s", "312 MB"), "Freed 312 MB");
  EXPECT_EQ(filled("%s freigegeben", "%s", "312 MB"), "312 MB freigegeben");
  EXPECT_EQ(filled("بقيت ثانيتان", "%d", "2"), "بقيت ثانيتان");  // the form names its number
}

// Switches the language for one test; gettext reads LANGUAGE at every look-up.
class InLanguage {
 public:
  explicit InLanguage(const char* language) {
    // LANGUAGE counts only outside the "C" locale; C.UTF-8 is enough.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANGUAGE", language, 1);
    use_translations(DORVANE_BUILD_LOCALEDIR);
  }
  ~InLanguage() {
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    use_translations(DORVANE_BUILD_LOCALEDIR);
  }
};

std::vector<std::string> seconds_left(const std::vector<unsigned long>& numbers) {
  std::vector<std::string> forms;
  for (auto n : numbers)
    forms.push_back(
        filled(tr_plural("%d second left", "%d seconds left", n), "%d", std::to_string(n)));
  return forms;
}

TEST(Catalogues, EachLanguagePicksItsOwnPluralForms) {
  struct Case {
    const char* language;
    std::vector<unsigned long> numbers;
    std::vector<std::string> forms;
  };
  for (const Case& c : {
           Case{"en",
                {0, 1, 2, 15},
                {"0 seconds left", "1 second left", "2 seconds left", "15 seconds left"}},
           Case{"de", {1, 5, 15}, {"Noch 1 Sekunde", "Noch 5 Sekunden", "Noch 15 Sekunden"}},
           Case{"es", {1, 2}, {"Queda 1 segundo", "Quedan 2 segundos"}},
           // French and Brazilian Portuguese: nothing left is singular too.
           Case{"fr", {0, 1, 2}, {"Encore 0 seconde", "Encore 1 seconde", "Encore 2 secondes"}},
           Case{"it", {1, 5}, {"Manca 1 secondo", "Mancano 5 secondi"}},
           Case{"pt_BR", {0, 1, 2}, {"Falta 0 segundo", "Falta 1 segundo", "Faltam 2 segundos"}},
           Case{"pl",
                {1, 2, 5, 12, 21, 22},
                {"Została 1 sekunda", "Zostały 2 sekundy", "Zostało 5 sekund", "Zostało 12 sekund",
                 "Zostało 21 sekund", "Zostały 22 sekundy"}},
           Case{"ru",
                {1, 3, 5, 11, 21},
                {"Осталась 1 секунда", "Осталось 3 секунды", "Осталось 5 секунд",
                 "Осталось 11 секунд", "Осталась 21 секунда"}},
           Case{"uk",
                {1, 4, 15},
                {"Залишилася 1 секунда", "Залишилося 4 секунди", "Залишилося 15 секунд"}},
           Case{"zh_CN", {1, 15}, {"还剩 1 秒", "还剩 15 秒"}},
           Case{"ja", {1, 15}, {"残り 1 秒", "残り 15 秒"}},
           Case{"ar",
                {0, 1, 2, 5, 11, 102},
                {"لم تبقَ أي ثانية", "بقيت ثانية واحدة", "بقيت ثانيتان", "بقيت 5 ثوانٍ",
                 "بقيت 11 ثانية", "بقيت 102 ثانية"}},
       }) {
    InLanguage language(c.language);
    EXPECT_EQ(seconds_left(c.numbers), c.forms) << c.language;
  }
}

TEST(Catalogues, TheLanguageInUseAndTextsOutsideThePage) {
  {
    InLanguage language("de");
    EXPECT_EQ(current_language().tag, "de");
    EXPECT_EQ(tr("Quit"), "Beenden");
    EXPECT_EQ(freed_summary(312'000'000), "312 MB freigegeben");
  }
  {
    InLanguage language("ar");
    EXPECT_EQ(current_language().tag, "ar");
    EXPECT_TRUE(current_language().right_to_left);
  }
  // A language with no catalogue falls back to the English source.
  InLanguage language("xx");
  EXPECT_EQ(current_language().tag, "en");
  EXPECT_EQ(tr("Quit"), "Quit");
  EXPECT_EQ(freed_summary(0), "Nothing to free");
}

}  // namespace
}  // namespace dorvane::core
