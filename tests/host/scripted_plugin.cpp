// A plug-in of the import protocol whose answers come from a script (the
// "drawing"), so that the host's decoding and its protocol checks can be
// tried on answers no real drawing gives. Elements are built with the
// library this plug-in exports, as a real plug-in builds them.
//
// Script lines (blank lines and lines beginning with '#' are skipped):
//   start N                      answer of zaro_in_start_import (default 0)
//   error TEXT                   the last-error text
//   layer ON NAME                a layer, answered with 1
//   palette R G B                a palette entry, answered with 0
//   element ANSWER KIND LAYER SHAPE ...
//       SHAPE: none | point X Y Z | segm X Y Z X Y Z | text X Y Z WORD
//            | polyline CLOSED X Y Z ... | spline DEGREE X Y Z ...
//   forever ANSWER               after the elements, this answer for ever
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/zaro_protocol.h"
#include "zarolib/VLIST.h"
#include "zarolib/v_elem.h"
#include "zarolib/wstring.h"

namespace {

struct Step {
    int16_t answer;
    uint8_t kind;
    int layer;
    std::string shape;
    std::vector<double> numbers;
    std::string word;
};

struct Layer {
    int16_t on;
    std::u16string name;
};

struct Script {
    bool started = false;
    int16_t start = ZARO_IN_STARTED;
    std::u16string error = u" no error";
    std::vector<Layer> layers;
    size_t layer_at = 0;
    std::vector<int> palette;
    size_t palette_at = 0;
    std::vector<Step> steps;
    size_t step_at = 0;
    int16_t forever = 0;
    int32_t calls = 0;
};

Script g;

std::u16string widen(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

bool load(const char16_t* path)
{
    char narrow[256];
    if (!path || !unicode_to_ascii(narrow, path, sizeof narrow)) return false;
    FILE* f = std::fopen(narrow, "r");
    if (!f) return false;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string text = buf;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::istringstream in(text);
        std::string word;
        if (!(in >> word) || word[0] == '#') continue;
        if (word == "start") {
            in >> g.start;
        } else if (word == "error") {
            std::string rest;
            std::getline(in >> std::ws, rest);
            g.error = widen(rest);
        } else if (word == "layer") {
            Layer l;
            std::string name;
            in >> l.on >> name;
            l.name = widen(name);
            g.layers.push_back(l);
        } else if (word == "palette") {
            int r = 0, gr = 0, b = 0;
            in >> r >> gr >> b;
            g.palette.insert(g.palette.end(), {r, gr, b});
        } else if (word == "element") {
            Step s;
            int kind = 0;
            in >> s.answer >> kind >> s.layer >> s.shape;
            s.kind = static_cast<uint8_t>(kind);
            if (s.shape == "text") {
                double v;
                for (int i = 0; i < 3 && in >> v; ++i) s.numbers.push_back(v);
                in >> s.word;
            } else {
                double v;
                while (in >> v) s.numbers.push_back(v);
            }
            g.steps.push_back(s);
        } else if (word == "forever") {
            in >> g.forever;
        }
    }
    std::fclose(f);
    return true;
}

V_POINT point_at(const std::vector<double>& n, size_t i)
{
    V_POINT p{0, 0, 0};
    if (i + 2 < n.size()) p = V_POINT{n[i], n[i + 1], n[i + 2]};
    return p;
}

void build(const Step& s, V_ELEMENT* e)
{
    const std::vector<double>& n = s.numbers;
    if (s.shape == "point") {
        e->type = V_ELEM_POINT;
        e->point = point_at(n, 0);
    } else if (s.shape == "segm") {
        e->type = V_ELEM_SEGM;
        e->segm.start = point_at(n, 0);
        e->segm.end = point_at(n, 3);
    } else if (s.shape == "text") {
        e->type = V_ELEM_TEXT;
        e->text.point = point_at(n, 0);
        const std::u16string w = widen(s.word);
        // Handed over: the host frees it.
        char16_t* t = static_cast<char16_t*>(std::malloc((w.size() + 1) * sizeof(char16_t)));
        std::memcpy(t, w.c_str(), (w.size() + 1) * sizeof(char16_t));
        e->text.text = t;
    } else if (s.shape == "polyline" && !n.empty()) {
        e->type = V_ELEM_POLYLINE;
        List<V_POINT> pts;
        for (size_t i = 1; i + 2 < n.size(); i += 3) pts.append(point_at(n, i));
        e->polyline.create(&pts, static_cast<short>(n[0]));
    } else if (s.shape == "spline" && !n.empty()) {
        e->type = V_ELEM_SPLINE;
        VLST pts;
        VLST_clear(&pts);
        VLST_initialize(&pts, sizeof(V_POINT), 8, 8);
        uint32_t pos = 1;
        for (size_t i = 1; i + 2 < n.size(); i += 3) {
            const V_POINT p = point_at(n, i);
            VLST_put(&pts, pos++, &p);
        }
        BS_PARAMS params{static_cast<short>(n[0]), 0, 1, 0, 0, 0, 0};
        e->spline.create_spline_by_cpts(&pts, &params);
        VLST_free(&pts);
    }
}

void fill(ZARO_ELEMENT_ATTR* a, const Step& s)
{
    a->flags = (a->flags & ZARO_ATTR_HOST_MASK) | s.kind | (1u << ZARO_ATTR_IMPORT_SHIFT);
    a->colour = 7;
    std::memset(a->layers, 0, sizeof a->layers);
    if (s.layer >= 0 && s.layer < ZARO_HOST_LAYERS) a->layers[s.layer / 8] |= static_cast<uint8_t>(1u << (s.layer % 8));
}

}  // namespace

