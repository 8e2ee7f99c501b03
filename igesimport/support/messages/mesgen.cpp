// Builds igesimport's binary message file from its text source.
//
//   igs_mesgen <source.txt> <interfac.mes>
//
// Source lines: "category number arguments text" (see the source's head).
// Output, little-endian: 16-bit category count C; per category 1..C a 16-bit
// count n and n 32-bit absolute offsets of messages 1..n; then the texts in
// the DOS code page, one line each ending with a line feed. Numbers left out
// point to one shared empty line.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kMaxCategory = 16;
constexpr int kMaxNumber = 32767;      // counts are 16-bit signed
constexpr size_t kMaxText = 79;        // what one lookup returns

// Windows (Latin-1) characters that the program's DOS-to-Windows table
// yields, and the DOS code that yields each.
const unsigned char kDosHigh[48] = {
    199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,
    201, 230, 198, 244, 246, 242, 251, 249, 255, 214, 220, 162, 163, 165, 158, 131,
    225, 237, 243, 250, 241, 209, 170, 186, 191, 169, 172, 189, 188, 161, 171, 187};

// Inverts the loader's table: 233 stands at index 2 and gives DOS code 130. The result is -1 when
// no code yields the character.
int dos_code(unsigned cp) {
    if (cp == '\t' || (cp >= 32 && cp <= 126)) return static_cast<int>(cp);
    // 158 and 131 are Windows codes whose Unicode numbers differ. As code points they are control
    // characters, so a match on them would be false.
    for (int k = 0; k < 48; ++k)
        if (kDosHigh[k] == cp && cp != 158 && cp != 131) return 128 + k;
    // These codes lie outside the run 128 to 175. The pairs must agree with the single assignments
    // in windows_table, or a text would come back changed.
    const struct { unsigned win; int dos; } kOther[] = {
        {164, 15}, {182, 20}, {167, 21}, {223, 225}, {181, 230}, {177, 241}, {247, 246}, {176, 248}, {178, 253}};
    for (const auto& o : kOther)
        if (o.win == cp) return o.dos;
    return -1;
}

