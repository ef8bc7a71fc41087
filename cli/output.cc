/*
 * Turns hits into lines and writes bytes out. TsvWriter, JsonWriter and CsvWriter each keep the
 * OutputColumns they were built with and append one hit per call to a string the caller owns, so
 * they share no state and only read the hit. MakeHitWriter picks one of them by format. The
 * finished text goes to an OutputChannel: FdChannel loops on write(2) until every byte is out, and
 * StringChannel keeps bytes up to a capacity and then reports its failure code.
 */
#include "cli/output.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "cli/colour.h"

namespace trawler {
namespace {

// A field with no comma, quote, CR or LF stays bare. Any other field is wrapped in quotes with
// each quote doubled: a"b becomes "a""b" and x,y becomes "x,y".
void AppendCsvField(std::string_view text, std::string& out) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

class TsvWriter final : public HitWriter {
 public:
  explicit TsvWriter(OutputColumns columns) : columns_(columns) {}
  [[nodiscard]] std::string Header() const override {
    return columns_.header ? "site\tpage\tnumber\tname\tsize\tdate\tlink\taddress\n" : "";
  }
  void Append(const Hit& hit, std::string& out) const override {
    const bool color = columns_.color;
    out += Painted(std::to_string(hit.site), Paint::kSite, color);
    out += '\t';
    out += std::to_string(hit.page);
    out += '\t';
    out += Painted(std::to_string(hit.number), Paint::kNumber, color);
    // All four text fields go through PlainField, so a tab or newline inside a name cannot shift
    // the columns. The link column falls back to hit.link when there is no detailUrl.
    const std::array<std::pair<const std::string*, Paint>, 4> fields = {{
        {&hit.name, Paint::kName},
        {&hit.size, Paint::kSize},
        {&hit.date, Paint::kDate},
        // The detail page's absolute URL where the site has one: usable on its own.
        {hit.detailUrl ? &*hit.detailUrl : &hit.link, Paint::kLink},
    }};
    for (const auto& [field, paint] : fields) {
      out += '\t';
      out += Painted(PlainField(*field), paint, color);
    }
    // The address column is always written, empty when there is none, so every line keeps eight
    // columns.
    out += '\t';
    out += Painted(PlainField(hit.address.value_or("")), Paint::kAddress, color);
    out += '\n';
  }

 private:
  OutputColumns columns_;
};

class JsonWriter final : public HitWriter {
 public:
  explicit JsonWriter(OutputColumns columns) : columns_(columns) {}
  void Append(const Hit& hit, std::string& out) const override {
    out += "{\"site\":" + std::to_string(hit.site) + ",\"page\":" + std::to_string(hit.page) +
           ",\"number\":" + std::to_string(hit.number) + ",\"name\":";
    AppendJsonString(hit.name, out);
    out += ",\"size\":";
    AppendJsonString(hit.size, out);
    // size_bytes is left out of the object, rather than written as null, when the size gave no
    // byte count.
    if (hit.sizeBytes) out += ",\"size_bytes\":" + std::to_string(*hit.sizeBytes);
    out += ",\"date\":";
    AppendJsonString(hit.date, out);
    out += ",\"link\":";
    AppendJsonString(hit.link, out);
    if (hit.detailUrl) {
      out += ",\"detail_url\":";
      AppendJsonString(*hit.detailUrl, out);
    }
    // Whether the key appears depends on the columns, not on the hit; a hit with no address gets
    // "".
    if (columns_.address) {
      out += ",\"address\":";
      AppendJsonString(hit.address.value_or(""), out);
    }
    if (!hit.pageUrl.empty()) {
      out += ",\"page_url\":";
      AppendJsonString(hit.pageUrl, out);
    }
    if (hit.infoHash) {
      out += ",\"infohash\":";
      AppendJsonString(*hit.infoHash, out);
    }
    out += "}\n";
  }

 private:
  OutputColumns columns_;
};

class CsvWriter final : public HitWriter {
 public:
  explicit CsvWriter(OutputColumns columns) : columns_(columns) {}
  [[nodiscard]] std::string Header() const override {
    // The address column appears here only under the same condition Append uses, so the header and
    // the rows keep the same number of columns.
    return std::string("site,page,number,name,size,size_bytes,date,link,detail_url") +
           (columns_.address ? ",address" : "") + ",infohash\r\n";
  }
  void Append(const Hit& hit, std::string& out) const override {
    out += std::to_string(hit.site) + ',' + std::to_string(hit.page) + ',' +
           std::to_string(hit.number) + ',';
    AppendCsvField(hit.name, out);
    out += ',';
    AppendCsvField(hit.size, out);
    out += ',';
    // An unknown byte count leaves the cell empty. Digits never need quoting.
    if (hit.sizeBytes) out += std::to_string(*hit.sizeBytes);
    out += ',';
    AppendCsvField(hit.date, out);
    out += ',';
    AppendCsvField(hit.link, out);
    out += ',';
    AppendCsvField(hit.detailUrl.value_or(""), out);
    if (columns_.address) {
      out += ',';
      AppendCsvField(hit.address.value_or(""), out);
    }
    out += ',';
    AppendCsvField(hit.infoHash.value_or(""), out);
    out += "\r\n";
  }

 private:
  OutputColumns columns_;
};

}  // namespace

void AppendJsonString(std::string_view text, std::string& out) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

int FdChannel::Write(std::string_view data) {
  // A failure given at construction is returned without touching the descriptor.
  if (failure_ != 0) return failure_;
  while (!data.empty()) {
    const ssize_t written = ::write(fd_, data.data(), data.size());
    // An interrupted call is retried. A short write loops on what remains.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool FdChannel::ReaderGone() {
  // A pipe whose read end has closed reports POLLERR on its write end; a file or a terminal
  // never does.
  pollfd entry{fd_, 0, 0};
  // A timeout of 0 makes poll return at once. POLLERR shows in revents even though no events were
  // requested.
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLERR) != 0;
}

int StringChannel::Write(std::string_view data) {
  // Counts every byte offered, including the ones refused below.
  offered_ += data.size();
  // Room is clamped at 0 by min. Example: capacity 10, text of 8, a write of 5 gives room 2; 2
  // bytes are kept and failure_ is returned.
  const std::size_t room = capacity_ - std::min(capacity_, text_.size());
  text_.append(data.substr(0, room));
  return data.size() > room ? failure_ : 0;
}

std::unique_ptr<HitWriter> MakeHitWriter(OutputFormat format, OutputColumns columns) {
  switch (format) {
    case OutputFormat::kJson:
      return std::make_unique<JsonWriter>(columns);
    case OutputFormat::kCsv:
      return std::make_unique<CsvWriter>(columns);
    case OutputFormat::kTsv:
      break;
  }
  // Reached for kTsv, and also for any value outside the three enumerators.
  return std::make_unique<TsvWriter>(columns);
}

std::string PlainField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7F) {
      out += ' ';
    } else if (u == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += ' ';  // U+0080-U+009F, the C1 controls
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace trawler
