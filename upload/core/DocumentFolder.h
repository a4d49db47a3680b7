// The document file's folder on disk: its path (RequestUrl.h's rule) made
// ready before an answer is written there. Portable; GUI thread only.
#pragma once

#include <string>

// DocumentFilePathIn(program_folder, url), after making its folder
// (DocumentFolderIn) when it is missing. A folder that cannot be made is
// left for the file's creation to fail: the exchange then keeps the body in
// memory and goes on.
std::string PrepareDocumentFilePath(const std::string& program_folder, const std::string& url);
