/*
 * Wraps GOption for the subcommands and checks what it leaves over. ParseCommandOptions fills the
 * variables named in the entries and collects the positional arguments; TakeOption then moves
 * string values out of GLib's memory, and CheckArgumentCount tests how many positionals remain.
 * Failures in parsing or counting are printed on standard error before false is returned.
 */
#include "tools/command_options.h"

#include <cstdio>

#include "delta/delta.h"

namespace deltaup {

bool ParseCommandOptions(const std::string& command, const char* positional,
                         const char* summary, const GOptionEntry* entries, int argc,
                         char** argv, std::vector<std::string>* rest) {
  std::string program = command;
  // GOption takes the program's name first and removes what it parsed; the
  // help's usage line shows the program's name.
  g_set_prgname(command.c_str());
  // The parser rearranges this array, not the caller's argv, and program must outlive it because
  // the first entry points into its buffer.
  std::vector<char*> args = {program.data()};
  args.insert(args.end(), argv, argv + argc);
  int count = static_cast<int>(args.size());
  char** array = args.data();
  GOptionContext* context = g_option_context_new(positional);
  g_option_context_set_summary(context, summary);
  g_option_context_add_main_entries(context, entries, nullptr);
  GError* error = nullptr;
  bool parsed = g_option_context_parse(context, &count, &array, &error);
  g_option_context_free(context);
  if (!parsed) {
    fprintf(stderr, "%s: %s\n", command.c_str(), error->message);
    g_error_free(error);
    return false;
  }
  // The parser has moved the remaining arguments to the front and lowered count. Entry 0 is still
  // the program's name, so a count of 3 gives two positionals.
  rest->assign(array + 1, array + count);
  return true;
}

bool ChooseGenerator(const std::string& name, delta::DeltaGeneratorKind* generator) {
  if (name.empty() || name == "own")
    *generator = delta::DeltaGeneratorKind::Own;
  else if (name == "library")
    *generator = delta::DeltaGeneratorKind::Library;
  else return false;
  // Reached only for a known name; for any other, *generator keeps its earlier value.
  return true;
}

std::string TakeOption(gchar** value) {
  std::string text = *value == nullptr ? "" : *value;
  // g_free accepts null, so an absent option needs no special case. Clearing the pointer
  // afterwards makes a second call return "" instead of freeing twice.
  g_free(*value);
  *value = nullptr;
  return text;
}

bool CheckArgumentCount(const std::string& command, const std::vector<std::string>& rest,
                        size_t count, const char* names) {
  if (rest.size() == count) return true;
  // The verb follows the number wanted, not the number given.
  fprintf(stderr, "%s: %s %s needed, %zu given\n", command.c_str(), names,
          count == 1 ? "is" : "are", rest.size());
  return false;
}

}  // namespace deltaup
