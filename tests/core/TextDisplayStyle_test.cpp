#include "txthook/TextDisplayStyle.h"

#include "appcore/ParaBlock.h"

#include <gtest/gtest.h>

namespace {

// Black text on 0xF1EBE4, which comes out as #E4EBF1 because the low byte is red: E4, then EB,
// then F1. Tests override only the fields they are about.
TextDisplayStyleInput PlainInput() {
    TextDisplayStyleInput input;
    input.textColor = 0x000000;
    input.backgroundColor = 0xF1EBE4;
    input.executablePath = "/opt/tomelark/tomelark";
    return input;
}

TEST(TextDisplayStyleTest, FontTextJoinsItsDeclarationsInOrder) {
    struct Case {
        bool bold;
        bool underline;
        int size;
        std::string face;
        std::string expected;
    };
    const Case cases[] = {
        {false, false, 0, "", ""},
        {true, false, 12, "宋体", "font-weight: bold;font-size: 12pt;font-family: \"宋体\";"},
        {true, true, 0, "", "font-weight: bold;text-decoration:underline;"},
        {false, false, 60, "Noto Serif CJK SC", "font-size: 60pt;font-family: \"Noto Serif CJK SC\";"},
        // A face name cannot leave its string, its declaration or a style element.
        {false, false, 0, "a\";} body{x:\\\"</style>", "font-family: \"a\\\";} body{x:\\\\\\\"\\3C /style>\";"},
    };
    for (const Case& c : cases) {
        TextDisplayStyleInput input = PlainInput();
        input.bold = c.bold;
        input.underline = c.underline;
        input.fontSize = c.size;
        input.faceName = c.face;
        EXPECT_EQ(MakeTextDisplayStyle(input).font, c.expected) << c.face;
    }
}

TEST(TextDisplayStyleTest, ColoursAndLineHeight) {
    struct Case {
        int text;
        int background;
        int lineHeight;
        std::string color;
        std::string bg;
        std::string height;
    };
    // 0x0071B33C splits into red 3C, green B3 and blue 71. A background of 0 is real black, not a
    // missing value. 0x01FFFFFF has a bit set above the three colour bytes, so it is not taken as
    // white and the text falls back to black.
    const Case cases[] = {
        // Red is the COLORREF's low byte.
        {0x0071B33C, 0x000000, 150, "color: #3CB371;", "bgColor=#000000", "line-height: 150%;"},
        // The picker's default value: black text on the default background.
        {kSystemWindowColor, kSystemWindowColor, 100, "color: #000000;", "bgColor=#E4EBF1", "line-height: 100%;"},
        {0x01FFFFFF, 0x00DDE6DC, 500, "color: #000000;", "bgColor=#DCE6DD", "line-height: 500%;"},
    };
    for (const Case& c : cases) {
        TextDisplayStyleInput input = PlainInput();
        input.textColor = c.text;
        input.backgroundColor = c.background;
        input.lineHeight = c.lineHeight;
        const TextDisplayStyle style = MakeTextDisplayStyle(input);
        EXPECT_EQ(style.color, c.color);
        EXPECT_EQ(style.background, c.bg);
        EXPECT_EQ(style.height, c.height);
    }
}

TEST(TextDisplayStyleTest, PictureWinsOverPatternAndEveryAddressIsEscaped) {
    struct Case {
        std::string picture;
        int pattern;
        std::string background;
    };
    // Pattern 1 has a name of its own; the later ones shown are numbered one lower, so 14 gives
    // bkimg13.jpg. A picture path beats pattern 5, and numbers outside the range fall back to the
    // plain colour. In paths the slashes stay, while the percent sign is itself escaped ("%2"
    // becomes "%252") and a Chinese character is escaped byte by byte as UTF-8.
    const Case cases[] = {
        {"", 1, "bgProperties=fixed background=\"res:///opt/tomelark/tomelark/prairie.png\""},
        {"", 14, "bgProperties=fixed background=\"res:///opt/tomelark/tomelark/bkimg13.jpg\""},
        {"", 15, "bgColor=#E4EBF1"},  // no such pattern
        {"", -1, "bgColor=#E4EBF1"},
        {"/home/u/wood.jpg", 5, "bgProperties=fixed background=\"file:///home/u/wood.jpg\""},
        {"/home/u/a \"b\" <c> #1 %2 ?&.png", 0,
         "bgProperties=fixed background=\"file:///home/u/a%20%22b%22%20%3Cc%3E%20%231%20%252%20%3F%26.png\""},
        {"/图片/纸.gif", 0, "bgProperties=fixed background=\"file:///%E5%9B%BE%E7%89%87/%E7%BA%B8.gif\""},
    };
    for (const Case& c : cases) {
        TextDisplayStyleInput input = PlainInput();
        input.picturePath = c.picture;
        input.pattern = c.pattern;
        EXPECT_EQ(MakeTextDisplayStyle(input).background, c.background) << c.picture << " " << c.pattern;
    }

    // The program's own path is part of a pattern's address, so a space in it needs the same
    // escaping as one in a picture path.
    TextDisplayStyleInput odd = PlainInput();
    odd.executablePath = "/opt/my reader/tomelark";
    odd.pattern = 2;
    EXPECT_EQ(MakeTextDisplayStyle(odd).background,
              "bgProperties=fixed background=\"res:///opt/my%20reader/tomelark/bkimg01.gif\"");
}

TEST(TextDisplayStyleTest, TemplateIsFilledInOnePass) {
    TextDisplayStyle style;
    // The font value contains a mark itself. It must come out unchanged, which would fail if the
    // marks were replaced one after another over the whole page.
    style.font = "font-family: \"%height%\";";
    style.height = "line-height: 150%;";
    style.color = "color: #000000;";
    style.background = "bgColor=#E4EBF1";
    // The percent sign in "95%;" opens no mark and must not swallow the %font% after it. Marks may
    // touch, may occur twice, and stay as they are when unknown.
    const std::string page =
        "<style>table {width: 95%; %font%%color%%height%}</style><body %background%>%font%%unknown%";
    EXPECT_EQ(ApplyTextDisplayStyle(page, style),
              "<style>table {width: 95%; font-family: \"%height%\";color: #000000;line-height: 150%;}</style>"
              "<body bgColor=#E4EBF1>font-family: \"%height%\";%unknown%");
}

}  // namespace
