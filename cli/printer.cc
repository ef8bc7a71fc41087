#include "cli/printer.h"

#include <cerrno>

#include "cli/exit_codes.h"

namespace trawler {

void Printer::Out(std::string_view text) {
  if (text.empty()) return;
  ClearProgress();
  if (const int error = out_.Write(text); error != 0) throw OutputFailed{error};
}

void Printer::Err(std::string_view line) {
  ClearProgress();
  std::string text(line);
  text += '\n';
  err_.Write(text);
}

void Printer::CheckReader() {
  if (out_.ReaderGone()) throw OutputFailed{EPIPE};
}

void Printer::ShowProgress(const std::string& text) {
  if (!progress_ || text == shown_) return;
  err_.Write("\r\033[K" + text);
  shown_ = text;
}

void Printer::ClearProgress() {
  if (!progress_ || shown_.empty()) return;
  err_.Write("\r\033[K");
  shown_.clear();
}

int UsageError(std::string_view error, Printer& printer) {
  printer.Err("trawler-cli: " + std::string(error));
  printer.Err("Try 'trawler-cli --help' for more information.");
  return kExitUsage;
}

}  // namespace trawler
