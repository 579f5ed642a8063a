// Copies that meet a disk changed by someone else: between the listing and the copy, or while
// the copy runs. Each race is made to happen at one place through an observer or the
// system-call seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/temp_name.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/recording_observer.h"
#include "tests/support/stamped_pairs.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/two_dirs_test.h"

namespace tarvel {
namespace {

using test::BeforeFirstFile;
using test::Call;
using test::Exists;
using test::FailureTexts;
using test::kMid;
using test::kNew;
using test::kOld;
using test::ListNames;
using test::MTime;
using test::PutFile;
using test::ReadFile;
using test::SetMTime;
using test::SysFaults;

bool HasTempFile(const std::string& dir) {
  for (const std::string& n : ListNames(dir)) {
    if (IsTempName(n)) return true;
  }
  return false;
}

mode_t ModeOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

std::string LinkText(const std::string& path) {
  char buf[256];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? "<no link>" : std::string(buf, static_cast<size_t>(n));
}

class CopyRacesTest : public test::TwoDirsTest {
 protected:
  // The directories' own times ("." and "..") are entries too; keep them from deciding.
  bool Run(std::vector<TUpdateFailure>* failures = nullptr, IUpdateObserver* observer = nullptr,
           bool subDirs = false) {
    EXPECT_TRUE(SetMTime(src, kMid));
    EXPECT_TRUE(SetMTime(tgt, kMid));
    return UpdateDirPair(TDirInfo(src, tgt, subDirs), env, failures, observer);
  }
  // The source as one that last received after kOld: target files of that time are replaced
  // outright, not kept in the trash.
  void StampSource() { test::StampAt(src, "/elsewhere", test::At(2023, 3, 10)); }
  void EmptyTarget() {
    std::filesystem::remove_all(tgt);
    ASSERT_EQ(mkdir(tgt.c_str(), 0755), 0);
  }
};

// A file taken as new never goes over an entry of its name that the listing did not show:
// another process made it since, or the listing missed it. Whichever way the file system lets
// the name be given.
TEST_F(CopyRacesTest, NewFileNeverGoesOverAnEntryThatTurnedUpSinceTheListing) {
  struct Way {
    const char* name;
    std::vector<std::pair<Call, int>> refused;
  };
  const Way ways[] = {
      {"an unnamed file, linked", {}},
      {"a temporary, renamed without replacing", {{Call::kOpenTmpFile, EOPNOTSUPP}}},
      // FUSE drivers answer EINVAL for the flag; NTFS has hard links.
      {"a temporary, linked", {{Call::kOpenTmpFile, EOPNOTSUPP}, {Call::kRenameAt2, EINVAL}}},
      // FAT and exFAT over FUSE have neither.
      {"a temporary, renamed after a look",
       {{Call::kOpenTmpFile, EOPNOTSUPP}, {Call::kRenameAt2, EINVAL}, {Call::kLinkAt, EPERM}}},
  };
  ASSERT_TRUE(PutFile(src + "/file.txt", "source's file", kNew));
  ASSERT_TRUE(PutFile(src + "/link.txt", "source's link", kNew));
  ASSERT_TRUE(PutFile(src + "/dir.txt", "source's dir", kNew));
  ASSERT_TRUE(PutFile(src + "/free.txt", "nothing in its way", kNew, 0640, 5));
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_NO_FATAL_FAILURE(EmptyTarget());
    BeforeFirstFile turnUp([this] {
      ASSERT_TRUE(PutFile(tgt + "/file.txt", "someone's file", kOld));
      ASSERT_EQ(symlink("nowhere", (tgt + "/link.txt").c_str()), 0);
      ASSERT_EQ(mkdir((tgt + "/dir.txt").c_str(), 0755), 0);
    });
    SysFaults faults;
    for (const auto& [call, error] : way.refused) faults.Fail(call, error);
    std::vector<TUpdateFailure> failures;
    EXPECT_FALSE(Run(&failures, &turnUp));
    EXPECT_EQ(FailureTexts(failures),
              (std::vector<std::string>{"dir.txt|copy|File exists", "file.txt|copy|File exists",
                                        "link.txt|copy|File exists"}));
    EXPECT_EQ(ReadFile(tgt + "/file.txt"), "someone's file");
    EXPECT_EQ(MTime(tgt + "/file.txt"), kOld);
    EXPECT_EQ(LinkText(tgt + "/link.txt"), "nowhere");
    EXPECT_TRUE(S_ISDIR(ModeOf(tgt + "/dir.txt")));
    EXPECT_TRUE(ListNames(tgt + "/dir.txt").empty());
    EXPECT_EQ(ReadFile(tgt + "/free.txt"), "nothing in its way");
    EXPECT_EQ(MTime(tgt + "/free.txt"), kNew);
    EXPECT_EQ(ModeOf(tgt + "/free.txt") & 07777, 0640u);
    EXPECT_FALSE(HasTempFile(tgt));
  }
}

// What was listed as a file and is a FIFO or a device when opened: a FIFO would give an empty
// copy, a device such as /dev/zero one without end.
TEST_F(CopyRacesTest, SourceSwappedForAFifoOrADeviceIsRefusedWithNothingWritten) {
  struct Swap {
    const char* name;
    std::function<int(const std::string&)> make;
  };
  const Swap swaps[] = {
      {"FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0644); }},
      // The numbers of /dev/null: should the check fail, the copy ends rather than fills the
      // disk. Making a device takes root.
      {"character device",
       [](const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)); }},
  };
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.name);
    if (std::string(swap.name) != "FIFO" && geteuid() != 0) continue;
    ASSERT_NO_FATAL_FAILURE(EmptyTarget());
    ASSERT_TRUE(PutFile(src + "/new.bin", "listed as a file", kNew));
    ASSERT_TRUE(PutFile(src + "/old.bin", "listed as a file", kNew));
    ASSERT_TRUE(PutFile(tgt + "/old.bin", "target's version", kOld));
    StampSource();
    BeforeFirstFile swapIn([this, &swap] {
      for (const char* name : {"/new.bin", "/old.bin"}) {
        ASSERT_EQ(unlink((src + name).c_str()), 0);
        ASSERT_EQ(swap.make(src + name), 0) << std::strerror(errno);
        ASSERT_TRUE(SetMTime(src + name, kNew));
      }
    });
    SysFaults faults;
    std::vector<TUpdateFailure> failures;
    EXPECT_FALSE(Run(&failures, &swapIn));
    EXPECT_EQ(FailureTexts(failures),
              (std::vector<std::string>{"new.bin|copy|not a regular file",
                                        "old.bin|replace|not a regular file"}));
    EXPECT_FALSE(Exists(tgt + "/new.bin"));
    EXPECT_EQ(ReadFile(tgt + "/old.bin"), "target's version");
    EXPECT_EQ(MTime(tgt + "/old.bin"), kOld);
    EXPECT_FALSE(HasTempFile(tgt));
    EXPECT_EQ(faults.Count(Call::kOpenTmpFile), 0);  // no file was begun
    for (const char* name : {"/new.bin", "/old.bin"}) unlink((src + name).c_str());
  }
}

