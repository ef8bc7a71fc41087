#include "text/code_page_converters.h"

#include <algorithm>

#include "text/code_page.h"

namespace trawler::code_page_internal {
namespace {

// Converts all of `source` with `step` (ucnv_toUnicode or ucnv_fromUnicode) into `out` from
// index `used` on, growing `out` when it lacks room; `offsets` as for DecodeInto. ICU counts
// the offsets of each call from where that call began to read, so a call after `out` grew
// has its offsets moved by what the calls before it read.
template <typename Source, typename Out, typename Step>
std::size_t ConvertInto(UConverter* converter, Source source, Out& out, std::size_t used,
                        std::vector<std::int32_t>* offsets, Step step) {
  const auto* from = source.data();
  const auto* const fromEnd = from + source.size();
  const std::size_t firstUnit = used;
  while (true) {
    auto* to = out.data() + used;
    std::int32_t* unitOffsets = nullptr;
    if (offsets != nullptr) {
      offsets->resize(out.size() - firstUnit);
      unitOffsets = offsets->data() + (used - firstUnit);
    }
    const auto read = static_cast<std::int32_t>(from - source.data());
    UErrorCode error = U_ZERO_ERROR;
    step(converter, &to, out.data() + out.size(), &from, fromEnd, unitOffsets,
         static_cast<UBool>(true), &error);
    const auto written = static_cast<std::size_t>(to - out.data());
    if (offsets != nullptr) {
      for (std::size_t k = used; k < written; ++k) {
        std::int32_t& offset = (*offsets)[k - firstUnit];
        if (offset >= 0) offset += read;
      }
    }
    used = written;
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() + std::max<std::size_t>(16, out.size() / 2));
      continue;
    }
    if (U_FAILURE(error)) ucnv_reset(converter);
    if (offsets != nullptr) offsets->resize(used - firstUnit);
    return used;
  }
}

}  // namespace

ConverterPtr OpenConverter(Codec codec) {
  UErrorCode error = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(codec == Codec::kGbk ? "windows-936-2000" : "UTF-8", &error));
  if (U_FAILURE(error)) return nullptr;
  // A character outside GBK becomes "?", never a best-fit look-alike. Malformed input
  // decodes to U+FFFD (ICU's substitution callbacks are the default in both directions).
  ucnv_setFallback(converter.get(), static_cast<UBool>(false));
  if (codec == Codec::kGbk) {
    ucnv_setSubstChars(converter.get(), "?", 1, &error);
    if (U_FAILURE(error)) return nullptr;
  }
  return converter;
}

UConverter* CachedConverter(Codec codec) {
  thread_local ConverterPtr gbk;
  thread_local ConverterPtr utf8;
  ConverterPtr& slot = codec == Codec::kGbk ? gbk : utf8;
  if (!slot) slot = OpenConverter(codec);
  if (slot) ucnv_reset(slot.get());
  return slot.get();
}

bool CodecOf(int codePage, Codec* codec) {
  if (codePage == kCodePageSystem || codePage == kCodePageGbk) {
    *codec = Codec::kGbk;
    return true;
  }
  if (codePage == kCodePageUtf8) {
    *codec = Codec::kUtf8;
    return true;
  }
  return false;
}

std::size_t DecodeInto(UConverter* converter, std::string_view source, std::u16string& out,
                       std::size_t used, std::vector<std::int32_t>* offsets) {
  return ConvertInto(converter, source, out, used, offsets, ucnv_toUnicode);
}

std::size_t EncodeInto(UConverter* converter, std::u16string_view source, std::string& out,
                       std::size_t used) {
  return ConvertInto(converter, source, out, used, nullptr, ucnv_fromUnicode);
}

std::u16string Decode(Codec codec, std::string_view source) {
  std::u16string out;
  UConverter* converter = CachedConverter(codec);
  if (converter == nullptr || source.empty()) return out;
  // One unit per byte covers both codecs: GBK and UTF-8 never give more units than bytes,
  // malformed bytes included (at most one U+FFFD per byte).
  out.resize(source.size());
  out.resize(DecodeInto(converter, source, out, 0));
  return out;
}

std::string Encode(Codec codec, std::u16string_view source) {
  std::string out;
  UConverter* converter = CachedConverter(codec);
  if (converter == nullptr || source.empty()) return out;
  out.resize(source.size() * (codec == Codec::kUtf8 ? 3 : 2));
  out.resize(EncodeInto(converter, source, out, 0));
  return out;
}

}  // namespace trawler::code_page_internal
