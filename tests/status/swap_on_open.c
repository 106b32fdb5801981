/* swap_on_open DIR NAME REPLACEMENT: waits until DIR/NAME is opened for the first time, then
 * renames REPLACEMENT over it at once. The status window's driver uses it to make a picture
 * load when the window is sized and fail when the window is created: the first open keeps
 * reading the old file, every later open finds the replacement. Prints "ready" once watching. */
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: swap_on_open DIR NAME REPLACEMENT\n");
        return 2;
    }
    int fd = inotify_init();
    if (fd < 0 || inotify_add_watch(fd, argv[1], IN_OPEN) < 0) {
        perror("swap_on_open");
        return 1;
    }
    char target[PATH_MAX];
    snprintf(target, sizeof target, "%s/%s", argv[1], argv[2]);
    printf("ready\n");
    fflush(stdout);
    char buffer[sizeof(struct inotify_event) + NAME_MAX + 1]
        __attribute__((aligned(__alignof__(struct inotify_event))));
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return 1;
        for (char* p = buffer; p < buffer + got;) {
            struct inotify_event* event = (struct inotify_event*)p;
            if (event->len && strcmp(event->name, argv[2]) == 0) {
                if (rename(argv[3], target) != 0) {
                    perror("swap_on_open: rename");
                    return 1;
                }
                printf("swapped\n");
                return 0;
            }
            p += sizeof(struct inotify_event) + event->len;
        }
    }
}
