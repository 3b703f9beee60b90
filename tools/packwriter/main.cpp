// packwriter: writes a pack file from data directories. The library reads
// packs but never writes them; this tool is how they are made.
//
// Every regular file found directly inside the given directories goes into
// the pack under its bare name. A name found in several directories is taken
// from the last one given, as a directory source resolves it, so a pack made
// from "data" and "data/show" holds what a directory source filled from the
// same directories would load. Subdirectories are not descended into.

#include "core/except.h"
#include "core/strutils.h"
#include "datafile/except.h"
#include "datafile/parser.h"
#include "fs/dir.h"
#include "fs/path.h"
#include "fs/stat.h"
#include "io/file.h"
#include "io/memory.h"
#include "tools/common/toolmain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <list>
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

using Tool::usage_error;

// A failure about one file or directory: its name, then the error's type
// and text, as the data language's errors read.
std::runtime_error failure(const std::string &path, const std::exception &e) {
  return std::runtime_error(Kvt::DataFile::data_error(path, 0, e).what());
}

std::string read_file(const std::string &path) {
  Kvt::IO::File in(path, Kvt::IO::READ);
  std::string data;
  char buf[65536];
  while (unsigned n = in.read(buf, sizeof(buf)))
    data.append(buf, n);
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

void write_fully(Kvt::IO::File &out, const std::string &data) {
  const char *p = data.data();
  std::size_t left = data.size();
  while (left) {
    unsigned n = out.write(p, static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30)));
    if (n == 0)
      throw Kvt::system_error("write", "nothing was written");
    p += n;
    left -= n;
  }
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
    std::list<std::string> names;
    try {
      names = Kvt::FS::list_files(dir);
    } catch (const std::exception &e) {
      throw failure(dir, e);
    }
    for (const std::string &name : names) {
      std::string path = (Kvt::FS::Path(dir) / Kvt::FS::Path(name)).str();
      Entry e;
      try {
        if (Kvt::FS::stat(path).type != Kvt::FS::REGULAR)
          continue;
        e.path = path;
        e.data = read_file(path);
      } catch (const std::exception &x) {
        throw failure(path, x);
      }
      // A data error names the file and line itself.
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
  try {
    Kvt::IO::File out(tmp, Kvt::IO::WRITE, Kvt::IO::CREATE | Kvt::IO::TRUNCATE);
    write_fully(out, index);
    for (const auto &e : entries)
      write_fully(out, e.second.data);
  } catch (const std::exception &e) {
    std::remove(tmp.c_str());
    throw failure(output, e);
  }
  if (std::rename(tmp.c_str(), output.c_str()) != 0) {
    Kvt::system_error e("rename", errno);
    std::remove(tmp.c_str());
    throw failure(output, e);
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) { return Tool::main("packwriter", run, argc, argv); }
