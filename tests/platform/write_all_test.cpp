/*
 * Checks how WriteAll and CloseWritten report system call errors, on real files in a temporary
 * directory. A SysFaults object makes chosen calls fail or fall short and counts them while it is
 * in scope, so each scenario creates its own after opening the file. The counts show what return
 * values cannot: whether a call was repeated.
 */
#include "platform/write_all.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using test::Call;
using test::ReadFile;
using test::SysFaults;
using test::TempDir;

int OpenForWriting(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

TEST(WriteAll, GoesOnAfterShortAndInterruptedWritesAndStopsOnAFailure) {
  TempDir dir;
  const std::string path = dir / "f";
  const std::string text = "0123456789abcdef";
  {
    const int fd = OpenForWriting(path);
    ASSERT_GE(fd, 0);
    SysFaults faults;
    faults.ShortWrites(3);
    faults.Fail(Call::kWrite, EINTR, 2);
    EXPECT_EQ(WriteAll(fd, text), TSysError());
    // Sixteen bytes make five pieces of three and one of a single byte.
    EXPECT_EQ(faults.Count(Call::kWrite), 7);  // six pieces of at most three bytes, one retried
    ::close(fd);
    EXPECT_EQ(ReadFile(path), text);
  }
  {
    const int fd = OpenForWriting(path);
    ASSERT_GE(fd, 0);
    SysFaults faults;
    faults.Fail(Call::kWrite, ENOSPC, 1);
    EXPECT_EQ(WriteAll(fd, text), TSysError(TSysOp::kWrite, ENOSPC));
    // One call means ENOSPC is returned at once, not retried like EINTR.
    EXPECT_EQ(faults.Count(Call::kWrite), 1);
    ::close(fd);
  }
}

// An interrupted close still frees the descriptor; only a flush before it vouches for the data.
TEST(CloseWritten, AnInterruptedCloseFailsUnlessTheDataWasFlushed) {
  struct Case {
    int error;
    bool flushed;
    TSysError expected;
  };
  // EINTR is the only error here whose outcome depends on flushed; EIO is reported either way.
  const Case cases[] = {
      {0, false, {}},
      {EINTR, true, {}},
      {EINTR, false, {TSysOp::kClose, EINTR}},
      {EIO, true, {TSysOp::kClose, EIO}},
      {EIO, false, {TSysOp::kClose, EIO}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const int fd = OpenForWriting(dir / "f");
    ASSERT_GE(fd, 0);
    // Declared outside the block so the result outlives faults, which is gone before the ::close
    // below.
    TSysError err;
    {
      SysFaults faults;
      if (c.error != 0) faults.Fail(Call::kClose, c.error, 1);
      err = CloseWritten(fd, c.flushed);
      EXPECT_EQ(faults.Count(Call::kClose), 1);  // never a second close of a freed descriptor
    }
    EXPECT_EQ(err.Errno(), c.expected.Errno()) << c.error << " " << c.flushed;
    EXPECT_EQ(err.Op(), c.expected.Op()) << c.error << " " << c.flushed;
    // With error 0 CloseWritten has already released the descriptor, so closing again would be
    // wrong.
    if (c.error != 0) ::close(fd);  // the stand-in failed without closing
  }
}

}  // namespace
}  // namespace tarvel
