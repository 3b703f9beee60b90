#include "datafile/loader.h"

#include "datafile/except.h"
#include "datafile/parser.h"

#include <stdexcept>

namespace Kvt {
namespace DataFile {

namespace {

// Puts a variable back to its value at construction when a step ends, also
// by an error, so that nested loads leave their callers' state intact.
template <typename T>
class Restore {
public:
  explicit Restore(T &var) : var(var), saved(var) {}
  ~Restore() { var = saved; }
  Restore(const Restore &) = delete;
  Restore &operator=(const Restore &) = delete;

private:
  T &var;
  T saved;
};

const char NO_STATEMENT[] = "no current statement";

// The actions that the table gave for the last few keys of a direct load.
// An entry is used only for an equal key and an unchanged table, so neither
// a redefinition in the input nor a change of the table can make it stale.
class ActionCache {
public:
  ActionCache() : next(0) {}

  // The key's address picks the entry (a binary mode keeps one key object
  // per definition); its content decides, since a freed definition's
  // address may come back for another.
  LoaderAction *find(const StatementKey &key, unsigned long version) const {
    for (const Entry &e : entries)
      if (e.address == &key && e.action && e.version == version && same(e.key.keyword, key.keyword) &&
          same(e.key.signature, key.signature))
        return e.action;
    return nullptr;
  }

  void store(const StatementKey &key, unsigned long version, LoaderAction *action) {
    if (!action)
      return;
    Entry &e = entries[next];
    next = (next + 1) % SIZE;
    e.address = &key;
    e.key = key;
    e.version = version;
    e.action = action;
  }

private:
  // Keywords and signatures are short: a plain loop beats a library call.
  static bool same(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
      return false;
    const char *p = a.data(), *q = b.data();
    for (std::size_t i = 0, n = a.size(); i < n; ++i)
      if (p[i] != q[i])
        return false;
    return true;
  }

