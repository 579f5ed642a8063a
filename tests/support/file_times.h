#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace tarvel::test {

// Sets the modification (and access) time of the entry itself, a link's own time for a link.
inline void SetMTime(const std::string& path, time_t sec, long nsec = 0) {
  const timespec ts[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Writes a file with the given modification time and permission bits.
inline void PutFile(const std::string& path, std::string_view bytes, time_t mtime,
                    mode_t mode = 0644, long nsec = 0) {
  WriteFile(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  SetMTime(path, mtime, nsec);
}

// The entry's own modification time, whole seconds.
inline time_t MTime(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mtim.tv_sec;
}

}  // namespace tarvel::test
