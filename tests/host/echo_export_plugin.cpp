// A plug-in of the export protocol that writes every call it receives, with
// its records decoded field by field, as one line of its "drawing" (a text
// file), so that tests see exactly what zarohost export sends. It answers 0,
// or the number n given by a layer named "answer n" from then on; the start
// answers 9 for a drawing whose name ends in "fail". After a layer named
// "exact" a point is written with its coordinates' bits in hexadecimal.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_print.h"
#include "host/zaro_protocol.h"
#include "zarolib/wstring.h"

namespace {

FILE* g_out = nullptr;
int16_t g_answer = 0;
bool g_exact = false;

std::string bits(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(u));
    return buf;
}

void put(const std::string& line)
{
    if (!g_out) return;
    std::fputs(line.c_str(), g_out);
    std::fputc('\n', g_out);
    std::fflush(g_out);
}

int16_t answer(const std::string& line)
{
    put(line);
    return g_answer;
}

}  // namespace

extern "C" {

const char* zaro_ex_get_version(void)
{
    return "echo";
}

int16_t zaro_ex_start_export(const ZARO_PARAMS* p, ZARO_EXPORT_INFO* info)
{
    char path[256];
    if (!unicode_to_ascii(path, p->drawing, sizeof path)) return ZARO_EX_FAILED;
    const size_t n = std::strlen(path);
    if (n >= 4 && !std::strcmp(path + n - 4, "fail")) return ZARO_EX_FAILED;
    g_out = std::fopen(path, "w");
    if (!g_out) return ZARO_EX_FAILED;
    g_answer = 0;
    g_exact = false;
    put("start units=" + host_wide(info->units_name, ZARO_EXPORT_UNITS_CHARS) +
        " text1=" + host_wide(info->text1, ZARO_INFO_TEXT_CHARS) + " text2=" + host_wide(info->text2, ZARO_INFO_TEXT_CHARS) +
        " tol=" + host_num(p->tolerance.linear) + "," + host_num(p->tolerance.angular) +
        " knot=" + host_num(p->tolerance.knot) + " diameter=" + std::to_string(p->diameter_char) +
        " degree=" + std::to_string(p->degree_char) + " dirs=" + (p->plugin_dir[0] && p->message_dir[0] ? "set" : "empty"));
    std::memcpy(info->text1, u"from echo", sizeof u"from echo");
    return 0;
}

int16_t zaro_ex_send_layer(const char16_t* name)
{
    const std::string text = host_wide(name, 256);
    int n;
    if (std::sscanf(text.c_str(), "\"answer %d\"", &n) == 1) g_answer = static_cast<int16_t>(n);
    if (text == "\"exact\"") g_exact = true;
    return answer("layer " + text);
}

int16_t zaro_ex_send_view(const void* view)
{
    return answer(std::string("view ") + (view ? "record" : "null"));
}

int16_t zaro_ex_send_workplane(const V_WORKPLANE* w)
{
    return answer("workplane " + host_point(w->origin) + " " + host_wide(w->name, V_WORKPLANE_NAME_LEN) + " x=" +
                  host_vector(w->xaxis) + " y=" + host_vector(w->yaxis) + " z=" + host_vector(w->zaxis));
}

int16_t zaro_ex_send_palette_def(int16_t index, uint8_t r, uint8_t g, uint8_t b)
{
    return answer("palette " + std::to_string(index) + " " + std::to_string(r) + "," + std::to_string(g) + "," +
                  std::to_string(b));
}

int16_t zaro_ex_send_element(const ZARO_ELEMENT_ATTR* a, V_ELEMENT* e)
{
    if (g_exact && e->type == V_ELEM_POINT)
        return answer("exact " + bits(e->point.x) + " " + bits(e->point.y) + " " + bits(e->point.z));
    return answer("element " + host_attr(*a) + " | " + host_element(*e));
}

int16_t zaro_ex_start_aggregate(int16_t kind)
{
    return answer("aggregate " + std::to_string(kind));
}

int16_t zaro_ex_send_aggregate(const ZARO_ELEMENT_ATTR* a, V_ELEMENT* e)
{
    return answer("member " + host_attr(*a) + " | " + host_element(*e));
}

int16_t zaro_ex_end_aggregate(void)
{
    return answer("end-aggregate");
}

int16_t zaro_ex_send_dim_header(const ZARO_ELEMENT_ATTR* a, ZARO_DIM_HEADER h)
{
    return answer("dimension " + host_attr(*a) + " | " + host_dim_header(h));
}

int16_t zaro_ex_end_export(void)
{
    const int16_t r = answer("end");
    if (g_out) std::fclose(g_out);
    g_out = nullptr;
    return r;
}

void zaro_ex_free_export(void)
{
    if (g_out) std::fclose(g_out);
    g_out = nullptr;
}

const char16_t* zaro_ex_get_last_error(void)
{
    return u"echo error";
}
}
