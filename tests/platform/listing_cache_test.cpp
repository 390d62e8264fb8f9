#include "platform/files/listing_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::test {
namespace {

constexpr DirectoryStamp STAMP_A{1, 2, 100, 5};
constexpr DirectoryStamp STAMP_B{1, 2, 100, 6};
constexpr DirectoryStamp STAMP_C{1, 2, 101, 0};

// What the cache answers for dir at a stamp: the name found, "" for none, "<not kept>".
std::string Answer(const ListingCache& cache, const std::string& dir, DirectoryStamp stamp,
                   const std::string& component) {
  std::string found = "<stale>";
  if (!cache.Find(dir, stamp, component, &found)) {
    return "<not kept>";
  }
  return found;
}

TEST(ListingCache, AnswersOnlyForTheStampItKept) {
  ListingCache cache;
  cache.Keep("d", STAMP_A, {".", "..", "users.bbs", "USERS.BBS", "Users.Bbs", "other"});
  struct Case {
    const char* name;
    std::string dir;
    DirectoryStamp stamp;
    std::string component;
    std::string answer;
  };
  const Case cases[] = {
      {"smallest spelling in byte order", "d", STAMP_A, "users.BBS", "USERS.BBS"},
      {"no match", "d", STAMP_A, "missing", ""},
      {"only ASCII letters fold", "d", STAMP_A, "OTHER", "other"},
      {"the directory changed since", "d", STAMP_B, "users.bbs", "<not kept>"},
      {"another directory", "e", STAMP_A, "users.bbs", "<not kept>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answer(cache, c.dir, c.stamp, c.component), c.answer);
  }
  EXPECT_EQ(ListingCache::Smallest({"b\xc4", "B\xc4", "B\xe4"}, "b\xc4"), "B\xc4");
}

TEST(ListingCache, TheProgramsOwnChangesKeepTheListingCurrent) {
  ListingCache cache;
  cache.Keep("d", STAMP_A, {"Users.Bbs", "USERS.BBS"});
  cache.NoteChange("d", STAMP_A, "USERS.BBS", "new.txt", STAMP_B);
  EXPECT_EQ(Answer(cache, "d", STAMP_B, "users.bbs"), "Users.Bbs");  // the next spelling
  EXPECT_EQ(Answer(cache, "d", STAMP_B, "NEW.TXT"), "new.txt");
  EXPECT_EQ(Answer(cache, "d", STAMP_A, "NEW.TXT"), "<not kept>");

  // A change that did not start from the kept state: someone else changed the directory
  // first, so the listing is dropped rather than patched.
  cache.NoteChange("d", STAMP_A, "", "late.txt", STAMP_C);
  EXPECT_EQ(Answer(cache, "d", STAMP_C, "LATE.TXT"), "<not kept>");
  EXPECT_EQ(Answer(cache, "d", STAMP_B, "NEW.TXT"), "<not kept>");

  // A change in a directory without a listing keeps nothing.
  cache.NoteChange("e", STAMP_A, "", "x", STAMP_B);
  EXPECT_EQ(Answer(cache, "e", STAMP_B, "x"), "<not kept>");
}

}  // namespace
}  // namespace tovik::test
