// Layout checks of the DWG/DXF toolkit's records (static_asserts in the headers).
#include "dwgkit/adfields.h"
#include "dwgkit/adkit.h"
