#include "platform/files/listing_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::test {
namespace {

// One directory (device 1, inode 2) as it changes, another directory (inode 3), and the first
// one's inode on another device.
constexpr DirectoryStamp STAMP_A{1, 2, 100, 5};
constexpr DirectoryStamp STAMP_B{1, 2, 100, 6};
constexpr DirectoryStamp STAMP_C{1, 2, 101, 0};
constexpr DirectoryStamp OTHER_DIRECTORY{1, 3, 100, 5};
constexpr DirectoryStamp OTHER_DEVICE{9, 2, 100, 5};

// What the cache answers for a directory at a stamp: the name found, "" for none, "<not kept>".
std::string Answer(const ListingCache& cache, DirectoryStamp stamp, const std::string& component) {
  std::string found = "<stale>";
  if (!cache.Find(stamp, component, &found)) {
    return "<not kept>";
  }
  return found;
}

TEST(ListingCache, AnswersOnlyForTheDirectoryAndStampItKept) {
  ListingCache cache;
  cache.Keep(STAMP_A, {".", "..", "users.bbs", "USERS.BBS", "Users.Bbs", "other"});
  struct Case {
    const char* name;
    DirectoryStamp stamp;
    std::string component;
    std::string answer;
  };
  const Case cases[] = {
      {"smallest spelling in byte order", STAMP_A, "users.BBS", "USERS.BBS"},
      {"no match", STAMP_A, "missing", ""},
      {"only ASCII letters fold", STAMP_A, "OTHER", "other"},
      {"the directory changed since", STAMP_B, "users.bbs", "<not kept>"},
      {"another directory", OTHER_DIRECTORY, "users.bbs", "<not kept>"},
      {"the same inode on another device", OTHER_DEVICE, "users.bbs", "<not kept>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answer(cache, c.stamp, c.component), c.answer);
  }
  std::vector<std::string> names;
  ASSERT_TRUE(cache.Names(STAMP_A, &names));
  EXPECT_EQ(names.size(), 6u);
  EXPECT_FALSE(cache.Names(STAMP_B, &names));
  EXPECT_EQ(ListingCache::Smallest({"b\xc4", "B\xc4", "B\xe4"}, "b\xc4"), "B\xc4");
}

TEST(ListingCache, TheProgramsOwnChangesKeepTheListingCurrent) {
  ListingCache cache;
  cache.Keep(STAMP_A, {"Users.Bbs", "USERS.BBS"});
  cache.NoteChange(STAMP_A, "USERS.BBS", "new.txt", STAMP_B);
  EXPECT_EQ(Answer(cache, STAMP_B, "users.bbs"), "Users.Bbs");  // the next spelling
  EXPECT_EQ(Answer(cache, STAMP_B, "NEW.TXT"), "new.txt");
  EXPECT_EQ(Answer(cache, STAMP_A, "NEW.TXT"), "<not kept>");

  // A change that did not start from the kept state: someone else changed the directory
  // first, so the listing is dropped rather than patched.
  cache.NoteChange(STAMP_A, "", "late.txt", STAMP_C);
  EXPECT_EQ(Answer(cache, STAMP_C, "LATE.TXT"), "<not kept>");
  EXPECT_EQ(Answer(cache, STAMP_B, "NEW.TXT"), "<not kept>");

  // A change in a directory without a listing keeps nothing.
  cache.NoteChange(OTHER_DIRECTORY, "", "x", {1, 3, 100, 6});
  EXPECT_EQ(Answer(cache, {1, 3, 100, 6}, "x"), "<not kept>");
}

}  // namespace
}  // namespace tovik::test
