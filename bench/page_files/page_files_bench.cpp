// What serving the page costs the program: resolving each request against the compressed table
// the build generated and decompressing the file, against copying the same plain bytes, which is
// what a program holding them uncompressed would do.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dorvane/core/assets.hpp"
#include "generated.hpp"

namespace {

constexpr std::string_view origin = "dorvane://localhost";
const std::vector<std::string> names = {"overlay.html", "glass.css", "overlay.js",
                                        "avatar-round.png"};

std::string uri_of(const std::string& name) { return std::string(origin) + "/" + name; }

const std::vector<std::string>& plain_files() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (const auto& name : names) {
      std::ifstream in(std::string(PAGE_DIR) + "/" + name, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      out.push_back(bytes.str());
    }
    return out;
  }();
  return files;
}

// One request per file, as a page load makes them.
void BM_ResolveAll(benchmark::State& state) {
  std::vector<std::string> uris;
  for (const auto& name : names) uris.push_back(uri_of(name));
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& uri : uris) {
      auto response = dorvane::core::resolve_request(dorvane::generated::page_files, uri, origin);
      bytes += response.body.size();
      benchmark::DoNotOptimize(response);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ResolveAll);

void BM_CopyPlainAll(benchmark::State& state) {
  const auto& files = plain_files();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& file : files) {
      std::string copy(file);
      bytes += copy.size();
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CopyPlainAll);

// Each file on its own, to see where the time goes.
void BM_Resolve(benchmark::State& state) {
  const auto uri = uri_of(names[static_cast<std::size_t>(state.range(0))]);
  state.SetLabel(names[static_cast<std::size_t>(state.range(0))]);
  for (auto _ : state) {
    auto response = dorvane::core::resolve_request(dorvane::generated::page_files, uri, origin);
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_Resolve)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
