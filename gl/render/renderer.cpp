/*
 * Keeps a stack of render states, of which setters change only the top, and a dirty mask in
 * changed that setters and pops raise. At a draw, apply_state clears each flag as it sends the
 * matching part to GL. The uniforms the renderer makes itself live in one shared set,
 * standard_shdata: the projection, the model-view, the normal matrix, and what lighting and
 * clipping write. The program data of all states lives in shdata_stack, and each state records how
 * many of its entries it sees. The fixed-function path saves GL's matrix stacks on first use, and
 * end restores them.
 */
#include "gl/render/renderer.h"

#include "gl/objects/batch.h"
#include "gl/objects/buffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/texture.h"
#include "gl/objects/texturing.h"
#include "gl/objects/texunit.h"
#include "gl/objects/vertexarray.h"
#include "gl/platform/cullface.h"
#include "gl/platform/except.h"
#include "gl/platform/matrixstack.h"
#include "gl/programs/clipping.h"
#include "gl/programs/program.h"
#include "gl/render/camera.h"
#include "gl/render/lighting.h"
#include "gl/render/material.h"
#include "gl/render/renderable.h"

#include "core/except.h"
#include "core/linal/matrix.h"

namespace Kvt {
namespace GL {

namespace {

using Matrix3 = LinAl::Matrix<float, 3, 3>;

// Made once: a name past the short-string size would allocate on every draw.
const std::string &projection_name() {
  static const std::string name("projection_matrix");
  return name;
}
const std::string &eye_obj_name() {
  static const std::string name("eye_obj_matrix");
  return name;
}
const std::string &normal_name() {
  static const std::string name("eye_obj_normal_matrix");
  return name;
}

// The cofactor matrix of a singular 3x3 matrix: its inverse transpose
// times its determinant wherever an inverse exists, and a finite matrix
// always. As a normal matrix it gives the directions that shaders normalise
// anyway.
Matrix3 cofactors(const Matrix3 &m) {
  Matrix3 c;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned k = 0; k < 3; ++k) {
      // The cyclic indices fold the cofactor's sign in: for r = 0, k = 1 they pick rows 1, 2 and
      // columns 2, 0, giving m12*m20 - m10*m22, which is minus the minor of rows 1, 2 and columns
      // 0, 2.
      const unsigned r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
      c(r, k) = m(r1, k1) * m(r2, k2) - m(r1, k2) * m(r2, k1);
    }
  return c;
}

} // namespace

Renderer::Renderer(const Camera *camera) {
  // The state pointer points into this vector, so it is taken again after every push and pop; the
  // reserve only spares early regrowth.
  state_stack.reserve(16);
  state_stack.push_back(default_state());
  state = &state_stack.back();
  shdata_stack.reserve(32);
  if (camera)
    set_camera(*camera);
  else
    standard_shdata.uniform(projection_name(), static_cast<const Matrix::Base &>(Matrix()));
}

Renderer::~Renderer() {
  // An exception can't leave a destructor: states left pushed are dropped
  // and GL is still returned to neutral.
  state_stack.resize(1);
  state = &state_stack.back();
  // With the stack cut to the base state, end no longer throws for pushed states, so it still
  // unbinds and restores GL's saved matrices.
  try {
    end();
  } catch (...) {
  }
}

Renderer::State Renderer::default_state() const {
  State s;
  // Units are reserved from the top down: with 16 units the first reservation in a fresh state
  // returns 15 and the next 14.
  s.lowest_effect_texunit = TexUnit::get_n_units();
  return s;
}

void Renderer::begin(const Camera *camera) {
  end();
  if (camera)
    set_camera(*camera);
}

void Renderer::end() {
  if (state_stack.size() > 1)
    throw invalid_operation("Renderer::end");
  *state = default_state();
  shdata_stack.clear();
  excluded.clear();
  Mesh::unbind();
  Texturing::unbind();
  Texture::unbind_from(0);
  Material::unbind();
  Lighting::unbind();
  Clipping::unbind();
  Program::unbind();
  Buffer::unbind_from(ELEMENT_ARRAY_BUFFER);
  CullFace::unbind();
  // Pops only what apply_state pushed on the fixed-function path, bringing back the matrices the
  // caller had loaded.
  if (matrices_saved) {
    MatrixStack::projection().pop();
    MatrixStack::modelview().pop();
    matrices_saved = false;
  }
}

void Renderer::set_camera(const Camera &camera) {
  state->camera = &camera;
  standard_shdata.uniform(projection_name(), static_cast<const Matrix::Base &>(camera.get_projection_matrix()));
  // The view matrix replaces the model-view outright, so any transform made before the camera is
  // lost.
  state->modelview_matrix = camera.get_view_matrix();
  changed |= LEGACY_PROJECTION | STANDARD_SHDATA | MODERN_MATRIX | LEGACY_MATRIX;
}

void Renderer::set_matrix(const Matrix &m) {
  state->modelview_matrix = m;
  changed |= LEGACY_MATRIX | MODERN_MATRIX;
}

void Renderer::transform(const Matrix &m) {
  state->modelview_matrix = state->modelview_matrix * m;
  changed |= LEGACY_MATRIX | MODERN_MATRIX;
}

void Renderer::set_texture(const Texture *t) {
  state->texture = t;
  state->texturing = nullptr;
}

void Renderer::set_texturing(const Texturing *t) {
  state->texturing = t;
  state->texture = nullptr;
}

unsigned Renderer::reserve_effect_texunit() { return --state->lowest_effect_texunit; }

void Renderer::set_material(const Material *m) {
  state->material = m;
  changed |= MATERIAL;
}

void Renderer::set_lighting(const Lighting *l) {
  state->lighting = l;
  // The matrix is captured at the call, so transforms made later for the models move them but not
  // the lights; pop_state and the fixed-function path reuse it.
  state->lighting_matrix = state->modelview_matrix;
  if (l) {
    l->update_shader_data(standard_shdata, state->lighting_matrix);
    changed |= LEGACY_LIGHTING | STANDARD_SHDATA;
  } else
    changed |= LEGACY_LIGHTING;
}

void Renderer::set_clipping(const Clipping *c) {
  state->clipping = c;
  state->clipping_matrix = state->modelview_matrix;
  if (c) {
    c->update_shader_data(standard_shdata, state->clipping_matrix);
    changed |= LEGACY_CLIPPING | STANDARD_SHDATA;
  } else
    changed |= LEGACY_CLIPPING;
}

void Renderer::set_shader_program(const Program *p, const ProgramData *data) {
  state->shader_program = p;
  if (p && data)
    add_shader_data(*data);
}

void Renderer::add_shader_data(const ProgramData &d) {
  // Entries at and past the state's count belong to states already popped. Example: the stack
  // holds A, B and the count is 1. Adding B again matches slot 1 and only sets the count to 2,
  // with nothing to upload. Adding C instead cuts the stack to A, pushes C and marks SHADER_DATA.
  const unsigned i = state->shader_data_count;
  if (i < shdata_stack.size() && shdata_stack[i] == &d) {
    state->shader_data_count = i + 1;
    return;
  }
  shdata_stack.resize(i);
  shdata_stack.push_back(&d);
  state->shader_data_count = static_cast<unsigned>(shdata_stack.size());
  changed |= SHADER_DATA;
}

void Renderer::push_state() {
  // A copy first: the vector may move its records while it grows.
  const State top = *state;
  state_stack.push_back(top);
  state = &state_stack.back();
}

void Renderer::pop_state() {
  if (state_stack.size() <= 1)
    throw stack_underflow("Renderer::pop_state");
  // The outgoing pointers are kept to compare with the state below, so only what differs is marked
  // for upload.
  const Camera *old_camera = state->camera;
  const Lighting *old_lighting = state->lighting;
  const Clipping *old_clipping = state->clipping;
  const Material *old_material = state->material;
  state_stack.pop_back();
  state = &state_stack.back();
  // The matrices are always marked, since the state below may hold any model-view.
  changed |= LEGACY_MATRIX | MODERN_MATRIX;
  const bool camera_changed = state->camera != old_camera;
  if (camera_changed) {
    // standard_shdata is shared by all states, so it still holds the inner state's values; the
    // outer ones are written back here.
    standard_shdata.uniform(projection_name(), static_cast<const Matrix::Base &>(
                                                     state->camera ? state->camera->get_projection_matrix() : Matrix()));
    changed |= LEGACY_PROJECTION | STANDARD_SHDATA;
  }
  // A new camera rewrites the lighting and clipping uniforms too, each from the model-view
  // captured when it was set.
  if (camera_changed || state->lighting != old_lighting) {
    if (state->lighting) {
      state->lighting->update_shader_data(standard_shdata, state->lighting_matrix);
      changed |= STANDARD_SHDATA;
    }
    changed |= LEGACY_LIGHTING;
  }
  if (camera_changed || state->clipping != old_clipping) {
    if (state->clipping) {
      state->clipping->update_shader_data(standard_shdata, state->clipping_matrix);
      changed |= STANDARD_SHDATA;
    }
    changed |= LEGACY_CLIPPING;
  }
  // Else a draw with the same program would keep the inner material's
  // values in the program.
  if (state->material != old_material)
    changed |= MATERIAL;
}

void Renderer::render(const Renderable &r, Tag tag) {
  if (excluded.count(&r))
    return;
  r.render(*this, tag);
}

void Renderer::draw(const Batch &batch) {
  apply_state();
  const Program *program = state->shader_program;
  if ((!program || program->uses_legacy_variables()) && state->mesh) {
    // On the shader path the mesh's vertex array object holds the element
    // buffer.
    if (const Buffer *ibuf = state->mesh->get_index_buffer())
      ibuf->bind_to(ELEMENT_ARRAY_BUFFER);
    else
      Buffer::unbind_from(ELEMENT_ARRAY_BUFFER);
  }
  batch.draw();
}

void Renderer::update_normal_matrix() {
  // Only the upper 3x3 part acts on directions. Example: a uniform scale by 2 gives a normal
  // matrix scaling by 0.5, which the shader's normalising cancels.
  const Matrix &m = state->modelview_matrix;
  Matrix3 upper;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      upper(r, c) = m(r, c);
  Matrix3 normal;
  try {
    normal = LinAl::transpose(LinAl::inverse(upper));
  } catch (const LinAl::not_invertible &) {
    // An object scaled to nothing (an animation passing through scale 0)
    // must not end the frame.
    normal = cofactors(upper);
  }
  standard_shdata.uniform(normal_name(), normal);
}

void Renderer::apply_state() {
  const Program *program = state->shader_program;
  // A null program and a program reading GL's built-in variables both go through fixed-function
  // state.
  const bool legacy = !program || program->uses_legacy_variables();

  if (state->texturing)
    state->texturing->bind(!program);
  else {
    Texturing::unbind();
    if (state->texture)
      state->texture->bind_to(0, !program);
    else
      Texture::unbind_from(0);
  }

  bool program_changed = false;
  if (legacy) {
    // The GL stacks are saved before anything is loaded into them, so that
    // end() gives back the caller's matrices as well as their levels.
    if (!matrices_saved) {
      MatrixStack::modelview().push();
      MatrixStack::projection().push();
      matrices_saved = true;
    }
    // The material is bound at every fixed-function draw, not only when MATERIAL is set.
    if (state->material)
      state->material->bind();
    else
      Material::unbind();
    // Fixed-function GL transforms light positions by the model-view current when they are set. So
    // the captured matrix is loaded first, and LEGACY_MATRIX is raised to reload the draw's own
    // matrix below.
    if (changed & LEGACY_LIGHTING) {
      if (state->lighting) {
        MatrixStack::modelview().load(state->lighting_matrix);
        state->lighting->bind();
        changed &= ~LEGACY_LIGHTING;
        changed |= LEGACY_MATRIX;
      } else
        Lighting::unbind();
    }
    if (state->clipping) {
      // Clip planes are likewise set in eye space through the loaded matrix.
      if (changed & LEGACY_CLIPPING) {
        MatrixStack::modelview().load(state->clipping_matrix);
        state->clipping->bind(true);
        changed &= ~LEGACY_CLIPPING;
        changed |= LEGACY_MATRIX;
      }
    } else
      Clipping::unbind();
    if (program) {
      // Compared before bind: uniforms belong to each GL program, so one newly made current has
      // not received the values uploaded while another was bound.
      program_changed = Program::current() != program;
      program->bind();
    } else
      Program::unbind();
  } else {
    if (state->clipping)
      state->clipping->bind(false);
    else
      Clipping::unbind();
    program_changed = Program::current() != program;
    program->bind();
    // The shader path gets the model-view and normal matrix only as uniforms, recomputed just when
    // a setter or pop marked them.
    if (changed & MODERN_MATRIX) {
      standard_shdata.uniform(eye_obj_name(), static_cast<const Matrix::Base &>(state->modelview_matrix));
      update_normal_matrix();
      changed &= ~MODERN_MATRIX;
      changed |= STANDARD_SHDATA;
    }
  }

  // The material's and the renderer's own uniforms, on both paths: a legacy
  // program reading GL's built-in material and lighting may still declare
  // the material's reflectivity and the sky's colour, direction and
  // horizon, which GL's state doesn't carry (they would stay 0, the sky
  // black).
  if (program) {
    if (state->material && ((changed & MATERIAL) || program_changed)) {
      state->material->get_shader_data().apply();
      changed &= ~MATERIAL;
    }
    if ((changed & STANDARD_SHDATA) || program_changed) {
      standard_shdata.apply();
      changed &= ~STANDARD_SHDATA;
    }
  }

  // The list is cut first to drop entries of popped states. It is then applied whole and in order,
  // so data of an inner state overrides the same uniform set by an outer one.
  if (program &&
      ((changed & SHADER_DATA) || state->shader_data_count < shdata_stack.size() || program_changed)) {
    shdata_stack.resize(state->shader_data_count);
    for (const ProgramData *d : shdata_stack)
      d->apply();
    changed &= ~SHADER_DATA;
  }

  if (!state->mesh)
    Mesh::unbind();
  else if (legacy) {
    // The fixed-function path unbinds any vertex array object and sets the mesh's arrays directly.
    Mesh::unbind();
    state->mesh->get_vertices().apply(true);
  } else
    state->mesh->bind();

  // Reverse winding swaps to the opposite face of the same cull setting.
  if (!state->cull_face)
    CullFace::unbind();
  else if (state->reverse_winding)
    state->cull_face->get_reverse().bind();
  else
    state->cull_face->bind();

  if (legacy) {
    // The projection and model-view are loaded last, after lighting and clipping may have
    // overwritten the model-view with their captured matrices.
    if (changed & LEGACY_PROJECTION) {
      MatrixStack::projection().load(state->camera ? state->camera->get_projection_matrix() : Matrix());
      changed &= ~LEGACY_PROJECTION;
    }
    if (changed & LEGACY_MATRIX) {
      MatrixStack::modelview().load(state->modelview_matrix);
      changed &= ~LEGACY_MATRIX;
    }
  }
}

} // namespace GL
} // namespace Kvt
