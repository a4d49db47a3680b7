#include "queue/core/QueueLines.h"

std::deque<std::string> SplitQueueText(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\0'));
  std::deque<std::string> entries;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      entries.push_back(text.substr(start));
      break;
    }
    entries.push_back(text.substr(start, end - start));
    bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    start = end + (crlf ? 2 : 1);
  }
  return entries;
}

std::string QueueLine(const std::string& entry) { return entry + "\r\n"; }

std::string JoinQueueLines(const std::deque<std::string>& entries) {
  std::string::size_type size = 0;
  for (const std::string& entry : entries) size += entry.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const std::string& entry : entries) bytes.append(entry).append("\r\n");
  return bytes;
}

std::string EncodeLineBreaks(const std::string& entry) {
  std::string::size_type first = entry.find_first_of(std::string("\r\n\0", 3));
  if (first == std::string::npos) return entry;
  std::string encoded = entry.substr(0, first);
  for (std::string::size_type i = first; i < entry.size(); ++i) {
    switch (entry[i]) {
      case '\r':
        encoded += "%0D";
        break;
      case '\n':
        encoded += "%0A";
        break;
      case '\0':
        encoded += "%00";
        break;
      default:
        encoded += entry[i];
    }
  }
  return encoded;
}
