#include "import/dwgdxf/dxf_state.h"

#include <cstdio>

#include "msg/MSG.h"

// Zero at load: no list has storage, nothing is open.
DXF_IMPORT dxf;

namespace {
FILE* anonymous_file() { return std::tmpfile(); }
}  // namespace

DXF_TEMP_FILE_FN dxf_temp_file = anonymous_file;

const char16_t* dxf_message(int16_t number)
{
    const char16_t* t = msg_get_text(number);
    return t ? t : MSG_NOT_AVAILABLE;
}

void dxf_set_error(int16_t number) { dxf.error = number; }
