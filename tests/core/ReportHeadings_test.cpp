/*
 * Feeds heading strings to ParseReportHeadings and compares the title, alignment and width of each
 * column it returns; an empty list means that no column was accepted.
 */
#include "controls/ReportHeadings.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportHeadingsTest, ParsesColumnsUpToTheFirstDescriptionWithoutComma) {
    using C = ReportColumn;
    struct Case {
        const char* text;
        std::vector<std::tuple<std::string, C::Alignment, int>> columns;
    };
    // The alignment 1 means centre and 2 right, while 3 and -2 fall back to left. With two fields
    // the second is the width, and widths of 0, -5 or x become 1. Titles keep their spaces.
    const Case cases[] = {
        {"书架文件夹, 480", {{"书架文件夹", C::Left, 480}}},
        {"A,1,100;B,2,50", {{"A", C::Centre, 100}, {"B", C::Right, 50}}},
        {"A,3,100", {{"A", C::Left, 100}}},
        {"A,0", {{"A", C::Left, 1}}},
        {"A,x", {{"A", C::Left, 1}}},
        {"A,-5", {{"A", C::Left, 1}}},
        {" A b ,  -2 , 7", {{" A b ", C::Left, 7}}},
        {"A;B,100", {}},
        {"", {}},
        {";", {}},
        {"A,10;", {{"A", C::Left, 10}}},
        {"A,10;;B,20", {{"A", C::Left, 10}}},
    };
    for (const Case& c : cases) {
        const std::vector<ReportColumn> columns = ParseReportHeadings(c.text);
        ASSERT_EQ(columns.size(), c.columns.size()) << c.text;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i].title, std::get<0>(c.columns[i])) << c.text;
            EXPECT_EQ(columns[i].alignment, std::get<1>(c.columns[i])) << c.text;
            EXPECT_EQ(columns[i].width, std::get<2>(c.columns[i])) << c.text;
        }
    }
}

}  // namespace
