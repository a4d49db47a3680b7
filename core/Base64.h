// Base64 (RFC 4648, standard alphabet, '=' padding) of one line of text, as
// HTTP Basic authentication sends credentials. Pure function.
#pragma once

#include <string>

std::string Base64EncodeLine(const std::string& bytes);
