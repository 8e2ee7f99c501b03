// Compiled only: the Korvex plug-ins' records (static_asserts in the headers).
#include "import/korvex/korvex_format.h"
#include "import/korvex/korvex_import.h"
