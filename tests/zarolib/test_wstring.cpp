// 16-bit strings: code-page conversion, files by wide path, editing helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "zarolib/wstring.h"

namespace {

// Checks the 16-bit string helpers against fixed expected results. Each test has buffers or file
// names of its own, so the tests can run in any order. Paths for the file tests go through
// temp_path, which puts a name behind gtest's temporary directory and widens the result byte by
// byte, without decoding. The editing helpers change their buffer in place and return the text, so
// several checks start from what the previous call left behind.
std::u16string widen(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::u16string temp_path(const char* name)
{
    std::string d = testing::TempDir();
    // The directory may come with or without its final slash. An empty one gets none, because
    // "/name" would point to the root.
    if (!d.empty() && d.back() != '/') d += '/';
    return widen(d + name);
}

TEST(WString, ConversionsIncludeTheTerminator)
{
    char narrow[16];
    // Six characters plus the terminator give 7; the euro sign takes one byte, 0x80.
    EXPECT_EQ(unicode_to_ascii(narrow, u"Gr\u00F6\u00DFe\u20AC", sizeof narrow), 7u);
    // The literal is split because "\xDFe" would read the e as a further hex digit.
    EXPECT_STREQ(narrow, "Gr\xF6\xDF" "e\x80");
    EXPECT_EQ(unicode_to_ascii(narrow, u"abcdef", 6), 0u);  // no room for the terminator
    EXPECT_EQ(unicode_to_ascii(narrow, u"abcdef", 7), 7u);
    // A character without a byte still counts: '?' and the terminator make 2.
    EXPECT_EQ(unicode_to_ascii(narrow, u"\u0416", sizeof narrow), 2u);
    EXPECT_STREQ(narrow, "?");

    char16_t wide[8];
    EXPECT_EQ(ascii_to_unicode(wide, "\xB0" "C\x99", 8), 4u);
    EXPECT_EQ(std::u16string(wide), u"\u00B0C\u2122");
    // Eight characters need nine units, so the call returns 0 instead of a cut length.
    EXPECT_EQ(ascii_to_unicode(wide, "12345678", 8), 0u);
    EXPECT_EQ(ascii_to_unicode(wide, "", 1), 1u);
    EXPECT_EQ(wide[0], 0);
}

TEST(WString, FilesByWidePath)
{
    const std::u16string path = temp_path("wstring_file.txt");
    FILE* f = fwopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("abc", f);
    std::fclose(f);
    f = fwopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The file was closed before, so its three bytes are on disk whatever the buffering.
    EXPECT_EQ(get_file_size(f), 3);
    std::fclose(f);

    const std::u16string moved = temp_path("wstring_moved.txt");
    EXPECT_EQ(wrename(path.c_str(), moved.c_str()), 0);
    EXPECT_EQ(fwopen(path.c_str(), "r"), nullptr);
    EXPECT_EQ(wremove(moved.c_str()), 0);
    EXPECT_NE(wremove(moved.c_str()), 0);  // missing file
}

TEST(WString, PathsThatDoNotFitOrMapAreRefused)
{
    // 300 characters: the narrow form does not fit into 255 bytes. A cut
    // path would name another file.
    const std::u16string longest = temp_path("") + std::u16string(300, u'x');
    EXPECT_EQ(fwopen(longest.c_str(), "w"), nullptr);
    EXPECT_NE(wremove(longest.c_str()), 0);
    const std::u16string ok = temp_path("wstring_ok.txt");
    EXPECT_NE(wrename(ok.c_str(), longest.c_str()), 0);

    // A character without a byte would become '?', another name.
    const std::u16string cyrillic = temp_path("wstring_\u0416.txt");
    EXPECT_EQ(fwopen(cyrillic.c_str(), "w"), nullptr);
    EXPECT_EQ(fwopen(nullptr, "r"), nullptr);
}

TEST(WString, BackslashesInPaths)
{
    std::u16string path = temp_path("wstring_back.txt");
    std::u16string windows = path;
    for (char16_t& c : windows)
        if (c == u'/') c = u'\\';
    FILE* f = fwopen(windows.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Removing by the slash form succeeds only if the backslash form created that same file.
    EXPECT_EQ(wremove(path.c_str()), 0);
}

TEST(WString, PadAndUnpad)
{
    char16_t s[32] = u"ab";
    EXPECT_EQ(std::u16string(strpad(s, 3, u'x')), u"abxxx");
    char16_t t[32] = u"ab";
    EXPECT_EQ(std::u16string(strpad(t, -3, u'x')), u"xxxab");
    // t still holds the result of the previous call, so a count of 0 must leave it as it is.
    EXPECT_EQ(std::u16string(strpad(t, 0, u'x')), u"xxxab");

    char16_t u1[32] = u"   ab  ";
    EXPECT_EQ(std::u16string(strunpad(u1, u' ', STRUNPAD_START)), u"ab  ");
    char16_t u2[32] = u"   ab  ";
    EXPECT_EQ(std::u16string(strunpad(u2, u' ', STRUNPAD_END)), u"   ab");
    char16_t u3[32] = u"    ";
    // When every character is the fill, trimming from either end must stop at the empty string.
    EXPECT_EQ(std::u16string(strunpad(u3, u' ', STRUNPAD_END)), u"");
    char16_t u4[32] = u"    ";
    EXPECT_EQ(std::u16string(strunpad(u4, u' ', STRUNPAD_START)), u"");

    char16_t v[32] = u"a-b--c-";
    EXPECT_EQ(std::u16string(strstripch(v, u'-')), u"abc");
    EXPECT_EQ(std::u16string(strstripch(v, 0)), u"abc");
}

TEST(WString, Justify)
{
    // Centring puts the odd space in front: "ab" in 7 leaves 5 spaces, 3 before and 2 after. When
    // it cuts, the odd character goes from the end: "abcdef" to 3 loses 1 in front and 2 behind.
    // An unknown kind changes nothing.
    struct Row {
        const char16_t* in;
        short width, kind;
        const char16_t* out;
    } rows[] = {
        {u"ab", 7, STRJUSTIFY_LEFT, u"ab     "},
        {u"ab", 7, STRJUSTIFY_RIGHT, u"     ab"},
        {u"ab", 7, STRJUSTIFY_CENTRE, u"   ab  "},
        {u"ab", 2, STRJUSTIFY_CENTRE, u"ab"},
        {u"abcdefg", 3, STRJUSTIFY_CENTRE, u"cde"},
        {u"abcdef", 3, STRJUSTIFY_CENTRE, u"bcd"},
        {u"ab", 7, 5, u"ab"},
        // Too long for kinds 0 and 2: left alone rather than grown.
        {u"abcdef", 3, STRJUSTIFY_LEFT, u"abcdef"},
        {u"abcdef", 3, STRJUSTIFY_RIGHT, u"abcdef"},
    };
    for (const Row& r : rows) {
        char16_t buf[16] = {};
        wstrcpy(buf, r.in);
        EXPECT_EQ(std::u16string(strjustify(buf, r.width, r.kind)), std::u16string(r.out))
            << r.width << " " << r.kind;
    }
}

TEST(WString, CaseMappingAndHelpers)
{
    char16_t s[16] = u"aZ\u00E9-q";
    EXPECT_EQ(std::u16string(struprzaro(s)), u"AZ\u00E9-Q");  // a to z only
    EXPECT_EQ(std::u16string(strlwrzaro(s)), u"az\u00E9-q");

    EXPECT_EQ(wstrlen(u"abc"), 3u);
    char16_t d[4];
    // The size counts the terminator: 4 leaves room for "abc". The result 0 reports the cut, 1 a
    // complete copy.
    EXPECT_EQ(wstrcpy_n(d, u"abcdef", 4), 0);
    EXPECT_EQ(std::u16string(d), u"abc");
    EXPECT_EQ(wstrcpy_n(d, u"ab", 4), 1);
    char16_t cat[8] = u"ab";
    EXPECT_EQ(std::u16string(wstrcat(cat, u"cd")), u"abcd");
    EXPECT_LT(wstrcmp(u"abc", u"abd"), 0);
    EXPECT_GT(wstrcmp(u"abc", u"ab"), 0);
    EXPECT_EQ(wstrncmp(u"abcx", u"abcy", 3), 0);
    EXPECT_EQ(wstricmp(u"Layer0", u"LAYER0"), 0);
    const char16_t* h = u"a.b.c";
    EXPECT_EQ(wstrchr(h, u'.'), h + 1);
    EXPECT_EQ(wstrrchr(h, u'.'), h + 3);
    EXPECT_EQ(wstrchr(h, u'z'), nullptr);
    EXPECT_EQ(wstrstr(h, u"b.c"), h + 2);
    EXPECT_EQ(wstrstr(h, u"cc"), nullptr);
}

}  // namespace
