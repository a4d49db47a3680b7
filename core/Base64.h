// Base64 (RFC 4648, standard alphabet, '=' padding) of one line of text, as
// HTTP Basic authentication sends credentials. Pure functions.
#pragma once

#include <string>

std::string Base64EncodeLine(const std::string& bytes);

// The bytes of `text`; false (bytes unspecified) for anything but whole groups
// of four in the alphabet, with '=' padding only at the very end.
bool Base64DecodeLine(const std::string& text, std::string& bytes);
