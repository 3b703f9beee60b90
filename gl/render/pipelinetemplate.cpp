/*
 * Reads pipeline templates from data files. The top-level loader records HDR and the multisample
 * bounds, loads each pass through a nested pass loader, and creates post-processor templates in
 * file order. The pass loader fills in the blend, depth test and lighting, either with objects it
 * creates and owns through RefPtr or with disowned references to presets and collection items.
 */
#include "gl/render/pipelinetemplate.h"

#include "core/except.h"
#include "datafile/collection.h"
#include "gl/platform/depthtest.h"
#include "gl/render/ambientocclusion.h"
#include "gl/render/bloom.h"
#include "gl/render/colorcurve.h"
#include "gl/render/lighting.h"

namespace Kvt {
namespace GL {

namespace {

// Shared objects referred to without ownership.
template <typename T>
RefPtr<const T> not_owned(const T &object) {
  RefPtr<const T> ref(&object);
  // The pointer stays usable, but the RefPtr no longer deletes the object, so presets and
  // collection items outlive the template.
  ref.disown();
  return ref;
}

} // namespace

PipelineTemplate::PipelineTemplate() = default;

PipelineTemplate::~PipelineTemplate() {
  postprocessors.clear();
  passes.clear();
}

PipelineTemplate::Loader::Loader(PipelineTemplate &t) : DataFile::CollectionObjectLoader<PipelineTemplate>(t) {
  init();
}

PipelineTemplate::Loader::Loader(PipelineTemplate &t, DataFile::Collection &c)
    : DataFile::CollectionObjectLoader<PipelineTemplate>(t, c) {
  init();
}

void PipelineTemplate::Loader::init() {
  add("hdr", &Loader::hdr);
  // Both handlers share the keyword, and the argument count picks one. "multisample 4" sets both
  // required and maximum to 4, while "multisample 2 8" accepts 2 to 8.
  add("multisample", &Loader::multisample);
  add("multisample", &Loader::multisample_range);
  add("pass", &Loader::pass);
  add("ambient_occlusion", &Loader::ambient_occlusion);
  add("bloom", &Loader::bloom);
  add("colorcurve", &Loader::colorcurve);
}

void PipelineTemplate::Loader::hdr(bool h) { obj.hdr = h; }

void PipelineTemplate::Loader::multisample(unsigned n) {
  obj.required_multisample = n;
  obj.max_multisample = n;
}

void PipelineTemplate::Loader::multisample_range(unsigned min, unsigned max) {
  obj.required_multisample = min;
  obj.max_multisample = max;
}

void PipelineTemplate::Loader::pass(const std::string &tag, const std::string &renderable) {
  Pass p;
  p.tag = tag;
  p.renderable_name = renderable;
  // The collection-aware pass loader is used only when this loader has a collection, because named
  // lighting looks items up there.
  if (coll) {
    Pass::Loader ldr(p, *coll);
    load_sub(ldr);
  } else {
    Pass::Loader ldr(p);
    load_sub(ldr);
  }
  // Appended only after the block has loaded, so a block that fails adds no pass.
  obj.passes.push_back(p);
}

template <typename T>
void PipelineTemplate::Loader::postprocessor() {
  // The unique_ptr frees the template if its block fails to load; only a fully read one is
  // appended.
  std::unique_ptr<T> t(new T);
  typename T::Loader ldr(*t);
  load_sub(ldr);
  obj.postprocessors.push_back(std::move(t));
}

void PipelineTemplate::Loader::ambient_occlusion() { postprocessor<AmbientOcclusion::Template>(); }

void PipelineTemplate::Loader::bloom() { postprocessor<Bloom::Template>(); }

void PipelineTemplate::Loader::colorcurve() { postprocessor<ColorCurve::Template>(); }

PipelineTemplate::Pass::Loader::Loader(Pass &p) : DataFile::CollectionObjectLoader<Pass>(p) { init(); }

PipelineTemplate::Pass::Loader::Loader(Pass &p, DataFile::Collection &c)
    : DataFile::CollectionObjectLoader<Pass>(p, c) {
  init();
}

void PipelineTemplate::Pass::Loader::init() {
  add("blend", &Loader::blend);
  add("blend", &Loader::blend_preset);
  add("depth_test", &Loader::depth_test);
  add("depth_test", &Loader::depth_test_preset);
  add("lighting", &Loader::lighting_inline);
  add("lighting", &Loader::lighting_named);
}

void PipelineTemplate::Pass::Loader::blend(BlendFactor src, BlendFactor dst) {
  // A new blend with the add function, owned by the pass; a later blend statement replaces it.
  obj.blend = RefPtr<const Blend>(new Blend(FUNC_ADD, src, dst));
}

void PipelineTemplate::Pass::Loader::blend_preset(const std::string &name) {
  // Presets are shared objects, so they are only referred to; any other name throws key_error
  // carrying the name.
  if (name == "alpha")
    obj.blend = not_owned(Blend::alpha());
  else if (name == "additive")
    obj.blend = not_owned(Blend::additive());
  else if (name == "additive_alpha")
    obj.blend = not_owned(Blend::additive_alpha());
  else
    throw key_error(name);
}

void PipelineTemplate::Pass::Loader::depth_test(Predicate compare) {
  obj.depth_test = RefPtr<const DepthTest>(new DepthTest(compare, true));
}

void PipelineTemplate::Pass::Loader::depth_test_preset(const std::string &name) {
  if (name != "lequal")
    throw key_error(name);
  obj.depth_test = not_owned(DepthTest::lequal());
}

void PipelineTemplate::Pass::Loader::lighting_inline() {
  // Owned by the pass; its settings come from the nested block.
  RefPtr<Lighting> l(new Lighting);
  Lighting::Loader ldr(*l);
  load_sub(ldr);
  obj.lighting = l;
}

void PipelineTemplate::Pass::Loader::lighting_named(const std::string &name) {
  // The named item is not owned, so the collection must outlive the template and the pipelines
  // built from it.
  obj.lighting = not_owned(get_collection().get<Lighting>(name));
}

} // namespace GL
} // namespace Kvt
