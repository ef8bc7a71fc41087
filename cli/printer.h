// A run's stdout and stderr (cli/output.h's channels), with the progress line of a
// terminal kept out of the way of everything else, and hits written in pieces.
//
// stdout failing is the end of the run: Out and CheckReader throw OutputFailed, which
// RunCli catches (exit code 4). Writes to stderr that fail are ignored.
//
// Thread-safety: a Printer belongs to the thread of the run.
#ifndef TRAWLER_CLI_PRINTER_H_
#define TRAWLER_CLI_PRINTER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/hits.h"
#include "cli/output.h"

namespace trawler {

// Thrown by Printer when stdout cannot be written; `error` is the errno (EPIPE when the
// reader has gone).
struct OutputFailed {
  int error;
};

class Printer {
 public:
  // `progress`: draw the progress line on stderr (a terminal).
  Printer(OutputChannel& out, OutputChannel& err, bool progress)
      : out_(out), err_(err), progress_(progress) {}

  // Writes `text` to stdout; throws OutputFailed when that fails.
  void Out(std::string_view text);
  // One line to stderr (its line end added); a failure there is ignored.
  void Err(std::string_view line);
  // Throws OutputFailed (EPIPE) when nothing written to stdout would be read any more.
  void CheckReader();
  // Draws `text` as the progress line (a terminal only), in place of the one shown.
  void ShowProgress(const std::string& text);
  // Takes the progress line away, if one is shown.
  void ClearProgress();

 private:
  OutputChannel& out_;
  OutputChannel& err_;
  bool progress_;
  std::string shown_;
};

// Prints "trawler-cli: " + error and the line that points to --help on stderr; returns
// kExitUsage.
int UsageError(std::string_view error, Printer& printer);

// Output is handed to the channel in pieces of about this size, and the channel's answer is
// checked after each: a reader that has gone stops the program before it formats the rest.
inline constexpr std::size_t kWriteChunk = std::size_t{64} * 1024;

// `count` hits, hit i being hitAt(i), formatted by `writer` into pieces, each written to
// stdout and checked before the next is formatted. Throws OutputFailed as Printer::Out.
template <typename HitAt>
void PrintHits(std::size_t count, const HitAt& hitAt, const HitWriter& writer, Printer& printer) {
  std::string buffer;
  for (std::size_t i = 0; i < count; ++i) {
    writer.Append(hitAt(i), buffer);
    if (buffer.size() >= kWriteChunk) {
      printer.Out(buffer);
      buffer.clear();
    }
  }
  printer.Out(buffer);
}

inline void PrintHits(const std::vector<Hit>& hits, const HitWriter& writer, Printer& printer) {
  PrintHits(
      hits.size(), [&hits](std::size_t i) -> const Hit& { return hits[i]; }, writer, printer);
}

}  // namespace trawler

#endif  // TRAWLER_CLI_PRINTER_H_
