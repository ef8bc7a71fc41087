#include "web/wire_headers.h"

#include "text/code_page.h"
#include "text/text_ops.h"

namespace trawler {
namespace {

// The lines of a header block: split at every line break (CR LF, CR or LF; a zero byte, which
// would end the line for libcurl, too), so that no line handed to libcurl carries a break into
// the request; empty lines dropped.
std::vector<std::string_view> HeaderLines(std::string_view block) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= block.size(); ++i) {
    if (i == block.size() || block[i] == '\r' || block[i] == '\n' || block[i] == '\0') {
      if (i > start) lines.push_back(block.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// What libcurl takes as blank in a header value: it sends no line for "Name:" followed by
// only these.
bool IsBlank(std::string_view value) {
  return value.find_first_not_of(" \t\v\f") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> HeaderLinesAsSent(std::string_view block, std::string_view agent) {
  std::vector<std::string> sent;
  for (const std::string_view line : HeaderLines(block)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;  // not a header line
    const std::string_view name = line.substr(0, colon);
    if (!IsBlank(line.substr(colon + 1))) {
      sent.emplace_back(line);
    } else if (HasHeaderName(line, "user-agent") && !agent.empty()) {
      sent.push_back(std::string(name) + ": " + std::string(agent));
    } else {
      sent.push_back(std::string(name) + ":");
    }
  }
  return sent;
}

std::string JoinHeaderLines(const std::vector<std::string>& lines) {
  std::string block;
  for (const std::string& line : lines) {
    if (!block.empty()) block += "\r\n";
    block += line;
  }
  return block;
}

std::string HeaderBlockAsSent(std::string_view block, std::string_view agent) {
  return JoinHeaderLines(HeaderLinesAsSent(block, agent));
}

bool HasHeaderName(std::string_view line, std::string_view lowerName) {
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && ToLowerAscii(line.substr(0, colon)) == lowerName;
}

std::string LibcurlHeaderLine(std::string_view line) {
  return line.back() == ':' && line.find(':') == line.size() - 1
             ? std::string(line.substr(0, line.size() - 1)) + ";"
             : std::string(line);
}

std::string RequestTarget(std::string_view path) {
  std::string target;
  bool inQuery = false;
  for (const char ch : path) {
    const auto byte = static_cast<unsigned char>(ch);
    inQuery = inQuery || ch == '?' || ch == '#';
    if (ch == ' ' || ch == '\t' || (byte >= 0x80 && !inQuery)) {
      target += UrlEncode(std::string_view(&ch, 1));
    } else {
      target += ch;
    }
  }
  return target;
}

}  // namespace trawler
