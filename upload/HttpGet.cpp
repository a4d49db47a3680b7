// THttpTestForm's GET exchange with the library and the events of its HTTP
// client, which log the traffic in the window's memos.
#include <windows.h>
// (windows.h first)
#include <oleauto.h>
#include <winhttp.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DataPaths.h"
#include "core/Exception.h"
#include "upload/Httptst1.h"
#include "upload/core/DocumentFolder.h"
#include "upload/core/RequestUrl.h"
#include "win/system/AnsiText.h"
#include "win/system/Handles.h"
#include "win/system/ProgramFile.h"
#include "win/system/SystemError.h"

namespace {

// The body of the answer, kept in memory as it arrives and written into the
// document file while the file can be written. A file that cannot be created
// or written does not end the exchange: the memory copy stands in for it.
class DocumentFile : public THttpReceiveStream {
 public:
  DocumentFile(const std::string& path, std::string& body, bool& in_file)
      : body_(body),
        in_file_(in_file),
        file_(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)),
        create_error_(file_ ? 0 : GetLastError()) {
    in_file_ = static_cast<bool>(file_);
  }
  // Why the file could not be created (0 when it was).
  DWORD CreateError() const { return create_error_; }
  void Write(const char* data, size_t size) override {
    body_.append(data, size);
    if (!in_file_) return;
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, nullptr) ||
        written != size) {
      in_file_ = false;
    }
  }

 private:
  std::string& body_;
  bool& in_file_;
  ScopedFileHandle file_;
  DWORD create_error_;
};

std::string ReadDocumentFile(const std::string& name) {
  ScopedFileHandle file(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw Exception("Cannot open file \"" + name + "\". " + SystemErrorText(GetLastError()));
  std::string bytes;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0) {
    bytes.append(chunk, read);
  }
  return bytes;
}

// The lines of a text file as a memo loads them: broken at CR LF, lone CR or
// lone LF, a break at the very end adding no line.
std::vector<std::string> SplitDocumentLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::string HttpDateFromLocalText(const std::string& text) {
  std::wstring wide = Wide(text);
  DATE date = 0;
  SYSTEMTIME time = {};
  wchar_t http_date[WINHTTP_TIME_FORMAT_BUFSIZE / sizeof(wchar_t)] = L"";
  if (FAILED(VarDateFromStr(&wide[0], LOCALE_USER_DEFAULT, 0, &date)) ||
      !VariantTimeToSystemTime(date, &time) || !WinHttpTimeFromSystemTime(&time, http_date)) {
    throw Exception("'" + text + "' is not a valid date and time");
  }
  std::string narrow;
  for (const wchar_t* p = http_date; *p != L'\0'; ++p) narrow += static_cast<char>(*p);
  return narrow;
}

int THttpTestForm::HttpGet(const char* url, const char* proxy_host, const char* proxy_port,
                           const char* query, const char* modified_since, std::string& response) {
  response.clear();
  if (RequestUrlTooLong(url, query)) throw Exception("Appended string to send is too long.");

  URLEdit->SetText(url);
  ProxyHostEdit->SetText(proxy_host);
  ProxyPortEdit->SetText(proxy_port);
  StringToSend->SetText(query);
  DateTimeEdit->SetText(modified_since);

  DisplayMemo->Lines.Clear();
  DocumentMemo->Lines.Clear();
  EnableRequestButtons(false);

  const std::string composed = ComposeRequestUrl(url, query);
  txtUrlStringSent->SetText(composed);

  HttpCli1.URL = composed;
  HttpCli1.Proxy = proxy_host;
  HttpCli1.ProxyPort = proxy_port;
  HttpCli1.RcvdStream.reset();
  HttpCli1.ModifiedSince = *modified_since != '\0' ? HttpDateFromLocalText(modified_since) : "";
  StartDocument(composed);

  int status;
  std::string reason;
  bool failed = false;
  try {
    HttpCli1.Get();
    status = HttpCli1.StatusCode;
  } catch (const THttpError& error) {
    failed = true;
    status = error.StatusCode;
    reason = error.ReasonPhrase;
  } catch (const std::exception& error) {
    // Our own side failed (the document file): a failure like any other.
    failed = true;
    status = HttpCli1.StatusCode >= 400 ? HttpCli1.StatusCode : 404;
    reason = error.what();
  }
  if (failed) {
    EnableRequestButtons(true);
    DisplayMemo->Lines.Add("GET Failed !");
    DisplayMemo->Lines.Add("StatusCode   = " + std::to_string(status));
    DisplayMemo->Lines.Add("ReasonPhrase = " + reason);
    HttpCli1DocEnd(&HttpCli1);
    return status;
  }

  DisplayMemo->Lines.Add("StatusCode = " + std::to_string(status));
  for (const std::string& line : HttpCli1.RcvdHeader) DisplayMemo->Lines.Add("hdr>" + line);

  // Only this request's own body: a file left by an earlier one is never read.
  if (document_started_) {
    LoadDocument(response);
  }
  EnableRequestButtons(true);
  return status;
}

std::string ProgramFolder() { return FolderOf(ProgramFilePath()); }

void THttpTestForm::StartDocument(const std::string& url) {
  document_name_ = DocumentNameFromUrl(url);
  document_path_ = PrepareDocumentFilePath(DocumentFolder, url);
  document_started_ = false;
  document_body_.clear();
  document_in_file_ = false;
}

void THttpTestForm::LoadDocument(std::string& joined_lines) {
  const std::vector<std::string> lines = SplitDocumentLines(
      document_in_file_ ? ReadDocumentFile(document_path_) : document_body_);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
    joined_lines += lines[i];
  }
  DocumentMemo->Lines.SetText(text);
}

void THttpTestForm::HttpCli1Command(TObject* /*Sender*/, const std::string& line) {
  DisplayMemo->Lines.Add("cmd> " + line);
}

void THttpTestForm::HttpCli1DocBegin(TObject* /*Sender*/) {
  DisplayMemo->Lines.Add(HttpCli1.ContentType + " => " + document_name_);
  DisplayMemo->Lines.Add("Document = " + document_name_);
  document_started_ = true;
  auto stream = std::make_unique<DocumentFile>(document_path_, document_body_, document_in_file_);
  if (!document_in_file_) {
    DisplayMemo->Lines.Add("Cannot create file \"" + document_path_ + "\". " +
                           SystemErrorText(stream->CreateError()) + " (kept in memory)");
  }
  HttpCli1.RcvdStream = std::move(stream);
}

void THttpTestForm::HttpCli1DocEnd(TObject* /*Sender*/) { HttpCli1.RcvdStream.reset(); }

void THttpTestForm::HttpCli1RequestDone(TObject* /*Sender*/, THttpRequest /*request*/,
                                        unsigned error) {
  EnableRequestButtons(true);
  DisplayMemo->Lines.Add("RequestDone Error = " + std::to_string(error & 0xFFFF));
}
