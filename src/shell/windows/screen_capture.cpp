/*
 * Turns a window's client area into a PNG file. The painter draws into a memory bitmap, the pixels
 * are encoded to a temporary file, and that file is moved to its final name. Whether an existing
 * file may be replaced decides the path: a plain replacing move, or a search for a free name or an
 * identical picture. Failures surface as exceptions, and the temporary is deleted on the way out.
 */
#include "shell/windows/screen_capture.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/screenshot_names.h"
#include "shell/text_conversion.h"
#include "shell/windows/gdi_text.h"

namespace hq7::platform::windows {
namespace {

namespace fs = std::filesystem;

// Folds every failed COM result into the one capture message; the HRESULT itself is not kept.
void check_hr(HRESULT result) {
  if (FAILED(result)) throw std::runtime_error(kCaptureWriteMessage);
}

// Deletes the temporary file when the capture ends, whichever way; a moved file is not found.
class TemporaryCapture {
 public:
  explicit TemporaryCapture(fs::path path) : path_(std::move(path)) {}
  ~TemporaryCapture() { DeleteFileW(path_.c_str()); }
  TemporaryCapture(const TemporaryCapture&) = delete;
  TemporaryCapture& operator=(const TemporaryCapture&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Owns one COM reference and releases it at scope end. It cannot be copied, since a copy would
// release the same reference twice.
template <typename Interface>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  // For calls that fill in a new pointer. Use it only while empty: a pointer already held would be
  // overwritten without being released.
  Interface** out() { return &pointer_; }
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }

 private:
  Interface* pointer_ = nullptr;
};

// Places the temporary in the target's own folder, so the final move is a rename within one volume
// and not a copy. The fresh GUID keeps captures that run at the same time from sharing a file.
fs::path temporary_path(const fs::path& target) {
  GUID guid{};
  check_hr(CoCreateGuid(&guid));
  wchar_t text[64] = {};
  if (StringFromGUID2(guid, text, 64) == 0) throw std::runtime_error(kCaptureNameMessage);
  return target.parent_path() / (L".capture-" + std::wstring(text) + L".tmp");
}

// The client area as top-down BGRA rows, alpha 255.
std::vector<std::uint8_t> paint_client(HWND window, const ClientPainter& paint, UINT& width,
                                       UINT& height) {
  RECT client{};
  GetClientRect(window, &client);
  // A minimized window has an empty client area and ends here, before any GDI object exists.
  if (client.right < 1 || client.bottom < 1) throw std::runtime_error(kEmptyClientMessage);
  width = static_cast<UINT>(client.right);
  height = static_cast<UINT>(client.bottom);
  // Four bytes per pixel: a 1120 x 700 client takes 3,136,000 bytes. Widening to size_t first
  // keeps the product out of 32-bit arithmetic on 64-bit builds.
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0);
  const HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) throw std::runtime_error(kCaptureDcMessage);
  const BITMAPINFO info = top_down_bitmap_info(static_cast<int>(width), static_cast<int>(height));
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    DeleteDC(dc);
    throw std::runtime_error(kCaptureBufferMessage);
  }
  // The old bitmap is kept because a bitmap still selected into a DC cannot be deleted; both exits
  // select it back first.
  const HGDIOBJ previous = SelectObject(dc, bitmap);
  try {
    paint(dc);
  } catch (...) {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    throw;
  }
  // GDI may batch drawing calls, so they must be flushed before the bitmap's memory is read
  // directly.
  GdiFlush();
  std::memcpy(pixels.data(), bits, pixels.size());
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  // GDI drawing does not maintain the alpha byte, which could leave the picture transparent. Alpha
  // is the fourth byte of each BGRA pixel: 3, 7, 11 and so on.
  for (std::size_t alpha = 3; alpha < pixels.size(); alpha += 4) pixels[alpha] = 255;
  return pixels;
}

