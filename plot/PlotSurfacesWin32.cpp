// The DirectDraw surfaces of the plot: made, cleared, drawn into, presented
// and rebuilt under one lock, because the download's worker renders and
// presents the live plot while the main thread redraws and repaints.
#include "plot/PlotSurfaces.h"

#include <deque>
#include <iomanip>
#include <mutex>

#include "device/Altimeter.h"
#include "base/TraceLog.h"
#include "plot/DibPictureWin32.h"
#include "plot/GdiPlusCanvasWin32.h"

namespace {

// A blit that keeps answering "still drawing" despite DDBLT_WAIT is given up.
constexpr int kMaxBlitAttempts = 100;

// The one set of surfaces; every function below holds lock while it touches any member.
struct PlotSurfaces {
  std::recursive_mutex lock;
  HWND window = nullptr;
  IDirectDraw7* directDraw = nullptr;
  IDirectDrawSurface7* primary = nullptr;
  IDirectDrawSurface7* backBuffer = nullptr;
  int width = 640;
  int height = 480;
  // Results queued by SetBlitResultsForTest; while any remain, Blit answers them instead of
  // blitting.
  std::deque<HRESULT> blitResults;
  // Every write, rebuild or release of the back buffer or the preview's picture counts one.
  uint64_t writes = 0;
  // The download preview's picture: a DIB section of the back buffer's size,
  // top-down 32-bit, selected into a memory context; made at the first
  // preview, kept with the surfaces.
  DibPicture live;
  // The preview's picture is what the window is shown, not the back buffer.
  bool liveShown = false;

  ~PlotSurfaces() { Release(); }

  bool MakeLivePicture() {
    // A picture of the back buffer's current size is reused; otherwise it is remade and stops
    // being what the window shows until drawn.
    if (live.dc && live.width == width && live.height == height) return true;
    liveShown = false;
    return live.Make(width, height);
  }

  void DropLivePicture() {
    liveShown = false;
    live.Release();
  }

  // Copies the picture to the client area with GDI, stretched to toWidth by toHeight; COLORONCOLOR
  // drops rows or columns rather than blending them.
  bool PresentLivePicture(int toWidth, int toHeight) {
    HDC target = GetDC(window);
    if (!target) return false;
    SetStretchBltMode(target, COLORONCOLOR);
    const BOOL done = StretchBlt(target, 0, 0, toWidth, toHeight, live.dc, 0, 0, live.width, live.height, SRCCOPY);
    ReleaseDC(window, target);
    return done != FALSE;
  }

  void Release() {
    // Counted first, so a caller holding an earlier count sees that its drawing is gone.
    ++writes;
    DropLivePicture();
    if (backBuffer) backBuffer->Release();
    backBuffer = nullptr;
    if (primary) primary->Release();
    primary = nullptr;
    if (directDraw) {
      directDraw->SetCooperativeLevel(window, DDSCL_NORMAL);
      directDraw->Release();
    }
    directDraw = nullptr;
  }

  HRESULT Blit(RECT& destination) {
    if (!blitResults.empty()) {
      HRESULT result = blitResults.front();
      blitResults.pop_front();
      return result;
    }
    return primary->Blt(&destination, backBuffer, nullptr, DDBLT_WAIT, nullptr);
  }
};

PlotSurfaces& Surfaces() {
  static PlotSurfaces surfaces;
  return surfaces;
}

void TraceFailure(const char* step, HRESULT result) {
  TraceLog << "Direct Draw: " << step << " failed, 0x" << std::hex << std::setw(8) << std::setfill('0')
           << static_cast<unsigned long>(result) << std::dec << std::setfill(' ') << "." << std::endl;
}

}  // namespace

void SetBackBufferSize(int width, int height) {
  PlotSurfaces& s = Surfaces();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.width = width;
  s.height = height;
}

void BackBufferSize(int& width, int& height) {
  PlotSurfaces& s = Surfaces();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  width = s.width;
  height = s.height;
}

