// trawler-cli's output: where the bytes go (an OutputChannel: a file descriptor, or a string
// in tests) and how hits become lines (one HitWriter per format, behind one interface).
//
// Formats, one line per hit:
// - TSV: site TAB page TAB number TAB name TAB size TAB date TAB link TAB address, the same
//   eight columns whatever the options, so that a script's `cut -f 7` always finds the
//   link; with --header a line naming the columns comes first. The link is the detail
//   page's absolute URL for a site that has detail pages (site 2's relative link made
//   whole), else the link as the site gave it (site 3's download address); the address is
//   empty without --magnet. Control characters inside a field (tab and line breaks
//   included) are printed as spaces, so a line stays a line and a page cannot send terminal
//   commands. With colour, each field is painted (cli/colour.h), tabs left plain.
// - JSON Lines: one object per hit, keys in this order: site, page, number (integers),
//   name, size, size_bytes (an integer, only when the size says it), date, link,
//   detail_url (only for a site with detail pages), address (only with --magnet; "" when it
//   could not be had), infohash (40 lower-case hex digits, only when the address is a
//   magnet with a btih in hex or base32). Strings are escaped as JSON requires ("\"",
//   "\\", control characters as \u00XX); everything else is UTF-8 as it is.
// - CSV (RFC 4180): a header line, then the JSON fields as columns (an absent one empty),
//   CR LF line ends; a field holding a comma, a quote, CR or LF is quoted, its quotes
//   doubled.
//
// Thread-safety: a channel belongs to one thread; writers are immutable.
#ifndef TRAWLER_CLI_OUTPUT_H_
#define TRAWLER_CLI_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "search/hits.h"

namespace trawler {

class OutputChannel {
 public:
  virtual ~OutputChannel() = default;
  // Writes all of `data`. Returns 0, or the errno of the failure (EPIPE when the reader of
  // a pipe has gone, ENOSPC for a full disk, EBADF for a closed descriptor).
  virtual int Write(std::string_view data) = 0;
  // True when nothing written will be read any more (the read end of a pipe has closed),
  // found out without writing. False when that cannot be known.
  virtual bool ReaderGone() { return false; }
};

// A file descriptor, written with write(2) (SIGPIPE must be ignored: the transport's
// InitTransport does that).
class FdChannel final : public OutputChannel {
 public:
  // `failure`: an errno that every write reports instead of writing (a descriptor that was
  // closed when the program started); 0 for none.
  explicit FdChannel(int fd, int failure = 0) : fd_(fd), failure_(failure) {}
  int Write(std::string_view data) override;
  bool ReaderGone() override;

 private:
  int fd_;
  int failure_;
};

// A string, for tests: takes `capacity` bytes, then fails every write with `failure`, as a
// full disk or a closed pipe would.
class StringChannel final : public OutputChannel {
 public:
  explicit StringChannel(std::size_t capacity = SIZE_MAX, int failure = 0)
      : capacity_(capacity), failure_(failure) {}
  int Write(std::string_view data) override;
  bool ReaderGone() override { return readerGone_; }

  [[nodiscard]] const std::string& text() const { return text_; }
  // Every byte ever passed to Write, taken or not.
  [[nodiscard]] std::size_t offered() const { return offered_; }
  void SetReaderGone() { readerGone_ = true; }

 private:
  std::size_t capacity_;
  int failure_;
  std::string text_;
  std::size_t offered_ = 0;
  bool readerGone_ = false;
};

enum class OutputFormat { kTsv, kJson, kCsv };

struct OutputColumns {
  bool address = false;  // JSON and CSV: the download address (--magnet)
  bool header = false;   // TSV: a line naming the columns first (--header)
  bool color = false;    // TSV: fields painted for a terminal
};

class HitWriter {
 public:
  virtual ~HitWriter() = default;
  // What comes before the first hit: CSV's header line, TSV's with --header; else empty.
  [[nodiscard]] virtual std::string Header() const { return {}; }
  // Appends one hit, as one line with its line end, to `out`.
  virtual void Append(const Hit& hit, std::string& out) const = 0;
};

[[nodiscard]] std::unique_ptr<HitWriter> MakeHitWriter(OutputFormat format, OutputColumns columns);

// `text` (UTF-8) as a field of a plain line: every control character (C0, DEL and C1, tab
// and line breaks included) becomes a space.
// Example: PlainField("a\tb\x1B[2J") == "a b [2J".
[[nodiscard]] std::string PlainField(std::string_view text);

// Appends `text` (UTF-8) to `out` as a JSON string: quotes, `"` and `\` escaped, every
// control character below 0x20 as \u00XX.
// Example: AppendJsonString("a\"\n", out) appends "\"a\\\"\\u000a\"".
void AppendJsonString(std::string_view text, std::string& out);

}  // namespace trawler

#endif  // TRAWLER_CLI_OUTPUT_H_