// Needs COM initialized on the calling thread. The COM objects are released on return, which
// closes the file so that the caller can move it.
void write_png(const fs::path& path, const std::vector<std::uint8_t>& pixels, UINT width,
               UINT height) {
  ComPointer<IWICImagingFactory> factory;
  check_hr(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                            IID_PPV_ARGS(factory.out())));
  ComPointer<IWICStream> stream;
  check_hr(factory->CreateStream(stream.out()));
  check_hr(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE));
  ComPointer<IWICBitmapEncoder> encoder;
  check_hr(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out()));
  check_hr(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache));
  ComPointer<IWICBitmapFrameEncode> frame;
  ComPointer<IPropertyBag2> properties;
  check_hr(encoder->CreateNewFrame(frame.out(), properties.out()));
  check_hr(frame->Initialize(properties.get()));
  check_hr(frame->SetSize(width, height));
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // The encoder may change format to the nearest one it supports. Another format would misread the
  // BGRA rows, so the capture fails instead.
  check_hr(frame->SetPixelFormat(&format));
  if (!IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA))
    throw std::runtime_error(kCaptureFormatMessage);
  // The stride is width * 4 with no padding, matching the rows from paint_client: 4480 bytes for a
  // width of 1120.
  check_hr(frame->WritePixels(height, width * 4, static_cast<UINT>(pixels.size()),
                              const_cast<BYTE*>(pixels.data())));
  // The frame must be committed before the encoder, which then completes the file.
  check_hr(frame->Commit());
  check_hr(encoder->Commit());
}

// The first GUID-named sibling of target that is identical to the temporary.
std::optional<fs::path> identical_sibling(const fs::path& target, const fs::path& temporary) {
  std::error_code error;
  const std::string stem = path_to_utf8(target.stem());
  // The error_code overloads keep a folder that cannot be listed from raising; the search then
  // finds nothing and the caller goes on to numbered names.
  for (fs::directory_iterator entry(target.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::path& candidate = entry->path();
    if (!entry->is_regular_file(error) || candidate.extension() != target.extension()) continue;
    if (is_guid_sibling(stem, path_to_utf8(candidate.stem())) &&
        files_identical(candidate, temporary))
      return candidate;
  }
  return std::nullopt;
}

}  // namespace

bool publish_capture(const fs::path& temporary, const fs::path& candidate) {
  // Without MOVEFILE_REPLACE_EXISTING the move itself tests whether the name is free, so no file
  // can appear between a check and the move and be overwritten.
  if (MoveFileExW(temporary.c_str(), candidate.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  // When the existing file is identical, the temporary stays in place and TemporaryCapture deletes
  // it later.
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
    return files_identical(candidate, temporary);
  throw std::runtime_error(kPublishMessage);
}

fs::path screen_capture(HWND window, const ClientPainter& paint, const fs::path& target,
                        bool unique) {
  const TemporaryCapture temporary(temporary_path(target));
  UINT width = 0;
  UINT height = 0;
  const std::vector<std::uint8_t> pixels = paint_client(window, paint, width, height);
  // The temporary lives in this folder too, so the folder must exist before write_png opens its
  // file.
  fs::create_directories(target.parent_path());
  write_png(temporary.path(), pixels, width, height);
  if (!unique) {
    if (!MoveFileExW(temporary.path().c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      throw std::runtime_error(kRefreshCaptureMessage);
    return target;
  }
  if (publish_capture(temporary.path(), target)) return target;
  if (std::optional<fs::path> sibling = identical_sibling(target, temporary.path()))
    return *sibling;
  // Tries names until one is free or already holds the same picture. If shot.png and shot-v2.png
  // exist with other contents, the result is shot-v3.png. Any other move failure leaves the loop
  // as an exception.
  for (std::uint32_t n = 2;; ++n) {
    const fs::path candidate =
        target.parent_path() / (target.stem().wstring() + L"-v" + std::to_wstring(n) + L".png");
    if (publish_capture(temporary.path(), candidate)) return candidate;
  }
}

}  // namespace hq7::platform::windows
