// An exFAT disk whose directory holds a name the driver keeps but cannot list: the listing
// stops there with an error, and the names past it must not pass for missing.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "sync/pair_update.h"
#include "tests/support/disk_image.h"
#include "tests/support/exfat_name.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/stamped_pairs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::kNewerFile;
using test::kOlderFile;

struct BrokenName {
  const char* what;
  char16_t unit;  // put in place of the name's first unit
  int listError;  // what readdir says when it reaches the entry
  // What the listing holds before it: the driver may die before it answers at all.
  std::vector<std::string> listedBefore;
};

// The disk's files in the order they are made, which is the order of their entries; the second
// one gets the broken name.
struct DiskFile {
  const char* name;
  const char* data;
  time_t mtime;
};
const DiskFile kDiskFiles[] = {
    {"aaa.txt", "the disk's aaa", kNewerFile},
    {"bbb.txt", "the disk's bbb", kNewerFile},
    {"ccc.txt", "the disk's older ccc", kOlderFile},
    {"ddd.txt", "the disk's ddd", kNewerFile},
};

std::vector<std::string> Names(const TDirListing& listing) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(listing.Count()));
  for (int i = 0; i < listing.Count(); ++i) names.emplace_back(listing.Name(i));
  return names;
}

// The disk is the source; the computer's side holds an older aaa.txt, which a whole listing
// would replace, and an edit of ccc.txt, which lies past the broken entry.
TEST(UnlistableNameTest, ADirectoryListedOnlyUpToABrokenNameIsLeftAsItIs) {
  if (const std::string why = test::CannotMountImages(); !why.empty()) {
    GTEST_SKIP() << "cannot mount disk images here: " << why;
  }
  const BrokenName cases[] = {
      // No name may hold a '/': the driver hands it on, and the kernel refuses its answer. The
      // driver lives on, and the names past the entry can still be opened.
      {"a slash", u'/', EIO, {".", "..", "aaa.txt"}},
      // A lone surrogate has no UTF-8 form: the driver gives up and dies mid-answer.
      {"an unpaired surrogate", char16_t{0xD800}, ECONNABORTED, {}},
  };
  for (const BrokenName& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir tmp;
    test::MountedImage image(test::DiskKind::kExFat, tmp.Path());
    ASSERT_TRUE(image.Error().empty()) << image.Error();
    const std::string disk = image.MountPoint() + "/Work";
    const std::string hd = tmp / "Work";
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(hd.c_str(), 0755), 0);
    for (const DiskFile& f : kDiskFiles) {
      ASSERT_TRUE(test::PutFile(disk + "/" + f.name, f.data, f.mtime, test::kKeepMode));
    }
    ASSERT_TRUE(
        test::PutFile(hd + "/aaa.txt", "the computer's older aaa", kOlderFile, test::kKeepMode));
    ASSERT_TRUE(
        test::PutFile(hd + "/ccc.txt", "the computer's edit of ccc", kNewerFile, test::kKeepMode));
    // The directories' own entries take part like files: the computer's the newest there is.
    for (const std::string& dir : {hd, hd + "/.."}) ASSERT_TRUE(test::SetMTime(dir, 4102444800));

    std::u16string broken = u"bbb.txt";
    broken[0] = c.unit;
    ASSERT_TRUE(image.Unmount()) << image.Error();
    ASSERT_EQ(test::SetExFatName(image.Device(), u"bbb.txt", broken), "");
    ASSERT_TRUE(image.Mount()) << image.Error();

    const TDirListing listing = ListDirectory(disk, "*");
    EXPECT_EQ(listing.ReadError().Errno(), c.listError)
        << std::strerror(listing.ReadError().Errno());
    EXPECT_EQ(Names(listing), c.listedBefore);

    // A fresh driver for the update, whatever the listing did to the last one.
    ASSERT_TRUE(image.Unmount()) << image.Error();
    ASSERT_TRUE(image.Mount()) << image.Error();
    test::ManualClock clock;
    clock.Set(test::At(2024, 5, 1, 10, 0, 0));
    std::vector<TUpdateFailure> failures;
    TUpdateNotes notes;
    EXPECT_FALSE(
        UpdateDirPair(TDirInfo(disk, hd), test::MakeTimeEnv(clock), &failures, nullptr, &notes));
    EXPECT_EQ(test::FailureTexts(failures),
              std::vector<std::string>{std::string("./|read source|not read whole: ") +
                                       std::strerror(c.listError)});
    EXPECT_FALSE(notes.Stamped);
    EXPECT_EQ(test::ListNames(hd), (std::vector<std::string>{"aaa.txt", "ccc.txt"}));
    EXPECT_EQ(test::ReadFile(hd + "/aaa.txt"), "the computer's older aaa");
    EXPECT_EQ(test::MTime(hd + "/aaa.txt"), kOlderFile);
    EXPECT_EQ(test::ReadFile(hd + "/ccc.txt"), "the computer's edit of ccc");
    EXPECT_EQ(test::MTime(hd + "/ccc.txt"), kNewerFile);

    // Nothing on the disk was lost either: with its name back, the entry lists again, and
    // every file is there as it was written.
    ASSERT_TRUE(image.Unmount()) << image.Error();
    ASSERT_EQ(test::SetExFatName(image.Device(), broken, u"bbb.txt"), "");
    ASSERT_TRUE(image.Mount()) << image.Error();
    const TDirListing whole = ListDirectory(disk, "*");
    EXPECT_EQ(whole.ReadError().Errno(), 0) << std::strerror(whole.ReadError().Errno());
    EXPECT_EQ(Names(whole),
              (std::vector<std::string>{".", "..", "aaa.txt", "bbb.txt", "ccc.txt", "ddd.txt"}));
    for (const DiskFile& f : kDiskFiles) {
      EXPECT_EQ(test::ReadFile(disk + "/" + f.name), f.data) << f.name;
      EXPECT_EQ(test::MTime(disk + "/" + f.name), f.mtime) << f.name;
    }
  }
}

}  // namespace
}  // namespace tarvel
