// Command line of igesimport. The words arrive as the shell passes them (a
// blank inside a path survives). Switches: a word beginning with "-b" or
// "-v" (either case), or exactly "/b" or "/v"; on this platform any other
// word beginning with '/' is a path. The first other word is the input (in
// version mode the file the version line is appended to), the second the
// output; further words are ignored.
#pragma once
#include <string>
#include <vector>

struct CommandLine {
    std::vector<std::string> words;   // entry 0 the program's title
    bool batch;
    bool version;
    std::string input;
    std::string output;
};

// Builds the word table from the process arguments (empty words dropped;
// entry 0 is argv[0], or "igesimport" when there is none) and reads the
// switches and paths.
void split_command_line(int argc, const char* const* argv, CommandLine* cmd);
// Releases the word table, last word first.
void release_argv(CommandLine* cmd);
// Reads switches and paths from cmd->words (entry 1 on).
void read_command_words(CommandLine* cmd);
// 'b' or 'v' when the word is that switch, else 0.
char command_switch(const std::string& word);
