/*
 * Brings host text into the byte form the toolkit's fields take. The steps run in a fixed order: a
 * bounded copy of the wide text, the "%%" codes in place of special characters, the conversion to
 * the code page, and a cut to the field's length. The codes go in before the conversion because
 * they are matched on the host's wide characters, and the cut comes last because it counts bytes.
 */
#include "export/dwgdxf/dwgexp_text.h"

#include "dwgkit/adkit.h"
#include "platform/plugin/codepage.h"

namespace {

// The host's plus-minus sign in its own character set.
constexpr char16_t kPlusMinusChar = 241;
constexpr char16_t kDiameterCode[] = u"%%c";
constexpr char16_t kDegreeCode[] = u"%%d";
constexpr char16_t kPlusMinusCode[] = u"%%p";
constexpr size_t kCodeLength = 3;
constexpr char16_t kFirstNonAscii = 0x80;

}  // namespace

void dwgexp_text_codes(std::u16string* text, char16_t diameter_char, char16_t degree_char)
{
    size_t codes = 0;
    for (char16_t c : *text)
        if ((diameter_char && c == diameter_char) || (degree_char && c == degree_char) || c == kPlusMinusChar)
            ++codes;
    if (!codes) return;
    std::u16string out;
    // Each match grows from one character to three, so 10 characters with 2 matches reserve 14.
    out.reserve(text->size() + codes * (kCodeLength - 1));
    for (char16_t c : *text) {
        if (diameter_char && c == diameter_char)
            out += kDiameterCode;
        else if (degree_char && c == degree_char)
            out += kDegreeCode;
        else if (c == kPlusMinusChar)
            out += kPlusMinusCode;
        else
            out += c;
    }
    text->swap(out);
}

bool dwgexp_to_ansi(const char16_t* text, size_t n, std::string* out)
{
    out->clear();
    if (n == 0) return true;
    // Plain ASCII is the same bytes in the code page, and no accent follows
    // to be composed: most texts of a drawing take this way.
    size_t ascii = 0;
    while (ascii < n && text[ascii] < kFirstNonAscii) ++ascii;
    if (ascii == n) {
        out->resize(n);
        for (size_t i = 0; i < n; ++i) (*out)[i] = static_cast<char>(text[i]);
        return true;
    }
    out->resize(n);
    int used_default = 0;
    // The buffer has one byte per character. Composed accents can make the result shorter; a
    // result that does not fit makes the call return 0 and leaves the text empty.
    const int written = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, text, static_cast<int>(n), &(*out)[0],
                                            static_cast<int>(n), nullptr, &used_default);
    out->resize(written > 0 ? static_cast<size_t>(written) : 0);
    return written > 0 && !used_default;
}

void dwgexp_cut_field(std::string* text)
{
    if (text->size() <= static_cast<size_t>(AD_MAX_STR)) return;
    size_t cut = AD_MAX_STR;
    // A code of three characters cut short would be read as two percent signs.
    for (size_t back = 1; back < kCodeLength && back <= cut; ++back) {
        const size_t at = cut - back;
        // With a cut at 10, a code starting at byte 8 would end at 11, so the cut moves back to 8.
        if ((*text)[at] == '%' && at + 1 < text->size() && (*text)[at + 1] == '%' && at + kCodeLength > cut) {
            cut = at;
            break;
        }
    }
    text->resize(cut);
}

std::u16string dwgexp_host_text(const char16_t* text)
{
    std::u16string out;
    dwgexp_host_text(text, &out);
    return out;
}

void dwgexp_host_text(const char16_t* text, std::u16string* out)
{
    size_t n = 0;
    while (text && n < DWGEXP_HOST_TEXT_MAX && text[n]) ++n;
    out->assign(text ? text : u"", n);
}
