#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// A private-profile (INI) file: sections of "key=value" lines, names matched without regard
// to case. Constructing one touches no file. The file is read once, at the first read or
// write; writes are held in memory until UpdateFile(), which replaces the file whole (temporary
// file in the same directory, flushed, renamed over the old one) so that a failure never leaves
// a truncated file behind.
class TIniFile {
 public:
  // A relative path is taken against the current directory at construction.
  explicit TIniFile(std::string path);
  // Writes what is still held; a failure here is dropped (call UpdateFile() to see it).
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  // The file's full path, as the write error names it.
  const std::string& FileName() const;

  // The size of the file as it was read; 0 when it is missing or could not be read.
  std::size_t BytesRead() const;

  // At most 2047 characters of the value; `def` when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // Decimal or "$"/"0x"/"x"-prefixed hexadecimal in the signed 32-bit range, else `def`.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // An integer other than 0 is true; anything not an integer gives `def`.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // The key names of the section, in file order; empty when it is missing.
  std::vector<std::string> ReadSection(std::string_view section) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // Puts held writes on the disk. Throws EIniWriteError(FileName()) when the system refuses,
  // leaving the previous file exactly as it was.
  void UpdateFile();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The integer rules above, for a bare value text.
bool ParseIniInteger(std::string_view text, int& out);

}  // namespace tarvel
