// Record layouts of the model database (sizes of the records that hold
// pointers are checked as a 32-bit build lays them out).
#include "igesimport/modeldb/db.h"
#include "igesimport/modeldb/db_records.h"
#include "igesimport/modeldb/layer_table.h"
#include "igesimport/modeldb/wkf.h"
#include "igesimport/support/vecmat.h"
