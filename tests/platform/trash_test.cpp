// The desktop trash: the layout every file manager reads, names already taken, the trash at the
// top of another file system, and failures that leave the file where it was.
#include "platform/trash.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/small_fs.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::Call;
using test::Exists;
using test::ListNames;
using test::ReadFile;
using test::SysFaults;
using test::WriteFile;

TEST(TrashTextTest, PathsAreEncodedAndDatesWrittenAsTheDesktopReadsThem) {
  const struct {
    const char* path;
    const char* encoded;
  } cases[] = {
      {"/home/u/plain-name_1.txt", "/home/u/plain-name_1.txt"},
      {"/a b/c%d", "/a%20b/c%25d"},
      {"/x/it's (1)!~*.txt", "/x/it's%20(1)!~*.txt"},
      {"/д/Отчёт.odt", "/%D0%B4/%D0%9E%D1%82%D1%87%D1%91%D1%82.odt"},
      {"Work/a#b?c&d=e+f;g:h@i,j", "Work/a%23b%3Fc%26d%3De%2Bf%3Bg%3Ah%40i%2Cj"},
      {"/new\nline", "/new%0Aline"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeTrashPath(c.path), c.encoded) << c.path;
  EXPECT_EQ(TrashDate(test::At(2024, 3, 7, 9, 5, 4)), "2024-03-07T09:05:04");
  EXPECT_EQ(TrashDate(test::At(2024, 12, 31, 23, 59, 59, 999)), "2024-12-31T23:59:59");
}

class TrashTest : public ::testing::Test {
 protected:
  TrashTest() {
    mkdir(dir.c_str(), 0755);
    clock.Set(test::At(2024, 5, 6, 7, 8, 9));
    dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~TrashTest() override { close(dirFd); }

  std::string Info(const std::string& trashDir, const std::string& name) {
    return ReadFile(trashDir + "/info/" + name + ".trashinfo");
  }

  test::TempDir tmp;
  std::string dir = tmp / "Рабочая папка";
  std::string home = tmp / "data/Trash";  // not made yet
  test::ManualClock clock;
  int dirFd = -1;
  TTrash trash{home, [this] { return *clock.now; }};
};

TEST_F(TrashTest, FileGoesToFilesWithItsInfoAndAbsolutePath) {
  WriteFile(dir + "/report 1.txt", "my edit");
  TTrashedFile placed;
  ASSERT_EQ(trash.Put(dirFd, dir, "report 1.txt", &placed), 0);
  EXPECT_FALSE(Exists(dir + "/report 1.txt"));
  EXPECT_EQ(placed.FilesPath, home + "/files/report 1.txt");
  EXPECT_EQ(placed.InfoPath, home + "/info/report 1.txt.trashinfo");
  EXPECT_EQ(ReadFile(placed.FilesPath), "my edit");
  EXPECT_EQ(Info(home, "report 1.txt"),
            "[Trash Info]\nPath=" + EncodeTrashPath(dir + "/report 1.txt") +
                "\nDeletionDate=2024-05-06T07:08:09\n");
  EXPECT_NE(Info(home, "report 1.txt").find("/%D0%A0%D0%B0%D0%B1"), std::string::npos);
  struct stat st = {};
  ASSERT_EQ(stat(home.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A name the trash already holds, by its .trashinfo or by a file left without one, is never
// overwritten: the next one gets a number before its extension.
TEST_F(TrashTest, NameAlreadyInTheTrashGetsTheNextNumber) {
  const std::vector<std::string> names = {"a.txt",   "a.txt", "a.txt", ".hidden",
                                          ".hidden", "noext", "noext"};
  // Left by something else: a file in files/ with no .trashinfo.
  ASSERT_EQ(mkdir((tmp / "data").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home + "/files").c_str(), 0700), 0);
  WriteFile(home + "/files/a.2.txt", "someone else's");
  std::vector<std::string> placed;
  for (size_t i = 0; i < names.size(); ++i) {
    WriteFile(dir + "/" + names[i], "version " + std::to_string(i));
    TTrashedFile file;
    ASSERT_EQ(trash.Put(dirFd, dir, names[i], &file), 0) << i;
    placed.push_back(file.FilesPath.substr(home.size() + 7));
    EXPECT_EQ(ReadFile(file.FilesPath), "version " + std::to_string(i));
  }
  EXPECT_EQ(placed, (std::vector<std::string>{"a.txt", "a.3.txt", "a.4.txt", ".hidden", ".hidden.2",
                                              "noext", "noext.2"}));
  EXPECT_EQ(ReadFile(home + "/files/a.2.txt"), "someone else's");
  EXPECT_FALSE(Exists(home + "/info/a.2.txt.trashinfo"));
  for (const std::string& n : placed) {
    EXPECT_NE(Info(home, n).find("Path=" + EncodeTrashPath(dir) + "/"), std::string::npos) << n;
  }
}

TEST_F(TrashTest, TakeBackRestoresTheFileAndRemovesItsInfo) {
  WriteFile(dir + "/a.txt", "edit");
  TTrashedFile placed;
  ASSERT_EQ(trash.Put(dirFd, dir, "a.txt", &placed), 0);
  WriteFile(dir + "/a.txt", "in the way");
  EXPECT_EQ(trash.TakeBack(placed, dirFd, "a.txt"), EEXIST);  // never over another file
  unlink((dir + "/a.txt").c_str());
  ASSERT_EQ(trash.TakeBack(placed, dirFd, "a.txt"), 0);
  EXPECT_EQ(ReadFile(dir + "/a.txt"), "edit");
  EXPECT_EQ(ListNames(home + "/files"), std::vector<std::string>{});
  EXPECT_EQ(ListNames(home + "/info"), std::vector<std::string>{});
}

// Whatever step fails, the file stays under its name and no .trashinfo is left claiming it.
TEST_F(TrashTest, FailingStepLeavesTheFileAndNoInfo) {
  const struct {
    Call call;
    int nth;
    int error;
  } cases[] = {
      {Call::kMkdirAt, 1, EACCES},  // the trash cannot be made
      {Call::kOpenAt, 0, ENOSPC},   // nor its .trashinfo
      {Call::kWrite, 1, ENOSPC},   {Call::kFsync, 1, EIO}, {Call::kRenameAt, 1, EXDEV},
  };
  for (const auto& c : cases) {
    WriteFile(dir + "/a.txt", "edit");
    TTrash fresh(home, [this] { return *clock.now; });
    {
      SysFaults faults;
      faults.Fail(c.call, c.error, c.nth);
      EXPECT_EQ(fresh.Put(dirFd, dir, "a.txt", nullptr), c.error) << static_cast<int>(c.call);
    }
    EXPECT_EQ(ReadFile(dir + "/a.txt"), "edit");
    EXPECT_EQ(ListNames(home + "/info"), std::vector<std::string>{}) << static_cast<int>(c.call);
  }
  // A home trash that is not a directory cannot be used.
  std::filesystem::remove_all(tmp / "data");
  WriteFile(tmp / "data", "a file where the data directory would be");
  TTrash blocked(home, [this] { return *clock.now; });
  EXPECT_EQ(blocked.Put(dirFd, dir, "a.txt", nullptr), ENOTDIR);
  EXPECT_EQ(ReadFile(dir + "/a.txt"), "edit");
}

// On another file system the trash is at its top: a shared, sticky .Trash holds one
// directory per user; otherwise .Trash-$uid, made 0700; paths are relative to the top.
class TopTrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVEL_SKIP_UNLESS_MOUNTED(fs);
    work = fs / "Work/Sub";
    std::filesystem::create_directories(work);
    WriteFile(work + "/a b.txt", "edit");
    dirFd = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  void TearDown() override {
    if (dirFd >= 0) close(dirFd);
  }

  std::string Put(int expected = 0) {
    TTrash trash(HomeTrashDir(), [] { return test::At(2024, 1, 2, 3, 4, 5); });
    TTrashedFile placed;
    EXPECT_EQ(trash.Put(dirFd, work, "a b.txt", &placed), expected);
    return placed.FilesPath;
  }

  test::SmallFs fs{4u << 20};
  std::string work;
  int dirFd = -1;
  const std::string uid = std::to_string(geteuid());
};

TEST_F(TopTrashTest, OwnTrashAtTheTopWithRelativePath) {
  EXPECT_EQ(Put(), fs / (".Trash-" + uid + "/files/a b.txt"));
  const std::string own = fs / (".Trash-" + uid);
  EXPECT_EQ(ReadFile(own + "/info/a b.txt.trashinfo"),
            "[Trash Info]\nPath=Work/Sub/a%20b.txt\nDeletionDate=2024-01-02T03:04:05\n");
  struct stat st = {};
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(TopTrashTest, SharedStickyTrashIsUsedOtherwiseNot) {
  ASSERT_EQ(mkdir((fs / ".Trash").c_str(), 01777), 0);
  chmod((fs / ".Trash").c_str(), 01777);
  EXPECT_EQ(Put(), fs / (".Trash/" + uid + "/files/a b.txt"));
  EXPECT_EQ(ReadFile(fs / (".Trash/" + uid + "/info/a b.txt.trashinfo")),
            "[Trash Info]\nPath=Work/Sub/a%20b.txt\nDeletionDate=2024-01-02T03:04:05\n");

  // Without the sticky bit anyone could take another's files from it: not used.
  WriteFile(work + "/a b.txt", "edit 2");
  chmod((fs / ".Trash").c_str(), 0777);
  EXPECT_EQ(Put(), fs / (".Trash-" + uid + "/files/a b.txt"));
}

TEST_F(TopTrashTest, TrashThatIsNoDirectoryOfOursIsRefused) {
  ASSERT_EQ(symlink(work.c_str(), (fs / (".Trash-" + uid)).c_str()), 0);
  Put(ENOTDIR);
  EXPECT_EQ(ReadFile(work + "/a b.txt"), "edit");
  unlink((fs / (".Trash-" + uid)).c_str());
  WriteFile(fs / (".Trash-" + uid), "");
  Put(ENOTDIR);
  EXPECT_EQ(ReadFile(work + "/a b.txt"), "edit");
}

}  // namespace
}  // namespace tarvel
