#include "msg/textline.h"

bool read_text_line(FILE* stream, std::string* line)
{
    line->clear();
    int c;
    bool any = false;
    while ((c = std::getc(stream)) != EOF) {
        any = true;
        if (c == '\n') break;
        line->push_back(static_cast<char>(c));
    }
    if (!any) return false;
    // Text mode on the host turns "\r\n" into "\n"; do the same here.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}
