// The wire rules of a request: how a caller's header block and path become the header lines
// and the request target that the transport (web/transport.h) sends. Pure functions over
// bytes, no libcurl and no network; safe from any thread.
//
// libcurl takes header lines one at a time and treats a few spellings specially ("Name:"
// alone removes a header, "Name;" sends it empty), and escapes some path bytes on direct
// requests only. These rules pin down what goes out, the same direct and through a proxy.
#ifndef TRAWLER_WEB_WIRE_HEADERS_H_
#define TRAWLER_WEB_WIRE_HEADERS_H_

#include <string>
#include <string_view>
#include <vector>

namespace trawler {

// The header block as a transfer with `agent` sends it, lines joined by CR LF (none after
// the last). Every line break (CR LF, CR, LF or a zero byte) ends a line; empty lines are
// dropped. A line without a colon, or with nothing before its first colon, is left out:
// libcurl cannot send it as a header line. A line whose value is blank (nothing, or only
// spaces, tabs, VT, FF after the colon) goes out as "Name:" (libcurl cannot send the
// blanks), except a blank User-Agent line (any letter case), which carries `agent`. Every
// other line goes out byte for byte.
// Example: HeaderBlockAsSent("X-A: 1\nX-B: \r\nbad\r\nuser-agent:", "ua")
//          == "X-A: 1\r\nX-B:\r\nuser-agent: ua".
[[nodiscard]] std::string HeaderBlockAsSent(std::string_view block, std::string_view agent);

// The lines of HeaderBlockAsSent, one string each, without line ends.
[[nodiscard]] std::vector<std::string> HeaderLinesAsSent(std::string_view block,
                                                         std::string_view agent);

// Lines joined by CR LF, none after the last; "" for no lines.
[[nodiscard]] std::string JoinHeaderLines(const std::vector<std::string>& lines);

// Whether a header line's name (the text before its first colon) is `lowerName` in any
// letter case; false for a line without a colon.
// Example: HasHeaderName("HOST: a", "host") == true.
[[nodiscard]] bool HasHeaderName(std::string_view line, std::string_view lowerName);

// A line of HeaderLinesAsSent (never empty) in the spelling libcurl sends as it stands: a
// line that is only "Name:" becomes "Name;" (libcurl would take "Name:" as "send no such
// header"); every other line is unchanged.
// Example: LibcurlHeaderLine("X-B:") == "X-B;".
[[nodiscard]] std::string LibcurlHeaderLine(std::string_view line);

// The request target for `path` as it goes out: a space or tab percent-encoded wherever it
// stands, a byte 0x80-0xFF before the query (or fragment) as "%" and two upper-case hex
// digits; every other byte, query bytes 0x80-0xFF included, unchanged. (libcurl escapes the
// high bytes itself, in lower case, on a direct request only; a fragment is cut off by
// libcurl later.)
// Example: RequestTarget("/a b/\xE4?q=\xE4") == "/a%20b/%E4?q=\xE4".
[[nodiscard]] std::string RequestTarget(std::string_view path);

}  // namespace trawler

#endif  // TRAWLER_WEB_WIRE_HEADERS_H_