// A source written to while it is copied would give a copy that never existed as a file, kept
// for good since it carries the source's time. It is dropped; the next update copies it.
TEST_F(CopyRacesTest, SourceChangedWhileCopiedIsAFailureAndTheNextUpdateCopiesIt) {
  struct Change {
    const char* name;
    std::function<void(int fd)> apply;
  };
  const Change changes[] = {
      {"grows", [](int fd) { ASSERT_EQ(pwrite(fd, "more", 4, 20), 4); }},
      {"shrinks", [](int fd) { ASSERT_EQ(ftruncate(fd, 3), 0); }},
      {"rewritten in place", [](int fd) { ASSERT_EQ(pwrite(fd, "XY", 2, 10), 2); }},
      // Size and modification time as they were: only the change time tells.
      {"rewritten, its time put back",
       [](int fd) {
         ASSERT_EQ(pwrite(fd, "XY", 2, 10), 2);
         const timespec times[2] = {{kNew, 0}, {kNew, 0}};
         ASSERT_EQ(futimens(fd, times), 0);
       }},
  };
  StampSource();
  for (const Change& change : changes) {
    for (const bool replaces : {true, false}) {
      SCOPED_TRACE(std::string(change.name) + (replaces ? ", a replacement" : ", a new file"));
      ASSERT_NO_FATAL_FAILURE(EmptyTarget());
      ASSERT_TRUE(PutFile(src + "/f.txt", "0123456789abcdefghij", kNew));
      if (replaces) {
        ASSERT_TRUE(PutFile(tgt + "/f.txt", "target's version", kOld));
      }
      {
        SysFaults faults;
        faults.ShortWrites(4);  // a copy in steps, changed between two of them
        faults.BeforeCopyRange(2, [this, &change] {
          const int fd = open((src + "/f.txt").c_str(), O_WRONLY | O_CLOEXEC);
          ASSERT_GE(fd, 0);
          change.apply(fd);
          close(fd);
        });
        std::vector<TUpdateFailure> failures;
        EXPECT_FALSE(Run(&failures));
        EXPECT_EQ(FailureTexts(failures),
                  std::vector<std::string>{std::string("f.txt|") + (replaces ? "replace" : "copy") +
                                           "|changed while copied"});
        EXPECT_GE(faults.Count(Call::kCopyFileRange), 2);
      }
      if (replaces) {
        EXPECT_EQ(ReadFile(tgt + "/f.txt"), "target's version");
        EXPECT_EQ(MTime(tgt + "/f.txt"), kOld);
      } else {
        EXPECT_FALSE(Exists(tgt + "/f.txt"));
      }
      EXPECT_FALSE(HasTempFile(tgt));

      std::vector<TUpdateFailure> failures;
      EXPECT_TRUE(Run(&failures));
      EXPECT_TRUE(failures.empty());
      EXPECT_EQ(ReadFile(tgt + "/f.txt"), ReadFile(src + "/f.txt"));
      EXPECT_EQ(MTime(tgt + "/f.txt"), MTime(src + "/f.txt"));
    }
  }
}

