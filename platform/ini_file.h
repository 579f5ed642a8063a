#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys_error.h"

namespace tarvel {

// What a write does when the file's name is a symbolic link.
enum class TIniLinks {
  kFollow,   // the link's target is read and replaced, the link stays
  kReplace,  // the link is replaced by the file as an entry; its target is neither read nor
             // written
};

// A private-profile (INI) file: sections of "key=value" lines, names matched without regard
// to case. Constructing one touches no file. The file is read once, at the first read or
// write; writes are held in memory until UpdateFile(), which replaces the file whole (temporary
// file in the same directory, flushed, renamed over the old one) so that a failure never leaves
// a truncated file behind. Names are written without surrounding blanks. Once a write or a
// flush has failed, the object writes nothing more: every later write and flush throws, and
// the file stays as it was before. Memory: the file's bytes once, plus at most a few times its
// size for indexes, whatever its shape, plus what the writes hold. A file over 4 GiB is not
// read: it counts as unreadable (defaults on reading, never replaced).
class TIniFile {
 public:
  // A relative path is taken against the current directory at construction.
  explicit TIniFile(std::string_view path, TIniLinks links = TIniLinks::kFollow);
  // Writes what is still held, unless a write or flush failed before or an exception is on
  // its way out (the writes held are then half of something); a failure here is dropped (call
  // UpdateFile() to see it).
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
  // The same names handed to `f` one by one, without the list (which takes more than the
  // file for a section of many short keys).
  void ForEachKey(std::string_view section, const std::function<void(std::string_view)>& f) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // Puts held writes on the disk in one replacement of the file. Throws
  // EIniWriteError(FileName()) when the system refuses, leaving the previous file exactly as
  // it was.
  void UpdateFile();

  // Takes the contents of the regular file `file` (a link is not followed) in place of this
  // file's own, for the writes that follow; the next flush puts them in place under this
  // file's name, changed or not. Meant before any write: held writes are dropped. Returns why
  // `file` could not be read, if so, in which case this file's own contents stay in use.
  TSysError LoadContentsOf(const std::string& file);

 private:
  template <typename F>
  void Guarded(F&& step);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The integer rules above, for a bare value text.
bool ParseIniInteger(std::string_view text, int& out);

// Whether WriteString() of `value` reads back as exactly `value`: one line of at most 2047
// bytes. Anything else is refused by the write or cut by the read.
bool IniValueReadsBack(std::string_view value);

}  // namespace tarvel
