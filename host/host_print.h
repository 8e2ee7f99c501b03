// The canonical text of what crosses the protocol: numbers at a fixed
// precision, wide texts escaped to ASCII, records and elements decoded field
// by field. Transcripts made of these lines are compared by the tests.
#pragma once
#include <cstddef>
#include <string>

#include "host/zaro_protocol.h"
#include "zarolib/v_elem.h"

// Nine decimals, trailing zeros dropped; -0 prints as 0.
std::string host_num(double v);
std::string host_point(const V_POINT& p);
std::string host_vector(const V_VECTOR& v);
// Quoted; printable ASCII as it stands, '"' and '\' escaped, others as \uXXXX.
// At most max characters are read (a field that may lack its terminator).
std::string host_wide(const char16_t* s, size_t max);
std::string host_narrow(const char* s, size_t max);
// "kind=.. style=.. arrows=..,.. import=.. host=.. colour=.. layers=a,b|-".
std::string host_attr(const ZARO_ELEMENT_ATTR& attr);
// The element by its type.
std::string host_element(const V_ELEMENT& e);
std::string host_dim_header(const ZARO_DIM_HEADER& h);
std::string host_sym_header(const ZARO_SYM_HEADER& h);
std::string host_matrix(const V_MATRIX& m);
