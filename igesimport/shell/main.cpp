#include "igesimport/shell/igs_startup.h"

#ifdef IGS_HAVE_WINDOWS
#include "platform/igs/fltk/window_fltk.h"
#include "platform/igs/window.h"

namespace {

// The program's windows are FLTK windows: their drawing and events go
// through this back end to the dialog procedures.
void igs_register_class()
{
    igs_window_set_backend(igs_fltk_backend());
}

}  // namespace
#endif

int main(int argc, char** argv)
{
#ifdef IGS_HAVE_WINDOWS
    igs_register_class();
#endif
    return WinMain(argc, argv);
}