// UTF-8 text to DOS bytes; false on a character the code page lacks.
bool to_dos(const std::string& utf8, std::string* out) {
    out->clear();
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned cp;
        size_t len;
        // One- and two-byte sequences are enough, since the characters in the tables all lie below
        // 256. Bytes C3 A9 give 3 * 64 + 41 = 233. A longer sequence is refused at its first byte.
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else return false;
        // Tested before the following bytes are read, so a sequence cut off at the end of the text
        // fails here.
        if (i + len > utf8.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(utf8[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        int code = dos_code(cp);
        if (code < 0) return false;
        out->push_back(static_cast<char>(code));
        i += len;
    }
    return true;
}

// The printf conversions of a text as letters (s, d, f); false on one that
// the program never passes.
bool conversions(const std::string& text, std::string* letters) {
    letters->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        ++i;
        if (i < text.size() && text[i] == '%') continue;
        while (i < text.size() && std::strchr("-+ #0", text[i])) ++i;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
        if (i < text.size() && text[i] == 'l') ++i;
        if (i >= text.size()) return false;
        char c = text[i];
        if (c == 's') letters->push_back('s');
        else if (c == 'd' || c == 'i' || c == 'u') letters->push_back('d');
        else if (c == 'f' || c == 'g' || c == 'e') letters->push_back('f');
        else return false;
    }
    return true;
}

// Shifting fixes the byte order whatever the host uses: 300 is written as 44, then 1.
void put16(std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, unsigned long v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

int fail(const char* source, int line, const char* why) {
    std::fprintf(stderr, "%s:%d: %s\n", source, line, why);
    return 1;
}

}  // namespace

// The whole source is read and checked before any output is opened, so a bad line leaves an
// existing message file as it was. Exit code 2 means wrong usage, 1 a failure in reading, checking
// or writing.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source.txt> <output.mes>\n", argv[0]);
        return 2;
    }
    const char* source = argv[1];
    FILE* in = std::fopen(source, "rb");
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", source);
        return 1;
    }
    std::map<int, std::map<int, std::string>> texts;
    char buf[1024];
    int line_no = 0;
    while (std::fgets(buf, sizeof buf, in)) {
        ++line_no;
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        int category = 0, number = 0, used = 0;
        char args[16];
        // %n stores how many characters were consumed and is not counted in the result, hence 3
        // for success. The blank before it skips the space in front of the text, and %15s leaves
        // room in args for the terminator.
        if (std::sscanf(line.c_str(), "%d %d %15s %n", &category, &number, args, &used) != 3 || used == 0)
            return fail(source, line_no, "expected: category number arguments text");
        if (category < 1 || category > kMaxCategory || number < 1 || number > kMaxNumber)
            return fail(source, line_no, "category or number out of range");
        std::string text = line.substr(static_cast<size_t>(used));
        // One surrounding pair of quotes is dropped, which lets a text begin with blanks that the
        // scan would otherwise skip.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        // A blank-separated field cannot be empty, so "-" stands for no arguments.
        std::string expected = std::strcmp(args, "-") == 0 ? "" : args;
        std::string found;
        if (!conversions(text, &found)) return fail(source, line_no, "unknown printf conversion");
        // Stricter than the loader, which also accepts a text that leaves its last arguments
        // unused.
        if (found != expected) return fail(source, line_no, "printf conversions differ from the arguments given");
        std::string dos;
        if (!to_dos(text, &dos)) return fail(source, line_no, "character outside the DOS code page");
        // Measured after conversion, because an accented letter takes two bytes in the source but
        // one in the file.
        if (dos.size() > kMaxText) return fail(source, line_no, "text longer than 79 characters");
        // The lookup creates the category's map, and the next statement fills it or the program
        // ends. So no category map is empty later, which rbegin() relies on.
        if (texts[category].count(number)) return fail(source, line_no, "message given twice");
        texts[category][number] = dos;
    }
    std::fclose(in);

    // The highest category sets the count, and categories skipped below it get a table of zero
    // messages.
    int categories = texts.empty() ? 0 : texts.rbegin()->first;
    // The header size has to be known before any offset can be written. With 3 numbers in category
    // 1 and none in category 2 it is 2 + 14 + 2 = 18.
    size_t header = 2;
    for (int c = 1; c <= categories; ++c) {
        int n = texts.count(c) ? texts[c].rbegin()->first : 0;
        header += 2 + 4 * static_cast<size_t>(n);
    }
    std::string head, body;
    // The body opens with a bare line feed, so this offset is the first byte behind the tables,
    // which the loader's range check still accepts. A number left out therefore reads as an empty
    // text, not as a missing message.
    unsigned long empty_line = header;
    body += '\n';
    put16(head, categories);
    for (int c = 1; c <= categories; ++c) {
        int n = texts.count(c) ? texts[c].rbegin()->first : 0;
        put16(head, n);
        for (int k = 1; k <= n; ++k) {
            auto it = texts[c].find(k);
            if (it == texts[c].end()) {
                put32(head, empty_line);
                continue;
            }
            // The offset is taken before the text is appended. With a header of 18 the first text
            // starts at 19, and if it has 5 characters the next one starts at 25.
            put32(head, header + body.size());
            body += it->second;
            body += '\n';
        }
    }
    // Written under a temporary name and renamed at the end, so a failed write never leaves half a
    // file under the real name.
    std::string tmp = std::string(argv[2]) + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot create\n", tmp.c_str());
        return 1;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size() &&
              std::fwrite(body.data(), 1, body.size(), out) == body.size();
    // fclose stands first so that it runs even after a failed write. Its result counts because
    // buffered data may reach the disk only then.
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::remove(tmp.c_str());
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
