// The whole screen as a PNG file, for ulkshot and the download benchmark's
// picture. Starts and stops GDI+ itself; false when nothing was saved.
#pragma once

#include <windows.h>
#include <gdiplus.h>

#include <string>
#include <vector>

// Returns false if GDI+ fails to start or no encoder with MIME type "image/png" saves the file.
// The size comes from SM_CXSCREEN and SM_CYSCREEN and the copy starts at the screen DC's 0,0, so
// only the primary monitor is captured.
inline bool SaveScreen(const wchar_t* path) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  // The bitmap is selected back out of the memory DC first, because GDI+ must not wrap a GDI
  // bitmap that is still selected into a device context.
  SelectObject(memory, old);
  bool saved = false;
  {
    // The block ends the Gdiplus::Bitmap's life before the GDI objects are deleted and
    // GdiplusShutdown runs.
    Gdiplus::Bitmap image(bitmap, nullptr);
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    // The encoder size is in bytes and covers the ImageCodecInfo array and its strings together,
    // so the buffer is raw bytes that are then cast. When the size is 0, the loop never runs and
    // saved stays false.
    std::vector<unsigned char> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (size > 0) Gdiplus::GetImageEncoders(count, size, codecs);
    for (UINT i = 0; size > 0 && i < count && !saved; ++i)
      if (std::wstring(codecs[i].MimeType) == L"image/png") saved = image.Save(path, &codecs[i].Clsid, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  Gdiplus::GdiplusShutdown(token);
  return saved;
}
