#pragma once
// Every text of the overlay page, in the user's language. The page has no translations of its
// own: the program hands it these at document start, so its first frame is already translated.

#include <nlohmann/json.hpp>
#include <string>

namespace dorvane {

// The page's texts by key, the seconds-left announcements by number (0 to 15, each in its plural
// form) and the language's tag and writing direction.
nlohmann::json page_text();

// A script that makes `page_text()` the page's frozen global `dorvaneText`.
std::string page_text_script();

}  // namespace dorvane
