// SPDX-License-Identifier: GPL-3.0-or-later
// The first document window's picture, made ahead in memory the display
// shares.
//
// A window keeps its picture in an image the display can read without a
// copy.  Made by cairo (gdk_window_create_similar_image_surface), that
// image's memory is new to the process and is cleared on the main thread at
// the first drawing: on a virtual machine, the first write to 4 MB of fresh
// pages costs more than the whole drawing.  For the first window, whose size
// is known when it is made, the segment is made and written white on a
// thread of its own while the window is laid out and mapped; its first
// drawing takes it over, and its painting hands the display the drawn parts
// (MIT-SHM PutImage) as cairo would.  Where that cannot be (no X11, no
// shared memory, another size or depth, a scaled screen), the window gets
// cairo's image as every other window does.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "shell/gtk/gtk_shell.h"

namespace {

// The segment the thread makes: attached here, already marked for removal
// (it lives while attached, by this process or the display), written white.
struct Segment {
  int id = -1;
  void *address = nullptr;
  int width = 0, height = 0, stride = 0;
};

void Release(Segment *s) {
  if (s->address) shmdt(s->address);
  *s = Segment();
}

enum { RUNNING, DONE, GIVEN_UP };

struct Ahead {
  // The thread, on a small stack of its own (it calls little, and its
  // stack stays reserved after it ends, kept for the next thread).
  struct {
    pthread_t id{};
    bool started = false;
    bool joinable() const { return started; }
    void join() {
      pthread_join(id, nullptr);
      started = false;
    }
  } thread;
  int width = 0, height = 0;  // the segment's size, for the thread
  bool begun = false;    // once per process: the first document window only
  bool pending = false;  // begun and not yet taken
  // RUNNING while the thread works; DONE once its segment is ready (read
  // after the join); GIVEN_UP when the first drawing came first: the
  // thread then lets its segment go itself.
  std::atomic<int> state{RUNNING};
  Segment segment;
  // The display to have read the segment once (empty: none), and the
  // connection the reading is sent on, kept until this process's own attach
  // of the segment has been read: the display keeps one mapping of a
  // segment for all the connections that have it attached, so the pages it
  // has read stay mapped for the painting.
  std::string display;
  std::atomic<bool> read{false};
  xcb_connection_t *reader = nullptr;
  xcb_window_t readerRoot = 0;
  xcb_void_cookie_t attached = {};
  bool sent = false;  // written by the thread, read after the join
  // Tests hold the thread at its end (10 s at most).
  std::mutex holdLock;
  std::condition_variable holdChanged;
  bool held = false;
  ~Ahead() {
    GtkPictureHoldForTest(false);
    if (thread.joinable()) thread.join();
    if (reader) xcb_disconnect(reader);
    Release(&segment);
  }
};
Ahead ahead;

void WaitWhileHeld() {
  std::unique_lock<std::mutex> lock(ahead.holdLock);
  ahead.holdChanged.wait_for(lock, std::chrono::seconds(10), [] { return !ahead.held; });
}

Segment MakeSegment(int width, int height) {
  Segment s;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
  int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return s;
  void *address = shmat(id, nullptr, 0);
  // Marked for removal at once (Linux lets the display attach it still), so
  // that no segment outlives the program, however it ends.
  shmctl(id, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void *>(-1)) return s;
  memset(address, 0xFF, size);
  s = {id, address, width, height, stride};
  return s;
}

// The display is made to read the whole segment once, through a connection
// of the program's own, into a small pixmap thrown away after: its first
// read of pages new to it (mapping each one) is then done while the program
// starts, not after the first drawing, when the drawn picture is handed
// over.  xcb, not Xlib: its errors are this connection's own, not the
// process's error handler's.
//
// The thread allocates nothing: a thread's first allocation gives it an
// arena of its own (64 MB of address space reserved), which a program
// started under an address-space limit cannot spare.  So the connection is
// made, and every reply read, on the main thread; the thread only sends
// requests, which go through the connection's own buffer.

// Connects for the reading (main thread); NULL where the display cannot
// share memory or has no screen of depth 24.
xcb_connection_t *ConnectForReading(const std::string &name, xcb_window_t *root) {
  int screenNumber = 0;
  xcb_connection_t *c = xcb_connect(name.c_str(), &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem; i++) xcb_screen_next(&screens);
  xcb_shm_query_version_reply_t *version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
  if (!version || !screens.rem || screens.data->root_depth != 24) {
    free(version);
    xcb_disconnect(c);
    return nullptr;
  }
  free(version);
  *root = screens.data->root;
  return c;
}

// Sends the reading (the thread): attaches the segment and puts it, a band
// at a time, into a scratch pixmap; waits for nothing.
void SendReadOnce(xcb_connection_t *c, xcb_window_t root, const Segment &s) {
  const int band = 64;
  xcb_shm_seg_t segment = xcb_generate_id(c);
  ahead.attached = xcb_shm_attach_checked(c, segment, static_cast<uint32_t>(s.id), 1);
  xcb_pixmap_t scratch = xcb_generate_id(c);
  xcb_create_pixmap(c, 24, scratch, root, static_cast<uint16_t>(s.width), band);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, scratch, 0, nullptr);
  for (int y = 0; y < s.height; y += band)
    xcb_shm_put_image(c, scratch, gc, static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height), 0,
                      static_cast<uint16_t>(y), static_cast<uint16_t>(s.width),
                      static_cast<uint16_t>(std::min(band, s.height - y)), 0, 0, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                      segment, 0);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, scratch);
  xcb_flush(c);
  ahead.sent = true;
}

