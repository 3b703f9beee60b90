/*
 * Parses a command line against declared options and positional arguments, each delivering its
 * values into a Store that GetOpt clones. operator() walks argv: it handles options as it meets
 * them and collects the other entries in args_raw, then shares those texts out among the declared
 * arguments in order. Usage errors are rethrown carrying a usage line. A processed "--help" turns
 * the outcome into a usage_error that carries the full help text. GetOpt owns every OptionImpl and
 * ArgumentImpl through raw pointers and deletes them in its destructor. Declaration order drives
 * both parsing and the help layout.
 */
#include "core/getopt.h"

#include "core/except.h"
#include "core/formatter.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace Kvt {

// Holds one option's declaration, owns its store's clone, and counts the occurrences.
class GetOpt::OptionImpl : public GetOpt::Option {
public:
  OptionImpl(char s, const std::string &l, const Store &st, ArgType a)
      : shrt(s), lng(l), arg_type(a), store(st.clone()) {}

  Option &set_help(const std::string &h) override {
    help = h;
    return *this;
  }

  Option &set_help(const std::string &h, const std::string &m) override {
    help = h;
    metavar = m;
    return *this;
  }

  // The bound counter is written on each occurrence, not at binding time, so it keeps its own
  // value if the option never appears.
  Option &bind_seen_count(unsigned &count) override {
    ref_seen_count = &count;
    return *this;
  }

  unsigned get_seen_count() const override { return seen_count; }

  // An occurrence without a value; a short option at the end of its cluster
  // has already had its value requirement settled by the caller.
  void process(bool check_required = true) {
    if (check_required && arg_type == REQUIRED_ARG)
      throw usage_error("--" + lng + " requires an argument");
    // Counting comes before storing, so an occurrence whose value the store rejects is still
    // counted.
    count();
    try {
      // Any std::exception from the store becomes a usage_error that names the long option.
      store->store();
    } catch (const std::exception &e) {
      throw usage_error("Invalid argument for --" + lng + " (" + e.what() + ")");
    }
  }

  void process(const std::string &value) {
    if (arg_type == NO_ARG)
      throw usage_error("--" + lng + " takes no argument");
    count();
    try {
      store->store(value);
    } catch (const std::exception &e) {
      throw usage_error("Invalid argument for --" + lng + " (" + e.what() + ")");
    }
  }

  char shrt;
  std::string lng;
  ArgType arg_type;
  unsigned seen_count = 0;
  unsigned *ref_seen_count = nullptr;
  std::string help;
  // The placeholder shown after "=" in the usage and help texts.
  std::string metavar = "ARG";
  std::unique_ptr<Store> store;

private:
  void count() {
    ++seen_count;
    if (ref_seen_count)
      *ref_seen_count = seen_count;
  }
};

// A positional argument: type REQUIRED_ARG or OPTIONAL_ARG, and it takes a list when its store
// reports is_list.
class GetOpt::ArgumentImpl : public GetOpt::Argument {
public:
  ArgumentImpl(const std::string &n, const Store &st, ArgType t) : name(n), type(t), store(st.clone()) {}

  Argument &set_help(const std::string &h) override {
    help = h;
    return *this;
  }

  void process(const std::string &text) {
    try {
      store->store(text);
    } catch (const std::exception &e) {
      throw usage_error("Invalid " + name + " (" + e.what() + ")");
    }
  }

  std::string name;
  ArgType type;
  std::string help;
  std::unique_ptr<Store> store;
};

GetOpt::GetOpt() : help(false) {
  // The built-in option sets the member help flag. It is declared first, so it leads the option
  // list unless a later declaration with the long name "help" replaces it.
  add_option(0, "help", SimpleStore<bool>(help), NO_ARG).set_help("Displays this help");
}

GetOpt::~GetOpt() {
  for (OptionImpl *o : opts)
    delete o;
  for (ArgumentImpl *a : args)
    delete a;
}

GetOpt::Option &GetOpt::add_option(char shrt, const std::string &lng, const Store &store, ArgType arg_type) {
  // A long name is mandatory, and a list store needs REQUIRED_ARG.
  if (lng.empty())
    throw std::invalid_argument("GetOpt::add_option");
  if (store.is_list() && arg_type != REQUIRED_ARG)
    throw std::invalid_argument("GetOpt::add_option");

  // Build the new option first, so that a failing allocation or clone leaves
  // the declared options untouched.
  std::unique_ptr<OptionImpl> opt(new OptionImpl(shrt, lng, store, arg_type));
  // Reserving before the removal loop means the push_back below cannot throw after clashing
  // options have already been deleted.
  opts.reserve(opts.size() + 1);

  // Any option sharing the nonzero letter or the long name is deleted. The new one goes to the
  // end, so redeclaring an option moves it last in the help.
  for (auto i = opts.begin(); i != opts.end();) {
    if ((shrt && (*i)->shrt == shrt) || (*i)->lng == lng) {
      delete *i;
      i = opts.erase(i);
    } else {
      ++i;
    }
  }

  opts.push_back(opt.get());
  return *opt.release();
}

