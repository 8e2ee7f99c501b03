// The windows' back end on this platform: the FLTK toolkit over X11.
#pragma once

struct IgsWindowBackend;

// The back end to install with igs_window_set_backend.
const IgsWindowBackend* igs_fltk_backend();
