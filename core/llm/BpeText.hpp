// UTF-8 and split-pattern helpers of the byte-level BPE tokenizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lv::bpe {

// The length of the well-formed code point at `i`, or 0 when the bytes there are not one.
std::size_t wellFormedLength(std::string_view text, std::size_t i);
// The offset of the first byte that is not well-formed UTF-8, or npos.
std::size_t firstInvalidUtf8(std::string_view text);
// Each maximal ill-formed subsequence becomes one U+FFFD, as Unicode recommends.
std::string lossyUtf8(std::string_view bytes);
void appendUtf8(std::string &out, std::uint32_t cp);

// The split pattern with \s, \S, \p{L} and \p{N} spelled out against current Unicode (ICU's tables),
// where the regex library's built-in ones differ: U+180E as white space, letters and digits added
// since Unicode 14.
std::string currentUnicodePattern(std::string_view pattern);

} // namespace lv::bpe
