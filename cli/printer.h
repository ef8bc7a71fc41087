// A run's stdout and stderr (cli/output.h's channels), with the progress line of a
// terminal kept out of the way of everything else, and hits written in pieces.
//
// stdout failing is the end of the run: Out and CheckReader then fail with an Error that the
// caller hands up to RunCli: exit code 4 and "write error: ...", or exit code 0 and no words
// when the reader of a pipe has gone. Writes to stderr that fail are ignored.
//
// Thread-safety: a Printer belongs to the thread of the run.
#ifndef TRAWLER_CLI_PRINTER_H_
#define TRAWLER_CLI_PRINTER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "cli/result.h"
#include "search/hits.h"

namespace trawler {

// The error of a failed write to stdout, whose errno is `error`: exit code 4, with
// "write error: " and the errno's words; for EPIPE exit code 0 and no words (a reader that
// has gone has what it wanted, as `| head -1`).
// Example: OutputError(ENOSPC).message == "write error: No space left on device".
[[nodiscard]] Error OutputError(int error);

class Printer {
 public:
  // `progress`: draw the progress line on stderr (a terminal).
  Printer(OutputChannel& out, OutputChannel& err, bool progress)
      : out_(out), err_(err), progress_(progress) {}

  // Writes `text` to stdout; fails with OutputError when that fails.
  Result<> Out(std::string_view text);
  // One line to stderr (its line end added); a failure there is ignored.
  void Err(std::string_view line);
  // The channels themselves, for a command that writes on its own.
  OutputChannel& OutChannel() { return out_; }
  OutputChannel& ErrChannel() { return err_; }
  // Fails with OutputError(EPIPE) when nothing written to stdout would be read any more.
  Result<> CheckReader();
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

// Prints the end of a run that `error` ends on stderr: "trawler-cli: " + its message (when
// it has one), and for a usage error the line that points to --help. Returns its exit code.
int ReportError(const Error& error, Printer& printer);

// Output is handed to the channel in pieces of about this size, and the channel's answer is
// checked after each: a reader that has gone stops the program before it formats the rest.
inline constexpr std::size_t kWriteChunk = std::size_t{64} * 1024;

// `count` hits, hit i being hitAt(i), formatted by `writer` into pieces, each written to
// stdout and checked before the next is formatted. Fails as Printer::Out, at the first
// piece that cannot be written.
template <typename HitAt>
Result<> PrintHits(std::size_t count, const HitAt& hitAt, const HitWriter& writer,
                   Printer& printer) {
  std::string buffer;
  for (std::size_t i = 0; i < count; ++i) {
    writer.Append(hitAt(i), buffer);
    if (buffer.size() >= kWriteChunk) {
      if (Result<> written = printer.Out(buffer); !written) return written;
      buffer.clear();
    }
  }
  return printer.Out(buffer);
}

inline Result<> PrintHits(const std::vector<Hit>& hits, const HitWriter& writer, Printer& printer) {
  return PrintHits(
      hits.size(), [&hits](std::size_t i) -> const Hit& { return hits[i]; }, writer, printer);
}

}  // namespace trawler

#endif  // TRAWLER_CLI_PRINTER_H_