  static const unsigned SIZE = 8;
  struct Entry {
    const StatementKey *address = nullptr;
    StatementKey key;
    unsigned long version = 0;
    LoaderAction *action = nullptr;
  };
  Entry entries[SIZE];
  unsigned next;
};

} // namespace

Loader::Loader()
    : cur_parser(nullptr), cur_level(0), cur_statement(nullptr), sub_loaded(false), direct(false),
      check_sub(false), table_version(0) {}

Loader::~Loader() {}

void Loader::add(const std::string &keyword, LoaderAction *action) {
  std::unique_ptr<LoaderAction> owned(action);
  StatementKey key(keyword, action ? action->get_signature() : std::string("*"));
  actions[key] = std::move(owned);
  ++table_version;
}

void Loader::add_auxiliary_loader(Loader &loader) { aux_loaders.push_back(&loader); }

bool Loader::signature_accepts(const std::string &registered, const std::string &signature) {
  if (registered.size() == 1 && registered[0] == '*')
    return true;
  if (registered.size() == 2 && registered[1] == '*') {
    char x = registered[0];
    for (char s : signature)
      if (s != x && !(s == 'i' && x == 'f'))
        return false;
    return true;
  }
  if (registered.size() != signature.size())
    return false;
  for (std::size_t i = 0; i < registered.size(); ++i) {
    char r = registered[i];
    char s = signature[i];
    if (s != r && !(s == 'i' && r == 'f'))
      return false;
  }
  return true;
}

Loader::LookupResult Loader::lookup(const std::string &keyword, const std::string &signature,
                                    LoaderAction *&action) const {
  auto it = actions.lower_bound(keyword);
  if (it == actions.end() || it->first.keyword != keyword)
    return NO_KEYWORD;
  // Entries of one keyword come in byte order of their signatures, and the
  // first that accepts wins: "*" before any letter, "f" before "i".
  for (; it != actions.end() && it->first.keyword == keyword; ++it) {
    if (signature_accepts(it->first.signature, signature)) {
      action = it->second.get();
      return FOUND;
    }
  }
  return NO_SIGNATURE;
}

LoaderAction *Loader::find_action(const std::string &keyword, const std::string &signature) const {
  LoaderAction *action = nullptr;
  switch (lookup(keyword, signature, action)) {
  case NO_KEYWORD:
    throw unknown_keyword(keyword);
  case NO_SIGNATURE:
    throw invalid_signature(keyword, signature);
  default:
    return action;
  }
}

LoaderAction *Loader::find_action(const StatementKey &key) const { return find_action(key.keyword, key.signature); }

bool Loader::has_action(const StatementKey &key) const {
  LoaderAction *action = nullptr;
  return lookup(key.keyword, key.signature, action) == FOUND;
}

void Loader::load(Parser &parser) {
  while (parser) {
    if (parser.peek(0)) {
      load_direct(parser, 0);
      continue;
    }
    if (!parser)
      break;
    Statement st = parser.parse(true);
    // An invalid statement is the end of what the mode can deliver; asking
    // again could only repeat it.
    if (!st.valid)
      break;
    if (!st.control)
      load_statement(st);
  }
  finish();
}

void Loader::load(const Statement &statement) {
  for (const Statement &s : statement.sub)
    load_statement(s);
  finish();
}

void Loader::load_statement(const Statement &statement) {
  Restore<const Statement *> restore(cur_statement);
  cur_statement = &statement;
  try {
    run_statement(statement);
  } catch (const data_error &) {
    throw;
  } catch (const std::exception &e) {
    throw data_error(statement.source, statement.line, e);
  }
}

void Loader::run_statement(const Statement &statement) {
  std::string signature = statement.get_signature();
  LoaderAction *action = nullptr;
  LookupResult found = lookup(statement.keyword, signature, action);
  if (found != FOUND) {
    for (Loader *aux : aux_loaders) {
      LoaderAction *aux_action = nullptr;
      if (aux->lookup(statement.keyword, signature, aux_action) == FOUND) {
        aux->load_statement(statement);
        return;
      }
    }
    if (found == NO_KEYWORD)
      throw unknown_keyword(statement.keyword);
    throw invalid_signature(statement.keyword, signature);
  }
  if (!action)
    return;
  sub_loaded = false;
  action->execute(*this, statement);
  if (check_sub && !statement.sub.empty() && !sub_loaded)
    throw std::logic_error("substatements ignored");
}

void Loader::load_direct(Parser &parser, unsigned level) {
  Restore<Parser *> restore_parser(cur_parser);
  Restore<unsigned> restore_level(cur_level);
  cur_parser = &parser;
  cur_level = level;
  // A level repeats a few keywords many times over: each is looked up once.
  ActionCache cache;
  while (parser) {
    // Failures reach the caller as data_errors naming the source, as they
    // do for statements that are parsed whole: binary statements have no
    // line, input failures the input's line count.
    const StatementKey *key;
    LoaderAction *action;
    try {
      key = parser.peek(level);
    } catch (const data_error &) {
      throw;
    } catch (const std::exception &e) {
      throw data_error(parser.get_source(), parser.get_line(), e);
    }
    if (!key)
      break;
    action = cache.find(*key, table_version);
    if (!action) {
      try {
        action = find_action(*key);
      } catch (const std::exception &e) {
        throw data_error(parser.get_source(), 0, e);
      }
      cache.store(*key, table_version, action);
    }
    if (!action) {
      Statement st = parser.parse();
      if (!st.valid)
        break;
      load_statement(st);
      continue;
    }
    Restore<bool> restore_direct(direct);
    direct = true;
    bool loaded;
    try {
      loaded = parser.parse_and_load(level, *this, *action);
    } catch (const data_error &) {
      throw;
    } catch (const std::exception &e) {
      throw data_error(parser.get_source(), parser.get_line(), e);
    }
    if (!loaded)
      throw std::logic_error("direct load failed");
  }
}

void Loader::load_sub(Loader &loader) {
  if (direct) {
    loader.load_direct(*cur_parser, cur_level + 1);
    loader.finish();
    return;
  }
  if (!cur_statement)
    throw std::logic_error(NO_STATEMENT);
  for (const Statement &s : cur_statement->sub)
    loader.load_statement(s);
  loader.finish();
  sub_loaded = true;
}

const Statement &Loader::get_statement() const {
  if (!cur_statement)
    throw std::logic_error(NO_STATEMENT);
  return *cur_statement;
}

const std::string &Loader::get_source() const { return get_statement().source; }

} // namespace DataFile
} // namespace Kvt
