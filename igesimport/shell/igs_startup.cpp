#include "igesimport/shell/igs_startup.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "igesimport/convert/cnv_install.h"
#include "igesimport/iges/igs_driver.h"
#include "igesimport/kernel/crv_kernel.h"
#include "igesimport/modeldb/wkf.h"
#include "igesimport/shell/igs_interactive.h"
#include "igesimport/shell/igs_options.h"
#include "igesimport/shell/igs_progress.h"
#include "igesimport/shell/igs_thread.h"
#include "igesimport/support/mesfile.h"
#include "platform/igs/filestat.h"
#include "platform/igs/msgbox.h"

bool igs_batch = false;
std::string igs_input_path;
std::string igs_output_path;

namespace {

// Version line: title, version, date of the release.
constexpr const char* VERSION_LINE_FORMAT = "%-20s %d.%02d  %2s/%2s/%2s\n";
constexpr const char* VERSION_DATE[3] = {"14", "10", "96"};
constexpr const char* DEFAULT_TITLE = "IGES importation";
constexpr int MSG_TITLE = 823;
constexpr const char* MISSING_CAPTION = "ERROR";
constexpr const char* DAMAGED_TEXT = "Damaged file ";
constexpr size_t MODULE_PATH_START = 256;
constexpr size_t MODULE_PATH_LIMIT = 1u << 20;

const char* const USAGE =
    "usage: igesimport [-b] input.igs output.wkf   (convert; -b: batch, no dialogs)\n"
    "       igesimport -v file                      (append the version line to file)\n";

std::string native_path(const std::string& path)
{
    std::vector<char> out(path.size() + 1);
    if (igs_native_path(path.c_str(), out.data(), out.size()) != 0) return path;
    return std::string(out.data());
}

// Opens the message file beside the program; MES_LOAD_* result.
int open_message_file(const std::string& dir)
{
    const std::string path = dir + MES_FILE_NAME;
    const int r = load_mess(path.c_str());
    if (r == MES_LOAD_OK) {
        static bool registered = false;
        if (!registered) std::atexit(mes_release);
        registered = true;
    }
    return r;
}

// Boxes on the console. A box's text opens with its heading and number
// ("Error 2: ..."), so the caption in front of it would say it twice: the
// line is the text alone.
bool starts_with_word(const char* text, const char* word)
{
    size_t k = 0;
    for (; word[k]; ++k)
        if (std::tolower(static_cast<unsigned char>(text[k])) !=
            std::tolower(static_cast<unsigned char>(word[k])))
            return false;
    return k > 0 && text[k] == ' ';
}

int console_box(const char* text, const char* caption, unsigned style)
{
    const char* colon = std::strstr(text, ": ");
    if (colon && starts_with_word(text, caption)) {
        const std::string head(text, colon);
        return igs_message_box_stderr(colon + 2, head.c_str(), style);
    }
    return igs_message_box_stderr(text, caption, style);
}

// The input must be a file we can read; a directory is not one.
bool input_readable(const std::string& path)
{
    IgsFileStat st;
    const std::string native = native_path(path);
    if (igs_file_stat(native.c_str(), &st) == 0 && st.is_directory) return false;
    FILE* f = std::fopen(native.c_str(), "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

std::string igs_find_program_dir()
{
    for (size_t size = MODULE_PATH_START; size <= MODULE_PATH_LIMIT; size *= 2) {
        std::vector<char> buf(size);
        if (igs_module_path(buf.data(), buf.size()) == 0) {
            set_program_dir(buf.data());
            return program_dir();
        }
    }
    set_program_dir("");
    return program_dir();
}

int igs_version_mode(const CommandLine& cmd)
{
    if (cmd.input.empty()) return IGS_EXIT_OK;
    const std::string dir = igs_find_program_dir();
    char title[MES_BUFFER] = "";
    if (open_message_file(dir) == MES_LOAD_OK) mes_text(MES_CAT_TEXT, MSG_TITLE, title);
    if (!title[0]) std::snprintf(title, sizeof title, "%s", DEFAULT_TITLE);
    FILE* f = std::fopen(native_path(cmd.input).c_str(), "a");
    if (!f) return IGS_EXIT_OK;
    std::fprintf(f, VERSION_LINE_FORMAT, title, IGS_VERSION_MAJOR, IGS_VERSION_MINOR,
                 VERSION_DATE[0], VERSION_DATE[1], VERSION_DATE[2]);
    std::fclose(f);
    return IGS_EXIT_OK;
}

int import_thread()
{
    return igs_convert_file(igs_input_path.c_str(), igs_output_path.c_str());
}

namespace {

// The start-up the main window's creation runs: from the message file to
// the exit code; windows are open unless batch.
int import_wnd_proc(const std::string& dir)
{
    set_program_dir(dir.c_str());
    const int messages = open_message_file(dir);
    if (messages != MES_LOAD_OK) {
        // A damaged file (its texts would not fit what the program passes
        // them) is refused like a missing one.
        const std::string text = (messages == MES_LOAD_DAMAGED ? DAMAGED_TEXT : "Missing file ") +
                                 dir + MES_FILE_NAME;
        igs_message_box(text.c_str(), MISSING_CAPTION, IGS_MB_ICONERROR);
        return IGS_EXIT_NO_MESSAGES;
    }

    const std::string par = dir + PAR_FILE_NAME;
    par_read_options(par.c_str());

    if (!input_readable(igs_input_path)) {
        mes_error(MES_ERROR_CANNOT_OPEN, igs_input_path.c_str());
        return IGS_EXIT_NO_INPUT;
    }

    // The parts that plug into the database and the driver install here,
    // where every import passes (the whole-conversion fuzz target too).
    crv_kernel_install();
    igs_convert_install();
    if (!igs_batch) return igs_interactive_import();

    progress_set_dialog(nullptr);

    IgsThread* worker = igs_thread_start(import_thread);
    if (!worker) {
        std::fputs("igesimport: the import's worker thread cannot be started\n", stderr);
        return IGS_EXIT_NO_WORKER;
    }
    // Batch: the progress dialog counts as closed with OK, so the exit code
    // is the import's result.
    return igs_thread_join(worker);
}

}  // namespace

int igs_start_import(const CommandLine& cmd, const std::string& dir)
{
    igs_input_path = cmd.input;
    igs_output_path = cmd.output;
    igs_batch = cmd.batch;
    // -b never opens the display.
    if (!igs_batch && !create_main_window()) {
        std::fputs("igesimport: no display for the dialogs; running in batch mode\n", stderr);
        igs_batch = true;
    }
    const int code = import_wnd_proc(dir);
    if (!igs_batch) igs_windows_close();
    return code;
}

namespace {

// What the command line asks for, to the exit code.
int run_command(const CommandLine& cmd)
{
    // The title and at most one word: nothing to do.
    if (cmd.words.size() < 3) {
        std::fputs(USAGE, stderr);
        return IGS_EXIT_OK;
    }
    if (cmd.version) return igs_version_mode(cmd);
    if (cmd.input.empty() || cmd.output.empty()) {
        std::fputs(USAGE, stderr);
        return IGS_EXIT_USAGE;
    }
    return igs_start_import(cmd, igs_find_program_dir());
}

}  // namespace

int WinMain(int argc, const char* const* argv)
{
    std::snprintf(wkf_creator_name, sizeof wkf_creator_name, "%s", IGS_CREATOR_NAME);
    std::snprintf(wkf_creator_version, sizeof wkf_creator_version, "%d.%02d", IGS_VERSION_MAJOR,
                  IGS_VERSION_MINOR);
    // Until a windowed handler is installed, boxes go to standard error.
    igs_set_message_box_handler(console_box);
    CommandLine cmd;
    split_command_line(argc, argv, &cmd);
    const int code = run_command(cmd);
    release_argv(&cmd);
    return code;
}
