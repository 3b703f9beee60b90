// A command line is outside input: any arguments must either parse or end in
// a usage error whose help text is the usage line, and never read past the
// entries that argc admits.
#include "core/except.h"
#include "core/getopt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class ListStore : public Kvt::GetOpt::Store {
public:
  explicit ListStore(std::vector<std::string> &d) : data(d) {}
  Store *clone() const override { return new ListStore(data); }
  bool is_list() const override { return true; }
  void store() override {}
  void store(const std::string &text) override { data.push_back(text); }

private:
  std::vector<std::string> &data;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The entries are the input's pieces between NUL bytes, after the name.
  std::vector<std::string> args{"prog"};
  std::string piece;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(piece);
      piece.clear();
    } else {
      piece += static_cast<char>(data[i]);
    }
  }
  args.push_back(piece);

  // Exactly argc entries, without a null after them: reading past argc is
  // then an overflow that the address sanitizer reports.
  std::unique_ptr<const char *[]> argv(new const char *[args.size()]);
  for (std::size_t i = 0; i < args.size(); ++i)
    argv[i] = args[i].c_str();

  std::string size_text, name, target;
  std::vector<std::string> files;
  unsigned seen = 0;
  bool flag = false;
  float fps = 0;
  int level = 0;
  Kvt::GetOpt getopt;
  getopt.add_option('f', "fullscreen", size_text, Kvt::GetOpt::OPTIONAL_ARG).bind_seen_count(seen);
  getopt.add_option('n', "no-music", flag, Kvt::GetOpt::NO_ARG);
  getopt.add_option('b', "bool", flag, Kvt::GetOpt::OPTIONAL_ARG);
  getopt.add_option(0, "fps", fps, Kvt::GetOpt::REQUIRED_ARG);
  getopt.add_option('l', "level", level, Kvt::GetOpt::REQUIRED_ARG);
  getopt.add_option('o', "output", name, Kvt::GetOpt::REQUIRED_ARG);
  getopt.add_argument("files", ListStore(files), Kvt::GetOpt::REQUIRED_ARG);
  getopt.add_argument("target", target, Kvt::GetOpt::REQUIRED_ARG);

  const std::string usage = "Usage: " + getopt.generate_usage("prog");
  try {
    getopt(static_cast<unsigned>(args.size()), argv.get());
  } catch (const Kvt::usage_error &e) {
    const std::string what = e.what();
    if (what == "Help for prog:") {
      if (e.help().compare(0, 7, "\nUsage:") != 0)
        std::abort();
    } else if (e.help() != usage) {
      std::abort();
    }
  }
  return 0;
}
