#pragma once
// What both build-time generators need: reading a file, writing bytes as C++ array elements,
// and replacing the output only when its text changes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace generated_source {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// Sixteen "0x..," elements a line, each line indented.
inline void write_bytes(std::ostringstream& out, const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t per_line = 16;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[6];
    std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
    out << (i % per_line == 0 ? "    " : " ") << hex;
    if (i % per_line == per_line - 1 || i + 1 == bytes.size()) out << '\n';
  }
}

// An unchanged output keeps its time stamp, so an unchanged input recompiles nothing.
inline void write_if_changed(const std::filesystem::path& path, const std::string& text) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (fs::exists(path, ignored) && read_file(path) == text) return;
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Write aside and rename, so an interrupted build never leaves half a file behind.
  fs::path partial = path;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, path);
}

}  // namespace generated_source
