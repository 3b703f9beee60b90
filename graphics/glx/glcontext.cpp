#include "graphics/glcontext.h"

#include "graphics/display.h"
#include "graphics/window.h"
#include "graphics/x11/displayprivate.h"
#include "graphics/x11/errortrap.h"
#include "graphics/x11/windowprivate.h"

#include <GL/glx.h>

#include <cstring>

#include <malloc.h>

namespace Kvt {
namespace Graphics {

namespace {

typedef GLXContext (*CreateContextAttribs)(::Display *, GLXFBConfig, GLXContext, Bool, const int *);
typedef void (*SwapIntervalEXT)(::Display *, GLXDrawable, int);
typedef int (*SwapIntervalMESA)(unsigned);
typedef int (*SwapIntervalSGI)(int);

// Whole names only: one extension's name can begin another's.
bool has_extension(::Display *display, int screen, const char *name) {
  const char *list = glXQueryExtensionsString(display, screen);
  if (!list)
    return false;
  std::size_t len = std::strlen(name);
  for (const char *p = list; (p = std::strstr(p, name)); p += len)
    if ((p == list || p[-1] == ' ') && (p[len] == ' ' || p[len] == 0))
      return true;
  return false;
}

// Any name gets an address, so the extension string decides what exists.
template <typename F>
F get_proc(const char *name) {
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

bool config_serves(::Display *display, GLXFBConfig config, const GLOptions &o) {
  int alpha = 0, stencil = 0, doublebuffer = 0;
  glXGetFBConfigAttrib(display, config, GLX_ALPHA_SIZE, &alpha);
  glXGetFBConfigAttrib(display, config, GLX_STENCIL_SIZE, &stencil);
  glXGetFBConfigAttrib(display, config, GLX_DOUBLEBUFFER, &doublebuffer);
  return (!o.alpha || alpha > 0) && (!o.stencil || stencil > 0) && (!o.doublebuffer || doublebuffer);
}

// Mesa's software rasterisers allocate and free megabytes of vertex and bin
// storage every frame. glibc gives the top of its heap back to the kernel
// as soon as 128 KB lie free there, so every frame took the same memory
// again as new pages that the kernel zeroed one fault at a time: on
// llvmpipe that was up to half of the drawing thread's time. A process with
// a context keeps up to 256 MB free at the heap's top instead. Setting the
// trim threshold ends glibc's own tuning of where large blocks go, so the
// mmap threshold is fixed at the highest value that tuning would reach:
// image buffers and the like are reused from the heap, not mapped afresh.
// Setting the same values again for another context changes nothing.
void keep_freed_memory() {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

} // namespace

struct GLContext::Private {
  ::Display *display = nullptr;
  ::Window drawable = 0;
  int screen = 0;
  GLXContext context = nullptr;
};

GLContext::GLContext(Window &w, const GLOptions &options)
    : display(w.get_display()), window(w), priv(new Private) {
  Window::Private &wp = window.get_private();
  Display::Private &dp = display.get_private();
  priv->display = dp.display;
  priv->drawable = wp.handle;
  priv->screen = dp.screen;
  // The window's visual was fixed at its creation; it must have what is asked.
  if (!wp.fbconfig || !config_serves(priv->display, wp.fbconfig, options))
    throw unsupported_gl_mode(options);

  std::vector<int> attributes = context_attributes(options);
  {
    XErrorTrap trap(priv->display);
    if (attributes.empty()) {
      priv->context = glXCreateNewContext(priv->display, wp.fbconfig, GLX_RGBA_TYPE, nullptr, True);
    } else {
      if (!has_extension(priv->display, priv->screen, "GLX_ARB_create_context"))
        throw unsupported_gl_mode(options);
      if (!has_extension(priv->display, priv->screen, "GLX_ARB_create_context_profile")) {
        // Without profiles every context has every feature of its version.
        for (std::size_t i = 0; i + 1 < attributes.size(); i += 2)
          if (attributes[i] == GLX_CONTEXT_PROFILE_MASK_ARB) {
            attributes.erase(attributes.begin() + i, attributes.begin() + i + 2);
            break;
          }
      }
      auto create = get_proc<CreateContextAttribs>("glXCreateContextAttribsARB");
      priv->context = create(priv->display, wp.fbconfig, nullptr, True, attributes.data());
    }
    // A refused version arrives as an X error as well as a null context.
    if (trap.check() && priv->context) {
      glXDestroyContext(priv->display, priv->context);
      priv->context = nullptr;
    }
  }
  if (!priv->context)
    throw unsupported_gl_mode(options);
  if (!glXMakeCurrent(priv->display, priv->drawable, priv->context)) {
    glXDestroyContext(priv->display, priv->context);
    throw unsupported_gl_mode(options);
  }
  keep_freed_memory();
  window.signal_resize.connect(sigc::mem_fun(*this, &GLContext::window_resized));
}

GLContext::~GLContext() {
  glXMakeCurrent(priv->display, None, nullptr);
  glXDestroyContext(priv->display, priv->context);
}

void GLContext::set_swap_interval(int interval) {
  if (has_extension(priv->display, priv->screen, "GLX_EXT_swap_control")) {
    get_proc<SwapIntervalEXT>("glXSwapIntervalEXT")(priv->display, priv->drawable, interval);
    return;
  }
  if (has_extension(priv->display, priv->screen, "GLX_MESA_swap_control")) {
    if (interval < 0 || get_proc<SwapIntervalMESA>("glXSwapIntervalMESA")(static_cast<unsigned>(interval)) != 0)
      throw std::runtime_error("glXSwapIntervalMESA");
    return;
  }
  // Without swap control nothing waits for the vertical retrace, so 0 is
  // what happens anyway. The SGI control refuses 0 and keeps its interval.
  if (interval == 0)
    return;
  if (has_extension(priv->display, priv->screen, "GLX_SGI_swap_control")) {
    if (get_proc<SwapIntervalSGI>("glXSwapIntervalSGI")(interval) != 0)
      throw std::runtime_error("glXSwapIntervalSGI");
    return;
  }
  throw std::runtime_error("glXSwapIntervalEXT not found");
}

void GLContext::swap_buffers() { glXSwapBuffers(priv->display, priv->drawable); }

} // namespace Graphics
} // namespace Kvt
