/*
 * Produces one Python plugin per site by filling marks in a built-in template, and writes the
 * plugins into a folder. QbittorrentPlugins does the text work with Replaced and PythonString.
 * WriteQbittorrentPlugins makes the folder and writes each file through WriteWhole.
 * RunQbittorrentPluginsCommand passes the running program's path as the CLI the plugins fall back
 * to, and prints each path written.
 */
#include "cli/qbittorrent_plugins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/exit_codes.h"
#include "text/code_page.h"
#include "text/errno_text.h"

namespace trawler {
namespace {

// The plugin's text with the build's version filled in; {{NAME}} marks what differs by site.
constexpr std::string_view kTemplate =
#include "cli/qbittorrent_plugin_template.inc"
    ;

std::string Replaced(std::string text, std::string_view mark, std::string_view value) {
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

// Writes all of `text` to a new file at `path` (replacing one that is there); false with
// errno set on failure.
bool WriteWhole(const std::string& path, std::string_view text) {
  // Writing to a ".part" file and renaming it over `path` means `path` never holds a half-written
  // plugin. On failure the part file is removed.
  const std::string temporary = path + ".part";
  // open() is declared variadic by POSIX; it has no fixed-argument form.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd == -1) return false;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      // A write interrupted by a signal is retried, and a short write loops on the rest.
      if (errno == EINTR) continue;
      // errno is saved because close and unlink may overwrite it before the caller reads it.
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      errno = error;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

// The path of the running program, "" when it cannot be read.
std::string RunningProgram() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and silently fills the buffer when the path is longer, so a length
  // equal to the buffer size is treated as unreadable.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

}  // namespace

std::string PythonString(std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::vector<PluginFile> QbittorrentPlugins(std::span<const SiteDefinition> sites,
                                           std::string_view writerCli) {
  std::vector<PluginFile> plugins;
  for (const SiteDefinition& site : sites) {
    const std::string id = std::to_string(site.siteId);
    const std::string className = "trawler_site" + id;
    std::string text(kTemplate);
    // The class name and id go in bare, since they are an identifier and a number. The other
    // values are quoted with PythonString.
    text = Replaced(std::move(text), "{{CLASS}}", className);
    text = Replaced(std::move(text), "{{SITE_ID}}", id);
    // The site's first host, as an origin: qBittorrent names the engine of a hit by it.
    text = Replaced(std::move(text), "{{SITE_URL}}", PythonString(site.hosts.front()));
    text = Replaced(std::move(text), "{{SITE_NAME}}",
                    PythonString(GbkToUtf8(site.comboCaption) + " (trawler)"));
    text = Replaced(std::move(text), "{{WRITER_CLI}}", PythonString(writerCli));
    plugins.push_back({className + ".py", std::move(text)});
  }
  return plugins;
}

std::vector<std::string> WriteQbittorrentPlugins(const std::string& folder,
                                                 std::span<const SiteDefinition> sites,
                                                 std::string_view writerCli, std::string& error) {
  // An existing folder is accepted; only its parent must exist.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    error = "cannot make " + folder + ": " + ErrnoText(errno);
    return {};
  }
  std::vector<std::string> written;
  for (const PluginFile& plugin : QbittorrentPlugins(sites, writerCli)) {
    const std::string path = folder + "/" + plugin.fileName;
    // Writing stops at the first failing file, and the files written before it remain.
    if (!WriteWhole(path, plugin.text)) {
      error = "cannot write " + path + ": " + ErrnoText(errno);
      return {};
    }
    written.push_back(path);
  }
  return written;
}

Result<int> RunQbittorrentPluginsCommand(const std::string& folder, const RunSiteTable& table,
                                         Printer& printer) {
  std::string error;
  const std::vector<std::string> written =
      WriteQbittorrentPlugins(folder, table.Sites(), RunningProgram(), error);
  if (written.empty()) {
    printer.Err("trawler-cli: " + error);
    return kExitFailed;
  }
  for (const std::string& path : written) {
    if (Result<> printed = printer.Out(path + "\n"); !printed) return printed.error();
  }
  return kExitHits;
}

}  // namespace trawler