// At most one list argument is accepted. After an optional argument only further optional non-list
// ones may follow. After a list argument only required non-list ones may follow, so a list and an
// optional argument never coexist.
GetOpt::Argument &GetOpt::add_argument(const std::string &name, const Store &store, ArgType type) {
  if (type == NO_ARG)
    throw std::invalid_argument("GetOpt::add_argument");

  bool have_list = false;
  bool have_optional = false;
  for (const ArgumentImpl *a : args) {
    if (a->store->is_list())
      have_list = true;
    else if (a->type == OPTIONAL_ARG)
      have_optional = true;
  }

  if (have_optional && (store.is_list() || type != OPTIONAL_ARG))
    throw std::invalid_argument("GetOpt::add_argument");
  if (have_list && (store.is_list() || type == OPTIONAL_ARG))
    throw std::invalid_argument("GetOpt::add_argument");

  std::unique_ptr<ArgumentImpl> arg(new ArgumentImpl(name, store, type));
  args.push_back(arg.get());
  return *arg.release();
}

GetOpt::OptionImpl &GetOpt::get_option(char shrt) {
  for (OptionImpl *o : opts)
    if (o->shrt == shrt)
      return *o;
  throw usage_error(std::string("Unknown option -") + shrt);
}

GetOpt::OptionImpl &GetOpt::get_option(const std::string &lng) {
  for (OptionImpl *o : opts)
    if (o->lng == lng)
      return *o;
  throw usage_error("Unknown option --" + lng);
}

void GetOpt::operator()(unsigned argc, const char *const *argv) {
  // A process may be started with no arguments at all, not even its name.
  const std::string argv0 = (argc > 0 && argv[0]) ? argv[0] : "";

  try {
    // An entry that does not start with '-' is positional, and a null entry reads as an empty
    // positional text.
    for (unsigned i = 1; i < argc;) {
      const char *arg = argv[i] ? argv[i] : "";
      if (arg[0] != '-') {
        args_raw.push_back(arg);
        ++i;
      } else if (arg[1] == 0) {
        // A lone "-" is neither an option nor a positional text.
        ++i;
      } else if (arg[1] != '-') {
        // process_short and process_long return how many entries they consumed, 1 or 2.
        i += process_short(argc, argv, i);
      } else if (arg[2] != 0) {
        i += process_long(argc, argv, i);
      } else {
        // "--" ends the options; the marker itself is not a text.
        for (++i; i < argc; ++i)
          args_raw.push_back(argv[i] ? argv[i] : "");
      }
    }

    if (!args.empty())
      process_args();
  } catch (const usage_error &e) {
    if (!help)
      throw usage_error(e.what(), "Usage: " + generate_usage(argv0, false));
  }

  // A help request always ends in an exception, even when parsing succeeded.
  if (help)
    throw usage_error("Help for " + argv0 + ":",
                      "\nUsage:\n  " + generate_usage(argv0, true) + "\n\n" + generate_help());
}

// Each letter of a cluster is an option. The first one that takes a value and is not last consumes
// the rest of the entry, so "-ofile" gives o the value "file". At the end of a cluster, only a
// required option reads the next entry, even one starting with '-'; an optional one gets no value.
unsigned GetOpt::process_short(unsigned argc, const char *const *argv, unsigned i) {
  const char *cluster = argv[i] + 1;
  for (const char *c = cluster; *c; ++c) {
    OptionImpl &opt = get_option(*c);
    if (c[1] && opt.arg_type != NO_ARG) {
      opt.process(std::string(c + 1));
      return 1;
    }
    if (!c[1] && opt.arg_type == REQUIRED_ARG) {
      // The next entry is the value whatever it looks like, but only an
      // entry that exists: argc, not a null terminator, bounds the look-ahead.
      if (i + 1 < argc && argv[i + 1]) {
        opt.process(std::string(argv[i + 1]));
        return 2;
      }
      throw usage_error(std::string("-") + *c + " requires an argument");
    }
    opt.process(false);
  }
  return 1;
}

