#include "upload/core/DocumentFolder.h"

#include "core/DurableFile.h"
#include "upload/core/RequestUrl.h"

std::string PrepareDocumentFilePath(const std::string& program_folder, const std::string& url) {
  durable_file::MakeFolder(DocumentFolderIn(program_folder));
  return DocumentFilePathIn(program_folder, url);
}
