// The names the records of uploads are kept under, and what a listing of a
// picture's records says: only exact upload ids become names, and a picture
// is live while one of its uploads is neither deleted nor expired.

#include "host/store/upload_reference.h"

#include <gtest/gtest.h>

#include <set>

#include "host/ingest/upload_expiry.h"

namespace velmora::host {
namespace {

const std::string kRandom(32, 'a');

TEST(UploadReferenceTest, OnlyExactUploadIdsAreRead) {
  struct Case {
    std::string text;
    std::optional<UnixSeconds> expires;
  };
  for (const Case& c : {
           Case{"0-" + kRandom, 0},
           Case{"1797195234-" + kRandom, 1797195234},
           Case{"999999999999-" + kRandom, 999999999999},
           Case{"9999999999999-" + kRandom, std::nullopt},  // too many digits
           Case{"01-" + kRandom, std::nullopt},
           Case{"-1-" + kRandom, std::nullopt},
           Case{"+1-" + kRandom, std::nullopt},
           Case{"1-" + kRandom + "a", std::nullopt},
           Case{"1-" + kRandom.substr(1), std::nullopt},
           Case{"1-" + std::string(32, 'A'), std::nullopt},
           Case{"1-../" + kRandom.substr(3), std::nullopt},
           Case{"1_" + kRandom, std::nullopt},
           Case{"", std::nullopt},
           Case{"0-" + kRandom + ".deleted", std::nullopt},
       }) {
    EXPECT_EQ(ExpiryOfUploadId(c.text), c.expires) << c.text;
  }
  std::set<std::string> made;
  for (int i = 0; i < 100; ++i) {
    const std::optional<std::string> id = MakeUploadId(1234);
    ASSERT_TRUE(id);
    EXPECT_EQ(ExpiryOfUploadId(*id), 1234);
    made.insert(*id);
  }
  EXPECT_EQ(made.size(), 100u);
}

TEST(UploadReferenceTest, ListingsTellLivePictures) {
  const std::string never = "0-" + kRandom;
  const std::string later = "2000-" + std::string(32, 'b');
  const std::string past = "500-" + std::string(32, 'c');
  struct Case {
    const char* name;
    std::vector<std::string> names;
    bool any;
    bool live;
  };
  for (const Case& c : {
           Case{"no records", {}, false, false},
           Case{"one for ever", {never}, true, true},
           Case{"one not yet expired", {later}, true, true},
           Case{"one expired", {past}, true, false},
           Case{"one deleted", {never + ".deleted"}, true, false},
           Case{"deleted, its record not yet removed", {never, never + ".deleted"}, true, false},
           Case{"one deleted, one live", {never + ".deleted", later}, true, true},
           Case{"something else", {"junk"}, true, false},
       }) {
    const ReferenceCensus census = CountReferences(c.names, 1000);
    EXPECT_EQ(census.any, c.any) << c.name;
    EXPECT_EQ(census.live, c.live) << c.name;
    EXPECT_EQ(Servable(census), c.live || !c.any) << c.name;
  }
}

TEST(UploadReferenceTest, ALivePictureLastsUntilItsLastLiveUploadExpires) {
  const std::string never = "0-" + kRandom;
  const std::string soon = "2000-" + std::string(32, 'b');
  const std::string later = "3000-" + std::string(32, 'c');
  EXPECT_EQ(CountReferences({soon}, 1000).liveUntil, 2000);
  EXPECT_EQ(CountReferences({later, soon}, 1000).liveUntil, 3000);
  EXPECT_EQ(CountReferences({soon, never, later}, 1000).liveUntil, 0);
  EXPECT_EQ(CountReferences({later, later + ".deleted", soon}, 1000).liveUntil, 2000);
}

TEST(UploadReferenceTest, KeysAreRandomAndKeptAsHashes) {
  const std::optional<DeletionKey> key = MakeDeletionKey();
  const std::optional<DeletionKey> other = MakeDeletionKey();
  ASSERT_TRUE(key && other);
  EXPECT_EQ(key->text.size(), 64u);
  EXPECT_NE(key->text, other->text);
  EXPECT_NE(key->hashHex, key->text);
  EXPECT_TRUE(DeletionKeyMatches(key->text, key->hashHex));
  EXPECT_FALSE(DeletionKeyMatches(other->text, key->hashHex));
  EXPECT_FALSE(DeletionKeyMatches(key->hashHex, key->hashHex));
  EXPECT_FALSE(DeletionKeyMatches("", key->hashHex));
  EXPECT_FALSE(DeletionKeyMatches(key->text, key->hashHex.substr(1)));
}

TEST(UploadReferenceTest, ExpiriesAreANumberAndAUnit) {
  using std::chrono::seconds;
  struct Case {
    std::string text;
    std::optional<seconds> lasts;
  };
  for (const Case& c : {
           Case{"1s", seconds(1)},
           Case{"90s", seconds(90)},
           Case{"15m", seconds(900)},
           Case{"12h", seconds(43200)},
           Case{"7d", seconds(604800)},
           Case{"36600d", kExpiryCeiling},
           Case{"36601d", std::nullopt},
           Case{"0s", std::nullopt},
           Case{"-1s", std::nullopt},
           Case{"1", std::nullopt},
           Case{"1w", std::nullopt},
           Case{"1.5h", std::nullopt},
           Case{"99999999999999s", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(ParseExpiry(c.text), c.lasts) << c.text;
  }
  const ExpiryPolicy capped{seconds(3600), std::nullopt};
  EXPECT_EQ(ChooseExpiry(std::nullopt, capped).lasts, seconds(3600));
  EXPECT_FALSE(ChooseExpiry(std::string("61m"), capped).refusal.empty());
  EXPECT_EQ(ChooseExpiry(std::nullopt, ExpiryPolicy{}).lasts, std::nullopt);
  EXPECT_EQ(ChooseExpiry(std::nullopt, ExpiryPolicy{std::nullopt, seconds(60)}).lasts, seconds(60));
}

}  // namespace
}  // namespace velmora::host
