// Message file "interfac.mes" and the boxes and console output built on it.
// A message is addressed by category (1 fatal errors, 2 errors, 4 texts of
// the output, dialogs and report) and number from 1. Texts are stored in the
// DOS code page and converted to the Windows character set on lookup.
//
// File layout (little-endian): 16-bit category count C; per category a
// 16-bit count n and n 32-bit absolute offsets of messages 1..n; then the
// texts, one line each, ending with a line break.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MES_CAT_FATAL = 1;
constexpr int MES_CAT_ERROR = 2;
constexpr int MES_CAT_TEXT = 4;
// Message 1 of the fatal and error categories is the heading of every box.
constexpr int MES_HEADING = 1;
// Boxes the program shows (texts and the arguments of every message are in
// messages/interfac.txt).
constexpr int MES_FATAL_PARAM_OPEN = 3;     // parameter file cannot be opened (extra: path)
constexpr int MES_FATAL_PARAM_BAD = 8;      // parameter file incomplete or not a number
constexpr int MES_FATAL_NO_MEMORY = 9;      // memory exhausted
constexpr int MES_ERROR_CANNOT_OPEN = 2;    // a file cannot be opened (extra: path)

// A lookup buffer holds a line of at most 79 characters and its terminator.
constexpr size_t MES_LINE_CHARS = 79;
constexpr size_t MES_BUFFER = 80;
// Longest composed box text.
constexpr size_t MES_BOX_CHARS = 255;
// Longest formatted console line.
constexpr size_t MES_PRINT_CHARS = 1023;
// Width of the status line.
constexpr int MES_STATUS_WIDTH = 80;
// Size of the program-directory field.
constexpr size_t MES_DIR_SIZE = 260;

constexpr const char* MES_FILE_NAME = "interfac.mes";
constexpr const char* MES_FATAL_CAPTION = "Fatal Error";
constexpr const char* MES_ERROR_CAPTION = "Error";
constexpr int MES_FATAL_EXIT = 2;

// load_mess results.
constexpr int MES_LOAD_OK = 0;
constexpr int MES_LOAD_NO_MEMORY = 1;
constexpr int MES_LOAD_CANNOT_OPEN = 2;
constexpr int MES_LOAD_DAMAGED = 3;   // truncated table, bad count or offset

// Keeps the drive and directory of the program's full path (with its
// trailing separator).
void set_program_dir(const char* program_path);
// The program's directory ("" until set).
const char* program_dir();

// Opens program_dir() + "interfac.mes". 1 on success (release registered to
// run at exit); 0 after a line on standard error.
int mes_init();
// Loads a message file (".mes" added when the name has no extension):
// MES_LOAD_* codes. A file that is already open is released first.
int load_mess(const char* path);
// The buffer (at least MES_BUFFER bytes) holding the stored message, or null
// when there is none or no open file (buffer then unchanged).
char* mes_get(int category, int number, char* buffer);
// As mes_get, then converted to the Windows character set. Returns the
// buffer always; it is emptied when there is no such message.
char* mes_text(int category, int number, char* buffer);
// Releases the tables and closes the file.
void mes_release();

// Fatal box "heading k: text [extra]", caption "Fatal Error"; ends the
// process with exit code 2.
[[noreturn]] void mes_fatal(int number, const char* extra = nullptr);
// Error box, caption "Error"; returns.
void mes_error(int number, const char* extra = nullptr);

// Message (4, number) as a printf format with the arguments, on standard
// output (at most MES_PRINT_CHARS characters); _nl adds a newline.
void mes_print(int number, ...);
void mes_print_nl(int number, ...);
// Message (4, number) formatted into out (size bytes, always terminated);
// number -1 gives "". Returns out.
char* mes_format(char* out, size_t size, int number, ...);
// Rewrites the current console line with message (4, number) formatted;
// -1 only blanks it. Written only when standard output is a terminal.
void mes_print_status(int number, ...);

// Spinner on the console (terminal only): period, then ticks or erase.
void console_spinner_reset(int period);
void console_spinner(int flag);

// Pads string (buffer of at least |width| + 1 bytes) to |width| characters
// with fill: on the right for a positive width, on the left for a negative.
char* str_pad(char* string, int width, char fill);

// The Windows character for a DOS code-page 437 byte.
unsigned char dos_to_windows_char(unsigned char dos);
