// Standard Base64 with padding and no line breaks.
#include "core/foundation/Base64.hpp"

#include <array>

namespace lv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> makeReverse() {
  std::array<int, 256> table{};
  for (auto &entry : table)
    entry = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr auto kReverse = makeReverse();

} // namespace

std::string base64Encode(std::string_view bytes) {
  // Sized once and written in place: payloads of half a megabyte are encoded on every chart change.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
  char *to = out.data();
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3, to += 4) {
    const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
    to[0] = kAlphabet[(v >> 18) & 63];
    to[1] = kAlphabet[(v >> 12) & 63];
    to[2] = kAlphabet[(v >> 6) & 63];
    to[3] = kAlphabet[v & 63];
  }
  // One or two bytes left: two or three letters, the rest of the quad stays "=".
  const std::size_t rest = bytes.size() - i;
  if (rest == 0)
    return out;
  const unsigned v = (unsigned{in[i]} << 16) | (rest == 2 ? unsigned{in[i + 1]} << 8 : 0u);
  to[0] = kAlphabet[(v >> 18) & 63];
  to[1] = kAlphabet[(v >> 12) & 63];
  if (rest == 2)
    to[2] = kAlphabet[(v >> 6) & 63];
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0)
    return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int values[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        // Padding only in the last group's final one or two places.
        if (i + 4 != text.size() || k < 2)
          return std::nullopt;
        values[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0)
        return std::nullopt;
      values[k] = kReverse[static_cast<unsigned char>(c)];
      if (values[k] < 0)
        return std::nullopt;
    }
    const unsigned v = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    if (padding < 2)
      out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (padding < 1)
      out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

} // namespace lv
