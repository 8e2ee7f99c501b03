// Record layouts of the igesimport support layer, checked at compile time.
#include "igesimport/support/codec.h"
#include "igesimport/support/dbf.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"
#include "igesimport/support/utils.h"