// Lets the reading connection go once the thread has ended (the caller
// knows the display has read this process's own attach, and so the
// reading sent before it), reading the attach's answer there.
void CloseReader() {
  if (!ahead.read.load() || !ahead.thread.joinable()) return;
  ahead.thread.join();
  if (ahead.reader) {
    if (ahead.sent) free(xcb_request_check(ahead.reader, ahead.attached));
    xcb_disconnect(ahead.reader);
  }
  ahead.reader = nullptr;
}

// What a picture in a shared segment keeps: the display it is attached to,
// the image that describes it, and the last request that reads it.
struct Shared {
  Display *display = nullptr;
  XShmSegmentInfo info = {};
  XImage *image = nullptr;
  GC gc = nullptr;
  unsigned long lastPut = 0;  // the serial of the last PutImage, 0 when none is owed
};

cairo_user_data_key_t sharedKey;

void DestroyShared(void *data) {
  Shared *p = static_cast<Shared *>(data);
  CloseReader();
  // The display reads what was put before the detach, which it does in order.
  XShmDetach(p->display, &p->info);
  XFlush(p->display);
  shmdt(p->info.shmaddr);
  p->image->data = nullptr;  // the segment, not Xlib's to free
  XDestroyImage(p->image);
  if (p->gc) XFreeGC(p->display, p->gc);
  delete p;
}

Shared *SharedOf(cairo_surface_t *picture) {
  return picture ? static_cast<Shared *>(cairo_surface_get_user_data(picture, &sharedKey)) : nullptr;
}

// Whether cairo keeps this display's images in shared memory: it does when
// it found at its start that the display can attach a segment of this
// process (a small image tells: cairo's shared images belong to the
// display's device, plain ones to none).
bool CairoSharesMemoryWith(GdkWindow *window) {
  cairo_surface_t *probe = gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_RGB24, 32, 32, 1);
  bool shared = probe && cairo_surface_status(probe) == CAIRO_STATUS_SUCCESS && cairo_surface_get_device(probe);
  if (probe) cairo_surface_destroy(probe);
  return shared;
}

}  // namespace

bool GtkPictureMadeForTest() { return ahead.read.load(); }

void GtkPictureHoldForTest(bool hold) {
  {
    std::lock_guard<std::mutex> lock(ahead.holdLock);
    ahead.held = hold;
  }
  ahead.holdChanged.notify_all();
}

