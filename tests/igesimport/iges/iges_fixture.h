// Small IGES files written out record by record for the reader tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "igesimport/iges/igs_entity.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_reader.h"

namespace fixture {

// One 80-column record: data in columns 1-72, letter in 73, number in 74-80.
inline std::string rec(const std::string& data, char letter, int seq) {
    char trailer[16];
    std::snprintf(trailer, sizeof trailer, "%c%7d", letter, seq);
    std::string r = data.substr(0, 72);
    r.resize(72, ' ');
    return r + trailer;
}

// A P record: data in columns 1-64, the DE pointer in 65-72.
inline std::string prec(const std::string& data, int de, int seq) {
    char ptr[16];
    std::snprintf(ptr, sizeof ptr, "%8d", de);
    std::string r = data.substr(0, 64);
    r.resize(64, ' ');
    return rec(r + ptr, 'P', seq);
}

// Eight-column right-aligned field.
inline std::string f8(long v) {
    char b[16];
    std::snprintf(b, sizeof b, "%8ld", v);
    return b;
}

// The two directory records of an entity, as text with line ends.
inline std::string dpair(int type, int pointer, int lines, int de) {
    return rec(f8(type) + f8(pointer) + std::string(40, ' ') + "00000000", 'D', de) + "\n" +
           rec(f8(type) + f8(0) + f8(0) + f8(lines), 'D', de + 1) + "\n";
}

// Start and global records of a file with the default delimiters.
inline std::string head_records() { return rec("", 'S', 1) + "\n" + rec(",,;", 'G', 1) + "\n"; }

struct Ent {
    int type;
    std::string params;    // "110,0.,0.,0.,1.,1.,1.;" including the type field
    int form = 0;
    int matrix = 0;
    std::string label = {};
    long status = 0;
    int level = 0;
    int colour = 0;
    int view = 0;
};

// A whole file: start, global, directory, parameter and terminate sections.
// P data is cut into 64-column records after a delimiter.
inline std::string file(const std::vector<Ent>& ents,
                        const std::string& global = "1H,,1H;,4HTEST,8Htest.igs;",
                        const std::string& start = "A fixture",
                        bool terminate = true, const char* eol = "\n") {
    std::vector<std::string> s, g, d, p;
    s.push_back(rec(start, 'S', 1));
    for (size_t i = 0; i < global.size(); i += 72) g.push_back(rec(global.substr(i, 72), 'G', int(g.size() + 1)));
    for (size_t k = 0; k < ents.size(); ++k) {
        const Ent& e = ents[k];
        int de = int(2 * k + 1);
        int first = int(p.size() + 1);
        std::string rest = e.params;
        while (!rest.empty()) {
            size_t cut = rest.size() <= 64 ? rest.size() : 64;
            if (rest.size() > 64) {
                size_t c = rest.find_last_of(",;", 63);
                cut = c == std::string::npos ? 64 : c + 1;
            }
            p.push_back(prec(rest.substr(0, cut), de, int(p.size() + 1)));
            rest = rest.substr(cut);
        }
        int lines = int(p.size() + 1 - first);
        char st[16];
        std::snprintf(st, sizeof st, "%08ld", e.status);
        d.push_back(rec(f8(e.type) + f8(first) + f8(0) + f8(1) + f8(e.level) + f8(e.view) + f8(e.matrix) +
                            f8(0) + st, 'D', de));
        std::string lab = e.label;
        lab.resize(8, ' ');
        d.push_back(rec(f8(e.type) + f8(0) + f8(e.colour) + f8(lines) + f8(e.form) + f8(0) + f8(0) + lab +
                            f8(0), 'D', de + 1));
    }
    std::string out;
    auto put = [&](const std::vector<std::string>& v) {
        for (const auto& r : v) out += r + eol;
    };
    put(s);
    put(g);
    put(d);
    put(p);
    if (terminate) {
        char t[80];
        std::snprintf(t, sizeof t, "S%7zuG%7zuD%7zuP%7zu", s.size(), g.size(), d.size(), p.size());
        out += rec(t, 'T', 1) + eol;
    }
    return out;
}

// Reads a text through the memory reader.
inline IgesEntity* read(const std::string& text, IgesGlobal** g = nullptr) {
    IgesGlobal* dummy;
    return igs_read_entities_mem(text.data(), text.size(), "fixture", g ? g : &dummy);
}

inline IgesEntity* nth(IgesEntity* head, int n) {
    while (head && n-- > 0) head = head->next;
    return head;
}

inline std::vector<double> values(const IgesEntity* e) {
    std::vector<double> v;
    for (int32_t i = 1; i <= param_count(e->params); ++i) v.push_back(e->params[i]);
    return v;
}

// Entities built in memory, linked in the order added, indexed on demand;
// released with their lists.
struct Entities {
    std::vector<IgesEntity*> owned;
    IgesEntity* add(int32_t type, const std::vector<double>& values, int32_t form = 0, int32_t seq = 0)
    {
        IgesEntity* e = new IgesEntity{};
        e->type = type;
        e->form = form;
        e->seq = seq ? seq : int32_t(2 * owned.size() + 1);
        if (!values.empty()) e->params = param_list_make(values.data(), int32_t(values.size()));
        if (!owned.empty()) owned.back()->next = e;
        owned.push_back(e);
        return e;
    }
    // Builds tableau_pointeur over the list; false when it cannot.
    bool index()
    {
        igs_free_index();
        igs_entity_head = owned.empty() ? nullptr : owned.front();
        return igs_index_entities() == 1;
    }
    void release()
    {
        igs_free_index();
        igs_entity_head = nullptr;
        for (IgesEntity* e : owned) {
            param_list_free(&e->params);
            param_list_free(&e->second);
            int_list_free(&e->level_list);
            delete e;
        }
        owned.clear();
    }
};

// Releases everything a read leaves behind.
inline void release(IgesEntity** head) {
    igs_free_entities(head);
    igs_free_index();
    igs_text_table_free();
    igs_free_value_buffer();
    igs_free_global();
}

}  // namespace fixture
