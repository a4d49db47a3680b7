/*
 * Finds the route that answers a request: FindRoute walks the table in order and tests each row's
 * method, then its path, so a special path has to stand before a prefix that covers it. The
 * pointer it returns leads into the caller's table and is good only while that row stays in place.
 */
#include "routes/RouteTable.h"

#include <algorithm>

namespace reportlib {
namespace {

bool MethodFits(Method method, const std::string& verb) {
  switch (method) {
    case Method::kRead:
      return verb != "POST";  // the server passes on GET, HEAD and a form's POST only
    case Method::kForm:
      return verb == "POST";
    case Method::kAny:
      return true;
  }
  return false;
}

bool PathFits(const Route& route, const std::string& path, const std::string& page_path) {
  switch (route.match) {
    case Match::kExact:
      return path == route.path;
    case Match::kPrefix:
      // compare clamps the count to the path's length, so a path shorter than the prefix is simply
      // unequal.
      return path.compare(0, route.path.size(), route.path) == 0;
    case Match::kPagePath:
      return IsPagePath(path, page_path);
  }
  return false;
}

}  // namespace

bool IsPagePath(const std::string& path, const std::string& page_path) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // Sizes go first, because std::equal reads as many characters of page_path as path has.
  return path.size() == page_path.size() &&
         std::equal(path.begin(), path.end(), page_path.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

const Route* FindRoute(const RouteTable& routes, const std::string& method, const std::string& path,
                       const std::string& page_path) {
  for (const Route& route : routes) {
    if (MethodFits(route.method, method) && PathFits(route, path, page_path)) return &route;
  }
  return nullptr;
}

}  // namespace reportlib
