// Sanitizer defaults for the programs that run the delta library, so that
// none needs an environment: the library's own leaks are suppressed (the
// list is delta/libxdelta.lsan.supp), and its frames, which have no frame
// pointers, are seen only through the slow unwinder.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_options() {
  return "suppressions=" DELTAUP_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