extern "C" {

const char* zaro_in_get_version(void) { return "3.0"; }

int16_t zaro_in_start_import(const ZARO_PARAMS* params, ZARO_IMPORT_INFO* info)
{
    g = Script();
    info->text1[0] = info->text2[0] = 0;
    if (!load(params->drawing)) return ZARO_IN_START_FAILED;
    const char16_t units[] = u"SCRIPT";
    std::memcpy(info->units, units, sizeof units);
    info->factor = 1.0;
    info->count = static_cast<int32_t>(g.steps.size());
    info->ready = 1;
    g.started = g.start == ZARO_IN_STARTED;
    return g.start;
}

int16_t zaro_in_get_layer(char16_t* name, int16_t* on)
{
    if (!g.started || g.layer_at >= g.layers.size()) return ZARO_IN_END;
    const Layer& l = g.layers[g.layer_at++];
    std::memcpy(name, l.name.c_str(), (l.name.size() + 1) * sizeof(char16_t));
    *on = l.on;
    return ZARO_IN_LAYER;
}

int16_t zaro_in_set_layer_index(int16_t) { return g.layer_at ? ZARO_IN_LAYER : ZARO_IN_END; }
int16_t zaro_in_get_view(void) { return ZARO_IN_END; }

int16_t zaro_in_get_palette_def(int16_t* index, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    if (g.palette_at + 3 > g.palette.size()) return ZARO_IN_END;
    *index = static_cast<int16_t>(g.palette_at / 3 + 1);
    *red = static_cast<uint8_t>(g.palette[g.palette_at]);
    *green = static_cast<uint8_t>(g.palette[g.palette_at + 1]);
    *blue = static_cast<uint8_t>(g.palette[g.palette_at + 2]);
    g.palette_at += 3;
    return 0;
}

int16_t zaro_in_get_element(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    attr->number = g.calls++;
    if (!g.started) return ZARO_IN_END;
    if (g.step_at >= g.steps.size()) return g.forever ? g.forever : ZARO_IN_END;
    const Step& s = g.steps[g.step_at++];
    fill(attr, s);
    build(s, element);
    return s.answer;
}

void zaro_in_get_dim_header(ZARO_DIM_HEADER* h)
{
    h->kind = ZARO_DIM_LINEAR;
    h->value = 2.5;
    h->point_a = V_POINT{1, 2, 3};
}

void zaro_in_get_sym_header(ZARO_SYM_HEADER* h)
{
    for (int i = 0; i < 4; ++i) h->scale.m[i][i] = h->rotation.m[i][i] = 1.0;
    h->insertion = V_POINT{4, 5, 6};
    const char16_t path[] = u"sym/A.SYM";
    std::memcpy(h->path, path, sizeof path);
}

void zaro_in_end_import(void) { g.started = false; }
const char16_t* zaro_in_get_last_error(void) { return g.error.c_str(); }
void zaro_in_get_work_on(void) {}
void zaro_in_get_paras_fun(void) {}
#ifndef SCRIPTED_WITHOUT_PARAS_MESSAGE
void zaro_in_paras_message(void) {}
#endif
}
