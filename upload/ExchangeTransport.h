// ExchangeTransport: the upload tick's requests over the library exchange,
// each done when it returns, on the thread that runs the tick (the report
// service's upload worker). No proxy, no If-Modified-Since.
#pragma once

#include <string>

#include "upload/LibraryExchange.h"
#include "upload/core/UploadCycle.h"

class ExchangeTransport : public LibraryTransport {
 public:
  explicit ExchangeTransport(TLibraryExchange& exchange) : exchange_(exchange) {}
  int Get(const std::string& url, const std::string& query, std::string& response) override {
    TLibraryExchange::TAnswerText answer = exchange_.Get(url, "", "80", query, "");
    response = std::move(answer.response);
    return answer.status;
  }

 private:
  TLibraryExchange& exchange_;
};
