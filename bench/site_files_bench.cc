// Loading site files: the built-in table plus 50 definition files in one folder (each a
// site of its own id, patterns of the built-in sites' size), as a program does once at its
// start. Target: <= 5 ms for the 50.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "search/site_files.h"

namespace {

// A folder of 50 valid site files, ids 4 to 53, removed when the program ends.
class FiftyFiles {
 public:
  FiftyFiles() {
    std::string name = (std::filesystem::temp_directory_path() / "trawler-bench-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) return;
    folder_ = name;
    for (int i = 0; i < 50; ++i) {
      trawler::SiteDefinition site = trawler::BuiltInSites()[static_cast<std::size_t>(i % 3)];
      site.siteId = 4 + i;
      site.hosts = {"http://mirror" + std::to_string(i) + ".test",
                    "https://other" + std::to_string(i) + ".test:8443"};
      std::ofstream(folder_ + "/" + std::to_string(site.siteId) + ".toml", std::ios::binary)
          << trawler::ShowSite(site);
    }
  }
  ~FiftyFiles() {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }
  FiftyFiles(const FiftyFiles&) = delete;
  FiftyFiles& operator=(const FiftyFiles&) = delete;

  [[nodiscard]] const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

void BM_LoadFiftySiteFiles(benchmark::State& state) {
  const FiftyFiles files;
  const std::string folders[] = {files.folder()};
  for (auto _ : state) {
    const trawler::SiteTable table = trawler::LoadSiteTable(trawler::BuiltInSites(), folders);
    if (table.sites.size() != 53 || !table.invalidFiles.empty()) {
      state.SkipWithError("the 50 files did not all load");
      return;
    }
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_LoadFiftySiteFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
