// What every protocol driver gives a plug-in's start: texts of the command
// line as 16-bit fields and the host's start record.
#pragma once
#include <cstddef>
#include <string>

#include "host/zaro_protocol.h"

constexpr double HOST_DEFAULT_LINEAR = 1e-6;
constexpr double HOST_DEFAULT_ANGULAR = 1e-6;

// Windows-1252 bytes as 16-bit characters.
std::u16string host_widen(const std::string& s);
// Copies into a field of n characters; a text of exactly n stays unterminated,
// as the protocol allows. False when it does not fit.
bool host_put_field(char16_t* field, size_t n, const std::string& s);
// "LIN,ANG": two numbers of at least 0.
bool host_parse_tol(const char* s, double* lin, double* ang);
// The start record: the three directories (false when one is longer than
// 255 characters), the drawing (which must outlive the record), the host's
// tolerances from the linear and angular one, its diameter and degree
// characters.
bool host_fill_params(ZARO_PARAMS* params, const std::string& plugin_dir, const std::string& msg_dir,
                      const std::string& sym_dir, const std::u16string& drawing, double linear, double angular);