// The entry is split at its first '=', so the value may be empty or contain '='. Without '=', only
// a required option takes the next entry.
unsigned GetOpt::process_long(unsigned argc, const char *const *argv, unsigned i) {
  const std::string entry(argv[i] + 2);
  const std::string::size_type equals = entry.find('=');
  const std::string name = entry.substr(0, equals);
  OptionImpl &opt = get_option(name);

  if (equals != std::string::npos) {
    opt.process(entry.substr(equals + 1));
    return 1;
  }
  if (opt.arg_type == REQUIRED_ARG) {
    if (i + 1 < argc && argv[i + 1]) {
      opt.process(std::string(argv[i + 1]));
      return 2;
    }
    throw usage_error("--" + name + " requires an argument");
  }
  opt.process();
  return 1;
}

// Non-list arguments take one text each, in order. A list argument takes every text except those
// kept for the arguments after it. Example: arguments A, list L, B with five texts: A gets t1, end
// is 5 - 1 = 4, L gets t2 to t4, and B gets t5.
void GetOpt::process_args() {
  const long count = static_cast<long>(args_raw.size());
  long k = 0;
  for (std::size_t j = 0; j < args.size(); ++j) {
    ArgumentImpl &arg = *args[j];
    if (!arg.store->is_list()) {
      if (k < count)
        arg.process(args_raw[k++]);
      else if (arg.type == REQUIRED_ARG)
        throw usage_error(arg.name + " is required");
      continue;
    }

    // If end is below k, there are too few texts even for the later arguments. The list then takes
    // nothing, and those later arguments report themselves.
    const long end = count - static_cast<long>(args.size() - j - 1);
    if (end > k) {
      for (; k < end; ++k)
        arg.process(args_raw[k]);
    } else if (end == k && arg.type == REQUIRED_ARG) {
      throw usage_error(arg.name + " is required");
    }
  }
}

// The compact form abbreviates options to " [options]". The full form brackets each one, as in "
// [-v|--verbose]" or " [--out=ARG]". Optional arguments are bracketed, and a list argument is
// followed by " ...".
std::string GetOpt::generate_usage(const std::string &argv0, bool compact) const {
  std::string result = argv0;
  if (compact) {
    result += " [options]";
  } else {
    for (const OptionImpl *o : opts) {
      result += " [";
      if (o->shrt)
        result += format("-%c|", o->shrt);
      result += format("--%s", o->lng);
      if (o->arg_type == OPTIONAL_ARG)
        result += format("[=%s]", o->metavar);
      else if (o->arg_type == REQUIRED_ARG)
        result += format("=%s", o->metavar);
      result += ']';
    }
  }

  for (const ArgumentImpl *a : args) {
    result += ' ';
    if (a->type == OPTIONAL_ARG)
      result += '[';
    result += format("<%s>", a->name);
    if (a->store->is_list())
      result += " ...";
    if (a->type == OPTIONAL_ARG)
      result += ']';
  }
  return result;
}

std::string GetOpt::generate_help() const {
  bool any_short = false;
  for (const OptionImpl *o : opts)
    if (o->shrt)
      any_short = true;

  std::vector<std::string> opt_columns;
  opt_columns.reserve(opts.size());
  std::string::size_type width = 0;
  for (const OptionImpl *o : opts) {
    std::string column;
    // When any option has a letter, options without one are indented four spaces so the long names
    // line up.
    if (o->shrt)
      column = format("-%c, ", o->shrt);
    else if (any_short)
      column = "    ";
    column += format("--%s", o->lng);
    if (o->arg_type == OPTIONAL_ARG)
      column += format("[=%s]", o->metavar);
    else if (o->arg_type == REQUIRED_ARG)
      column += format("=%s", o->metavar);
    width = std::max(width, column.size());
    opt_columns.push_back(column);
  }

  std::vector<std::string> arg_columns;
  arg_columns.reserve(args.size());
  for (const ArgumentImpl *a : args) {
    arg_columns.push_back(format("<%s>", a->name));
    width = std::max(width, arg_columns.back().size());
  }

  // width is the widest column among options and arguments, so the padding never underflows and
  // each help text starts two spaces past the widest column.
  auto line = [width](const std::string &column, const std::string &help) {
    return format("  %s%s%s\n", column, std::string(width + 2 - column.size(), ' '), help);
  };

  std::string result = "Options:\n";
  for (std::size_t i = 0; i < opts.size(); ++i)
    result += line(opt_columns[i], opts[i]->help);

  if (!args.empty()) {
    result += "\nArguments:\n";
    for (std::size_t i = 0; i < args.size(); ++i)
      result += line(arg_columns[i], args[i]->help);
  }
  return result;
}

} // namespace Kvt
