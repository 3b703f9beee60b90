#ifndef KVT_TOOLS_COMMON_TOOLMAIN_H
#define KVT_TOOLS_COMMON_TOOLMAIN_H

// The frame of the command-line tools' main(): a wrong command line ends a
// tool with 1 and a pointer to its --help, any other error with 2, each
// message after the tool's name on standard error.

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace Tool {

// A command line the tool can't use.
class usage_error : public std::runtime_error {
public:
  explicit usage_error(const std::string &what) : std::runtime_error(what) {}
};

// The exit code of the tool called name whose work is run(argc, argv).
inline int main(const char *name, int (*run)(int, char **), int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const usage_error &e) {
    std::cerr << name << ": " << e.what() << "\nTry '" << name << " --help'.\n";
    return 1;
  } catch (const std::exception &e) {
    std::cerr << name << ": " << e.what() << "\n";
    return 2;
  }
}

} // namespace Tool

#endif
