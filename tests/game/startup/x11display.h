#pragma once
// A display server of the test's own (Xvfb) and what a test reads from it about a program's
// window: its caption, its size and its pixels, as the window system holds them. Windows of tests
// that run at the same time on a shared display cannot cover it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace X11Test {

// An RGB picture of a window, rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

inline uint32_t Rgb(int r, int g, int b) { return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b); }

// Channels within tolerance of each other.
inline bool Near(uint32_t a, uint32_t b, int tolerance = 3)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        if (ca - cb > tolerance || cb - ca > tolerance) return false;
    }
    return true;
}

class PrivateDisplay {
public:
    // Starts Xvfb on a free display number; Name() is empty when it could not start.
    PrivateDisplay()
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        m_server = fork();
        if (m_server == 0) {
            close(pipeFds[0]);
            const std::string fd = std::to_string(pipeFds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        std::string number;
        char c;
        while (m_server > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipeFds[0]);
        if (number.empty()) return;
        m_name = ":" + number;
        // A request on a window that went away must fail the request, not end the test process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        m_display = XOpenDisplay(m_name.c_str());
    }
    ~PrivateDisplay()
    {
        if (m_display) XCloseDisplay(m_display);
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool Ok() const { return m_display != nullptr; }
    const std::string& Name() const { return m_name; }

    // Ends the display server at once, as a crash of it or a closed desktop session would; the
    // test's own connection is closed first.
    void KillServer()
    {
        if (m_display) XCloseDisplay(m_display);
        m_display = nullptr;
        if (m_server > 0) {
            kill(m_server, SIGKILL);
            waitpid(m_server, nullptr, 0);
        }
        m_server = -1;
    }

    // The viewable top-level window of the process, or 0.
    Window FindWindowOf(pid_t pid)
    {
        XSync(m_display, False);
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data && items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable)
                    found = children[i];
            }
            if (data) XFree(data);
        }
        if (children) XFree(children);
        return found;
    }

    // The window's title as the window system shows it (the UTF-8 name when it is set).
    std::string Caption(Window window)
    {
        const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string caption;
        if (XGetWindowProperty(m_display, window, netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                               &data) == Success &&
            data)
            caption.assign(reinterpret_cast<char*>(data), items);
        if (data) XFree(data);
        if (caption.empty()) {
            char* name = nullptr;
            if (XFetchName(m_display, window, &name) && name) {
                caption = name;
                XFree(name);
            }
        }
        return caption;
    }

    bool Size(Window window, int& width, int& height)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes)) return false;
        width = attributes.width;
        height = attributes.height;
        return true;
    }

    // A rectangle of the window's pixels; an empty picture when it cannot be read.
    Picture Capture(Window window, int x, int y, int width, int height)
    {
        Picture picture;
        XImage* image = XGetImage(m_display, window, x, y, static_cast<unsigned int>(width),
                                  static_cast<unsigned int>(height), AllPlanes, ZPixmap);
        if (!image) return picture;
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const unsigned long p = XGetPixel(image, column, row);
                picture.pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)] =
                    Rgb(Channel(p, image->red_mask), Channel(p, image->green_mask), Channel(p, image->blue_mask));
            }
        XDestroyImage(image);
        return picture;
    }

    // Moves the pointer to the window's point (the window sees the motion).
    void MovePointer(Window window, int x, int y)
    {
        XWarpPointer(m_display, None, window, 0, 0, 0, 0, x, y);
        XSync(m_display, False);
    }

    // A left click at the window's point: the pointer moves there (the window sees the motion),
    // then a press and a release are sent to the window, held apart by holdMs so that the program
    // sees them in different updates.
    void Click(Window window, int x, int y, int holdMs = 120)
    {
        XWarpPointer(m_display, None, window, 0, 0, 0, 0, x, y);
        XSync(m_display, False);
        usleep(static_cast<useconds_t>(holdMs) * 1000);
        for (const int type : {ButtonPress, ButtonRelease}) {
            XEvent event{};
            event.xbutton.type = type;
            event.xbutton.display = m_display;
            event.xbutton.window = window;
            event.xbutton.root = DefaultRootWindow(m_display);
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.button = Button1;
            event.xbutton.same_screen = True;
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            XSendEvent(m_display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            XFlush(m_display);
            usleep(static_cast<useconds_t>(holdMs) * 1000);
        }
    }

    // A press (or a release) of a mouse button (Button1 left, Button3 right) at the window's point,
    // the pointer moved there first; the button stays as left until its release is sent.
    void Button(Window window, int x, int y, unsigned int button, bool press, int holdMs = 120)
    {
        XWarpPointer(m_display, None, window, 0, 0, 0, 0, x, y);
        XSync(m_display, False);
        usleep(static_cast<useconds_t>(holdMs) * 1000);
        XEvent event{};
        event.xbutton.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.display = m_display;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(m_display);
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = button;
        event.xbutton.same_screen = True;
        event.xbutton.state = press ? 0 : (button == Button3 ? Button3Mask : Button1Mask);
        XSendEvent(m_display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
        XFlush(m_display);
        usleep(static_cast<useconds_t>(holdMs) * 1000);
    }

    // Types the text into the window, a key press and release per character, held apart so that
    // the program sees each in its own update. Letters, digits and spaces only; an upper-case
    // letter is typed with shift held.
    void TypeText(Window window, const std::string& text, int holdMs = 40)
    {
        for (const char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            const char lower = upper ? static_cast<char>(c - 'A' + 'a') : c;
            const KeySym sym = lower == ' ' ? XK_space : XStringToKeysym(std::string(1, lower).c_str());
            SendKey(window, XKeysymToKeycode(m_display, sym), upper ? ShiftMask : 0, holdMs);
        }
    }

    // Gives each character a key of its own on this display's keyboard (keys that have no
    // symbol), so that TypeCharacters can type it: letters outside the keyboard's layout, as an
    // input method would give them. Do it before the program starts, which then reads the
    // keyboard as it is. False when the keyboard has too few free keys.
    bool MapCharacters(const std::u32string& characters)
    {
        int low = 0, high = 0;
        XDisplayKeycodes(m_display, &low, &high);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(m_display, static_cast<KeyCode>(low), high - low + 1, &perCode);
        if (!map) return false;
        std::vector<int> free;
        for (int code = low; code <= high; ++code) {
            bool empty = true;
            for (int k = 0; k < perCode; ++k) empty = empty && map[(code - low) * perCode + k] == NoSymbol;
            if (empty) free.push_back(code);
        }
        XFree(map);
        size_t next = 0;
        for (const char32_t c : characters) {
            if (m_mapped.count(c)) continue;
            if (next == free.size()) return false;
            // Latin-1 characters have their own symbols; the others the Unicode ones.
            KeySym sym = c < 0x100 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x01000000u | c);
            XChangeKeyboardMapping(m_display, free[next], 1, &sym, 1);
            m_mapped[c] = static_cast<KeyCode>(free[next++]);
        }
        XSync(m_display, False);
        return true;
    }

    // Types characters given keys by MapCharacters, one key press and release each.
    void TypeCharacters(Window window, const std::u32string& characters, int holdMs = 40)
    {
        for (const char32_t c : characters) {
            const auto found = m_mapped.find(c);
            if (found != m_mapped.end()) SendKey(window, found->second, 0, holdMs);
        }
    }

    // A press and release of the key with the symbol (XK_BackSpace, XK_End, ...).
    void PressKey(Window window, KeySym sym, int holdMs = 40)
    {
        SendKey(window, XKeysymToKeycode(m_display, sym), 0, holdMs);
    }

    // Puts the key with the symbol down (or lets it up) and leaves it so: a key held for as long
    // as the test waits before letting it up, as a player holds it (no repeats).
    void SetKey(Window window, KeySym sym, bool down)
    {
        SendKeyEvent(window, XKeysymToKeycode(m_display, sym), 0, down ? KeyPress : KeyRelease);
    }

    // Destroys the window from the test's own connection, as a window manager's kill or
    // `xdotool windowclose` does: the program is not asked, its window is simply gone.
    void DestroyWindow(Window window)
    {
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }

    // Asks the window to close, as a window manager's close button does.
    void RequestClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

private:
    void SendKey(Window window, KeyCode code, unsigned int state, int holdMs)
    {
        for (const int type : {KeyPress, KeyRelease}) {
            SendKeyEvent(window, code, state, type);
            usleep(static_cast<useconds_t>(holdMs) * 1000);
        }
    }
    void SendKeyEvent(Window window, KeyCode code, unsigned int state, int type)
    {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = m_display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(m_display);
        event.xkey.keycode = code;
        event.xkey.state = state;
        event.xkey.same_screen = True;
        event.xkey.time = CurrentTime;
        XSendEvent(m_display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        XFlush(m_display);
    }

    static int Channel(unsigned long pixel, unsigned long mask)
    {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1u) == 0) ++shift;
        const unsigned long value = (pixel & mask) >> shift;
        const unsigned long max = mask >> shift;
        return static_cast<int>(value * 255 / max);
    }

    pid_t m_server = -1;
    std::string m_name;
    Display* m_display = nullptr;
    std::map<char32_t, KeyCode> m_mapped;
};

} // namespace X11Test
