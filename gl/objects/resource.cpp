/*
 * Keeps a resource registered with at most one manager: set_manager leaves the old manager before
 * joining the new, the destructor leaves it, and an unmanaged resource counts as loaded.
 */
#include "gl/objects/resource.h"

namespace Kvt {
namespace GL {

Resource::~Resource() {
  if (manager)
    manager->remove_resource(*this);
}

bool Resource::is_loaded() const { return !manager || manager->is_resource_loaded(*this); }

void Resource::set_manager(Manager *m) {
  if (manager)
    manager->remove_resource(*this);
  manager = nullptr;
  managed = nullptr;
  if (m) {
    m->add_resource(*this);
    manager = m;
    managed = m->get_managed_resource(*this);
  }
}

} // namespace GL
} // namespace Kvt
