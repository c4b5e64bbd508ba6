// SPDX-License-Identifier: GPL-3.0-or-later
/* Timing from outside a program under X, for the bench scripts (built by them with cc):
 *
 *   xwatch start STAMP|- -- PROGRAM ARGS...
 *     Starts the program and prints "<ms to shown> <RSS KiB 2 s later> <pid> <CPU ms used when
 *     shown> <threads when shown> <RSS KiB later>" on one line (the last is -1 unless
 *     XWATCH_RSS_LATER names the seconds after shown to read it at), then ends the program
 *     (SIGTERM, SIGKILL after 5 s). With a STAMP file (Quillbarrow's bench hook,
 *     QB_BENCH_STAMP), "shown" is its "ready" line; with "-", the map of the program's
 *     first normal top-level window of at least 400x300 (splash screens and dialogs skipped).
 *
 *   xwatch key KEYSYM QUIET_MS [FIRST_KEYSYM|@X,Y...]
 *     Gives the largest top-level window the keyboard focus, presses the FIRST keys (or clicks
 *     at X,Y of the window), waits 1 s,
 *     then presses KEYSYM (through XTEST, as xdotool does) and follows the window's
 *     damage (XDAMAGE) until it stays quiet for QUIET_MS. Prints "<press ns> <first damage ms>
 *     <last damage ms> <damage events>", the times from the press.
 *
 *   xwatch wait SECONDS
 *     Waits until a main window (as for "start") is shown.
 *
 *   xwatch hold KEYSYM COUNT INTERVAL_MS
 *     Presses and releases the key COUNT times, one every INTERVAL_MS, into the focused window;
 *     prints the CLOCK_MONOTONIC ns of each press, one a line.
 *
 *   xwatch answer KEYSYM ANSWER_KEYSYM
 *     Presses KEYSYM into the focused window, waits until the window manager hands the focus
 *     to another window (_NET_ACTIVE_WINDOW: a dialog the key opened) and presses ANSWER_KEYSYM
 *     at once, as a quick user does. Prints "<press ns> <answer ns>" ("-1" for the answer when
 *     no window took the focus within 60 s).
 *
 *   xwatch close PID
 *     Asks the largest top-level window to close, as a window manager does for its close button
 *     (WM_DELETE_WINDOW), and prints the ms until the process PID is gone ("timeout" after 60 s).
 *
 * All times are CLOCK_MONOTONIC, the clock of the bench hook. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long nowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void sleepMs(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

/* A number of /proc/PID/status, e.g. "VmRSS: %ld" or "Threads: %ld"; -1 when absent. */
static long statusField(pid_t pid, const char *format)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    long value = -1;
    if (!f)
        return -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, format, &value) == 1)
            break;
    fclose(f);
    return value;
}

static long rssKiB(pid_t pid) { return statusField(pid, "VmRSS: %ld"); }

/* CPU time (user + system, all threads) the process has used so far, in ms: a figure the
 * machine's load does not stretch. */
static double cpuMs(pid_t pid)
{
    char path[64], buf[4096];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    const char *p = strrchr(buf, ')');
    unsigned long user = 0, sys = 0;
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &sys) != 2)
        return -1;
    return (user + sys) * 1000.0 / sysconf(_SC_CLK_TCK);
}

static void endProgram(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, NULL, WNOHANG) == pid)
            return;
        sleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

/* A window a user would call the program's main window: not override-redirect, big enough, and
 * of no window type other than "normal". */
static int isMainWindow(Display *d, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.override_redirect || a.width < 400 || a.height < 300)
        return 0;
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    Atom normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    int ok = 1;
    if (XGetWindowProperty(d, w, type, 0, 16, False, XA_ATOM, &actual, &format, &n, &after, &data) == Success &&
        data) {
        if (n > 0 && ((Atom *)data)[0] != normal)
            ok = 0;
        XFree(data);
    }
    return ok;
}

/* The number after `key` ("ready %lld", "cpu %lld") in the stamp file; -1 when absent. */
static long long stampField(const char *stamp, const char *key)
{
    FILE *f = fopen(stamp, "r");
    char line[512];
    long long ns = -1;
    if (!f)
        return -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, key, &ns) == 1)
            break;
    fclose(f);
    return ns;
}

static long long readyInStamp(const char *stamp) { return stampField(stamp, "ready %lld"); }

