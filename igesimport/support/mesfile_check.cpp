/*
 * Lists the arguments a printf text would consume by scanning past flags, width and precision to
 * each conversion letter, so that a loader can compare them with what is really passed.
 */
#include "igesimport/support/mesfile_check.h"

#include <cstring>

namespace {

// strchr also finds the terminator, so without the first test the flag loop would run past the end
// of the text.
bool is_flag(char c) { return c != '\0' && std::strchr("-+ #0", c) != nullptr; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool mes_conversions(const char* text, std::string* letters) {
    letters->clear();
    for (const char* p = text; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (is_flag(*p)) ++p;
        while (is_digit(*p)) ++p;
        if (*p == '.') {
            ++p;
            while (is_digit(*p)) ++p;
        }
        switch (*p) {
        case 's': letters->push_back('s'); break;
        case 'd':
        case 'i':
        // An unsigned conversion takes an int-sized argument too, so it shares the letter d.
        case 'u': letters->push_back('d'); break;
        case 'f':
        case 'g':
        case 'e': letters->push_back('f'); break;
        default: return false;   // also the end of the text
        }
    }
    return true;
}
