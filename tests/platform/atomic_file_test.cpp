/*
 * Checks that a file is replaced by way of a temporary beside it: Open creates the temporary,
 * WriteAll adds bytes to it, and Commit renames it over the target, while Abort or the destructor
 * removes it. The tests look at the directory listing after each path, so a leftover temporary or
 * a touched target shows up. Name collisions are produced by a scripted getrandom() that is
 * defined here and shared through one global queue. Failures of single system calls are injected,
 * and both the errno and the step named with it are checked.
 */
#include "platform/atomic_file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"

namespace {
// Bytes the next getrandom() calls hand out, so a test can make a temporary name collide.
std::deque<unsigned char> g_scripted_random;
}  // namespace

// Stands in for the C library's getrandom() in this test program; without a script it asks the
// kernel like the real one.
extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  // The raw system call is needed because calling getrandom() by name here would call this
  // function again.
  if (g_scripted_random.empty()) return syscall(SYS_getrandom, buffer, length, flags);
  // A script shorter than the request gives a short count, which the real call may also return, so
  // the caller sees n bytes filled and not length.
  const size_t n = std::min(length, g_scripted_random.size());
  auto* out = static_cast<unsigned char*>(buffer);
  for (size_t i = 0; i < n; ++i) {
    out[i] = g_scripted_random.front();
    g_scripted_random.pop_front();
  }
  return static_cast<ssize_t>(n);
}

namespace tarvel {
namespace {

using test::Exists;
using test::ListNames;
using test::ReadFile;
using test::ScopedUmask;
using test::TempDir;
using test::WriteFile;

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

TEST(AtomicFile, CommitReplacesTheTargetWhole) {
  // Mask 022 clears no bit of 0640, so the mode expected below does not depend on the umask of
  // whoever runs the tests.
  const ScopedUmask mask(022);
  for (const bool flush : {true, false}) {
    SCOPED_TRACE(flush ? "flush" : "no flush");
    TempDir dir;
    const std::string target = dir / "Tarvel.ini";
    // The old text is longer than the new one, so rewriting it in place without truncation would
    // leave a visible tail.
    WriteFile(target, "old contents that are longer than the new ones");
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);

    TAtomicFile file;
    ASSERT_EQ(file.Open(target, 0640).Errno(), 0);
    const std::string temp = file.TempPath();
    // The temporary has to be in the target's directory, since rename() cannot cross file systems.
    EXPECT_EQ(temp.substr(0, temp.rfind('/')), dir.Path());
    const std::string name = BaseName(temp);
    ASSERT_TRUE(name.starts_with(".tarvel-tmp-Tarvel.ini.")) << name;
    EXPECT_EQ(name.size(), std::string(".tarvel-tmp-Tarvel.ini.").size() + 6) << name;
    EXPECT_TRUE(TAtomicFile::IsTempName(name));
    struct stat st;
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ASSERT_EQ(file.WriteAll("new").Errno(), 0);
    // An empty write must succeed and add nothing: "new", "" and " bytes" end up as "new bytes".
    ASSERT_EQ(file.WriteAll("").Errno(), 0);
    ASSERT_EQ(file.WriteAll(" bytes").Errno(), 0);
    // Until Commit, readers of the target still get the old contents.
    EXPECT_EQ(ReadFile(target), "old contents that are longer than the new ones");

    ASSERT_EQ(file.Commit(flush).Errno(), 0);
    EXPECT_EQ(ReadFile(target), "new bytes");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before.st_ino);  // a new file, not the old one rewritten
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"Tarvel.ini"});
    EXPECT_EQ(file.Fd(), -1);
    EXPECT_TRUE(file.TempPath().empty());
  }
}

TEST(AtomicFile, AbortAndDestructorRemoveTheTemporary) {
  TempDir dir;
  const std::string target = dir / "a.txt";
  WriteFile(target, "kept");
  {
    TAtomicFile file;
    ASSERT_EQ(file.Open(target).Errno(), 0);
    ASSERT_EQ(file.WriteAll("discarded").Errno(), 0);
    EXPECT_EQ(ListNames(dir.Path()).size(), 2u);
    file.Abort();
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"a.txt"});
    // With no temporary open, writing and committing both report EBADF and leave the target as it
    // was.
    EXPECT_EQ(file.WriteAll("x").Errno(), EBADF);
    EXPECT_EQ(file.Commit(true).Errno(), EBADF);
    EXPECT_EQ(ReadFile(target), "kept");

    // Opening again after an abort works, and the destructor cleans up this one.
    ASSERT_EQ(file.Open(target).Errno(), 0);
    ASSERT_EQ(file.WriteAll("discarded too").Errno(), 0);
  }
  EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ReadFile(target), "kept");
}

