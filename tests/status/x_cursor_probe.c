/* Prints the X server's current cursor image: "WIDTHxHEIGHT hot=X,Y opaque=N". The status
 * window's driver compares it over a link and away from one. */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x_cursor_probe: no display\n");
        return 2;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) {
        fprintf(stderr, "x_cursor_probe: no cursor image\n");
        return 1;
    }
    unsigned long opaque = 0;
    for (unsigned long i = 0; i < (unsigned long)image->width * image->height; ++i) {
        if ((image->pixels[i] >> 24) & 0xFF) ++opaque;
    }
    printf("%ux%u hot=%u,%u opaque=%lu\n", image->width, image->height, image->xhot, image->yhot,
           opaque);
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
