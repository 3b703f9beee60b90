#ifndef KVT_DATAFILE_LOADER_H
#define KVT_DATAFILE_LOADER_H

#include "core/noncopyable.h"
#include "datafile/loaderaction.h"
#include "datafile/statement.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace Kvt {
namespace DataFile {

class Parser;

// Executes statements on one object through a table from keyword and
// argument signature to keyword action. Derived loaders register their
// keywords in their constructors; substatements go to sub-loaders through
// load_sub. Every failure reaches the caller once, as a data_error naming
// the innermost failing statement.
class Loader : private NonCopyable {
public:
  Loader();
  virtual ~Loader();

  // Takes ownership of the action (which may be null: the keyword is then
  // accepted and ignored with any arguments) and files it under the keyword
  // and the action's signature ("*" for null), replacing an action filed
  // under the same key.
  void add(const std::string &keyword, LoaderAction *action);
  // Typed registration: a member function of a loader class with up to five
  // parameters, or one or two data members of the object being loaded. The
  // action's signature follows from the parameter or member types.
  template <typename L, typename... A>
  void add(const std::string &keyword, void (L::*func)(A...));
  template <typename O, typename T, typename = std::enable_if_t<!std::is_function<T>::value>>
  void add(const std::string &keyword, T O::*member);
  template <typename O, typename T1, typename T2>
  void add(const std::string &keyword, T1 O::*member1, T2 O::*member2);
  // Asks the given loader for keywords this one lacks; not owned.
  void add_auxiliary_loader(Loader &loader);

  // The first entry of the keyword, in signature order, that accepts the
  // key's signature; null for a null action. Throws unknown_keyword or
  // invalid_signature.
  LoaderAction *find_action(const StatementKey &key) const;
  bool has_action(const StatementKey &key) const;

  // Executes every statement the parser delivers, then finish().
  void load(Parser &parser);
  // Executes the substatements of a statement, then finish().
  void load(const Statement &statement);
  // Executes one statement.
  void load_statement(const Statement &statement);
  // The direct-load loop of one nesting level.
  void load_direct(Parser &parser, unsigned level);

  // Whether a registered signature takes a statement's signature: "*" takes
  // any, "X*" any number of X (an 'i' where X is 'f'), otherwise position by
  // position with an 'i' accepted for an 'f'.
  static bool signature_accepts(const std::string &registered, const std::string &signature);

  // Called by an action: executes the current statement's substatements (or,
  // in a direct load, the next nesting level) on the sub-loader.
  void load_sub(Loader &loader);

  // Throw std::logic_error "no current statement" outside an action.
  const Statement &get_statement() const;
  const std::string &get_source() const;

protected:
  // Called once after the last statement of each load into this loader.
  virtual void finish() {}

  // When set, a statement whose action left its substatements unloaded is
  // an error.
  void set_check_sub(bool check) { check_sub = check; }

private:
  struct KeyLess {
    using is_transparent = void;
    bool operator()(const StatementKey &a, const StatementKey &b) const { return a < b; }
    bool operator()(const StatementKey &a, const std::string &keyword) const { return a.keyword < keyword; }
    bool operator()(const std::string &keyword, const StatementKey &a) const { return keyword < a.keyword; }
  };
  enum LookupResult { FOUND, NO_KEYWORD, NO_SIGNATURE };

  LookupResult lookup(const std::string &keyword, const std::string &signature, LoaderAction *&action) const;
  LoaderAction *find_action(const std::string &keyword, const std::string &signature) const;
  void run_statement(const Statement &statement);

  std::map<StatementKey, std::unique_ptr<LoaderAction>, KeyLess> actions;
  Parser *cur_parser;
  unsigned cur_level;
  const Statement *cur_statement;
  bool sub_loaded;
  bool direct;
  std::list<Loader *> aux_loaders;
  bool check_sub;
  // Counts the changes of the table, so that a direct load can keep the
  // actions it has looked up for as long as they stay valid.
  unsigned long table_version;
};

} // namespace DataFile
} // namespace Kvt

// The keyword actions behind the typed registrations.
#include "datafile/loaderfunc.h"
#include "datafile/loadvalue.h"

#endif
