// packwriter: writes a pack file from data directories. The library reads
// packs but never writes them; this tool is how they are made.
//
// Every regular file found directly inside the given directories goes into
// the pack under its bare name. A name found in several directories is taken
// from the last one given, as a directory source resolves it, so a pack made
// from "data" and "data/show" holds what a directory source filled from the
// same directories would load. Subdirectories are not descended into.

#include "core/strutils.h"
#include "datafile/except.h"
#include "datafile/parser.h"
#include "fs/dir.h"
#include "fs/path.h"
#include "fs/stat.h"
#include "io/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char HELP[] =
    "Usage: packwriter [OPTION]... -o PACK DIRECTORY...\n"
    "Writes a pack file holding every regular file found directly inside the\n"
    "DIRECTORY arguments, under its bare name. A name found in several directories\n"
    "is taken from the last one given. The pack begins with a text index that\n"
    "lists every file with its byte range and ends with \"__end\"; the files'\n"
    "bytes follow it.\n"
    "\n"
    "  -o, --output PACK         the pack file to write (required)\n"
    "  -c, --collection SUFFIX   files whose names end in SUFFIX are collection\n"
    "                            files: each of their statements defines one item,\n"
    "                            and the index declares those items (repeatable)\n"
    "  -h, --help                print this help and exit\n"
    "\n"
    "Exit status: 0 when the pack is written, 1 for a usage error, 2 when a\n"
    "directory or file cannot be read or the pack cannot be written.\n";

struct Entry {
  std::string path;
  std::string data;
  // Items of a collection file: name and keyword.
  std::vector<std::pair<std::string, std::string>> objects;
  bool collection = false;
};

class usage_error : public std::runtime_error {
public:
  explicit usage_error(const std::string &what) : std::runtime_error(what) {}
};

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw std::runtime_error("cannot read " + path);
  return data;
}

bool ends_with(const std::string &s, const std::string &suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The items a collection file defines: each statement is a keyword with the
// item's name as its one string argument.
void read_objects(Entry &e) {
  Kvt::IO::Memory mem(e.data.data(), static_cast<unsigned>(e.data.size()));
  Kvt::DataFile::Parser parser(mem, e.path);
  while (parser) {
    Kvt::DataFile::Statement st = parser.parse();
    if (!st.valid)
      break;
    if (st.get_signature() != "s")
      throw std::runtime_error(st.get_location() + ": not an item statement (keyword and one name)");
    e.objects.emplace_back(st.args[0].value.value<std::string>(), st.keyword);
  }
  e.collection = true;
}

std::string quote(const std::string &s) { return "\"" + Kvt::c_escape(s, false) + "\""; }

// The index with file offsets counted from base_offset.
std::string make_index(const std::map<std::string, Entry> &entries, unsigned long long base) {
  std::ostringstream out;
  out << "base_offset " << base << ";\n";
  unsigned long long offset = 0;
  for (const auto &e : entries) {
    out << "file " << quote(e.first) << " { slice " << offset << " " << e.second.data.size() << ";";
    for (const auto &o : e.second.objects)
      out << " object " << quote(o.first) << " " << quote(o.second) << ";";
    out << " };\n";
    offset += e.second.data.size();
  }
  out << "__end;\n";
  return out.str();
}

int run(int argc, char **argv) {
  std::string output;
  std::vector<std::string> dirs;
  std::vector<std::string> collection_suffixes;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << HELP;
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc)
        throw usage_error(arg + " needs an argument");
      output = argv[++i];
    } else if (arg == "-c" || arg == "--collection") {
      if (i + 1 >= argc)
        throw usage_error(arg + " needs an argument");
      collection_suffixes.push_back(argv[++i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw usage_error("unknown option " + arg);
    } else {
      dirs.push_back(arg);
    }
  }
  if (output.empty())
    throw usage_error("no output file (-o)");
  if (dirs.empty())
    throw usage_error("no directory given");

  std::map<std::string, Entry> entries;
  for (const std::string &dir : dirs) {
    for (const std::string &name : Kvt::FS::list_files(dir)) {
      std::string path = (Kvt::FS::Path(dir) / Kvt::FS::Path(name)).str();
      if (Kvt::FS::stat(path).type != Kvt::FS::REGULAR)
        continue;
      Entry e;
      e.path = path;
      e.data = read_file(path);
      for (const std::string &suffix : collection_suffixes)
        if (ends_with(name, suffix) && !e.collection)
          read_objects(e);
      entries[name] = std::move(e);
    }
  }

  // The base offset is the index's own length, which depends on how many
  // digits the offset has: repeat until it holds still.
  unsigned long long base = 0;
  std::string index;
  for (;;) {
    index = make_index(entries, base);
    if (index.size() == base)
      break;
    base = index.size();
  }

  std::string tmp = output + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << index;
    for (const auto &e : entries)
      out << e.second.data;
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      throw std::runtime_error("cannot write " + output);
    }
  }
  if (std::rename(tmp.c_str(), output.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("cannot write " + output + ": " + std::strerror(errno));
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const usage_error &e) {
    std::cerr << "packwriter: " << e.what() << "\nTry 'packwriter --help'.\n";
    return 1;
  } catch (const std::exception &e) {
    std::cerr << "packwriter: " << e.what() << "\n";
    return 2;
  }
}
