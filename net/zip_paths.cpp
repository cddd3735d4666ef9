#include "ferry/net/zip_paths.h"

#include <string_view>

namespace Framework::Inner::zip_detail {

bool StaysInside(const std::string& name) {
  if (name.starts_with('/')) return false;
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part(name.data() + start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

bool IsDownwardLink(const std::string& target) {
  if (target.empty() || target.starts_with('/')) return false;
  int names = 0;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    const std::string_view part(target.data() + start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") ++names;
    start = end + 1;
  }
  return names > 0;
}

std::vector<std::string> NamesOf(const std::string& name) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!names.empty()) names.pop_back();
    } else {
      names.push_back(std::move(part));
    }
  }
  return names;
}

}  // namespace Framework::Inner::zip_detail
