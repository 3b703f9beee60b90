#include "io/eventobject.h"

namespace Kvt {
namespace IO {

void EventObject::event(unsigned e) {
  if (e & INPUT_READY)
    signal_data_available.emit();
  // The flag is left alone: the event only reports what the waiter saw.
  if (e & END_OF_STREAM)
    signal_end_of_file.emit();
  on_event(e);
}

void EventObject::set_events(unsigned e) {
  events = e;
  signal_events_changed.emit(events);
}

void EventObject::on_event(unsigned) {}

} // namespace IO
} // namespace Kvt
