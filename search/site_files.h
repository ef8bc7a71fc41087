// Site files: one site per TOML file (format 1), read with toml++. A file replaces a built-in
// row (id 1-3) or adds a site (any other id up to 99); `enabled = false` removes a site. The
// keys, in the order ShowSite writes them:
//
//   format = 1                      required
//   id = 4                          required, 1-99
//   name = '搜索引擎4'              required: the combo's caption; GBK must hold it
//   hosts = ['mirror.test', 'https://other.test:8443']
//                                   required, one or more, tried in order (search/mirrors.h)
//   request = 'one-page'            required: 'one-page' or 'key-then-results'
//   method = 'GET'                  'GET' (default) or 'POST', for every request of a search
//   body = 'keyword={keyword}'      with POST only: the body, {keyword} its one placeholder
//   search = '/search/{keyword}/{page}'
//                                   required: path and query of the result page, {keyword}
//                                   (one-page) or {key} (key-then-results), and {page}
//   key_page = '/'                  key-then-results only: the path of the key page
//   key_between = ['/search/', '/1/0.html']
//                                   key-then-results only: the markers around the key
//   pattern = '''<td>(.*?)</td>...'''
//                                   required: the page pattern (the built-in sites' dialect
//                                   and flags: IgnoreCase, Multiline, Global)
//   columns = { name = 1, size = 2, date = 3, link = 4 }
//                                   required: the group of each column
//   detail = 'link-after-host'      required: 'link-is-url', 'link-after-host' or
//                                   'link-is-address'
//   detail_between = ['readonly>', '</textarea>']
//                                   unless link-is-address: the markers around the address
//   no_hits = '没有找到相关结果'      a text the result page holds when the search found
//                                   nothing (tells "no hits" from a page of another shape)
//   enabled = false                 removes the site; then only format and id are needed
//
// Strings are UTF-8 in a file; the name, pattern and markers are used as GBK.
//
// Folders, read in this order, a later file with the same id replacing the row: each folder
// of $XDG_DATA_DIRS (default /usr/local/share:/usr/share) + "/trawler/sites", the last
// first, so the first wins; $XDG_CONFIG_HOME (default ~/.config) + "/trawler/sites";
// $TRAWLER_SITES_DIR. In a folder, the files named *.toml, in byte order of their names.
//
// Every problem is reported as "FILE:LINE:COLUMN: message". A file with any problem is
// skipped whole (the row it would replace stays); two files of one folder with the same id
// are both skipped. Nothing here throws.
//
// Thread-safety: pure functions over their arguments and the file system.
#ifndef TRAWLER_SEARCH_SITE_FILES_H_
#define TRAWLER_SEARCH_SITE_FILES_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/site_table.h"

namespace trawler {

struct SiteProblem {
  std::string file;
  int line = 1;
  int column = 1;
  std::string message;

  // "FILE:LINE:COLUMN: message".
  [[nodiscard]] std::string Text() const;
};

// What one file says.
struct SiteFile {
  std::string file;
  std::optional<int> id;  // when the file names a readable id (even with other problems)
  int idLine = 1;
  int idColumn = 1;
  bool disabled = false;               // valid, with enabled = false
  std::optional<SiteDefinition> site;  // valid and enabled
  std::vector<SiteProblem> problems;   // in order of position; empty when valid
};

// Parses the text of a site file; `file` names it in the problems.
// Example: ParseSiteFile(ShowSite(*FindSite(1, BuiltInSites())), "1.toml").site ==
//          *FindSite(1, BuiltInSites()).
[[nodiscard]] SiteFile ParseSiteFile(std::string_view text, const std::string& file);

// Reads and parses one file; a file that cannot be read, or is over 1 MiB, is one problem.
[[nodiscard]] SiteFile ReadSiteFile(const std::string& file);

// `site` in the file format (UTF-8), ending in a line feed.
[[nodiscard]] std::string ShowSite(const SiteDefinition& site);

// The folders site files are read from, in order (later wins), from the environment that
// `variable` reads (nullopt: not set).
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
[[nodiscard]] std::vector<std::string> SiteFolders(const EnvironmentReader& variable);

// The program's site table: the built-in rows, then the files of `folders`.
struct SiteTable {
  std::vector<SiteDefinition> sites;   // built-in ids first, in their order; then by id
  std::vector<std::string> files;      // per row: the file it came from; empty: built in
  std::vector<SiteFile> invalidFiles;  // in the order read
};
[[nodiscard]] SiteTable LoadSiteTable(std::span<const SiteDefinition> builtIn,
                                      std::span<const std::string> folders);

// LoadSiteTable(BuiltInSites(), SiteFolders(the process environment)).
[[nodiscard]] SiteTable LoadProgramSites();

}  // namespace trawler

#endif  // TRAWLER_SEARCH_SITE_FILES_H_
