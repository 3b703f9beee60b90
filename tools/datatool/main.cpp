// datatool: parses data files in any form and prints their statements in
// the text form, one per line, with their blocks indented. Useful to check a
// hand-written data file, or to see what a binary or compressed one holds.

#include "core/except.h"
#include "core/strutils.h"
#include "datafile/except.h"
#include "datafile/parser.h"
#include "datafile/statement.h"
#include "io/bufferedfile.h"
#include "io/console.h"
#include "io/memory.h"
#include "tools/datatool/binarywriter.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

const char HELP[] =
    "Usage: datatool [OPTION]... FILE...\n"
    "Parses data files (text, binary after \"__bin\", compressed after \"__z\", or JSON\n"
    "when the first byte is '{' or '[') and prints their statements in the text form.\n"
    "A FILE of \"-\" reads standard input.\n"
    "\n"
    "  -r, --raw         also print the control statements (\"__src\", \"__z\", ...)\n"
    "  -l, --locations   append each statement's source, line and signature\n"
    "  -b, --binary      write the statements in the binary form instead\n"
    "      --float-bits=N   width of binary floats, 8 to 64 (default 32; 64 keeps\n"
    "                    every value exactly)\n"
    "  -h, --help        print this help and exit\n"
    "\n"
    "Exit status: 0 when every file parses, 1 for a usage error, 2 when a file\n"
    "fails (the error names its source and line).\n";

struct Options {
  bool raw = false;
  bool locations = false;
  bool binary = false;
  unsigned float_bits = 32;
};

bool is_identifier_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A symbol as a bare word. The backslash keeps a name that starts like a
// number, or one spelled true or false, from reading back as something else.
std::string symbol_text(const std::string &name) {
  bool plain = !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z') ||
                                 name[0] == '_');
  for (char c : name)
    if (!is_identifier_char(c))
      plain = false;
  if (plain && name != "true" && name != "false")
    return name;
  return "\\" + name;
}

// The shortest text that reads back as the same double, always with a point
// or an exponent so that it stays a float.
std::string float_text(double v) {
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), v);
  std::string text(buf, r.ptr);
  if (text.find_first_of(".en") == std::string::npos)
    text += ".0";
  return text;
}

std::string value_text(const Kvt::DataFile::Value &v) {
  switch (v.signature) {
  case 'i':
    return std::to_string(v.value.value<long long>());
  case 'f':
    return float_text(v.value.value<double>());
  case 's':
    return "\"" + Kvt::c_escape(v.value.value<std::string>(), false) + "\"";
  case 'b':
    return v.value.value<bool>() ? "true" : "false";
  case 'e':
    return symbol_text(v.value.value<Kvt::DataFile::Symbol>().name);
  default:
    return "?";
  }
}

void print(std::ostream &out, const Kvt::DataFile::Statement &st, unsigned indent, const Options &options) {
  std::string pad(indent * 2, ' ');
  out << pad << st.keyword;
  for (const Kvt::DataFile::Value &v : st.args)
    out << ' ' << value_text(v);
  std::string note;
  if (options.locations)
    note = "  // " + st.get_location() + " (" + st.get_signature() + ")";
  if (st.sub.empty()) {
    out << ';' << note << '\n';
    return;
  }
  out << note << '\n' << pad << "{\n";
  for (const Kvt::DataFile::Statement &s : st.sub)
    print(out, s, indent + 1, options);
  out << pad << "};\n";
}

// Standard output failed (a full disk, a closed pipe): nothing more of the
// output can be trusted.
class output_error : public std::runtime_error {
public:
  explicit output_error(int code)
      : std::runtime_error(Kvt::DataFile::data_error("standard output", 0, Kvt::system_error("write", code)).what()) {
  }
};

// Throws output_error once standard output has failed. The stream does not
// keep the system's error, so errno is read right after the failure shows.
void check_output() {
  if (!std::cout)
    throw output_error(errno ? errno : EIO);
}

void flush_output() {
  errno = 0;
  std::cout.flush();
  check_output();
}

void dump(Kvt::IO::Base &in, const std::string &name, const Options &options) {
  if (options.binary) {
    Kvt::DataTool::BinaryWriter writer(std::cout, options.float_bits);
    writer.write_all(in, name, [] { check_output(); });
    return;
  }
  Kvt::DataFile::Parser parser(in, name);
  while (parser) {
    Kvt::DataFile::Statement st = parser.parse(options.raw);
    if (!st.valid)
      break;
    print(std::cout, st, 0, options);
    check_output();
  }
}

// The error of one file as one line: a data error already names its source,
// line and kind; any other names the file, the error's type and its text.
std::string error_text(const std::exception &e, const std::string &file) {
  if (dynamic_cast<const Kvt::DataFile::data_error *>(&e) || dynamic_cast<const output_error *>(&e))
    return e.what();
  return Kvt::DataFile::data_error(file, 0, e).what();
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  std::vector<std::string> files;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (only_files || arg == "-" || arg.empty() || arg[0] != '-')
      files.push_back(arg);
    else if (arg == "--")
      only_files = true;
    else if (arg == "-r" || arg == "--raw")
      options.raw = true;
    else if (arg == "-l" || arg == "--locations")
      options.locations = true;
    else if (arg == "-b" || arg == "--binary")
      options.binary = true;
    else if (arg.compare(0, 13, "--float-bits=") == 0) {
      const char *begin = arg.c_str() + 13, *end = arg.c_str() + arg.size();
      std::from_chars_result r = std::from_chars(begin, end, options.float_bits);
      if (r.ec != std::errc() || r.ptr != end || options.float_bits < 8 || options.float_bits > 64) {
        std::cerr << "datatool: bad float width " << arg << "\n\n" << HELP;
        return 1;
      }
    } else if (arg == "-h" || arg == "--help") {
      std::cout << HELP;
      return 0;
    } else {
      std::cerr << "datatool: unknown option " << arg << "\n\n" << HELP;
      return 1;
    }
  }
  if (files.empty()) {
    std::cerr << "datatool: no file given\n\n" << HELP;
    return 1;
  }

  int status = 0;
  for (const std::string &file : files) {
    try {
      if (file == "-") {
        // Through the console stream, whose read reports a failure where
        // std::cin would only look like an early end.
        std::string data;
        char buf[65536];
        while (unsigned n = Kvt::IO::console_input.read(buf, sizeof(buf)))
          data.append(buf, n);
        Kvt::IO::Memory mem(data.data(), static_cast<unsigned>(data.size()));
        dump(mem, "<stdin>", options);
      } else {
        Kvt::IO::BufferedFile in(file, Kvt::IO::READ);
        dump(in, file, options);
      }
    } catch (const output_error &e) {
      std::cerr << "datatool: " << e.what() << '\n';
      return 2;
    } catch (const std::exception &e) {
      std::cout.flush();
      std::cerr << "datatool: " << error_text(e, file == "-" ? "<stdin>" : file) << '\n';
      status = 2;
    }
  }
  // What is still buffered may fail to go out too.
  try {
    flush_output();
  } catch (const output_error &e) {
    std::cerr << "datatool: " << e.what() << '\n';
    return 2;
  }
  return status;
}
