// Helpers shared by the reader's source files, not part of its interface.
#pragma once

// Oddities met by the tokenisers since the reader last cleared them; the
// reader turns them into trace lines naming the entity.
constexpr unsigned IGS_NOTE_SHORT_STRING = 1u;   // a string ran past the data
constexpr unsigned IGS_NOTE_GARBAGE = 2u;        // text between a string and its delimiter
constexpr unsigned IGS_NOTE_TERMINATED = 4u;     // the data reached its record delimiter

extern unsigned igs_parse_notes;

// One printf-style line in the trace log (nothing without a log).
void igs_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
