#include "tools/command_options.h"

#include <cstdio>

#include "delta/delta.h"

namespace deltaup {

bool ParseCommandOptions(const char* command, const char* positional,
                         const GOptionEntry* entries, int argc, char** argv,
                         std::vector<std::string>* rest) {
  std::string program = std::string("deltaup ") + command;
  // GOption takes the program's name first and removes what it parsed.
  std::vector<char*> args = {program.data()};
  args.insert(args.end(), argv, argv + argc);
  int count = static_cast<int>(args.size());
  char** array = args.data();
  GOptionContext* context = g_option_context_new(positional);
  g_option_context_add_main_entries(context, entries, nullptr);
  GError* error = nullptr;
  bool parsed = g_option_context_parse(context, &count, &array, &error);
  g_option_context_free(context);
  if (!parsed) {
    fprintf(stderr, "%s: %s\n", program.c_str(), error->message);
    g_error_free(error);
    return false;
  }
  rest->assign(array + 1, array + count);
  return true;
}

bool ChooseGenerator(const std::string& name) {
  if (name.empty() || name == "own") set_delta_generator(OWN_GENERATOR);
  else if (name == "library") set_delta_generator(LIBRARY_GENERATOR);
  else return false;
  return true;
}

std::string TakeOption(gchar** value) {
  std::string text = *value == nullptr ? "" : *value;
  g_free(*value);
  *value = nullptr;
  return text;
}

}  // namespace deltaup
