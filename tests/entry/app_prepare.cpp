// A program with its own process entry, which hands run platform data and a
// preparation hook. With APP_PREPARE_THROW set the hook fails; with
// APP_PREPARE_ARGC0 set run gets no arguments at all, not even the name.

#include "core/application.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

void out(const std::string &text) {
  if (::write(1, text.data(), text.size()) < 0)
    std::abort();
}

int token;

class Prepared : public Kvt::RegisteredApplication<Prepared> {
public:
  Prepared(int, char **) : RegisteredApplication("prepared") { out("constructed\n"); }
  ~Prepared() override { out("deleted\n"); }
  void tick() override {
    out(std::string("tick, data ") + (get_data() == &token ? "kept" : "lost") + ", command " +
        get_startup_command() + "\n");
    exit(0);
  }
};

void prepare(void *data) {
  out(std::string("prepare, name ") + Kvt::Application::get_name() + ", data " +
      (data == &token ? "given" : "wrong") + "\n");
  if (std::getenv("APP_PREPARE_THROW"))
    throw std::invalid_argument("not prepared");
}

} // namespace

int main(int argc, char **argv) {
  if (std::getenv("APP_PREPARE_ARGC0")) {
    char *no_args[] = {nullptr};
    return Kvt::Application::run(0, no_args, &token, &prepare);
  }
  return Kvt::Application::run(argc, argv, &token, &prepare);
}
