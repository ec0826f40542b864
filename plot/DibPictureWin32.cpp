/*
 * Makes and frees the memory picture. Make reuses the current section while the size asked for
 * fits it; otherwise it releases it and makes a new section in a new memory context. Release
 * undoes this in reverse order.
 */
#include "plot/DibPictureWin32.h"

bool DibPicture::Make(int w, int h, int spare) {
  if (w <= 0 || h <= 0) {
    Release();
    return false;
  }
  // With spare, any size up to the section's is reused; without spare, only the exact size is, so
  // a spare-0 picture's stride equals its width.
  const bool fits = spare > 0 ? w <= stride && h <= rows_ : w == stride && h == rows_;
  if (bitmap_ && fits) {
    width = w;
    height = h;
    return true;
  }
  Release();
  // Rounded up to 64 pixels, with room to spare.
  const int cw = spare > 0 ? (w + spare + 63) / 64 * 64 : w;
  // E.g. w 300 and spare 100 give (300 + 100 + 63) / 64 * 64 = 448 columns.
  const int ch = spare > 0 ? (h + spare + 63) / 64 * 64 : h;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = cw;
  info.bmiHeader.biHeight = -ch;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  dc = bitmap_ ? CreateCompatibleDC(nullptr) : nullptr;
  if (!dc) {
    Release();
    return false;
  }
  had_ = SelectObject(dc, bitmap_);
  bits = static_cast<uint32_t*>(pixels);
  stride = cw;
  rows_ = ch;
  width = w;
  height = h;
  return true;
}

void DibPicture::Release() {
  if (dc) {
    // The context's first bitmap goes back in first, so the section is no longer selected when it
    // is deleted.
    SelectObject(dc, had_);
    DeleteDC(dc);
  }
  if (bitmap_) DeleteObject(bitmap_);
  dc = nullptr;
  bitmap_ = nullptr;
  had_ = nullptr;
  bits = nullptr;
  width = height = stride = rows_ = 0;
}
