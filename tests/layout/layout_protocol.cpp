// Compiled only: the host protocol's records (static_asserts in the header).
#include "host/zaro_protocol.h"
