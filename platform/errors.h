#pragma once

#include <stdexcept>
#include <string>

#include "platform/sys_error.h"

namespace tarvel {

// Errors that end the current user command; the application shows their message in its
// default error box.
class ETarvelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file the INI service could not write (missing directory, read-only file, full disk...),
// and the system's answer when it gave one (none for a name or value the format cannot hold).
class EIniWriteError : public ETarvelError {
 public:
  explicit EIniWriteError(const std::string& path, TSysError error = {})
      : ETarvelError("Unable to write to " + path), path_(path), error_(error) {}
  const std::string& Path() const { return path_; }
  TSysError Error() const { return error_; }

 private:
  std::string path_;
  TSysError error_;
};

// A system failure that ends the current command, and the file or directory it concerns. Its
// what() is for logs; the window words it from Error() and Path().
class ESysError : public ETarvelError {
 public:
  ESysError(TSysError error, const std::string& path)
      : ETarvelError("system error " + std::to_string(error.Errno()) + " at " + path),
        path_(path),
        error_(error) {}
  const std::string& Path() const { return path_; }
  TSysError Error() const { return error_; }

 private:
  std::string path_;
  TSysError error_;
};

// An index past the end of a list.
class EListIndexError : public ETarvelError {
 public:
  explicit EListIndexError(long long index)
      : ETarvelError("List index out of bounds (" + std::to_string(index) + ")"), index_(index) {}
  long long Index() const { return index_; }

 private:
  long long index_;
};

}  // namespace tarvel
