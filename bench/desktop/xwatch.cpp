// Starts a program on the X display and reports when its window titled TITLE is mapped and
// when the program first draws into it (XDamage), in seconds from just before the start.
//
//   xwatch TITLE TIMEOUT_SECONDS PROGRAM [ARGS...]
//
// Prints "map <s> paint <s>" and ends the program. Exit status 1 when the window did not show
// within the timeout, or a window titled WARNING showed first (the settings file was missing).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Windows vanish and InputOnly windows take no damage object: such errors are expected.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

std::string window_title(Display* dpy, Window w) {
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!title.empty()) return title;
    }
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: xwatch TITLE TIMEOUT_SECONDS PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string target = argv[1];
    const double timeout = std::atof(argv[2]);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xwatch: cannot open the display\n");
        return 2;
    }
    int damage_event, damage_error;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
        std::fprintf(stderr, "xwatch: the display has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::perror("xwatch: exec");
        _exit(127);
    }

    // Every top-level window gets a damage object when created, before it can be drawn in.
    std::set<Window> shown;
    double map_s = -1, paint_s = -1;
    bool warning = false;
    while (paint_s < 0 && !warning) {
        while (XPending(dpy) && paint_s < 0 && !warning) {
            XEvent e;
            XNextEvent(dpy, &e);
            const Clock::time_point now = Clock::now();
            if (e.type == CreateNotify && e.xcreatewindow.parent == root) {
                XDamageCreate(dpy, e.xcreatewindow.window, XDamageReportNonEmpty);
            } else if (e.type == MapNotify && e.xmap.event == root) {
                const std::string title = window_title(dpy, e.xmap.window);
                if (title == target) {
                    shown.insert(e.xmap.window);
                    if (map_s < 0) map_s = seconds(start, now);
                } else if (title == "WARNING") {
                    warning = true;
                }
            } else if (e.type == damage_event + XDamageNotify) {
                const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
                if (shown.count(d.drawable)) paint_s = seconds(start, now);
                XDamageSubtract(dpy, d.damage, None, None);
            }
        }
        if (paint_s >= 0 || warning) break;
        const double left = timeout - seconds(start, Clock::now());
        if (left <= 0) break;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left * 1000) + 1);
    }

    kill(child, SIGTERM);
    int status;
    waitpid(child, &status, 0);
    if (warning) {
        std::fprintf(stderr, "xwatch: a WARNING box showed: the settings file was not found\n");
        return 1;
    }
    if (map_s < 0 || paint_s < 0) {
        std::fprintf(stderr, "xwatch: no window '%s' was %s within %.0f s\n", target.c_str(),
                     map_s < 0 ? "shown" : "drawn", timeout);
        return 1;
    }
    std::printf("map %.6f paint %.6f\n", map_s, paint_s);
    return 0;
}
