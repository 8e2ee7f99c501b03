#include "igesimport/shell/igs_startup.h"

#ifdef IGS_HAVE_WINDOWS
#include "platform/igs/fltk/window_fltk.h"
#include "platform/igs/window.h"
#endif

int main(int argc, char** argv)
{
#ifdef IGS_HAVE_WINDOWS
    igs_window_set_backend(igs_fltk_backend());
#endif
    return igs_main(argc, argv);
}
