#ifndef KVT_GL_RENDER_RENDERER_H
#define KVT_GL_RENDER_RENDERER_H

#include "core/noncopyable.h"
#include "gl/objects/drawtarget.h"
#include "gl/platform/matrix.h"
#include "gl/platform/tag.h"
#include "gl/programs/programdata.h"

#include <set>
#include <vector>

namespace Kvt {
namespace GL {

class Batch;
class Camera;
class Clipping;
class CullFace;
class Lighting;
class Material;
class Mesh;
class Program;
class Renderable;
class Texture;
class Texturing;

// The drawing context of one frame: a stack of render states that
// renderables push, fill and pop, and that reaches GL only when a batch is
// drawn, and then only with what changed since the last draw. A draw takes
// the fixed-function path without a program or with one that reads GL's
// built-in uniforms, the shader path otherwise.
class Renderer final : public DrawTarget, private NonCopyable {
public:
  enum ChangedFlag : unsigned {
    LEGACY_MATRIX = 0x01,
    MODERN_MATRIX = 0x02,
    LEGACY_LIGHTING = 0x04,
    LEGACY_CLIPPING = 0x08,
    SHADER_DATA = 0x10,
    MATERIAL = 0x20,
    STANDARD_SHDATA = 0x40,
    LEGACY_PROJECTION = 0x80
  };

  struct State {
    const Camera *camera = nullptr;
    Matrix modelview_matrix;
    const Texture *texture = nullptr;
    const Texturing *texturing = nullptr;
    unsigned lowest_effect_texunit = 0;
    const Material *material = nullptr;
    const Lighting *lighting = nullptr;
    Matrix lighting_matrix;
    const Clipping *clipping = nullptr;
    Matrix clipping_matrix;
    const Program *shader_program = nullptr;
    unsigned shader_data_count = 0;
    const Mesh *mesh = nullptr;
    const CullFace *cull_face = nullptr;
    bool reverse_winding = false;
  };

  // Without a camera "projection_matrix" is the identity.
  explicit Renderer(const Camera *camera = nullptr);
  // Drops any state left pushed and returns GL to neutral; never throws.
  ~Renderer();

  // end, then set_camera when a camera is given.
  void begin(const Camera *camera);
  // Kvt::GL::invalid_operation "Renderer::end" while states are pushed.
  // Otherwise resets the base state, forgets the shader data and the
  // exclusions, and unbinds what drawing bound.
  void end();

  void set_camera(const Camera &camera);
  const Camera *get_camera() const { return state->camera; }
  // The model-view matrix of the next draw.
  const Matrix &get_matrix() const { return state->modelview_matrix; }
  void set_matrix(const Matrix &m);
  // The matrix acts on vertices before the current one.
  void transform(const Matrix &m);

  // Each clears the other.
  void set_texture(const Texture *t);
  void set_texturing(const Texturing *t);
  // The highest texture unit not yet reserved in this state; popping the
  // state gives it back.
  unsigned reserve_effect_texunit();

  void set_material(const Material *m);
  // Captures the current model-view matrix for the lighting's eye space.
  void set_lighting(const Lighting *l);
  // Captures the current model-view matrix for the planes' eye space.
  void set_clipping(const Clipping *c);
  // With data, the data is added as by add_shader_data.
  void set_shader_program(const Program *p, const ProgramData *data = nullptr);
  // Data applied with the program after what the states below added.
  void add_shader_data(const ProgramData &d);
  void set_mesh(const Mesh *m) override { state->mesh = m; }
  void set_cull_face(const CullFace *c) override { state->cull_face = c; }
  void set_reverse_winding(bool r) { state->reverse_winding = r; }

  void push_state();
  // Kvt::GL::stack_underflow "Renderer::pop_state" at the base state.
  void pop_state();

  void exclude(const Renderable &r) { excluded.insert(&r); }
  void include(const Renderable &r) { excluded.erase(&r); }
  // Nothing for an excluded renderable; no state is pushed.
  void render(const Renderable &r, Tag tag = Tag());

  // Brings GL in line with the state and draws the batch of the mesh set.
  void draw(const Batch &batch) override;

  // For inspection.
  const State &get_state() const { return *state; }
  unsigned get_state_depth() const { return static_cast<unsigned>(state_stack.size()); }
  unsigned get_changed() const { return changed; }
  const ProgramData &get_standard_shader_data() const { return standard_shdata; }
  const std::vector<const ProgramData *> &get_shader_data_stack() const { return shdata_stack; }

private:
  unsigned char changed = 0;
  bool matrices_saved = false;
  std::vector<State> state_stack;
  State *state;
  ProgramData standard_shdata;
  std::vector<const ProgramData *> shdata_stack;
  std::set<const Renderable *> excluded;

  State default_state() const;
  void apply_state();
  void update_normal_matrix();
};

} // namespace GL
} // namespace Kvt

#endif
