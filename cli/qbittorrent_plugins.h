// qBittorrent search plugins for the sites in effect: one Python file per site, each with its
// own url, name and download_torrent, so that qBittorrent's Engine column names the site and
// its plugin manager switches sites on and off one by one. Every plugin runs trawler-cli
// for its site (the text is the template packaging/qbittorrent/trawler.py.in, built in).
//
// A plugin's file and class are named "trawler_site" + the site id; its url is
// "http://" + the site's host (the engine_url by which qBittorrent finds the plugin that
// resolves a hit); its name the site's caption and " (trawler)". The version line is the
// build's plugin version, MAJOR.(MINOR * 100 + PATCH) of the project's version, so every
// release's plugins replace the last (qBittorrent refuses a version that is not higher).
//
// Thread-safety: pure functions, except WriteQbittorrentPlugins and
// RunQbittorrentPluginsCommand, which write files.
#ifndef TRAWLER_CLI_QBITTORRENT_PLUGINS_H_
#define TRAWLER_CLI_QBITTORRENT_PLUGINS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/printer.h"
#include "cli/result.h"
#include "cli/site_hosts.h"
#include "search/site_table.h"

namespace trawler {

struct PluginFile {
  std::string fileName;  // "trawler_site1.py"
  std::string text;      // the whole file, UTF-8
};

// The plugin of every site of `sites`, in the table's order. `writerCli` is the trawler-cli
// the plugins fall back to when neither TRAWLER_CLI nor PATH names one (the running program).
// Example: QbittorrentPlugins(BuiltInSites(), "/usr/bin/trawler-cli")[1].fileName ==
// "trawler_site2.py".
[[nodiscard]] std::vector<PluginFile> QbittorrentPlugins(std::span<const SiteDefinition> sites,
                                                         std::string_view writerCli);

// `text` as a Python string literal: in double quotes, with backslash, quote and every
// control character escaped; other UTF-8 as it is.
// Example: PythonString("a\"b\n") == "\"a\\\"b\\x0a\"".
[[nodiscard]] std::string PythonString(std::string_view text);

// Writes the plugins of `sites` into `folder` (made when missing, its parent must exist),
// replacing files of the same names. Returns the paths written; on failure an empty list
// and the reason (with the path) in `error`.
[[nodiscard]] std::vector<std::string> WriteQbittorrentPlugins(
    const std::string& folder, std::span<const SiteDefinition> sites, std::string_view writerCli,
    std::string& error);

// trawler-cli's command that writes the plugins of `table`'s sites into `folder`, naming
// the running program (/proc/self/exe) as theirs, and prints the paths written, one a line.
// Returns the exit code (cli/exit_codes.h): hits when written; failed, with one line on
// stderr, when a file could not be written. Fails with the error of a failed write to
// stdout.
[[nodiscard]] Result<int> RunQbittorrentPluginsCommand(const std::string& folder,
                                                       const RunSiteTable& table, Printer& printer);

}  // namespace trawler

#endif  // TRAWLER_CLI_QBITTORRENT_PLUGINS_H_