void GtkPictureBeginAhead(GdkDisplay *display, int width, int height) {
  if (ahead.begun || width <= 0 || height <= 0) return;
  ahead.begun = true;
  if (display && GDK_IS_X11_DISPLAY(display)) {
    ahead.display = gdk_display_get_name(display);
    ahead.reader = ConnectForReading(ahead.display, &ahead.readerRoot);
  }
  ahead.width = width;
  ahead.height = height;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  ahead.thread.started =
      pthread_create(&ahead.thread.id, &attributes, [](void *) -> void * {
      // Below the main thread's priority: on a busy machine the thread may
      // share its processor, and the start waits on the main thread first.
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
      ahead.segment = MakeSegment(ahead.width, ahead.height);
      WaitWhileHeld();
      const Segment made = ahead.segment;
      int running = RUNNING;
      if (!ahead.state.compare_exchange_strong(running, DONE)) {
        Release(&ahead.segment);
      } else if (made.address && ahead.reader) {
        // The segment is the first drawing's from here on; only its id and
        // size are read.
        SendReadOnce(ahead.reader, ahead.readerRoot, made);
      }
      ahead.read.store(true);
      return nullptr;
    }, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  // Without a thread the window gets cairo's image.
  ahead.pending = ahead.thread.started;
}

void GtkPictureBeginAheadForScreen() {
  GdkScreen *screen = gdk_screen_get_default();
  if (!screen || !GDK_IS_X11_SCREEN(screen)) return;
  GdkWindow *root = gdk_screen_get_root_window(screen);
  const int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
  // Not on a scaled screen, nor past a 4K one's size: the whole screen's
  // picture would then cost more than a window's made when it is asked for.
  if (gdk_window_get_scale_factor(root) != 1 || static_cast<long>(width) * height > 3840L * 2160L) return;
  GtkPictureBeginAhead(gdk_screen_get_display(screen), width, height);
}

cairo_surface_t *GtkPictureTake(GdkWindow *window, int width, int height) {
  if (!ahead.pending) return nullptr;
  ahead.pending = false;
  // Not waited for when still at work (a busy machine): the window gets
  // cairo's image, and the thread lets its segment go when it ends.
  // Once done, the thread may still be having the display read the
  // segment: it is not waited for (CloseReader joins it later).
  int running = RUNNING;
  if (ahead.state.compare_exchange_strong(running, GIVEN_UP)) return nullptr;
  Segment s = ahead.segment;
  ahead.segment = Segment();
  if (!s.address || s.width < width || s.height < height || !GDK_IS_X11_WINDOW(window) ||
      gdk_window_get_scale_factor(window) != 1) {
    Release(&s);
    CloseReader();
    return nullptr;
  }
  GdkDisplay *gdkDisplay = gdk_window_get_display(window);
  Display *display = GDK_WINDOW_XDISPLAY(window);
  GdkVisual *gdkVisual = gdk_window_get_visual(window);
  Visual *visual = gdk_x11_visual_get_xvisual(gdkVisual);
  // RGB24 as the display's own pixels: 24 bits in 32, red highest.
  if (!XShmQueryExtension(display) || gdk_visual_get_depth(gdkVisual) != 24 || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
    Release(&s);
    return nullptr;
  }
  Shared *p = new Shared;
  p->display = display;
  p->info.shmid = s.id;
  p->info.shmaddr = static_cast<char *>(s.address);
  p->info.readOnly = True;
  // The image is the whole segment; the window's picture is its top left.
  p->image = XShmCreateImage(display, visual, 24, ZPixmap, p->info.shmaddr, &p->info,
                             static_cast<unsigned>(s.width), static_cast<unsigned>(s.height));
  bool usable = p->image && p->image->bits_per_pixel == 32 && p->image->bytes_per_line == s.stride &&
                p->image->byte_order == (G_BYTE_ORDER == G_LITTLE_ENDIAN ? LSBFirst : MSBFirst) &&
                CairoSharesMemoryWith(window);
  if (usable) {
    // Not waited for: cairo's own attach to this display has worked, and a
    // failure here could only make the puts fail, which are trapped too.
    gdk_x11_display_error_trap_push(gdkDisplay);
    XShmAttach(display, &p->info);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
  }
  if (!usable) {
    if (p->image) {
      p->image->data = nullptr;
      XDestroyImage(p->image);
    }
    delete p;
    Release(&s);
    return nullptr;
  }
  cairo_surface_t *picture = cairo_image_surface_create_for_data(static_cast<unsigned char *>(s.address),
                                                                 CAIRO_FORMAT_RGB24, width, height, s.stride);
  if (cairo_surface_set_user_data(picture, &sharedKey, p, DestroyShared) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(picture);
    DestroyShared(p);
    return nullptr;
  }
  return picture;
}

bool GtkPictureIsShared(cairo_surface_t *picture) { return SharedOf(picture) != nullptr; }

void GtkPictureBeforeDrawing(cairo_surface_t *picture) {
  Shared *p = SharedOf(picture);
  if (!p || !p->lastPut) return;
  // The display reads the segment when it comes to the request: the picture
  // is not changed before it has.
  if (static_cast<long>(LastKnownRequestProcessed(p->display) - p->lastPut) < 0) XSync(p->display, False);
  p->lastPut = 0;
  // The display has read this process's attach, made before any put.
  CloseReader();
}

bool GtkPicturePaint(cairo_surface_t *picture, cairo_t *cr) {
  Shared *p = SharedOf(picture);
  if (!p) return false;
  cairo_surface_t *target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB ||
      cairo_xlib_surface_get_display(target) != p->display || cairo_xlib_surface_get_depth(target) != 24)
    return false;
  double scaleX = 0, scaleY = 0;
  cairo_surface_get_device_scale(target, &scaleX, &scaleY);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (scaleX != 1 || scaleY != 1 || m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != std::floor(m.x0) ||
      m.y0 != std::floor(m.y0))
    return false;
  cairo_rectangle_list_t *clips = cairo_copy_clip_rectangle_list(cr);
  if (clips->status != CAIRO_STATUS_SUCCESS) {
    cairo_rectangle_list_destroy(clips);
    return false;
  }
  double offsetX = 0, offsetY = 0;
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  const int dx = static_cast<int>(m.x0 + offsetX), dy = static_cast<int>(m.y0 + offsetY);
  const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
  Drawable drawable = cairo_xlib_surface_get_drawable(target);
  cairo_surface_flush(picture);
  cairo_surface_flush(target);
  GdkDisplay *gdkDisplay = gdk_x11_lookup_xdisplay(p->display);
  if (gdkDisplay) gdk_x11_display_error_trap_push(gdkDisplay);
  if (!p->gc) p->gc = XCreateGC(p->display, drawable, 0, nullptr);
  for (int i = 0; i < clips->num_rectangles; i++) {
    const cairo_rectangle_t &r = clips->rectangles[i];
    int x0 = std::max(0, static_cast<int>(std::floor(r.x)));
    int y0 = std::max(0, static_cast<int>(std::floor(r.y)));
    int x1 = std::min(width, static_cast<int>(std::ceil(r.x + r.width)));
    int y1 = std::min(height, static_cast<int>(std::ceil(r.y + r.height)));
    if (x1 <= x0 || y1 <= y0) continue;
    XShmPutImage(p->display, drawable, p->gc, p->image, x0, y0, x0 + dx, y0 + dy, static_cast<unsigned>(x1 - x0),
                 static_cast<unsigned>(y1 - y0), False);
    p->lastPut = NextRequest(p->display) - 1;
  }
  if (gdkDisplay) gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
  cairo_rectangle_list_destroy(clips);
  cairo_surface_mark_dirty(target);
  return true;
}
