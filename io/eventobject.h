#ifndef KVT_IO_EVENTOBJECT_H
#define KVT_IO_EVENTOBJECT_H

#include "io/base.h"

namespace Kvt {
namespace IO {

// A stream whose readiness can be waited for on its event handle.
class EventObject : public Base {
public:
  sigc::signal<void> signal_data_available;
  // Carries the new event mask.
  sigc::signal<void, const unsigned &> signal_events_changed;

  // The handle a caller waits on.
  virtual const Handle &get_event_handle() = 0;

  // Called by whoever waited on the event handle, with the PollEvent bits it
  // observed.
  void event(unsigned events);

  unsigned get_events() const { return events; }

protected:
  EventObject() = default;

  void set_events(unsigned e);
  // Runs after the event signals.
  virtual void on_event(unsigned events);

private:
  unsigned events = 0;
};

} // namespace IO
} // namespace Kvt

#endif
