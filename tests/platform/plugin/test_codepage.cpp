// Windows-1252 both ways: table values from the published code chart.
#include <gtest/gtest.h>

#include <string>

#include "platform/plugin/codepage.h"

namespace {

TEST(CodePage, ByteToCharacterTable)
{
    // From 80 to 9F the code page has its own characters, while 41 and the rows from A0 up keep
    // their value. Bytes 81 and 8D are unassigned and map to the control character of the same
    // number, so they too survive the way back.
    struct Row {
        unsigned char byte;
        char16_t wide;
    } rows[] = {
        {0x41, u'A'},    {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8C, 0x0152},
        {0x8D, 0x008D},  {0x92, 0x2019}, {0x96, 0x2013}, {0x99, 0x2122}, {0x9F, 0x0178},
        {0xA0, 0x00A0},  {0xB0, 0x00B0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(cp1252_to_wide(r.byte), r.wide) << int(r.byte);
        // The cast keeps bytes from 80 up positive where plain char is signed; otherwise they
        // would not equal the row's byte.
        EXPECT_EQ(static_cast<unsigned char>(wide_to_cp1252(r.wide)), r.byte) << int(r.byte);
    }
}

TEST(CodePage, NarrowToWideWithTerminator)
{
    const char in[] = "a\xB0\x80";
    char16_t out[8] = {};
    // A length of -1 converts up to and including the terminator, so three characters give 4.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, in, -1, out, 8), 4);
    EXPECT_EQ(std::u16string(out), u"a\u00B0\u20AC");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, in, -1, nullptr, 0), 4);  // size asked
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, in, -1, out, 3), 0);      // too small
    EXPECT_EQ(MultiByteToWideChar(65001, 0, in, -1, out, 8), 0);       // other code page
}

TEST(CodePage, WideToNarrowUnmappableAndComposed)
{
    char out[16] = {};
    int used = 0;
    // Cyrillic and a CJK character have no byte; a surrogate pair is one character.
    const char16_t in[] = u"x\u0416\u4E2D\U0001F600\u2019";
    // Five characters and the terminator make 6, because the two units of the surrogate pair share
    // one question mark.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, in, -1, out, 16, nullptr, &used), 6);
    EXPECT_STREQ(out, "x???\x92");
    EXPECT_EQ(used, 1);

    // e + combining acute becomes e-acute only with the composite check.
    const char16_t decomposed[] = u"e\u0301";
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, decomposed, -1, out, 16, nullptr,
                                  &used),
              2);
    EXPECT_STREQ(out, "\xE9");
    EXPECT_EQ(used, 0);
    // Without the flag the accent is converted on its own and has no byte, so the result is e, a
    // question mark and the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, decomposed, -1, out, 16, nullptr, &used), 3);
    EXPECT_STREQ(out, "e?");

    const char dflt = '#';
    // A caller's default character replaces the question mark, and the flag pointer may be null.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u0416", -1, out, 16, &dflt, nullptr), 2);
    EXPECT_STREQ(out, "#");
}

TEST(CodePage, WideToNarrowBufferLimits)
{
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abcd", -1, nullptr, 0, nullptr, nullptr), 5);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abcd", -1, out, 4, nullptr, nullptr), 0);
    // With an explicit length no terminator is added or counted, so just the two written bytes are
    // checked.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abcd", 2, out, 4, nullptr, nullptr), 2);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 'b');
}

}  // namespace
