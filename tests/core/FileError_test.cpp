#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(FileError, TheSaveNoticeNamesTheFileAndTheReasonOnItsSecondLine) {
    EXPECT_EQ(platform::SaveFailedText("/home/读者/.config/tomelark/tomelark.blb", ENOSPC),
              "存盘失败。\n/home/读者/.config/tomelark/tomelark.blb：磁盘空间不足。");
    // Every errno gets a reason; one without its own words still says which it was.
    EXPECT_EQ(platform::FileErrorReason(EXDEV), "系统错误（错误号 " + std::to_string(EXDEV) + "）。");
    EXPECT_NE(platform::FileErrorReason(EACCES), platform::FileErrorReason(EROFS));
}

// The reasons reach the user in the program's language, never in the system's.
TEST(FileError, EveryReasonIsInChinese) {
    for (int error = 1; error < 140; ++error) {
        const std::string text = platform::FileErrorReason(error);
        ASSERT_FALSE(text.empty()) << error;
        for (unsigned char c : text) {
            EXPECT_FALSE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << error << ": " << text;
        }
    }
}

}  // namespace
