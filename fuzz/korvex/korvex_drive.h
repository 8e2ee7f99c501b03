// Drives the Korvex import over one drawing through every call the host
// makes (start, layers, palette, elements until 8, dimension headers, end),
// for the fuzz target and the damaged-file tests.
#pragma once
#include <cstdlib>
#include <map>
#include <string>

#include "import/korvex/korvex_import.h"
#include "zarolib/v_elem.h"

struct KorvexDrive {
    int16_t start = -1;
    long calls = 0;
    bool capped = false;          // no 8 within the cap: the import hangs
    std::map<int, long> answers;  // element answers
};

// Each entry gives at most a few answers (an opening, the element, a close).
constexpr long KORVEX_DRIVE_CALLS_PER_ENTRY = 8;
constexpr long KORVEX_DRIVE_CALLS_BASE = 1000;

inline KorvexDrive korvex_drive(KorvexImport* s, const std::u16string& drawing, const std::u16string& msg_dir)
{
    KorvexDrive d;
    ZARO_PARAMS params{};
    for (size_t i = 0; i < msg_dir.size() && i < static_cast<size_t>(ZARO_DIR_CHARS); ++i)
        params.message_dir[i] = msg_dir[i];
    params.drawing = drawing.c_str();
    params.tolerance.linear = 1e-6;
    params.tolerance.angular = 1e-6;
    ZARO_IMPORT_INFO info{};
    d.start = korvex_import_start(s, &params, &info);
    if (d.start == ZARO_IN_STARTED) {
        char16_t name[ZARO_LAYER_NAME_CHARS];
        int16_t on;
        for (int16_t index = 1; korvex_import_layer(s, name, &on) != ZARO_IN_END && index < 256; ++index)
            korvex_import_set_layer(s, index);
        int16_t i;
        uint8_t r, g, b;
        for (int n = 0; n < 64 && korvex_import_palette(s, &i, &r, &g, &b) != ZARO_IN_END; ++n) {
        }
        const long cap = KORVEX_DRIVE_CALLS_BASE + KORVEX_DRIVE_CALLS_PER_ENTRY * static_cast<long>(info.count);
        for (;;) {
            if (d.calls++ >= cap) {
                d.capped = true;
                break;
            }
            ZARO_ELEMENT_ATTR attr{};
            V_ELEMENT e;
            e.type = 0;
            const int16_t a = korvex_import_element(s, &attr, &e);
            ++d.answers[a];
            if (e.type == V_ELEM_TEXT && (a == ZARO_IN_ELEMENT || a == ZARO_IN_MEMBER)) std::free(e.text.text);
            if (a == ZARO_IN_END) break;
        }
    }
    korvex_import_end(s);
    korvex_import_last_error(s);
    return d;
}
