// Compiles the core headers whose records have a fixed byte layout.
#include "zarolib/List.h"
#include "zarolib/VARLST.h"
#include "zarolib/VLIST.h"
#include "zarolib/bits.h"
#include "zarolib/numeric.h"
#include "zarolib/numformat.h"
#include "zarolib/valloc.h"
#include "zarolib/wstring.h"
