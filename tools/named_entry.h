// An entry of a complete release with the name of its resource.
#ifndef DELTAUP_TOOLS_NAMED_ENTRY_H_
#define DELTAUP_TOOLS_NAMED_ENTRY_H_

#include <string>

namespace deltaup {

template <class Entry>
struct Named {
  std::string resource;
  Entry entry;
};

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_NAMED_ENTRY_H_
