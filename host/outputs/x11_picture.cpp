#include "host/outputs/x11_picture.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <climits>

namespace sndshow {

struct X11Picture::Connection {
    Display* display = nullptr;
    ::Window window = 0;
    XShmSegmentInfo segment{};
    bool attached = false;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    std::vector<XRectangle> rectangles;
};

namespace {

// Whether an X request failed while this is set: Xlib reports errors to one handler for the
// whole process, so it is put in place only around the requests that may fail.
bool request_failed = false;
int note_failure(Display*, XErrorEvent*)
{
    request_failed = true;
    return 0;
}

// Whether the window's pixels are 32-bit 0x00RRGGBB, as the pixmap will be.
bool xrgb_window(Display* display, ::Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.depth != 24 || !attributes.visual ||
        attributes.visual->red_mask != 0xFF0000 || attributes.visual->green_mask != 0xFF00 || attributes.visual->blue_mask != 0xFF)
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool thirty_two = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == 24)
            thirty_two = formats[i].bits_per_pixel == 32;
    if (formats)
        XFree(formats);
    return thirty_two;
}

}  // namespace

std::unique_ptr<X11Picture> X11Picture::open(SDL_Window* window, int width, int height)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (width <= 0 || height <= 0 || width > SHRT_MAX || height > SHRT_MAX || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    Display* display = info.info.x11.display;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(display, &major, &minor, &pixmaps) || !pixmaps || XShmPixmapFormat(display) != ZPixmap ||
        !xrgb_window(display, info.info.x11.window))
        return nullptr;

    std::unique_ptr<X11Picture> picture(new X11Picture);
    picture->x_ = std::make_unique<Connection>();
    Connection& x = *picture->x_;
    x.display = display;
    x.window = info.info.x11.window;
    picture->width_ = width;
    picture->height_ = height;
    x.segment.shmid = shmget(IPC_PRIVATE, picture->pitch() * static_cast<std::size_t>(height), IPC_CREAT | 0600);
    if (x.segment.shmid < 0)
        return nullptr;
    void* address = shmat(x.segment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(x.segment.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    x.segment.shmaddr = static_cast<char*>(address);
    x.segment.readOnly = False;
    picture->pixels_ = static_cast<std::uint8_t*>(address);

    XSync(display, False);
    request_failed = false;
    auto previous = XSetErrorHandler(note_failure);
    x.attached = XShmAttach(display, &x.segment);
    XSync(display, False);  // a server elsewhere refuses the segment only now
    if (x.attached && !request_failed)
        x.pixmap = XShmCreatePixmap(display, x.window, x.segment.shmaddr, &x.segment, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height), 24);
    XSync(display, False);
    bool failed = request_failed || !x.attached;
    x.attached = x.attached && !failed;
    XSetErrorHandler(previous);
    // Gone once both sides have let it go.
    shmctl(x.segment.shmid, IPC_RMID, nullptr);
    if (failed)
        return nullptr;
    XGCValues values{};
    values.graphics_exposures = False;  // no NoExpose event after every copy
    x.gc = XCreateGC(display, x.pixmap, GCGraphicsExposures, &values);
    return picture;
}

X11Picture::~X11Picture()
{
    if (!x_)
        return;
    Connection& x = *x_;
    if (x.gc)
        XFreeGC(x.display, x.gc);
    if (x.pixmap)
        XFreePixmap(x.display, x.pixmap);
    if (x.attached)
        XShmDetach(x.display, &x.segment);
    XSync(x.display, False);  // the server done with the segment before it goes
    if (x.segment.shmaddr)
        shmdt(x.segment.shmaddr);
}

void X11Picture::present(std::span<const SDL_Rect> parts)
{
    Connection& x = *x_;
    if (parts.empty())
        return;
    x.rectangles.clear();
    int left = width_, top = height_, right = 0, bottom = 0;
    for (const SDL_Rect& part : parts) {
        x.rectangles.push_back({static_cast<short>(part.x), static_cast<short>(part.y), static_cast<unsigned short>(part.w),
                                static_cast<unsigned short>(part.h)});
        left = std::min(left, part.x), top = std::min(top, part.y);
        right = std::max(right, part.x + part.w), bottom = std::max(bottom, part.y + part.h);
    }
    XSetClipRectangles(x.display, x.gc, 0, 0, x.rectangles.data(), static_cast<int>(x.rectangles.size()), YXBanded);
    XCopyArea(x.display, x.pixmap, x.window, x.gc, left, top, static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top),
              left, top);
    XSync(x.display, False);
}

}  // namespace sndshow
