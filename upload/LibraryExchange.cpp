#include "upload/LibraryExchange.h"

#include <windows.h>
// (windows.h first)
#include <oleauto.h>
#include <winhttp.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DataPaths.h"
#include "core/Exception.h"
#include "core/StepTrace.h"
#include "upload/core/DocumentFolder.h"
#include "upload/core/RequestUrl.h"
#include "win/system/AnsiText.h"
#include "win/system/Handles.h"
#include "win/system/ProgramFile.h"
#include "win/system/SystemError.h"
#include "win/system/Utf8Text.h"

namespace {

// The lines of a text as a memo loads them: broken at CR LF, lone CR or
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

std::string ProgramFolder() { return FolderOf(ProgramFilePath()); }

TLibraryExchange::TAnswerText TLibraryExchange::Get(const std::string& url,
                                                    const std::string& proxy_host,
                                                    const std::string& proxy_port,
                                                    const std::string& query,
                                                    const std::string& modified_since) {
  if (RequestUrlTooLong(url, query)) throw Exception("Appended string to send is too long.");
  const std::string since = modified_since.empty() ? "" : HttpDateFromLocalText(modified_since);
  Record([=] { View->ShowGetArguments(url, proxy_host, proxy_port, query, modified_since); });
  const std::string composed = ComposeRequestUrl(url, query);
  Prepare(composed, proxy_host, proxy_port);
  Record([=] { View->ShowUrlSent(composed); });
  HttpCli1.ModifiedSince = since;
  step_trace::Scope timed(step_trace::Step::kRequest);
  return Run(Method::kGet);
}

void TLibraryExchange::HttpGet(const char* url, const char* proxy_host, const char* proxy_port,
                               const char* query, const char* modified_since, TAnswer answer) {
  if (RequestUrlTooLong(url, query)) throw Exception("Appended string to send is too long.");
  if (*modified_since != '\0') HttpDateFromLocalText(modified_since);  // its error is the caller's
  Request([=, url = std::string(url), proxy_host = std::string(proxy_host),
           proxy_port = std::string(proxy_port), query = std::string(query),
           modified_since = std::string(modified_since)] {
    const TAnswerText result = Get(url, proxy_host, proxy_port, query, modified_since);
    if (!answer) return;
    if (Show) {
      Show([answer, result] { answer(result); });
    } else {
      answer(result);
    }
  });
}

void TLibraryExchange::Post(const std::string& url, const std::string& data,
                            const std::string& proxy_host, const std::string& proxy_port) {
  Request([=] {
    Prepare(url, proxy_host, proxy_port);
    HttpCli1.SendData = data;
    HttpCli1.ModifiedSince.clear();
    Run(Method::kPost);
  });
}

void TLibraryExchange::Head(const std::string& url, const std::string& proxy_host,
                            const std::string& proxy_port, const std::string& modified_since) {
  const std::string since = modified_since.empty() ? "" : HttpDateFromLocalText(modified_since);
  Request([=] {
    Prepare(url, proxy_host, proxy_port);
    HttpCli1.ModifiedSince = since;
    Run(Method::kHead);
  });
}

void TLibraryExchange::Request(TCall request) {
  if (RunRequest) {
    RunRequest(std::move(request));
  } else {
    request();
  }
}

void TLibraryExchange::Prepare(const std::string& url, const std::string& proxy_host,
                               const std::string& proxy_port) {
  Record([this] { View->ClearTraffic(); });
  EnableRequestButtons(false);
  HttpCli1.URL = url;
  HttpCli1.Proxy = proxy_host;
  HttpCli1.ProxyPort = proxy_port;
  document_name_ = DocumentNameFromUrl(url);
  // The URL is ANSI text; its last segment becomes part of a path (UTF-8).
  document_path_ = PrepareDocumentFilePath(DocumentFolder, Utf8(Wide(url)));
}

TLibraryExchange::TAnswerText TLibraryExchange::Run(Method method) {
  static const THttpRequest kRequests[] = {httpGET, httpPOST, httpHEAD};
  THttpResponse answer;
  try {
    answer = HttpCli1.Run(kRequests[static_cast<int>(method)]);
  } catch (const THttpError& error) {
    // Refused (another request runs): a failed request like any other. The
    // running request's own results stay as they are.
    LogFailure(method, error.StatusCode, error.ReasonPhrase);
    return {error.StatusCode, std::string()};
  }
  HttpCli1.SendData.clear();
  // The record, in the order the exchange went: the lines sent, the body's
  // start, the end of the request, then its outcome.
  for (const std::string& line : answer.Sent) Line("cmd> " + line);
  if (answer.HasBody) KeepDocument(answer);
  EnableRequestButtons(true);
  Line("RequestDone Error = " + std::to_string(answer.Error));
  if (answer.Failed()) {
    LogFailure(method, answer.StatusCode, answer.ReasonPhrase);
    return {answer.StatusCode, std::string()};
  }
  Line("StatusCode = " + std::to_string(answer.StatusCode));
  for (const std::string& line : answer.Header) Line("hdr>" + line);
  TAnswerText result{answer.StatusCode, std::string()};
  // Only this request's own body: one left by an earlier request is never read.
  if (method != Method::kHead && answer.HasBody) result.response = LoadDocument(answer.Body);
  EnableRequestButtons(true);
  return result;
}

void TLibraryExchange::KeepDocument(const THttpResponse& answer) {
  Line(answer.ContentType + " => " + document_name_);
  Line("Document = " + document_name_);
  ScopedFileHandle file(CreateFileW(Utf16(document_path_).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    Line("Cannot create file \"" + document_path_ + "\". " + SystemErrorText(error) +
         " (kept in memory)");
    return;
  }
  // A record only: the answer in memory stands, whether or not this write works.
  DWORD written = 0;
  WriteFile(file.get(), answer.Body.data(), static_cast<DWORD>(answer.Body.size()), &written,
            nullptr);
}

std::string TLibraryExchange::LoadDocument(const std::string& body) {
  const std::vector<std::string> lines = SplitDocumentLines(body);
  std::string text, joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
    joined += lines[i];
  }
  Record([this, text] { View->ShowDocument(text); });
  return joined;
}

void TLibraryExchange::LogFailure(Method method, int status, const std::string& reason) {
  static const char* const kHeadings[] = {"GET Failed !", "POST Failed !", "HEAD Failed !"};
  EnableRequestButtons(true);
  Line(kHeadings[static_cast<int>(method)]);
  Line("StatusCode   = " + std::to_string(status));
  Line("ReasonPhrase = " + reason);
}

void TLibraryExchange::Record(TCall record) {
  // The view is read where the record runs: a window gone by then shows nothing.
  TCall guarded = [this, record = std::move(record)] {
    if (View != nullptr) record();
  };
  if (Show) {
    Show(std::move(guarded));
  } else {
    guarded();
  }
}

void TLibraryExchange::Line(const std::string& line) {
  Record([this, line] { View->AddTrafficLine(line); });
}

void TLibraryExchange::EnableRequestButtons(bool enable) {
  Record([this, enable] { View->EnableRequestButtons(enable); });
}
