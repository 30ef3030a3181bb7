// The patcher's resources by wide type and name, as the shell asks for them.
#ifndef DELTAUP_SHELL_RESOURCE_READER_H_
#define DELTAUP_SHELL_RESOURCE_READER_H_

#include <optional>
#include <string_view>

#include "shell/byte_span.h"
#include "shell/report_error.h"
#include "shell/resource_store.h"

namespace deltaup {

class ResourceReader {
 public:
  ResourceReader(const ResourceStore& store, ReportLog& log)
      : store_(store), log_(log) {}

  const ResourceStore& store() const { return store_; }

  // The bytes of one resource, in place for the life of the process. A
  // resource that is not there is reported (tag "GetResource", with the
  // error box) and gives nothing. Any thread may call it.
  std::optional<ByteSpan> GetResource(std::u16string_view type,
                                      std::u16string_view name);

 private:
  const ResourceStore& store_;
  ReportLog& log_;
};

}  // namespace deltaup

#endif  // DELTAUP_SHELL_RESOURCE_READER_H_
