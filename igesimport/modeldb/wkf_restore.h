// Restore callbacks of the WKF reader, handed to the callback table.
#pragma once
#include "igesimport/modeldb/db.h"

// The restore operation of a type, or null when it has none.
DbRestoreFn wkf_restore_for(int16_t type);
