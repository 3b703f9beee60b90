/*
 * Stores a placement matrix by value and hands out a pointer to that stored copy.
 */
#include "gl/render/placeable.h"

namespace Kvt {
namespace GL {

Placeable::~Placeable() = default;

void Placeable::set_matrix(const Matrix &m) { matrix = m; }

const Matrix *Placeable::get_matrix() const { return &matrix; }

} // namespace GL
} // namespace Kvt