TEST(AtomicFile, NeverClobbersAFileWithTheTemporaryName) {
  TempDir dir;
  const std::string target = dir / "Tarvel.ini";
  // Byte 0 gives suffix letter "A", byte 1 gives "B".
  const std::string taken = dir / ".tarvel-tmp-Tarvel.ini.AAAAAA";
  const std::string link = dir / ".tarvel-tmp-Tarvel.ini.BBBBBB";
  WriteFile(taken, "someone's file");
  WriteFile(dir / "victim", "must stay");
  // The link points at an existing file, so an open that followed it would succeed and overwrite
  // "victim".
  ASSERT_EQ(symlink("victim", link.c_str()), 0);
  // Eighteen scripted bytes make three suffixes of six letters: AAAAAA and BBBBBB are taken, so
  // the third try, CCCCCC, must win.
  g_scripted_random.assign(6, 0);
  g_scripted_random.insert(g_scripted_random.end(), 6, 1);
  g_scripted_random.insert(g_scripted_random.end(), 6, 2);

  TAtomicFile file;
  const int err = file.Open(target).Errno();
  // Cleared before the assertion, because a failed ASSERT leaves the test at once and unused bytes
  // would reach the tests that follow.
  g_scripted_random.clear();
  ASSERT_EQ(err, 0);
  EXPECT_EQ(file.TempPath(), dir / ".tarvel-tmp-Tarvel.ini.CCCCCC");
  ASSERT_EQ(file.WriteAll("mine").Errno(), 0);
  ASSERT_EQ(file.Commit(true).Errno(), 0);

  EXPECT_EQ(ReadFile(target), "mine");
  EXPECT_EQ(ReadFile(taken), "someone's file");
  EXPECT_EQ(ReadFile(dir / "victim"), "must stay");
  struct stat st;
  // lstat looks at the link itself; stat would follow it to "victim".
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(AtomicFile, FailuresReturnErrnoAndLeaveNothingBehind) {
  TempDir dir;
  {
    TAtomicFile file;
    EXPECT_EQ(file.Open(dir / "missing/a.txt").Errno(), ENOENT);
    EXPECT_EQ(file.Fd(), -1);
    // A trailing slash leaves no file name to write, and the error is EISDIR even though "sub"
    // does not exist.
    EXPECT_EQ(file.Open(dir / "sub/").Errno(), EISDIR);
  }
  EXPECT_TRUE(ListNames(dir.Path()).empty());

  // A rename that the system refuses: the target is a directory that is not empty.
  const std::string target = dir / "target";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  WriteFile(target + "/inside", "x");
  TAtomicFile file;
  ASSERT_EQ(file.Open(target).Errno(), 0);
  ASSERT_EQ(file.WriteAll("data").Errno(), 0);
  const int err = file.Commit(true).Errno();
  // The errno for renaming a file over a directory with contents may differ between systems, so
  // three are accepted.
  EXPECT_TRUE(err == EISDIR || err == ENOTEMPTY || err == EEXIST) << std::strerror(err);
  EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"target"});
  EXPECT_EQ(ListNames(target), std::vector<std::string>{"inside"});
  EXPECT_TRUE(file.TempPath().empty());
}

TEST(AtomicFile, LongTargetNameStillGetsATemporary) {
  TempDir dir;
  // 253 bytes, with a two-byte letter where the temporary's name has to be cut.
  std::string name(201, 'n');
  for (int i = 0; i < 26; ++i) name += "ж";
  const std::string target = dir / name;
  TAtomicFile file;
  ASSERT_EQ(file.Open(target).Errno(), 0);
  const std::string temp = BaseName(file.TempPath());
  EXPECT_LE(temp.size(), 255u);
  EXPECT_TRUE(TAtomicFile::IsTempName(temp));
  // The name part is the target's, cut before a whole letter.
  const std::string part = temp.substr(12, temp.size() - 12 - 7);
  EXPECT_TRUE(name.starts_with(part));
  // The 201 single bytes are odd in number and each whole letter adds two, so an even length means
  // a letter was split. Of 236 bytes 35 would fall to the letters, and the cut has to go back to
  // 34.
  EXPECT_EQ(part.size() % 2, 1u) << "half a letter left at the end";
  ASSERT_EQ(file.WriteAll("x").Errno(), 0);
  ASSERT_EQ(file.Commit(false).Errno(), 0);
  EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{name});
  EXPECT_TRUE(Exists(target));
}

// Each step that fails is named with its errno; the target stays and no temporary is left.
TEST(AtomicFile, AFailingStepIsNamedAndLeavesTheTargetAlone) {
  struct Case {
    test::Call call;
    int error;
    TSysOp op;
  };
  const Case cases[] = {
      {test::Call::kOpenAt, EACCES, TSysOp::kOpen},    {test::Call::kWrite, ENOSPC, TSysOp::kWrite},
      {test::Call::kFsync, EIO, TSysOp::kFsync},       {test::Call::kClose, EIO, TSysOp::kClose},
      {test::Call::kRenameAt, EROFS, TSysOp::kRename},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string target = dir / "a.txt";
    WriteFile(target, "old");
    TSysError err;
    {
      // Declared before the file and so destroyed after it: the file's own cleanup still runs with
      // the faults in place, while the checks below the block run without them.
      test::SysFaults faults;
      faults.Fail(c.call, c.error, 1);
      TAtomicFile file;
      err = file.Open(target);
      // The first error stops the chain, so err keeps the step that failed. Commit is asked to
      // flush, or the fsync case would have no call to fail.
      if (!err) err = file.WriteAll("new");
      if (!err) err = file.Commit(true);
    }
    EXPECT_EQ(err.Errno(), c.error) << static_cast<int>(c.call);
    EXPECT_EQ(err.Op(), c.op) << static_cast<int>(c.call);
    EXPECT_EQ(ReadFile(target), "old") << static_cast<int>(c.call);
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"a.txt"}) << static_cast<int>(c.call);
  }
}

}  // namespace
}  // namespace tarvel