bool CreateSurfaces(HWND window, bool quiet) {
  PlotSurfaces& s = Surfaces();
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Any earlier set is released first, so a second call rebuilds from scratch.
    s.Release();
    s.window = window;
    // step names the first call that failed; each later step runs only while it is still null, and
    // TraceFailure reports it with the HRESULT.
    const char* step = nullptr;
    HRESULT result = DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&s.directDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(result)) {
      s.directDraw = nullptr;
      step = "DirectDrawCreateEx";
    }
    if (!step) {
      result = s.directDraw->SetCooperativeLevel(window, DDSCL_NORMAL);
      if (FAILED(result)) step = "SetCooperativeLevel";
    }
    if (!step) {
      DDSURFACEDESC2 description{};
      description.dwSize = sizeof description;
      description.dwFlags = DDSD_CAPS;
      description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
      result = s.directDraw->CreateSurface(&description, &s.primary, nullptr);
      if (FAILED(result)) {
        s.primary = nullptr;
        step = "CreateSurface (primary)";
      }
    }
    if (!step) {
      DDSURFACEDESC2 description{};
      description.dwSize = sizeof description;
      description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
      description.dwWidth = static_cast<DWORD>(s.width);
      description.dwHeight = static_cast<DWORD>(s.height);
      description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
      // A zero or negative size is refused here rather than passed to DirectDraw.
      result = s.width > 0 && s.height > 0 ? s.directDraw->CreateSurface(&description, &s.backBuffer, nullptr)
                                           : DDERR_INVALIDPARAMS;
      if (FAILED(result)) {
        s.backBuffer = nullptr;
        step = "CreateSurface (back buffer)";
      }
    }
    if (!step) {
      IDirectDrawClipper* clipper = nullptr;
      result = s.directDraw->CreateClipper(0, &clipper, nullptr);
      if (FAILED(result)) {
        step = "CreateClipper";
      } else {
        result = clipper->SetHWnd(0, window);
        if (FAILED(result)) step = "SetHWnd";
        if (!step) {
          result = s.primary->SetClipper(clipper);
          if (FAILED(result)) step = "SetClipper";
        }
        // The primary surface keeps its own reference.
        clipper->Release();
      }
    }
    if (!step) {
      // The new back buffer counts as a write and starts black.
      ++s.writes;
      FillSurface(s.backBuffer, 0);
      return true;
    }
    TraceFailure(step, result);
    // Everything built so far is released, leaving every pointer null.
    s.Release();
  }
  // Outside the lock: the message box runs a message loop.
  if (!quiet) MessageBoxW(window, L"Failed to Initialize Direct Draw", L"Direct Draw Init Failed!", MB_ICONWARNING);
  PostQuitMessage(0);
  return false;
}

void ReleaseSurfaces() {
  PlotSurfaces& s = Surfaces();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.Release();
}

bool ClearBackBuffer(uint32_t fill) {
  PlotSurfaces& s = Surfaces();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Counted and made the shown picture even when the fill fails or there is no back buffer.
  ++s.writes;
  s.liveShown = false;
  return FillSurface(s.backBuffer, fill);
}

bool PresentPlot(int width, int height) {
  PlotSurfaces& s = Surfaces();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!s.primary || !s.backBuffer) return false;
  if (s.liveShown) return s.PresentLivePicture(width, height);
  POINT topLeft{0, 0};
  POINT bottomRight{width, height};
  // The primary surface spans the screen, so the client rectangle is converted to screen
  // coordinates; the clipper keeps the blit inside the window.
  ClientToScreen(s.window, &topLeft);
  ClientToScreen(s.window, &bottomRight);
  RECT destination{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  // DDBLT_WAIT may still answer still-drawing; after 100 such answers the present gives up with
  // false.
  for (int attempt = 0; attempt < kMaxBlitAttempts; ++attempt) {
    HRESULT result = s.Blit(destination);
    if (result == DDERR_WASSTILLDRAWING) continue;
    if (result == DDERR_SURFACELOST) {
      // What the back buffer held is gone until the next rendering.
      ++s.writes;
      // The surfaces are restored but not their contents, so the count moves on and a caller
      // comparing counts draws again.
      s.primary->Restore();
      s.backBuffer->Restore();
      return false;
    }
    return SUCCEEDED(result);
  }
  return false;
}

bool PresentPlotIfFree(int width, int height) {
  PlotSurfaces& s = Surfaces();
  // Fails only when another thread holds the lock; the lock is recursive, so PresentPlot takes it
  // again on this thread.
  std::unique_lock<std::recursive_mutex> guard(s.lock, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  return PresentPlot(width, height);
}

void RequestRedraw(CAltimeter& altimeter) {
  PlotSurfaces& s = Surfaces();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!s.backBuffer) return;
  ++s.writes;
  // The back buffer becomes the shown picture again, replacing any preview.
  s.liveShown = false;
  {
    GdiPlusCanvas canvas(s.backBuffer, s.width);
    altimeter.RenderPlot(canvas);
  }
  // The window is invalidated only after the canvas's block has closed.
  InvalidateRect(s.window, nullptr, FALSE);
}

