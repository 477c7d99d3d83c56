"""The few X client library calls the window tests need, through ctypes (no
packages beyond the standard library and libX11, which SDL brings)."""
import ctypes
import ctypes.util
import hashlib
import time

ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2
REVERT_TO_NONE = 0
CURRENT_TIME = 0


class X11:
    def __init__(self, who):
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.c_void_p
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XGetPixel.restype = ctypes.c_ulong
        lib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.c_void_p]
        lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.POINTER(ctypes.c_ulong)] + [ctypes.POINTER(ctypes.c_int)] * 2 + \
            [ctypes.POINTER(ctypes.c_uint)] * 4
        lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_ulong]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        lib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib = lib
        self.display = lib.XOpenDisplay(None)
        if not self.display:
            raise SystemExit(f"{who}: cannot open the X display")

    def grab(self, window):
        """(image, width, height) of what the window shows now, or None.
        The caller frees the image with destroy()."""
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = (ctypes.c_uint() for _ in range(4))
        self.lib.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x),
                              ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                              ctypes.byref(border), ctypes.byref(depth))
        image = self.lib.XGetImage(self.display, window, 0, 0, w.value, h.value, ALL_PLANES,
                                   Z_PIXMAP)
        if not image:
            return None
        return image, w.value, h.value

    def pixel(self, image, x, y):
        return self.lib.XGetPixel(image, x, y) & 0xFFFFFF

    def destroy(self, image):
        self.lib.XDestroyImage(image)

    def digest(self, window):
        """A digest of what the window shows now, or None."""
        grabbed = self.grab(window)
        if not grabbed:
            return None
        image, _, h = grabbed
        # XImage: width, height, xoffset, format (ints), then the data pointer;
        # bytes_per_line is the 12th int.
        data = ctypes.cast(image, ctypes.POINTER(ctypes.c_void_p))[2]
        bytes_per_line = ctypes.cast(image, ctypes.POINTER(ctypes.c_int))[11]
        digest = hashlib.sha1(ctypes.string_at(data, bytes_per_line * h)).hexdigest()
        self.destroy(image)
        return digest

    def focus_away(self):
        """Gives the focus to a small window of our own, as Alt+Tab would."""
        root = self.lib.XDefaultRootWindow(self.display)
        other = self.lib.XCreateSimpleWindow(self.display, root, 0, 0, 64, 64, 0, 0, 0)
        self.lib.XMapWindow(self.display, other)
        self.lib.XSync(self.display, 0)
        time.sleep(0.1)  # mapped before it can take the focus
        self.lib.XSetInputFocus(self.display, other, REVERT_TO_NONE, CURRENT_TIME)
        self.lib.XSync(self.display, 0)
