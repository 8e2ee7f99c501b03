/*
 * Turns the process arguments into a word table, then reads it from entry 1, taking switches
 * wherever they stand and the remaining words by position as input and output.
 */
#include "igesimport/shell/igs_cmdline.h"

#include <cctype>

namespace {

constexpr const char* DEFAULT_TITLE = "igesimport";

}  // namespace

char command_switch(const std::string& word)
{
    // An empty word or a lone "-" ends here, before word[1] is read, and so counts as a path.
    if (word.size() < 2) return 0;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word[1])));
    if (letter != 'b' && letter != 'v') return 0;
    if (word[0] == '-') return letter;
    // "/b" alone is a switch; "/bin/x.igs" is a path.
    if (word[0] == '/' && word.size() == 2) return letter;
    return 0;
}

void read_command_words(CommandLine* cmd)
{
    // Everything read earlier is reset, so a changed word table can be read again.
    cmd->batch = cmd->version = false;
    cmd->input.clear();
    cmd->output.clear();
    int paths = 0;
    for (size_t k = 1; k < cmd->words.size(); ++k) {
        const std::string& w = cmd->words[k];
        const char s = command_switch(w);
        if (s == 'b') {
            cmd->batch = true;
        } else if (s == 'v') {
            cmd->version = true;
        } else if (paths == 0) {
            cmd->input = w;
            ++paths;
        } else if (paths == 1) {
            cmd->output = w;
            ++paths;
        }
    }
}

void split_command_line(int argc, const char* const* argv, CommandLine* cmd)
{
    cmd->words.clear();
    // Entry 0 is filled even without a usable argv[0], so the arguments proper start at index 1.
    cmd->words.push_back(argc > 0 && argv[0] && argv[0][0] ? argv[0] : DEFAULT_TITLE);
    for (int k = 1; k < argc; ++k)
        if (argv[k] && argv[k][0]) cmd->words.push_back(argv[k]);
    read_command_words(cmd);
}

void release_argv(CommandLine* cmd)
{
    while (!cmd->words.empty()) cmd->words.pop_back();
}