// Another process swaps a target directory for a link to somewhere outside the pair after the
// walk entered it. Everything the copies make goes through the directory the walk holds open,
// so nothing is written through the link. FAT and exFAT have no unnamed files: every new file
// goes through a temporary there.
TEST_F(CopyRacesTest, TargetDirectorySwappedForALinkDuringTheWalkLeadsNothingOutside) {
  ASSERT_TRUE(test::Dir(src + "/sub"));
  ASSERT_TRUE(test::Dir(tgt + "/sub"));
  ASSERT_TRUE(PutFile(src + "/sub/one.txt", "one", kNew));
  ASSERT_TRUE(PutFile(src + "/sub/two.txt", "two", kNew));
  ASSERT_TRUE(test::Dir(tmp / "outside"));
  SysFaults faults;
  faults.Fail(Call::kOpenTmpFile, EOPNOTSUPP);
  // The first new file's copy begins: the walk holds "sub" open by now.
  faults.Before(Call::kOpenTmpFile, 1, [this] {
    ASSERT_EQ(rename((tgt + "/sub").c_str(), (tmp / "moved").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "outside").c_str(), (tgt + "/sub").c_str()), 0);
  });
  std::vector<TUpdateFailure> failures;
  EXPECT_TRUE(Run(&failures, nullptr, true));
  EXPECT_EQ(faults.Count(Call::kOpenTmpFile), 1);
  EXPECT_TRUE(ListNames(tmp / "outside").empty());
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(FailureTexts(failures));
  EXPECT_EQ(ListNames(tmp / "moved"), (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_EQ(ReadFile(tmp / "moved/two.txt"), "two");
  EXPECT_EQ(MTime(tmp / "moved/two.txt"), kNew);
}

// The clean-up of a killed update's temporaries takes files of that exact name shape only:
// a link or a directory of that shape is someone's entry.
TEST_F(CopyRacesTest, CleanUpOfLeftoverTemporariesRemovesFilesOnly) {
  ASSERT_TRUE(PutFile(tmp / "outside.txt", "precious", kOld));
  ASSERT_TRUE(PutFile(tgt + "/.tarvel-tmp-a.txt.Ab12Cd", "half written", kOld));
  ASSERT_EQ(symlink("../outside.txt", (tgt + "/.tarvel-tmp-b.txt.Ab12Cd").c_str()), 0);
  ASSERT_EQ(mkdir((tgt + "/.tarvel-tmp-c.txt.Ab12Cd").c_str(), 0755), 0);
  ASSERT_TRUE(PutFile(tgt + "/.tarvel-tmp-c.txt.Ab12Cd/inside", "kept", kOld));
  SysFaults faults;
  std::vector<TUpdateFailure> failures;
  EXPECT_TRUE(Run(&failures));
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(FailureTexts(failures));
  EXPECT_EQ(faults.Count(Call::kUnlinkAt), 1);
  EXPECT_EQ(ListNames(tgt), (std::vector<std::string>{".tarvel-tmp-b.txt.Ab12Cd",
                                                      ".tarvel-tmp-c.txt.Ab12Cd", "Tarvel.ini"}));
  EXPECT_EQ(LinkText(tgt + "/.tarvel-tmp-b.txt.Ab12Cd"), "../outside.txt");
  EXPECT_EQ(ReadFile(tgt + "/.tarvel-tmp-c.txt.Ab12Cd/inside"), "kept");
  EXPECT_EQ(ReadFile(tmp / "outside.txt"), "precious");
}

}  // namespace
}  // namespace tarvel
