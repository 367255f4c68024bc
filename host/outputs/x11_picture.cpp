/*
 * Puts pixels drawn by the CPU into an X11 window from memory shared with the server, in one of
 * two ways. open() and present() copy a picture with the window's own coordinates. For the other
 * way, row_stretch() first works out fixed-point numbers, open_rows() turns them into XRender
 * transforms over a pixmap it gets from open(), and present_rows() draws through them. The handles
 * of both ways live in one Connection, which the destructor releases even when opening stopped
 * halfway. After drawing, both present functions wait for the server, since it reads the very
 * memory the caller writes next.
 */
#include "host/outputs/x11_picture.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace sndshow {

// What the server and the kernel hold for one picture. Handles start at zero or null, so that the
// destructor can tell which were made; the display and window are SDL's and are not released here.
struct X11Picture::Connection {
    Display* display = nullptr;
    ::Window window = 0;
    XShmSegmentInfo segment{};
    bool attached = false;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    // Kept between frames so that its storage is reused; refilled before each clip is set.
    std::vector<XRectangle> rectangles;
    // Stretching rows: the window as XRender's, the pixmap's rows and blends, the area.
    Picture window_picture = 0, rows_picture = 0, blends_picture = 0;
    int window_width = 0, window_height = 0;
    SDL_Rect area{};
};

