// Feeds arbitrary bytes to the pack source as a pack: its index is read,
// every file it registers is opened and read to the end, and every object
// is requested from a collection whose items accept any statement.

#include "core/except.h"
#include "datafile/collection.h"
#include "datafile/except.h"
#include "datafile/packsource.h"
#include "datafile/loaderfunc.h"
#include "datafile/loadvalue.h"
#include "io/memory.h"
#include "io/seekable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvt::DataFile;

namespace {

struct Item {
  long long value = 0;
  std::vector<long long> list;

  class Loader : public ObjectLoader<Item> {
  public:
    explicit Loader(Item &i) : ObjectLoader<Item>(i) {
      add("a", &Loader::nested);
      add("b", &Item::list);
      add("c", &Item::value);
    }

  private:
    void nested() { load_sub(*this); }
  };
};

struct Other {
  class Loader : public ObjectLoader<Other> {
  public:
    explicit Loader(Other &o) : ObjectLoader<Other>(o) {}
  };
};

struct FuzzCollection : Collection {
  FuzzCollection() {
    add_type<Item>().keyword("item").suffix(".x");
    add_type<Other>().keyword("other");
  }
};

// The failures a damaged pack may cause; anything else is a fault.
template <typename F>
void expected_failures(F f) {
  try {
    f();
  } catch (const data_error &) {
  } catch (const Kvt::key_error &) {
  } catch (const Kvt::type_mismatch &) {
  } catch (const std::out_of_range &) {
  } catch (const std::invalid_argument &) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Kvt::IO::Memory mem(reinterpret_cast<const char *>(data), static_cast<unsigned>(size));
  PackSource src;
  try {
    src.add_pack_io(mem, "fuzz.kdp", size & 1 ? "x" : "");
  } catch (const data_error &) {
    return 0;
  }
  FuzzCollection coll;
  coll.add_source(src);
  const CollectionItemTypeBase *item = coll.get_type<Item>("");
  const CollectionItemTypeBase *other = coll.get_type<Other>("");
  for (const PackSource::FileInfo &f : src.list_files()) {
    expected_failures([&] {
      std::unique_ptr<Kvt::IO::Seekable> io(src.open(f.name));
      if (!io)
        __builtin_trap();
      char buf[4096];
      std::int64_t total = 0;
      while (unsigned n = io->read(buf, sizeof(buf)))
        total += n;
      if (total != f.size)
        __builtin_trap();
    });
  }
  for (const CollectionItemTypeBase *type : {item, other}) {
    for (const std::string &name : src.get_names(*type)) {
      if (!src.is_loadable(*type, name))
        __builtin_trap();
      expected_failures([&] { coll.get_var(name, type); });
    }
  }
  return 0;
}
