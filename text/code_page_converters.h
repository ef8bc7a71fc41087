// ICU converters for the code-page files of text/ (internal: only code_page*.cc include
// this header): GBK is ICU's "windows-936-2000" with "?" for what it lacks and no best-fit
// fallbacks, UTF-8 is ICU's converter (malformed input becomes U+FFFD).
//
// Thread-safety: a UConverter carries state and must not be shared between threads, and
// opening one costs more than converting a short page, so each thread opens the two it
// needs on first use and keeps them (thread_local) until it ends. CachedConverter resets
// the converter it returns, so no state of an earlier (possibly failed) call leaks into the
// next one.
#ifndef TRAWLER_TEXT_CODE_PAGE_CONVERTERS_H_
#define TRAWLER_TEXT_CODE_PAGE_CONVERTERS_H_

#include <unicode/ucnv.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trawler::code_page_internal {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

enum class Codec { kGbk, kUtf8 };

// A new converter for `codec`, set up as the header says; null when ICU cannot open it.
[[nodiscard]] ConverterPtr OpenConverter(Codec codec);

// The calling thread's converter for `codec`, reset; null when ICU cannot open it.
[[nodiscard]] UConverter* CachedConverter(Codec codec);

// Which codec a Windows code-page number names (0 and 936: GBK, 65001: UTF-8); false for a
// code page this program lacks.
[[nodiscard]] bool CodecOf(int codePage, Codec* codec);

// Decodes all of `source` with `converter` into `out` from index `used` on, growing `out`
// when it lacks room, and returns the new number of used units (what was written before
// ICU failed, on failure). The conversion is flushed: a sequence cut off at the end
// becomes its substitute. With `offsets`, offsets[k] receives the index in `source` of the
// sequence that unit `used + k` came from (the vector is resized to fit).
std::size_t DecodeInto(UConverter* converter, std::string_view source, std::u16string& out,
                       std::size_t used, std::vector<std::int32_t>* offsets = nullptr);

// Encodes all of `source` into `out` from index `used` on, as DecodeInto; returns the new
// number of used bytes.
std::size_t EncodeInto(UConverter* converter, std::u16string_view source, std::string& out,
                       std::size_t used);

// The whole decoding of `source` in `codec` (ICU alone); empty when ICU fails.
[[nodiscard]] std::u16string Decode(Codec codec, std::string_view source);

// The whole encoding of `source` in `codec` (ICU alone, no composing); empty when ICU fails.
[[nodiscard]] std::string Encode(Codec codec, std::u16string_view source);

}  // namespace trawler::code_page_internal

#endif  // TRAWLER_TEXT_CODE_PAGE_CONVERTERS_H_