namespace {

// Whether an X request failed while this is set: Xlib reports errors to one handler for the
// whole process, so it is put in place only around the requests that may fail.
bool request_failed = false;
// Only takes note and returns, where Xlib's default handler would end the process; the caller
// looks at the flag after an XSync.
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
    // Depth 24 doesn't say how a pixel is stored: a server may pack it in 3 bytes or pad it to 4,
    // and only the padded form fits a pitch of width * 4. With no list, count stays 0 and the
    // answer is no.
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

std::optional<RowStretch> row_stretch(std::span<const SharpScaler::Tap> rows)
{
    if (rows.empty())
        return std::nullopt;
    // A window row that shows one screen row, as it is, lies in the middle (1 / factor) of that
    // row's stretch, and one that blends two at the end of the first: the blends' offset brings
    // those to the middle too.
    int factor = SharpScaler::upscale_factor(screen_rows, static_cast<int>(rows.size()));
    RowStretch stretch;
    constexpr double one = 65536;
    // For 600 window rows: 200 / 600 * 65536 = 21845.33, rounded to 21845. Rows 0, 1 and 2 then
    // sample at about 0.17, 0.5 and 0.83, all in screen row 0, and row 3 at 1.17, in screen row 1.
    stretch.scale = static_cast<std::int32_t>(std::lround(screen_rows / static_cast<double>(rows.size()) * one));
    stretch.blends_offset = static_cast<std::int32_t>(std::lround((screen_rows - 1.0 / factor) * one));
    // Far more than the server's rounding (a few 1/65536 of a row: each box's first sample is
    // rounded, the next ones add the fixed-point scale exactly).
    constexpr double margin = 1.0 / 256;
    // Each row is tested with the rounded scale, so the drift that rounding adds down the window
    // counts too: at 600 rows it reaches about 200/65536 of a row at the bottom, still inside the
    // margin. One row that fails rules out the whole size.
    for (std::size_t y = 0; y < rows.size(); ++y) {
        SharpScaler::Tap tap = rows[y];
        bool blend = tap.next_weight != 0;
        double source = ((static_cast<double>(y) + 0.5) * stretch.scale + (blend ? stretch.blends_offset : stretch.rows_offset)) / one;
        // Blends lie below the plain rows in the picture, so the blend of screen rows 5 and 6 is
        // wanted from source row 205.
        double wanted = tap.first + (blend ? screen_rows : 0);
        if (source < wanted + margin || source > wanted + 1 - margin)
            return std::nullopt;
    }
    return stretch;
}

std::unique_ptr<X11Picture> X11Picture::open(SDL_Window* window, int width, int height)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // The upper limit is that of XRectangle's 16-bit coordinates, to which present() narrows its
    // parts.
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
    // Private to this user; the server gets at it by its id. A 640 x 480 picture takes 2560 * 480
    // = 1228800 bytes.
    x.segment.shmid = shmget(IPC_PRIVATE, picture->pitch() * static_cast<std::size_t>(height), IPC_CREAT | 0600);
    if (x.segment.shmid < 0)
        return nullptr;
    void* address = shmat(x.segment.shmid, nullptr, 0);
    // shmat() reports failure as -1, not null. The segment is removed here because the destructor
    // only detaches, and a System V segment would otherwise outlive the process.
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(x.segment.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    x.segment.shmaddr = static_cast<char*>(address);
    x.segment.readOnly = False;
    picture->pixels_ = static_cast<std::uint8_t*>(address);

    // Brings in errors of earlier requests while the previous handler is still in place, so that
    // they aren't taken for failures of the attach.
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

// Also runs for a picture given up halfway through opening, hence the test of each handle. What
// uses the pixmap goes before it, and the pixmap before the segment its pixels lie in.
X11Picture::~X11Picture()
{
    if (!x_)
        return;
    Connection& x = *x_;
    for (Picture picture : {x.window_picture, x.rows_picture, x.blends_picture})
        if (picture)
            XRenderFreePicture(x.display, picture);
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
    // One copy covers the box around the parts, and the clip keeps it to them. Parts of 10 x 10 at
    // (0, 0) and (50, 20) give a 60 x 30 box, of which 200 pixels are copied.
    x.rectangles.clear();
    int left = width_, top = height_, right = 0, bottom = 0;
    for (const SDL_Rect& part : parts) {
        x.rectangles.push_back({static_cast<short>(part.x), static_cast<short>(part.y), static_cast<unsigned short>(part.w),
                                static_cast<unsigned short>(part.h)});
        left = std::min(left, part.x), top = std::min(top, part.y);
        right = std::max(right, part.x + part.w), bottom = std::max(bottom, part.y + part.h);
    }
    // YXBanded promises the server rectangles sorted by y, then x, with equal y and height within
    // a band; parts in another order would break that promise.
    XSetClipRectangles(x.display, x.gc, 0, 0, x.rectangles.data(), static_cast<int>(x.rectangles.size()), YXBanded);
    XCopyArea(x.display, x.pixmap, x.window, x.gc, left, top, static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top),
              left, top);
    XSync(x.display, False);
}

std::unique_ptr<X11Picture> X11Picture::open_rows(SDL_Window* window, int width, int height, SDL_Rect area, RowStretch stretch)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (area.w <= 0 || area.h <= 0 || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    Display* display = info.info.x11.display;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // Transforms and filters came with XRender 0.6.
    if (!XRenderQueryExtension(display, &event_base, &error_base) || !XRenderQueryVersion(display, &major, &minor) ||
        (major == 0 && minor < 6))
        return nullptr;
    // Room for the rows and, below them, as many blends, which is where the blends' offset points.
    auto picture = open(window, area.w, 2 * screen_rows);
    if (!picture)
        return nullptr;
    Connection& x = *picture->x_;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, x.window, &attributes);
    XRenderPictFormat* window_format = XRenderFindVisualFormat(display, attributes.visual);
    XRenderPictFormat* rows_format = XRenderFindStandardFormat(display, PictStandardRGB24);
    if (!window_format || !rows_format)
        return nullptr;
    x.window_width = width, x.window_height = height, x.area = area;
    XSync(display, False);
    request_failed = false;
    auto previous = XSetErrorHandler(note_failure);
    x.window_picture = XRenderCreatePicture(display, x.window, window_format, 0, nullptr);
    // Two pictures over one pixmap, differing only in their offset, so that no transform has to be
    // changed between frames. The nearest filter takes each pixel from a single source row and
    // never mixes rows itself.
    for (auto [made, offset] : {std::pair{&x.rows_picture, stretch.rows_offset}, std::pair{&x.blends_picture, stretch.blends_offset}}) {
        *made = XRenderCreatePicture(display, x.pixmap, rows_format, 0, nullptr);
        // Window pixel (x, y) of the area takes the picture's pixel at (x, y * scale + offset).
        XTransform transform{{{XDoubleToFixed(1), 0, 0}, {0, stretch.scale, offset}, {0, 0, XDoubleToFixed(1)}}};
        XRenderSetPictureTransform(display, *made, &transform);
        XRenderSetPictureFilter(display, *made, FilterNearest, nullptr, 0);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (request_failed)
        return nullptr;
    return picture;
}

void X11Picture::present_rows(std::span<const AreaRect> rows, std::span<const AreaRect> blends, bool bars)
{
    Connection& x = *x_;
    bool sent = false;
    // Replaces the window picture's clip, which otherwise stays from the draw before. The origin
    // is added to the rectangles: the bars are in window coordinates, the parts relative to the
    // area.
    auto clip = [&](int left, int top) {
        XRenderSetPictureClipRectangles(x.display, x.window_picture, left, top, x.rectangles.data(), static_cast<int>(x.rectangles.size()));
        sent = true;
    };
    if (bars) {
        const SDL_Rect& a = x.area;
        x.rectangles.clear();
        // Above, below, left and right, without overlap. A 1440 x 1080 area at x = 240 in a 1920 x
        // 1080 window leaves only the side bars, each 240 wide; the empty ones are dropped.
        for (SDL_Rect bar : {SDL_Rect{0, 0, x.window_width, a.y}, SDL_Rect{0, a.y + a.h, x.window_width, x.window_height - a.y - a.h},
                             SDL_Rect{0, a.y, a.x, a.h}, SDL_Rect{a.x + a.w, a.y, x.window_width - a.x - a.w, a.h}})
            if (bar.w > 0 && bar.h > 0)
                x.rectangles.push_back({static_cast<short>(bar.x), static_cast<short>(bar.y), static_cast<unsigned short>(bar.w),
                                        static_cast<unsigned short>(bar.h)});
        if (!x.rectangles.empty()) {
            clip(0, 0);
            XRenderColor black{0, 0, 0, 0xFFFF};
            XRenderFillRectangle(x.display, PictOpSrc, x.window_picture, &black, 0, 0, static_cast<unsigned>(x.window_width),
                                 static_cast<unsigned>(x.window_height));
        }
    }
    for (auto [parts, source] : {std::pair{rows, x.rows_picture}, std::pair{blends, x.blends_picture}}) {
        if (parts.empty())
            continue;
        x.rectangles.clear();
        for (const AreaRect& part : parts)
            x.rectangles.push_back({static_cast<short>(part.x), static_cast<short>(part.y), static_cast<unsigned short>(part.width),
                                    static_cast<unsigned short>(part.height)});
        clip(x.area.x, x.area.y);
        // Always the whole area from source (0, 0), so that the transform counts window rows from
        // the area's top whichever parts changed; the clip alone limits what is drawn.
        XRenderComposite(x.display, PictOpSrc, source, None, x.window_picture, 0, 0, 0, 0, x.area.x, x.area.y,
                         static_cast<unsigned>(x.area.w), static_cast<unsigned>(x.area.h));
    }
    // Spares the round trip when nothing was drawn.
    if (sent)
        XSync(x.display, False);
}

}  // namespace sndshow
