#ifndef KVT_CORE_GETOPT_H
#define KVT_CORE_GETOPT_H

#include "core/lexicalconverter.h"
#include "core/noncopyable.h"

#include <string>
#include <type_traits>
#include <vector>

namespace Kvt {

// Command-line parser: the program declares its options and positional
// arguments, each bound to a variable of its own through a store; the parse
// writes the values straight into those variables. Every error on the command
// line, and a request for help, is thrown as Kvt::usage_error whose message
// and help text are ready to print.
class GetOpt : private NonCopyable {
public:
  enum ArgType {
    NO_ARG = 0,       // an option that takes no value
    OPTIONAL_ARG = 1, // takes a value only when attached; an argument that may be absent
    REQUIRED_ARG = 2  // always takes a value; an argument that must be present
  };

  // Where a parsed value goes.
  class Store {
  public:
    virtual ~Store() = default;
    // A copy writing to the same place, owned by the caller.
    virtual Store *clone() const = 0;
    // True for a store that accepts several values.
    virtual bool is_list() const = 0;
    // An occurrence without a value.
    virtual void store() = 0;
    // An occurrence with a value.
    virtual void store(const std::string &text) = 0;
  };

  // Writes into one variable of the caller, which must outlive every parse
  // that can reach it. A bool becomes true on an occurrence without a value;
  // other types keep their value then. A text is converted completely before
  // the variable is written, so a failed conversion leaves it as it was.
  template <typename T>
  class SimpleStore : public Store {
  public:
    explicit SimpleStore(T &d) : data(d) {}

    Store *clone() const override { return new SimpleStore(data); }
    bool is_list() const override { return false; }

    void store() override {
      if constexpr (std::is_same_v<T, bool>)
        data = true;
    }

    void store(const std::string &text) override {
      if constexpr (std::is_same_v<T, std::string>)
        data = text;
      else
        data = lexical_cast<T>(text);
    }

  private:
    T &data;
  };

  // A declared option; the setters return the option so that calls chain.
  class Option {
  public:
    virtual ~Option() = default;
    virtual Option &set_help(const std::string &help) = 0;
    // Also names the value in the usage and help texts (default "ARG").
    virtual Option &set_help(const std::string &help, const std::string &metavar) = 0;
    // The counter receives the number of occurrences after each one.
    virtual Option &bind_seen_count(unsigned &count) = 0;
    virtual unsigned get_seen_count() const = 0;
  };

  // A declared positional argument.
  class Argument {
  public:
    virtual ~Argument() = default;
    virtual Argument &set_help(const std::string &help) = 0;
  };

  // Registers the built-in option "help".
  GetOpt();
  ~GetOpt();

  // Declares an option with the short character shrt (0 for none) and the
  // long name lng. An earlier option with the same long name or the same
  // short character is replaced. The parser keeps a clone of the store. The
  // returned reference lives as long as the parser, or until the option is
  // replaced.
  Option &add_option(char shrt, const std::string &lng, const Store &store, ArgType arg_type);

  // The same with a SimpleStore over var.
  template <typename T, typename = std::enable_if_t<!std::is_base_of_v<Store, T>>>
  Option &add_option(char shrt, const std::string &lng, T &var, ArgType arg_type) {
    return add_option(shrt, lng, SimpleStore<T>(var), arg_type);
  }

  // Declares a positional argument. After an optional argument only optional
  // ones may follow, after a list argument only required non-list ones.
  Argument &add_argument(const std::string &name, const Store &store, ArgType type);

  template <typename T, typename = std::enable_if_t<!std::is_base_of_v<Store, T>>>
  Argument &add_argument(const std::string &name, T &var, ArgType type) {
    return add_argument(name, SimpleStore<T>(var), type);
  }

  // Parses argv[1] to argv[argc - 1]; argv[0] is the program's name as
  // invoked. Returns normally when the line is valid and no help was asked
  // for; otherwise throws Kvt::usage_error.
  void operator()(unsigned argc, const char *const *argv);

  // The usage line without "Usage: ": the program name followed by every
  // option (or just " [options]" when compact) and the positional arguments.
  std::string generate_usage(const std::string &argv0, bool compact = false) const;

  // The "Options:" listing and, when arguments are declared, the
  // "Arguments:" listing.
  std::string generate_help() const;

private:
  class OptionImpl;
  class ArgumentImpl;

  OptionImpl &get_option(char shrt);
  OptionImpl &get_option(const std::string &lng);
  unsigned process_short(unsigned argc, const char *const *argv, unsigned i);
  unsigned process_long(unsigned argc, const char *const *argv, unsigned i);
  void process_args();

  bool help;
  std::vector<OptionImpl *> opts;
  std::vector<ArgumentImpl *> args;
  std::vector<std::string> args_raw;
};

} // namespace Kvt

#endif