void RenderLivePlot(CAltimeter& altimeter) {
  PlotSurfaces& s = Surfaces();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // The picture is drawn elsewhere, yet it is made only while the surfaces exist.
  if (!s.backBuffer) return;
  // Counted even when the picture cannot be made.
  ++s.writes;
  if (!s.MakeLivePicture()) return;
  // From here PresentPlot and ReadBackBuffer use the picture until the back buffer is cleared,
  // redrawn or rebuilt, or the size changes.
  s.liveShown = true;
  // Drawn up to once a display frame while the device streams: the fast lines.
  GdiPlusCanvas canvas(s.live.dc, s.live.width, true);
  altimeter.RenderLivePlot(canvas);
}

// The lock stays held until the caller's unique_lock is unlocked or destroyed.
std::unique_lock<std::recursive_mutex> HoldBackBuffer() { return std::unique_lock<std::recursive_mutex>(Surfaces().lock); }

uint64_t BackBufferWrites() {
  PlotSurfaces& s = Surfaces();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.writes;
}

bool ReadBackBuffer(std::vector<uint32_t>& pixels, int& width, int& height) {
  PlotSurfaces& s = Surfaces();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!s.backBuffer) return false;
  if (s.liveShown) {
    // GdiFlush finishes any GDI drawing still batched on this thread before the DIB's bits are
    // read.
    GdiFlush();
    width = s.live.width;
    height = s.live.height;
    pixels.assign(s.live.bits, s.live.bits + static_cast<size_t>(width) * static_cast<size_t>(height));
    // The top byte is cleared so that both paths answer 0x00RRGGBB.
    for (uint32_t& pixel : pixels) pixel &= 0x00FFFFFF;
    return true;
  }
  DDSURFACEDESC2 description{};
  description.dwSize = sizeof description;
  // Locked read-only, waiting while the surface is busy; a failed lock answers false with the
  // outputs untouched.
  if (FAILED(s.backBuffer->Lock(nullptr, &description, DDLOCK_WAIT | DDLOCK_READONLY | DDLOCK_SURFACEMEMORYPTR,
                                nullptr)))
    return false;
  const DDPIXELFORMAT& format = description.ddpfPixelFormat;
  // Only a 32-bit layout with red, green and blue in bytes 2, 1 and 0 is copied; any other format
  // unlocks and answers false.
  bool ok = format.dwRGBBitCount == 32 && format.dwRBitMask == 0xFF0000 && format.dwGBitMask == 0xFF00 &&
            format.dwBBitMask == 0xFF && description.lpSurface;
  if (ok) {
    width = static_cast<int>(description.dwWidth);
    height = static_cast<int>(description.dwHeight);
    pixels.clear();
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    const auto* bytes = static_cast<const unsigned char*>(description.lpSurface);
    for (int y = 0; y < height; ++y) {
      // Rows are lPitch bytes apart, which can be more than four bytes times the width.
      const auto* row = reinterpret_cast<const uint32_t*>(bytes + static_cast<ptrdiff_t>(y) * description.lPitch);
      for (int x = 0; x < width; ++x) pixels.push_back(row[x] & 0x00FFFFFF);
    }
  }
  // Reached on both the success and the format-failure paths.
  s.backBuffer->Unlock(nullptr);
  return ok;
}

void SetBlitResultsForTest(const std::vector<HRESULT>& results) {
  PlotSurfaces& s = Surfaces();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.blitResults.assign(results.begin(), results.end());
}

CGdiPlusSession::CGdiPlusSession() {
  Gdiplus::GdiplusStartupInput input;
  // A failed startup leaves token_ 0, so Started() answers false and the destructor skips the
  // shutdown.
  if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

CGdiPlusSession::~CGdiPlusSession() {
  // Cached fonts are released first, while GDI+ is still running, whether or not the startup
  // succeeded.
  ReleaseCachedFonts();
  if (token_) Gdiplus::GdiplusShutdown(token_);
}
