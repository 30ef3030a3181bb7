/*
 * Finds a name in one pass over the list, remembering caseless matches until an exact one settles
 * it.
 */
#include "platform/name_match.h"

namespace deltaup {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

Status MatchNameIgnoringCase(const std::vector<std::string>& names,
                             const std::string& wanted, std::string* match) {
  const std::string* candidate = nullptr;
  int candidates = 0;
  for (const std::string& name : names) {
    // Checked for each name even after caseless matches, so {"data", "DATA", "Data"} still yields
    // "Data" and is not ambiguous.
    if (name == wanted) {
      *match = name;
      return Status();
    }
    if (EqualIgnoringAsciiCase(name, wanted)) {
      candidate = &name;
      ++candidates;
    }
  }
  // On both failures *match keeps what the caller had in it.
  if (candidates == 0) return Status(Status::kNotFound, 0);
  if (candidates > 1) return Status(Status::kAmbiguous, 0);
  *match = *candidate;
  return Status();
}

}  // namespace deltaup
