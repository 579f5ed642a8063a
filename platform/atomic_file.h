#pragma once

#include <string>
#include <string_view>

#include "platform/temp_name.h"

namespace tarvel {

// A file that replaces `target` whole or not at all. Open() creates a temporary file beside
// the target, exclusively, so it can never clobber a user's file; Commit() puts it in place with
// rename(); a temporary that is neither committed nor kept is removed by the destructor.
// Functions return 0 on success or an errno value.
class TAtomicFile {
 public:
  // Every temporary file's name has the shape of temp_name.h, so a leftover of a killed process
  // can be recognised and removed.
  static constexpr std::string_view kTempPrefix = tarvel::kTempPrefix;

  TAtomicFile() = default;
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Creates the temporary file in the target's directory with the given permission bits.
  int Open(const std::string& target, unsigned mode = 0644);
  int Fd() const { return fd_; }
  const std::string& TempPath() const { return temp_; }

  // Writes all of `data`, retrying short writes.
  int WriteAll(std::string_view data);

  // fsync()s when `flush` is set, closes, and renames over the target (then fsyncs its
  // directory, best effort). On failure the target is untouched and the temporary removed; on
  // success the new file is in place.
  int Commit(bool flush);

  // Closes and removes the temporary file.
  void Abort();

  static bool IsTempName(std::string_view name) { return tarvel::IsTempName(name); }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

}  // namespace tarvel
