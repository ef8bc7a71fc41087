/*
 * Writes to stdout and stderr while keeping a terminal's progress line off other output: every
 * write of text first erases that line.
 */
#include "cli/printer.h"

#include <cerrno>

#include "cli/exit_codes.h"
#include "text/errno_text.h"

namespace trawler {

Error OutputError(int error) {
  // A reader that has gone has what it wanted (`| head -1`): no failure, so that a script
  // under `set -o pipefail` goes on.
  if (error == EPIPE) return Error{.message = "", .exitCode = kExitHits};
  return Error{.message = "write error: " + ErrnoText(error), .exitCode = kExitOutputFailed};
}

Result<> Printer::Out(std::string_view text) {
  // Empty output returns before ClearProgress, so the progress line stays in place.
  if (text.empty()) return {};
  ClearProgress();
  if (const int error = out_.Write(text); error != 0) return OutputError(error);
  return {};
}

void Printer::Err(std::string_view line) {
  ClearProgress();
  std::string text(line);
  text += '\n';
  // The result is not checked, because failures on stderr are ignored.
  err_.Write(text);
}

Result<> Printer::CheckReader() {
  if (out_.ReaderGone()) return OutputError(EPIPE);
  return {};
}

void Printer::ShowProgress(const std::string& text) {
  if (!progress_ || text == shown_) return;
  // A carriage return and the ANSI erase-to-end-of-line sequence redraw the line in place. Text
  // that is unchanged is skipped so nothing is rewritten.
  err_.Write("\r\033[K" + text);
  shown_ = text;
}

void Printer::ClearProgress() {
  if (!progress_ || shown_.empty()) return;
  err_.Write("\r\033[K");
  shown_.clear();
}

int ReportError(const Error& error, Printer& printer) {
  if (!error.message.empty()) printer.Err("trawler-cli: " + error.message);
  if (error.exitCode == kExitUsage) printer.Err("Try 'trawler-cli --help' for more information.");
  return error.exitCode;
}

}  // namespace trawler
