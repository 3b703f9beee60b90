#ifndef KVT_TESTS_DEMO_SHOW_HELPERS_H
#define KVT_TESTS_DEMO_SHOW_HELPERS_H

// The show's own collection over a data tree, a reader of its item
// streams, the display's encoding and the uniforms of the show's programs,
// for the tests of the show's data.

#include "demo/resources.h"
#include "gl/programs/program.h"
#include "gl/shaderlang/programcompiler.h"
#include "io/base.h"
#include "io/seekable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace KvtTest {

// The show's collection as the show builds it when run from top, the
// directory that holds "data": the working directory is top while it lives.
struct ShowCollection {
  std::string old_dir;
  std::unique_ptr<Resources> res;
  explicit ShowCollection(const std::string &top) {
    char buf[4096];
    old_dir = getcwd(buf, sizeof(buf)) ? buf : ".";
    if (chdir(top.c_str()) != 0)
      throw std::runtime_error("chdir " + top);
    try {
      res.reset(new Resources);
    } catch (...) {
      static_cast<void>(chdir(old_dir.c_str()));
      throw;
    }
  }
  ~ShowCollection() {
    res.reset();
    if (chdir(old_dir.c_str()) != 0)
      ADD_FAILURE() << "chdir back to " << old_dir;
  }
};

// A byte of linear light as the display shows it, sRGB encoded: pictures
// saved for the eye are written this way.
inline unsigned char to_srgb(unsigned char linear) {
  double v = linear / 255.0;
  v = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<unsigned char>(std::lround(v * 255));
}

// Everything left in a stream.
inline std::string read_all(Kvt::IO::Base &io) {
  std::string text;
  char buf[4096];
  while (unsigned n = io.read(buf, sizeof(buf)))
    text.append(buf, n);
  return text;
}

// The uniforms a program's source declares, imports included, as the
// dialect's front end reads them: the shared sections whole, and what the
// stages keep.
inline std::set<std::string> declared_uniforms(Resources &res, const std::string &name) {
  std::unique_ptr<Kvt::IO::Seekable> io(res.open_raw(name));
  if (!io)
    throw std::runtime_error("no source " + name);
  Kvt::GL::ProgramCompiler compiler;
  compiler.compile(*io, &res, name);
  std::set<std::string> names;
  auto gather = [&](const Kvt::GL::ProgramSyntax::Block &block) {
    for (const auto &node : block.body) {
      if (auto *var = dynamic_cast<const Kvt::GL::ProgramSyntax::VariableDeclaration *>(node.get())) {
        if (var->interface == "uniform")
          names.insert(var->name);
      } else if (auto *iface = dynamic_cast<const Kvt::GL::ProgramSyntax::InterfaceBlock *>(node.get())) {
        if (iface->interface == "uniform")
          for (const auto &member : iface->members.body)
            if (auto *m = dynamic_cast<const Kvt::GL::ProgramSyntax::VariableDeclaration *>(member.get()))
              names.insert(m->name);
      }
    }
  };
  gather(compiler.get_module()->shared.content);
  for (const Kvt::GL::ProgramSyntax::Stage &stage : compiler.get_module()->stages)
    gather(stage.content);
  return names;
}

// The uniforms a linked program uses, of every block, the default one
// included.
inline std::set<std::string> active_uniforms(const Kvt::GL::Program &program) {
  std::set<std::string> names;
  for (const auto &block : program.get_uniform_blocks())
    for (const Kvt::GL::Program::UniformInfo *u : block.second.uniforms)
      names.insert(u->name);
  return names;
}

} // namespace KvtTest

#endif
