// Console of igesimport: the status line and the spinner are written only
// when standard output is a terminal.
#pragma once

// True when standard output is a terminal (or forced so, see below). The
// system is asked once; the answer holds until igs_stdout_recheck.
bool igs_stdout_is_terminal();

// Forgets the answer, so the next test asks the system again (a run calls
// it as it starts, in case standard output was redirected meanwhile).
void igs_stdout_recheck();

// Overrides the terminal test: 1 terminal, 0 not, -1 ask the system (the
// start value). Lets tests see what a terminal would receive.
void igs_stdout_force_terminal(int mode);
