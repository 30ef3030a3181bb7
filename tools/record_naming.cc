/*
 * Derives the names under which records are carried and finds texts and paths that cannot be.
 * RecordPathOf turns a product path into a record path, from which ResourceNameOf builds the
 * resource name that FindNameClashes compares. The text checks return an empty string when they
 * have no objection.
 */
#include "tools/record_naming.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace deltaup {

std::string RecordPathOf(std::string_view relative) {
  std::string path(relative);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string ResourceNameOf(std::string_view record_path) {
  std::string name;
  for (char c : record_path) {
    if (c == '\\' || c == '.') {
      name += '_';
    } else if (c >= 'a' && c <= 'z') {
      // Only a to z are raised, whatever the locale; digits, spaces and "-" pass unchanged.
      name += static_cast<char>(c - 'a' + 'A');
    } else {
      name += c;
    }
  }
  return name + "_0000";
}

std::string FindUncarriableByte(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, 0xC3 would be negative and slip past the comparison with 0x7F.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') return "holds a carriage return at byte " + std::to_string(i);
    if (c > 0x7F) {
      char hex[8];
      snprintf(hex, sizeof hex, "0x%02X", c);
      return std::string("holds the byte ") + hex + " at byte " + std::to_string(i) +
             " (only 7-bit ASCII can be carried)";
    }
  }
  return "";
}

std::string FindUnsplittableComponent(std::string_view relative) {
  if (relative.find('\\') != std::string_view::npos)
    return "has a \"\\\" in a file or folder name, which a record path would take as a separator";
  return "";
}

std::vector<std::string> FindNameClashes(const std::vector<std::string>& record_paths) {
  std::map<std::string, std::string> first_path_of_name;
  std::vector<std::string> clashes;
  for (const std::string& path : record_paths) {
    std::string name = ResourceNameOf(path);
    // emplace keeps the first path, so each later one is reported against it: three paths sharing
    // a name give two messages.
    auto [it, inserted] = first_path_of_name.emplace(name, path);
    if (!inserted)
      clashes.push_back("\"" + it->second + "\" and \"" + path + "\" would both be resource " +
                        name);
  }
  return clashes;
}

}  // namespace deltaup