static int start(const char *stamp, char **argv)
{
    Display *d = NULL;
    const int byStamp = strcmp(stamp, "-") != 0;
    if (!byStamp) {
        d = XOpenDisplay(NULL);
        if (!d) {
            fprintf(stderr, "xwatch: no display\n");
            return 2;
        }
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
        XSync(d, False);
    }
    const long long t0 = nowNs();
    pid_t pid = fork();
    if (pid == 0) {
        /* The program's own output stays out of the figures printed here. */
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv);
        _exit(127);
    }
    long long shown = -1;
    const long long deadline = t0 + 60000000000LL;
    while (shown < 0 && nowNs() < deadline) {
        if (waitpid(pid, NULL, WNOHANG) == pid) {
            fprintf(stderr, "xwatch: %s ended before showing\n", argv[0]);
            return 3;
        }
        if (byStamp) {
            shown = readyInStamp(stamp);
            if (shown < 0)
                sleepMs(1);
            continue;
        }
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        if (!XPending(d))
            poll(&p, 1, 20);
        while (shown < 0 && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != MapNotify)
                continue;
            if (isMainWindow(d, e.xmap.window))
                shown = nowNs();
            else if (getenv("XWATCH_DEBUG"))
                fprintf(stderr, "xwatch: map of 0x%lx skipped\n", e.xmap.window);
        }
    }
    double cpu = cpuMs(pid);
    /* The program's own figure by the stamp, to the microsecond, where it writes one. */
    if (byStamp) {
        long long cpuNs = -1;
        for (int i = 0; i < 50 && (cpuNs = stampField(stamp, "cpu %lld")) < 0; ++i)
            sleepMs(1);
        if (cpuNs >= 0)
            cpu = cpuNs / 1e6;
    }
    const long threads = statusField(pid, "Threads: %ld");
    if (shown < 0) {
        fprintf(stderr, "xwatch: %s showed nothing within 60 s\n", argv[0]);
        endProgram(pid);
        return 3;
    }
    sleepMs(2000);
    const long rss = rssKiB(pid);
    long rssLater = -1;
    const char *later = getenv("XWATCH_RSS_LATER");
    if (later && atoi(later) > 2) {
        sleepMs((atoi(later) - 2) * 1000);
        rssLater = rssKiB(pid);
    }
    printf("%.1f %ld %d %.1f %ld %ld\n", (shown - t0) / 1e6, rss, (int)pid, cpu, threads, rssLater);
    fflush(stdout);
    endProgram(pid);
    return 0;
}

static Window largestTopLevel(Display *d)
{
    Window root, parent, *children = NULL, best = 0;
    unsigned int n;
    long bestArea = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && !a.override_redirect &&
            (long)a.width * a.height > bestArea) {
            bestArea = (long)a.width * a.height;
            best = children[i];
        }
    }
    if (children)
        XFree(children);
    return best;
}

static void pressKey(Display *d, const char *name)
{
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
}

/* A click of the first button at (x, y) of the window: some programs take the keyboard only
 * after one, without a window manager to activate them. */
static void clickAt(Display *d, Window w, int x, int y)
{
    int rx, ry;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

static int key(int argc, char **argv)
{
    Display *d = XOpenDisplay(NULL);
    int damageEvent, damageError;
    if (!d || !XDamageQueryExtension(d, &damageEvent, &damageError)) {
        fprintf(stderr, "xwatch: no display with XDAMAGE\n");
        return 2;
    }
    const long quietMs = atol(argv[1]);
    Window w = largestTopLevel(d);
    if (!w) {
        fprintf(stderr, "xwatch: no window\n");
        return 3;
    }
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    sleepMs(300);
    for (int i = 2; i < argc; ++i) {
        int x, y;
        if (sscanf(argv[i], "@%d,%d", &x, &y) == 2)
            clickAt(d, w, x, y);
        else
            pressKey(d, argv[i]);
        sleepMs(300);
    }
    sleepMs(1000);
    Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
    XSync(d, False);
    while (XPending(d)) { /* damage still owed from before the press */
        XEvent e;
        XNextEvent(d, &e);
    }
    XDamageSubtract(d, damage, None, None);
    XSync(d, False);
    const long long pressed = nowNs();
    pressKey(d, argv[0]);
    long long first = -1, last = -1;
    int events = 0;
    for (;;) {
        const long long quietEnd = (last > 0 ? last : pressed) + quietMs * 1000000LL;
        const long long now = nowNs();
        if (now >= quietEnd || now - pressed > 30000000000LL)
            break;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        if (!XPending(d))
            poll(&p, 1, (int)((quietEnd - now) / 1000000 + 1));
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damageEvent + XDamageNotify) {
                last = nowNs();
                if (first < 0)
                    first = last;
                ++events;
                XDamageSubtract(d, damage, None, None);
            }
        }
    }
    printf("%lld %.1f %.1f %d\n", pressed, first < 0 ? -1 : (first - pressed) / 1e6,
           last < 0 ? -1 : (last - pressed) / 1e6, events);
    XDamageDestroy(d, damage);
    XCloseDisplay(d);
    return 0;
}

