#ifndef KVT_DATAFILE_LOADERACTION_H
#define KVT_DATAFILE_LOADERACTION_H

#include <string>

namespace Kvt {
namespace DataFile {

class ArgumentStore;
class Loader;
struct Statement;

// Executes one keyword of a loader, from a parsed statement or from the
// argument block of a direct load. Owned by the loader's keyword table.
class LoaderAction {
public:
  virtual ~LoaderAction() {}

  virtual void execute(Loader &loader, const Statement &statement) const = 0;
  virtual void execute(Loader &loader, const ArgumentStore &arguments) const = 0;
  // The signature the action takes; a character followed by '*' stands for
  // any number of arguments of that kind.
  virtual std::string get_signature() const = 0;
};

} // namespace DataFile
} // namespace Kvt

#endif
