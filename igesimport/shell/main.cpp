#include "igesimport/shell/igs_startup.h"

int main(int argc, char** argv)
{
    return igs_main(argc, argv);
}
