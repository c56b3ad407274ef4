#include "platform/FileStampCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

platform::FileStamp StampOfSize(off_t size) {
    platform::FileStamp stamp;
    stamp.device = 1;
    stamp.inode = 2;
    stamp.size = size;
    return stamp;
}

std::shared_ptr<const std::string> Text(const char* text) { return std::make_shared<const std::string>(text); }

TEST(FileStampCache, AValueServesOnlyWhileTheStampIsTheSame) {
    platform::FileStampCache<std::string> cache(4);
    cache.Store("a.zip", StampOfSize(10), Text("ten"));
    ASSERT_NE(cache.Find("a.zip", StampOfSize(10)), nullptr);
    EXPECT_EQ(*cache.Find("a.zip", StampOfSize(10)), "ten");
    EXPECT_EQ(cache.Find("b.zip", StampOfSize(10)), nullptr);
    // The file changed: its old value is gone even for the old stamp.
    EXPECT_EQ(cache.Find("a.zip", StampOfSize(11)), nullptr);
    EXPECT_EQ(cache.Find("a.zip", StampOfSize(10)), nullptr);
}

TEST(FileStampCache, StoreIfNewKeepsWhatIsKnownUnderTheSameStampOnly) {
    platform::FileStampCache<std::string> cache(4);
    EXPECT_TRUE(cache.StoreIfNew("a.zip", StampOfSize(10), Text("first")));
    // Another thread that came to the same file meanwhile leaves the first value.
    EXPECT_FALSE(cache.StoreIfNew("a.zip", StampOfSize(10), Text("second")));
    EXPECT_EQ(*cache.Find("a.zip", StampOfSize(10)), "first");
    // A changed file is new.
    EXPECT_TRUE(cache.StoreIfNew("a.zip", StampOfSize(11), Text("changed")));
    EXPECT_EQ(*cache.Find("a.zip", StampOfSize(11)), "changed");
}

TEST(FileStampCache, TheFileUsedLeastRecentlyGoesWhenFull) {
    platform::FileStampCache<std::string> cache(2);
    cache.Store("a", StampOfSize(1), Text("a"));
    cache.Store("b", StampOfSize(1), Text("b"));
    ASSERT_NE(cache.Find("a", StampOfSize(1)), nullptr);  // "b" is now the older
    cache.Store("c", StampOfSize(1), Text("c"));
    EXPECT_NE(cache.Find("a", StampOfSize(1)), nullptr);
    EXPECT_EQ(cache.Find("b", StampOfSize(1)), nullptr);
    EXPECT_NE(cache.Find("c", StampOfSize(1)), nullptr);
}

}  // namespace
