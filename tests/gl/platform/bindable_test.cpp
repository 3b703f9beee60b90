/*
 * Checks the binding bookkeeping of Bindable and BindableWithDefault through two small classes
 * that append to a shared log instead of calling GL, so each test compares the log and current()
 * with an expected sequence. The tests assert that binding or unbinding logs only when the current
 * object changes, that destroying the current object unbinds it, and that BindRestore and
 * ScopedBind restore or clear the binding on scope exit, also when an exception leaves. They also
 * assert that BindableWithDefault falls back to its default object. The log is shared, so every
 * comparison starts from a cleared log.
 */
#include "gl/platform/bindable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// State kinds that log what they would send to GL.
namespace {

// Shared by Switch and Store; each test clears it before the sequence it compares.
std::string sent;

class Switch : public Kvt::GL::Bindable<Switch> {
public:
  explicit Switch(const char *name_) : name(name_) {}
  // Logs only when set_current reports a change, so the log lists the binds that would reach GL.
  void bind() const {
    if (set_current(this))
      sent += std::string("bind ") + name + "; ";
  }
  static void unbind() {
    if (set_current(nullptr))
      sent += "off; ";
  }

private:
  const char *name;
};

class Store : public Kvt::GL::BindableWithDefault<Store> {
public:
  explicit Store(const char *name_) : name(name_) {}
  void bind() const {
    if (set_current(this))
      sent += std::string("send ") + name + "; ";
  }

private:
  friend class Kvt::GL::BindableWithDefault<Store>;
  // Reachable only through the befriended base; it gives the object that the logs show as
  // "default".
  Store() : name("default") {}
  const char *name;
};

} // namespace

TEST(Bindable, RepeatedBindsAreFree) {
  sent.clear();
  Switch a("a"), b("b");
  a.bind();
  a.bind();
  b.bind();
  EXPECT_EQ(Switch::current(), &b);
  Switch::unbind();
  Switch::unbind();
  // The second unbind finds nothing current and adds nothing to the log.
  EXPECT_EQ(Switch::current(), nullptr);
  EXPECT_EQ(sent, "bind a; bind b; off; ");
}

TEST(Bindable, DestroyingTheCurrentObjectUnbindsIt) {
  sent.clear();
  Switch kept("kept");
  {
    Switch gone("gone");
    gone.bind();
  }
  EXPECT_EQ(Switch::current(), nullptr);
  {
    // other is never bound, so destroying it must leave kept current and log nothing.
    Switch other("other");
    kept.bind();
  }
  EXPECT_EQ(Switch::current(), &kept);
  Switch::unbind();
  EXPECT_EQ(sent, "bind gone; off; bind kept; off; ");
}

TEST(Bindable, Guards) {
  Switch a("a"), b("b");
  struct Case {
    const char *name;
    const Switch *before;
    std::function<void()> scope;
    std::string expected;
    const Switch *after;
  } cases[] = {
      {"restore over the current object", &a, [&] { Kvt::GL::BindRestore<Switch> g(a); }, "", &a},
      {"restore over another", &a, [&] { Kvt::GL::BindRestore<Switch> g(b); }, "bind b; bind a; ", &a},
      {"restore over nothing", nullptr, [&] { Kvt::GL::BindRestore<Switch> g(b); }, "bind b; off; ", nullptr},
      {"restore to nothing", &a, [&] { Kvt::GL::BindRestore<Switch> g(nullptr); }, "off; bind a; ", &a},
      {"restore when an exception leaves", &a,
       [&] {
         try {
           Kvt::GL::BindRestore<Switch> g(b);
           throw std::runtime_error("x");
         } catch (const std::runtime_error &) {
         }
       },
       "bind b; bind a; ", &a},
      {"scoped bind", &a, [&] { Kvt::GL::ScopedBind<Switch> g(b); }, "bind b; off; ", nullptr},
      {"scoped bind of null", &a,
       [&] {
         Kvt::GL::ScopedBind<Switch> g(nullptr);
         sent += "inside; ";
       },
       "off; inside; ", nullptr},
      {"scoped bind when an exception leaves", nullptr,
       [&] {
         try {
           Kvt::GL::ScopedBind<Switch> g(a);
           throw std::runtime_error("x");
         } catch (const std::runtime_error &) {
         }
       },
       "bind a; off; ", nullptr},
  };
  // Each case first sets its before binding, then clears the log, so only the guard's own traffic
  // is compared.
  for (const Case &c : cases) {
    if (c.before)
      c.before->bind();
    else
      Switch::unbind();
    sent.clear();
    c.scope();
    EXPECT_EQ(sent, c.expected) << c.name;
    EXPECT_EQ(Switch::current(), c.after) << c.name;
  }
  Switch::unbind();
}

TEST(BindableWithDefault, TheDefaultStandsIn) {
  sent.clear();
  EXPECT_EQ(Store::current(), &Store::default_object());
  Store::unbind(); // nothing current: nothing sent
  EXPECT_EQ(sent, "");
  {
    Store a("a"), b("b");
    a.bind();
    EXPECT_EQ(Store::current(), &a);
    Store::unbind();
    EXPECT_EQ(Store::current(), &Store::default_object());
    b.bind();
    // b, current, goes first and binds the default; a goes quietly.
  }
  EXPECT_EQ(sent, "send a; send default; send b; send default; ");
  EXPECT_EQ(Store::current(), &Store::default_object());
  sent.clear();
  {
    Store c("c");
    // BindRestore over the default object returns to it on exit, which logs "send default".
    Kvt::GL::BindRestore<Store> g(c);
  }
  EXPECT_EQ(sent, "send c; send default; ");
}
