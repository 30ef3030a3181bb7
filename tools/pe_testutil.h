// Small PE32+ images made by the tests: headers, a one-byte code section
// and optionally a resource section and sections or bytes after it.
#ifndef DELTAUP_TOOLS_PE_TESTUTIL_H_
#define DELTAUP_TOOLS_PE_TESTUTIL_H_

#include <string>
#include <vector>

#include "tools/pe_resource_tree.h"

namespace deltaup {

struct TestPeShape {
  bool with_resources = false;       // a .rsrc section holding `resources`
  std::vector<PeResource> resources;
  bool section_after_resources = false;  // a .reloc section follows it
  size_t trailing_bytes = 0;         // a symbol table past the last section
  bool is_signed = false;            // a certificate table entry
};

std::vector<uint8_t> MakeTestPe(const TestPeShape& shape);

inline ByteSpan SpanOf(const std::vector<uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_PE_TESTUTIL_H_
