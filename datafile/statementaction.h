#ifndef KVT_DATAFILE_STATEMENTACTION_H
#define KVT_DATAFILE_STATEMENTACTION_H

#include "datafile/loaderaction.h"
#include "datafile/statement.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace Kvt {
namespace DataFile {

// A keyword action that runs a function on each parsed statement whose
// arguments match a fixed signature. The collections' own keywords (item
// statements, pack indexes) are executed this way; they take parsed
// statements only, so an attempt to load them directly from an argument
// block is refused instead of being misread.
class StatementAction : public LoaderAction {
public:
  typedef std::function<void(Loader &, const Statement &)> Function;

  StatementAction(const std::string &signature, Function function) : signature(signature), function(function) {}

  void execute(Loader &loader, const Statement &statement) const override { function(loader, statement); }
  void execute(Loader &, const ArgumentStore &) const override {
    throw std::logic_error("StatementAction: no direct loading");
  }
  std::string get_signature() const override { return signature; }

private:
  std::string signature;
  Function function;
};

} // namespace DataFile
} // namespace Kvt

#endif
