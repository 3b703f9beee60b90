/* The bare sequence of a GL program starting: open a display, ask GLX for
   frame buffer configurations (which loads the driver), close the display
   (which may unload it). Under LeakSanitizer this reports a leak on machines
   where the driver's dependencies are unloaded with it. */
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
  Display *d = XOpenDisplay(0);
  if (!d) {
    puts("no display");
    return 1;
  }
  int n = 0;
  int attrs[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True, None};
  GLXFBConfig *c = glXChooseFBConfig(d, DefaultScreen(d), attrs, &n);
  printf("configs %d\n", n);
  XFree(c);
  XCloseDisplay(d);
  return 0;
}
