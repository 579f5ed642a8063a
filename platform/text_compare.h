#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// Case-insensitive equality of UTF-8 texts, folding Latin, Cyrillic and the other scripts the
// C library knows, whatever LC_CTYPE the process runs under. Bytes that are not valid UTF-8
// compare as themselves.
bool SameText(std::string_view a, std::string_view b);

// Plain ASCII texts fold by these alone, without decoding.
inline bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}
inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// Whatever the locale says of other digits.
inline bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the UTF-8 sequence that starts with `lead`; a stray byte counts as one character.
inline size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the bytes there are not
// a valid, shortest-form sequence.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& out);

// One code point folded as SameText folds it: letter by letter, never into another length.
char32_t FoldCodePoint(char32_t c);

// The text with every letter folded to lower case, so that SameText(a, b) holds exactly when
// FoldCase(a) == FoldCase(b). Meant for hash keys.
std::string FoldCase(std::string_view text);

}  // namespace tarvel