static int waitShown(const char *seconds)
{
    Display *d = XOpenDisplay(NULL);
    if (!d)
        return 2;
    const long long deadline = nowNs() + atol(seconds) * 1000000000LL;
    while (nowNs() < deadline) {
        Window w = largestTopLevel(d);
        if (w && isMainWindow(d, w)) {
            XCloseDisplay(d);
            return 0;
        }
        sleepMs(50);
    }
    fprintf(stderr, "xwatch: no main window within %s s\n", seconds);
    XCloseDisplay(d);
    return 3;
}

static Window activeWindow(Display *d, Window root, Atom active)
{
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    Window w = None;
    if (XGetWindowProperty(d, root, active, 0, 1, False, XA_WINDOW, &actual, &format, &n, &after, &data) ==
            Success &&
        data) {
        if (n == 1)
            w = ((Window *)data)[0];
        XFree(data);
    }
    return w;
}

static int answer(char **argv)
{
    Display *d = XOpenDisplay(NULL);
    if (!d)
        return 2;
    const Window root = DefaultRootWindow(d);
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(d, root, PropertyChangeMask);
    const Window before = activeWindow(d, root, active);
    XSync(d, False);
    const long long pressed = nowNs();
    pressKey(d, argv[0]);
    long long answered = -1;
    while (answered < 0 && nowNs() - pressed < 60000000000LL) {
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        if (!XPending(d))
            poll(&p, 1, 100);
        while (XPending(d) && answered < 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != PropertyNotify || e.xproperty.atom != active)
                continue;
            const Window now = activeWindow(d, root, active);
            if (now != None && now != before) {
                pressKey(d, argv[1]);
                answered = nowNs();
            }
        }
    }
    printf("%lld %lld\n", pressed, answered);
    XCloseDisplay(d);
    return 0;
}

static int hold(char **argv)
{
    Display *d = XOpenDisplay(NULL);
    if (!d)
        return 2;
    const int count = atoi(argv[1]);
    const long long interval = atol(argv[2]) * 1000000LL;
    const long long t0 = nowNs();
    for (int i = 0; i < count; ++i) {
        const long long due = t0 + i * interval;
        while (nowNs() < due)
            sleepMs(1);
        printf("%lld\n", nowNs());
        pressKey(d, argv[0]);
    }
    XCloseDisplay(d);
    return 0;
}

/* Gone: no such process, or a zombie waiting for its parent. */
static int processGone(pid_t pid)
{
    char path[64], buf[512];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return 1;
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    const char *p = strrchr(buf, ')');
    return p && (p[2] == 'Z' || p[2] == 'X');
}

static int closeWindow(const char *pidText)
{
    const pid_t pid = (pid_t)atol(pidText);
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xwatch: no display\n");
        return 2;
    }
    Window w = largestTopLevel(d);
    if (!w) {
        fprintf(stderr, "xwatch: no window\n");
        return 2;
    }
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    const long long t0 = nowNs();
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    while (!processGone(pid)) {
        if (nowNs() - t0 > 60000000000LL) {
            printf("timeout\n");
            XCloseDisplay(d);
            return 1;
        }
        sleepMs(2);
    }
    printf("%.1f\n", (nowNs() - t0) / 1e6);
    XCloseDisplay(d);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "close") == 0)
        return closeWindow(argv[2]);
    if (argc >= 5 && strcmp(argv[1], "start") == 0 && strcmp(argv[3], "--") == 0)
        return start(argv[2], argv + 4);
    if (argc >= 4 && strcmp(argv[1], "key") == 0)
        return key(argc - 2, argv + 2);
    if (argc == 3 && strcmp(argv[1], "wait") == 0)
        return waitShown(argv[2]);
    if (argc == 5 && strcmp(argv[1], "hold") == 0)
        return hold(argv + 2);
    if (argc == 4 && strcmp(argv[1], "answer") == 0)
        return answer(argv + 2);
    fprintf(stderr, "usage: xwatch start STAMP|- -- PROGRAM ARGS... | key KEYSYM QUIET_MS [KEYSYM...] | "
                    "wait SECONDS | hold KEYSYM COUNT INTERVAL_MS | answer KEYSYM ANSWER_KEYSYM | close PID\n");
    return 1;
}
