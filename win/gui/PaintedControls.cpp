// The controls with a window class of our own, because no system class draws
// them as we need: the bevelled panel, the stretched bitmap and the frame.
#include "core/Exception.h"
#include "win/gui/Controls.h"

namespace {

const char kPanelClass[] = "TPanel";
const char kImageClass[] = "TImage";
const char kBevelClass[] = "TBevel";

void DrawBevel(HDC dc, RECT& rect, TBevelCut cut) {
  if (cut == TBevelCut::None) return;
  DrawEdge(dc, &rect, cut == TBevelCut::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
  InflateRect(&rect, -1, -1);
}

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (ReflectToControl(message, wparam, lparam, result)) return result;
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT rect;
    GetClientRect(window, &rect);
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    if (TControl* panel = TControl::FromHandle(window)) {
      DrawBevel(dc, rect, panel->Layout().BevelOuter);
      DrawBevel(dc, rect, panel->Layout().BevelInner);
    }
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT CALLBACK ImageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    auto* image = static_cast<TImage*>(TControl::FromHandle(window));
    BITMAP info;
    if (image != nullptr && image->Bitmap() != nullptr &&
        GetObjectA(image->Bitmap(), sizeof(info), &info) != 0) {
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, image->Bitmap());
      RECT rect;
      GetClientRect(window, &rect);
      if (image->Layout().Stretch) {
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 0, 0, rect.right, rect.bottom, source, 0, 0, info.bmWidth, info.bmHeight,
                   SRCCOPY);
      } else {
        BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
      }
      SelectObject(source, old);
      DeleteDC(source);
    }
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// A lowered box: the frame only; what lies on top of it paints itself.
LRESULT CALLBACK BevelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT rect;
    GetClientRect(window, &rect);
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &rect, EDGE_ETCHED, BF_RECT);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void RegisterOnce(const char* name, WNDPROC proc) {
  WNDCLASSEXA existing = {};
  existing.cbSize = sizeof(existing);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (GetClassInfoExA(instance, name, &existing)) return;
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = name;
  if (RegisterClassExA(&window_class) == 0) {
    throw Exception(std::string("(RegisterOnce) RegisterClassEx failed for ") + name);
  }
}

}  // namespace

TPanel::TPanel(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font)
    : TControl(layout, owner) {
  RegisterOnce(kPanelClass, PanelProc);
  CreateHandle(kPanelClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, parent, id, font);
}

TImage::TImage(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font)
    : TControl(layout, owner) {
  RegisterOnce(kImageClass, ImageProc);
  if (!layout.Bitmap.empty()) {
    bitmap_ = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), layout.Bitmap.c_str(), IMAGE_BITMAP, 0, 0, 0));
  }
  CreateHandle(kImageClass, 0, 0, parent, id, font);
}

TImage::~TImage() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

TBevel::TBevel(const TControlLayout& layout, TForm* owner, HWND parent, int id, HFONT font)
    : TControl(layout, owner) {
  RegisterOnce(kBevelClass, BevelProc);
  CreateHandle(kBevelClass, 0, 0, parent, id, font);
}
