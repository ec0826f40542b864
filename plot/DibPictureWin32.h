// A picture in memory: a top-down 32-bit DIB section selected into a memory
// context, drawn on through GDI, GDI+ or its bits and blitted where it is
// shown. The download preview and the analysis plot each keep one.
#pragma once

#include <windows.h>

#include <cstdint>

class DibPicture {
 public:
  DibPicture() = default;
  ~DibPicture() { Release(); }
  DibPicture(const DibPicture&) = delete;
  DibPicture& operator=(const DibPicture&) = delete;

  // A picture of w x h. spare 0: a section of exactly that size. Otherwise a
  // section at least that size is kept while the picture fits it, and one
  // made anew has `spare` pixels to spare either way, so that a window being
  // resized does not make one at every step. False (and no picture) when it
  // cannot be made.
  bool Make(int w, int h, int spare = 0);
  void Release();

  HDC dc = nullptr;
  uint32_t* bits = nullptr;  // row y starts at bits + y * stride
  int width = 0, height = 0;  // the picture: the top left of the section
  int stride = 0;             // the section's width in pixels

 private:
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ had_ = nullptr;
  int rows_ = 0;
};
