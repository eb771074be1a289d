#pragma once
// The program's texts in the user's language, through gettext's catalogue "dorvane-pc". English
// is the source: without a catalogue for the language, every text is the English one.

#include <string>
#include <string_view>

// Marks a text for the template without translating it where it stands.
#define N_(text) text

namespace dorvane::core {

inline constexpr const char* text_domain = "dorvane-pc";

// Takes the user's locale from the environment and reads the catalogues from `locale_dir`
// (`<dir>/<language>/LC_MESSAGES/dorvane-pc.mo`), as UTF-8 whatever the locale's encoding.
void use_translations(const std::string& locale_dir);

std::string tr(const char* text);
// The form for `n` by the language's plural rule.
std::string tr_plural(const char* one, const char* many, unsigned long n);

// A translated text with `value` in place of its first `placeholder` ("%s", "%d"); a translation
// without the placeholder is left as it is.
std::string filled(std::string text, std::string_view placeholder, std::string_view value);

// The language of the catalogue in use, for a page's `lang` and `dir`.
struct Language {
  std::string tag;  // BCP 47: "en", "de", "pt-BR", "zh-CN"
  bool right_to_left = false;
};

// From a catalogue's header ("Language: pt_BR\n..."), as gettext answers the empty text; English
// when there is no header or it names no language.
Language language_of_catalogue(std::string_view header);
Language current_language();

}  // namespace dorvane::core
