#pragma once

#include <stdexcept>
#include <string>

namespace tarvel {

// Errors that end the current user command; the application shows their message in its
// default error box.
class ETarvelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file the INI service could not write (missing directory, read-only file, full disk...).
class EIniWriteError : public ETarvelError {
 public:
  explicit EIniWriteError(const std::string& path)
      : ETarvelError("Unable to write to " + path), path_(path) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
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
