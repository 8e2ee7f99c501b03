// One fuzz input imported as a drawing through the plug-in's exports, the
// way the host drives it, with what must hold: a start that answers 0 or 9,
// members only inside an aggregate, every aggregate closed, a symbol
// reference followed by its 7, texts delivered with a string, and an end
// within a bound of calls. Shared by the fuzz target and the replay test.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/zaro_protocol.h"
#include "import/dwgdxf/dxf_blocks.h"
#include "zarolib/v_elem.h"

namespace drawimp_fuzz {

// Element calls one input may take.
constexpr long kMaxCalls = 200000;
constexpr int kMaxLayers = 40000;

inline void put(char16_t* field, const std::string& s)
{
    for (size_t i = 0; i < s.size() && i < ZARO_DIR_CHARS; ++i) field[i] = static_cast<unsigned char>(s[i]);
}

// Null when the import behaved, else what went wrong. dir holds the
// plug-in's data files; the drawing is written to a file of this process.
inline const char* import_one(const uint8_t* data, size_t size, const std::string& dir)
{
    // Small caps keep an input of huge arrays quick.
    dxf_expansion_element_cap = 20000;
    dxf_expansion_visit_cap = 80000;
    const std::string path = "drawimp_fuzz_" + std::to_string(getpid()) + ".dwg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    ZARO_PARAMS params;
    std::memset(&params, 0, sizeof params);
    put(params.plugin_dir, dir);
    put(params.message_dir, dir);
    put(params.symbol_dir, dir);
    std::u16string drawing(path.begin(), path.end());
    params.drawing = drawing.c_str();
    params.tolerance.linear = 1e-6;
    params.tolerance.angular = 1e-6;
    ZARO_IMPORT_INFO info;
    std::memset(&info, 0, sizeof info);
    const char* fault = nullptr;
    const int16_t started = zaro_in_start_import(&params, &info);
    if (started != ZARO_IN_STARTED && started != ZARO_IN_START_FAILED) fault = "start answered neither 0 nor 9";
    if (started == ZARO_IN_STARTED) {
        char16_t name[ZARO_LAYER_NAME_CHARS];
        int16_t on = 0;
        int layers = 0;
        for (; layers < kMaxLayers && zaro_in_get_layer(name, &on) == ZARO_IN_LAYER; ++layers)
            zaro_in_set_layer_index(static_cast<int16_t>(layers % 300));
        if (layers == kMaxLayers) fault = "no end of the layers";
        int16_t open = 0;
        long calls = 0;
        for (; !fault && calls < kMaxCalls; ++calls) {
            ZARO_ELEMENT_ATTR attr;
            std::memset(&attr, 0, sizeof attr);
            V_ELEMENT e;
            e.type = V_ELEM_NONE;
            std::memset(e.value, 0, sizeof e.value);
            const int16_t r = zaro_in_get_element(&attr, &e);
            if ((r == ZARO_IN_ELEMENT || r == ZARO_IN_MEMBER) && e.type == V_ELEM_TEXT) {
                if (!e.text.text) fault = "a text without its string";
                std::free(e.text.text);
                e.text.text = nullptr;
            }
            if (open == ZARO_IN_SYMBOL && r != ZARO_IN_CLOSE) fault = "no 7 after a symbol reference";
            if (r == ZARO_IN_MEMBER && !open) fault = "a member outside an aggregate";
            if (r == ZARO_IN_CLOSE && !open) fault = "a close without an aggregate";
            if (r == ZARO_IN_OPEN_DIMENSION) {
                ZARO_DIM_HEADER h;
                zaro_in_get_dim_header(&h);
            }
            if (r == ZARO_IN_OPEN_AGGREGATE || r == ZARO_IN_OPEN_DIMENSION || r == ZARO_IN_OPEN_GROUP ||
                r == ZARO_IN_SYMBOL) {
                if (open) fault = "an aggregate inside an aggregate";
                open = r;
            }
            if (r == ZARO_IN_CLOSE) open = 0;
            if (r == ZARO_IN_END) {
                if (open) fault = "the end inside an aggregate";
                break;
            }
            if (r == ZARO_IN_OPEN_AGGREGATE9 || r == 0 || r == 11 || r > ZARO_IN_SYMBOL) fault = "an unknown answer";
        }
        if (!fault && calls == kMaxCalls) fault = "no end of the elements";
    }
    zaro_in_end_import();
    std::remove(path.c_str());
    return fault;
}

}  // namespace drawimp_fuzz
