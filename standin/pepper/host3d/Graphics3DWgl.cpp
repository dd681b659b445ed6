// The host's 3D interfaces: "PPB_Graphics3D;1.0", "PPB_OpenGLES2;1.0" with its
// eight extension interfaces, backed by desktop OpenGL through WGL (under
// wine64 that is the X server's GLX, here Mesa's software renderer).
//
// Every Graphics3D context is a WGL context that draws into an offscreen
// framebuffer of the context's size, which the plug-in sees as framebuffer 0.
// SwapBuffers reads that framebuffer back as the context's presented picture
// and completes like a 2D Flush. GL ES 2 shader text without a version line
// gets "#version 100" put in front: desktop drivers take the ES dialect
// (precision qualifiers) only with it. Everything runs on the main thread.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ppapi/c/dev/ppb_opengles2ext_dev.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/pp_graphics_3d.h"
#include "ppapi/c/ppb_graphics_3d.h"
#include "ppapi/c/ppb_opengles2.h"
#include "ppapi/c/ppp_graphics_3d.h"
#include "Graphics3DWgl.h"

namespace {

// Desktop constants beyond what the tables name.
constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kRenderbuffer = 0x8D41;
constexpr GLenum kColorAttachment0 = 0x8CE0;
constexpr GLenum kFramebufferComplete = 0x8CD5;
constexpr GLenum kFramebufferBinding = 0x8CA6;
constexpr GLenum kRenderbufferBinding = 0x8CA7;
constexpr GLenum kRgba8 = 0x8058;
constexpr GLenum kRgba = 0x1908;
constexpr GLenum kUnsignedByte = 0x1401;
constexpr GLenum kPackAlignment = 0x0D05;
constexpr GLenum kColorBufferBit = 0x4000;
constexpr GLenum kContextLost = 0x0507;
constexpr GLenum kLowFloat = 0x8DF0;
constexpr GLenum kMediumFloat = 0x8DF1;
constexpr GLenum kHighFloat = 0x8DF2;
constexpr GLenum kInvalidEnum = 0x0500;
// Largest width or height: Create and ResizeBuffers reject anything above it and MaxValue reports
// it.
constexpr int32_t kMaxSide = 8192;

// Tries wglGetProcAddress first and falls back to opengl32.dll's exports when the answer lies in
// -1..3; the library is loaded once by the function-local static and kept, and if it cannot load
// the result is null.
PROC DesktopProc(const char* name) {
  PROC p = wglGetProcAddress(name);
  // wglGetProcAddress answers nothing for the OpenGL 1.1 entry points, and on
  // some drivers small values instead of null.
  auto value = reinterpret_cast<intptr_t>(p);
  if (value >= -1 && value <= 3) {
    static HMODULE opengl = LoadLibraryW(L"opengl32.dll");
    p = opengl ? GetProcAddress(opengl, name) : nullptr;
  }
  return p;
}

// Converts the PROC through void* into the target's exact pointer type; a name the driver lacks
// leaves null, which callers test before use.
template <typename F>
void LoadProc(F& fn, const char* name) {
  fn = reinterpret_cast<F>(reinterpret_cast<void*>(DesktopProc(name)));
}

// Declared here for the calls included below and defined further down, once the context table
// exists.
struct DesktopGL;
const DesktopGL* UseContext(PP_Resource context);
GLuint DefaultFramebuffer(PP_Resource context);

#include "gles2_host_calls.inc"

// Desktop entry points with no ES 2 twin in older drivers.
using ClearDepthProc = void(APIENTRY*)(double);
using DepthRangeProc = void(APIENTRY*)(double, double);

// Entry points shared by every context, loaded once by the first Create that gets a context
// current; wglGetProcAddress needs a current context, so they cannot be loaded earlier.
struct Desktop {
  DesktopGL gl{};
  ClearDepthProc clear_depth = nullptr;
  DepthRangeProc depth_range = nullptr;
  bool loaded = false;
};
Desktop g_desktop;

// The one hidden window whose device context every WGL context draws with.
class GLWindow {
 public:
  // The window is built on first use by the function-local static; if that failed, this and every
  // later call give null.
  static HDC Dc() {
    static GLWindow window;
    return window.dc_;
  }

 private:
  GLWindow() {
    WNDCLASSW wc{};
    // CS_OWNDC keeps one device context for the window's life, so every WGL context made from Dc()
    // shares it and its pixel format, which Windows lets a window set only once.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"qb_pepperhost_gl";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                            wc.hInstance, nullptr);
    if (!hwnd_) return;
    dc_ = GetDC(hwnd_);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cAlphaBits = 8;
    int format = ChoosePixelFormat(dc_, &pfd);
    // Dropping the DC on failure makes Dc() return null, which Create reports as no window for
    // OpenGL.
    if (format == 0 || !SetPixelFormat(dc_, format, &pfd)) {
      ReleaseDC(hwnd_, dc_);
      dc_ = nullptr;
    }
  }
  ~GLWindow() {
    if (dc_) ReleaseDC(hwnd_, dc_);
    if (hwnd_) DestroyWindow(hwnd_);
  }

  HWND hwnd_ = nullptr;
  HDC dc_ = nullptr;
};

// The context this file last made current; Use compares against it to skip repeated wglMakeCurrent
// calls, and Release clears it.
HGLRC g_current = nullptr;

// One WGL context and the offscreen framebuffer that stands for name 0.
class WglContext {
 public:
  WglContext() = default;
  ~WglContext() { Release(); }
  WglContext(const WglContext&) = delete;
  WglContext& operator=(const WglContext&) = delete;

  // Null on success, else why not.
  const char* Create(int32_t width, int32_t height) {
    HDC dc = GLWindow::Dc();
    if (!dc) return "no window for OpenGL";
    rc_ = wglCreateContext(dc);
    if (!rc_) return "wglCreateContext failed";
    // On any failure from here on rc_ stays set, and the destructor's Release frees it when the
    // caller drops the object.
    if (!MakeCurrent()) return "wglMakeCurrent failed";
    if (!g_desktop.loaded) {
      LoadDesktopGL(g_desktop.gl);
      LoadProc(g_desktop.clear_depth, "glClearDepth");
      LoadProc(g_desktop.depth_range, "glDepthRange");
      g_desktop.loaded = true;
    }
    const DesktopGL& gl = g_desktop.gl;
    // These three entry points stand in for the framebuffer and shader support everything below
    // needs.
    if (!gl.GenFramebuffers || !gl.GenRenderbuffers || !gl.CreateShader) {
      return "the driver lacks framebuffer objects or shaders";
    }
    gl.GenFramebuffers(1, &fbo_);
    gl.GenRenderbuffers(1, &color_);
    gl.BindFramebuffer(kFramebuffer, fbo_);
    gl.BindRenderbuffer(kRenderbuffer, color_);
    if (!Storage(width, height)) return "no framebuffer of that size";
    gl.FramebufferRenderbuffer(kFramebuffer, kColorAttachment0, kRenderbuffer, color_);
    if (gl.CheckFramebufferStatus(kFramebuffer) != kFramebufferComplete) {
      return "offscreen framebuffer incomplete";
    }
    // fbo_ stays bound, so the plug-in's first draws land in what it calls framebuffer 0; clearing
    // to transparent black makes a swap before any drawing present zeros.
    gl.BindRenderbuffer(kRenderbuffer, 0);
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(kColorBufferBit);
    return nullptr;
  }

  // Saves and restores the plug-in's renderbuffer binding so resizing leaves its GL state as it
  // was; fails for a lost context.
  bool Resize(int32_t width, int32_t height) {
    if (!Use()) return false;
    const DesktopGL& gl = g_desktop.gl;
    GLint bound = 0;
    gl.GetIntegerv(kRenderbufferBinding, &bound);
    gl.BindRenderbuffer(kRenderbuffer, color_);
    bool ok = Storage(width, height);
    gl.BindRenderbuffer(kRenderbuffer, static_cast<GLuint>(bound));
    return ok;
  }

  // Null when lost or when wglMakeCurrent fails; otherwise this context is current on return.
  const DesktopGL* Use() {
    if (!rc_) return nullptr;
    if (g_current != rc_ && !MakeCurrent()) return nullptr;
    return &g_desktop.gl;
  }

  // Finishes drawing and copies the framebuffer, top row first, bytes R G B A.
  std::vector<uint8_t> ReadPixels() {
    // A zero side gives an empty buffer, though Storage allocated one pixel; a lost context gives
    // a zero-filled buffer of full size.
    std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
    if (!Use() || pixels.empty()) return pixels;
    const DesktopGL& gl = g_desktop.gl;
    // The plug-in's framebuffer binding and pack alignment are saved and restored around the read,
    // so a swap does not change its state.
    GLint read_fbo = 0, align = 4;
    gl.GetIntegerv(kFramebufferBinding, &read_fbo);
    gl.GetIntegerv(kPackAlignment, &align);
    gl.BindFramebuffer(kFramebuffer, fbo_);
    // Alignment 1 packs rows without padding, so each row is exactly width*4 bytes, as the flip
    // below assumes.
    gl.PixelStorei(kPackAlignment, 1);
    gl.Finish();
    gl.ReadPixels(0, 0, width_, height_, kRgba, kUnsignedByte, pixels.data());
    gl.PixelStorei(kPackAlignment, align);
    gl.BindFramebuffer(kFramebuffer, static_cast<GLuint>(read_fbo));
    // GL rows run bottom-up.
    const size_t row = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> line(row);
    // Swaps row y with row height-1-y; with height 3, rows 0 and 2 trade places and row 1 stays.
    for (int32_t y = 0; y < height_ / 2; ++y) {
      uint8_t* top = pixels.data() + y * row;
      uint8_t* bottom = pixels.data() + (height_ - 1 - y) * row;
      std::memcpy(line.data(), top, row);
      std::memcpy(top, bottom, row);
      std::memcpy(bottom, line.data(), row);
    }
    return pixels;
  }

  void Lose() { Release(); }
  bool lost() const { return rc_ == nullptr; }
  GLuint framebuffer() const { return fbo_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  bool MakeCurrent() {
    if (!wglMakeCurrent(GLWindow::Dc(), rc_)) return false;
    g_current = rc_;
    return true;
  }

  // Storage for the bound colour renderbuffer; a 0 side gets one pixel.
  bool Storage(int32_t width, int32_t height) {
    const DesktopGL& gl = g_desktop.gl;
    gl.RenderbufferStorage(kRenderbuffer, kRgba8, width > 0 ? width : 1, height > 0 ? height : 1);
    // The requested sizes are recorded, not the one-pixel minimum, so Create(0, 100) reports width
    // 0 while the renderbuffer is 1 by 100.
    width_ = width;
    height_ = height;
    return true;
  }

  // GL objects are deleted only if the context can still be made current; afterwards no context is
  // current on this thread, so the next Use of any context calls wglMakeCurrent. width_ and
  // height_ survive, so a lost context still reports its size.
  void Release() {
    if (!rc_) return;
    if (Use()) {
      const DesktopGL& gl = g_desktop.gl;
      gl.DeleteFramebuffers(1, &fbo_);
      gl.DeleteRenderbuffers(1, &color_);
    }
    wglMakeCurrent(nullptr, nullptr);
    g_current = nullptr;
    wglDeleteContext(rc_);
    rc_ = nullptr;
    fbo_ = color_ = 0;
  }

  HGLRC rc_ = nullptr;
  GLuint fbo_ = 0;
  GLuint color_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace

// ---- Graphics3D resources ----------------------------------------------------

namespace {

// State for one Graphics3D resource: swap_in_flight allows one pending SwapBuffers at a time, and
// picture, its size and swaps change only when a swap reads the framebuffer back.
struct Context3D {
  PP_Instance instance = 0;
  WglContext gl;
  std::vector<int32_t> attributes;  // as created, for GetAttribs
  bool swap_in_flight = false;
  std::vector<uint8_t> picture;  // last presented, top row first, R G B A
  int32_t picture_width = 0;
  int32_t picture_height = 0;
  int32_t swaps = 0;
};

host3d::Core* g_core = nullptr;
// Owns every context by resource; erasing an entry runs WglContext's destructor, which releases
// the WGL context and its framebuffer.
std::map<PP_Resource, std::unique_ptr<Context3D>> g_contexts;

Context3D* Find(PP_Resource context) {
  auto it = g_contexts.find(context);
  return it == g_contexts.end() ? nullptr : it->second.get();
}

// Every GLES2 entry below starts here, so calls on an unknown or lost context do nothing.
const DesktopGL* UseContext(PP_Resource context) {
  Context3D* c = Find(context);
  return c ? c->gl.Use() : nullptr;
}

GLuint DefaultFramebuffer(PP_Resource context) {
  Context3D* c = Find(context);
  return c ? c->gl.framebuffer() : 0;
}

// Names accepted in attribute lists by Create and SetAttribs; GetAttribs answers 0 for those it
// does not model.
bool KnownAttribute(int32_t name) {
  switch (name) {
    case PP_GRAPHICS3DATTRIB_ALPHA_SIZE: case PP_GRAPHICS3DATTRIB_BLUE_SIZE:
    case PP_GRAPHICS3DATTRIB_GREEN_SIZE: case PP_GRAPHICS3DATTRIB_RED_SIZE:
    case PP_GRAPHICS3DATTRIB_DEPTH_SIZE: case PP_GRAPHICS3DATTRIB_STENCIL_SIZE:
    case PP_GRAPHICS3DATTRIB_SAMPLES: case PP_GRAPHICS3DATTRIB_SAMPLE_BUFFERS:
    case PP_GRAPHICS3DATTRIB_WIDTH: case PP_GRAPHICS3DATTRIB_HEIGHT:
    case PP_GRAPHICS3DATTRIB_SWAP_BEHAVIOR: case PP_GRAPHICS3DATTRIB_GPU_PREFERENCE:
    case PP_GRAPHICS3DATTRIB_SINGLE_BUFFER:
      return true;
    default:
      return false;
  }
}

// The most the host offers for an attribute; false for an unknown one.
bool MaxValue(int32_t name, int32_t* value) {
  switch (name) {
    case PP_GRAPHICS3DATTRIB_ALPHA_SIZE: case PP_GRAPHICS3DATTRIB_BLUE_SIZE:
    case PP_GRAPHICS3DATTRIB_GREEN_SIZE: case PP_GRAPHICS3DATTRIB_RED_SIZE:
      *value = 8;
      return true;
    case PP_GRAPHICS3DATTRIB_DEPTH_SIZE: case PP_GRAPHICS3DATTRIB_STENCIL_SIZE:
    case PP_GRAPHICS3DATTRIB_SAMPLES: case PP_GRAPHICS3DATTRIB_SAMPLE_BUFFERS:
      *value = 0;  // only a colour buffer is offered
      return true;
    case PP_GRAPHICS3DATTRIB_WIDTH: case PP_GRAPHICS3DATTRIB_HEIGHT:
      *value = kMaxSide;
      return true;
    default:
      return false;
  }
}

// Scans name/value pairs and returns the first match; a trailing odd entry is never read as a
// name.
int32_t Value(const std::vector<int32_t>& list, int32_t name, int32_t fallback) {
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    if (list[i] == name) return list[i + 1];
  }
  return fallback;
}

// ---- GLES2 entries that differ from a plain forward ---------------------------

namespace gles2_host {

// Name 0 is the context's offscreen framebuffer.
static void BindFramebuffer(PP_Resource context, GLenum target, GLuint framebuffer) {
  const DesktopGL* gl = UseContext(context);
  // Binding 0 binds fbo_; any other name passes through unchanged.
  if (gl) gl->BindFramebuffer(target, framebuffer ? framebuffer : DefaultFramebuffer(context));
}

// Texture allocations are events, so tests see what the plug-in asked for.
static void TexImage2D(PP_Resource context, GLenum target, GLint level, GLint internalformat, GLsizei width,
                       GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  const DesktopGL* gl = UseContext(context);
  if (!gl) return;
  gl->TexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
  // The event goes out after the call is forwarded, with the requested size, whether or not GL
  // accepted it.
  if (Context3D* c = Find(context)) g_core->Event("teximage2d", c->instance, context, width, height);
}

static GLboolean IsFramebuffer(PP_Resource context, GLuint framebuffer) {
  const DesktopGL* gl = UseContext(context);
  // The offscreen framebuffer is hidden from the plug-in, so asking about its real name answers
  // false.
  if (!gl || framebuffer == DefaultFramebuffer(context)) return 0;
  return gl->IsFramebuffer(framebuffer);
}

// The offscreen framebuffer cannot be deleted by the plug-in.
static void DeleteFramebuffers(PP_Resource context, GLsizei n, const GLuint* framebuffers) {
  const DesktopGL* gl = UseContext(context);
  if (!gl || n <= 0 || !framebuffers) return;
  GLint bound = 0;
  // The binding is read once before the loop; deleting the bound framebuffer rebinds fbo_, so
  // drawing keeps going to framebuffer 0 instead of the window's framebuffer.
  gl->GetIntegerv(kFramebufferBinding, &bound);
  const GLuint own = DefaultFramebuffer(context);
  for (GLsizei i = 0; i < n; ++i) {
    if (framebuffers[i] == 0 || framebuffers[i] == own) continue;
    gl->DeleteFramebuffers(1, &framebuffers[i]);
    if (static_cast<GLuint>(bound) == framebuffers[i]) gl->BindFramebuffer(kFramebuffer, own);
  }
}

static void GetIntegerv(PP_Resource context, GLenum pname, GLint* params) {
  const DesktopGL* gl = UseContext(context);
  if (!gl || !params) return;
  gl->GetIntegerv(pname, params);
  // Only the framebuffer binding is translated: fbo_'s real name reads back as 0, matching what
  // BindFramebuffer maps.
  if (pname == kFramebufferBinding && static_cast<GLuint>(*params) == DefaultFramebuffer(context)) *params = 0;
}

static void GetBooleanv(PP_Resource context, GLenum pname, GLboolean* params) {
  const DesktopGL* gl = UseContext(context);
  if (!gl || !params) return;
  // Routed through GetIntegerv above so the framebuffer 0 translation also holds for boolean and
  // float queries.
  if (pname == kFramebufferBinding) {
    GLint name = 0;
    GetIntegerv(context, pname, &name);
    *params = name != 0;
    return;
  }
  gl->GetBooleanv(pname, params);
}

static void GetFloatv(PP_Resource context, GLenum pname, GLfloat* params) {
  const DesktopGL* gl = UseContext(context);
  if (!gl || !params) return;
  if (pname == kFramebufferBinding) {
    GLint name = 0;
    GetIntegerv(context, pname, &name);
    *params = static_cast<GLfloat>(name);
    return;
  }
  gl->GetFloatv(pname, params);
}

// A lost context reports GL_CONTEXT_LOST, as a robust ES context would.
static GLenum GetError(PP_Resource context) {
  // An unknown resource reports no error (0); a context that cannot be made current reports
  // GL_CONTEXT_LOST.
  Context3D* c = Find(context);
  if (!c) return 0;
  const DesktopGL* gl = c->gl.Use();
  return gl ? gl->GetError() : kContextLost;
}

static const GLubyte* GetString(PP_Resource context, GLenum name) {
  const DesktopGL* gl = UseContext(context);
  return gl ? gl->GetString(name) : nullptr;
}

// GL ES 2 text gets "#version 100" in front when it has no version line.
static void ShaderSource(PP_Resource context, GLuint shader, GLsizei count, const char** str,
                         const GLint* length) {
  const DesktopGL* gl = UseContext(context);
  // Pieces are joined into one string: a null piece is skipped, and without a length array, or
  // with a negative length, a piece ends at its zero byte.
  if (!gl || count < 0 || (count > 0 && !str)) return;
  std::string text;
  for (GLsizei i = 0; i < count; ++i) {
    if (!str[i]) continue;
    if (length && length[i] >= 0) {
      text.append(str[i], static_cast<size_t>(length[i]));
    } else {
      text.append(str[i]);
    }
  }
  // A length that counts the terminating zero leaves it in the text.
  while (!text.empty() && text.back() == '\0') text.pop_back();
  size_t first = text.find_first_not_of(" \t\r\n");
  // Only the first non-whitespace text is checked: "precision mediump float;" gets the version
  // line, "  #version 120" keeps its own, and empty text becomes just the version line.
  if (first == std::string::npos || text.compare(first, 8, "#version") != 0) {
    text.insert(0, "#version 100\n");
  }
  const char* source = text.c_str();
  const GLint size = static_cast<GLint>(text.size());
  gl->ShaderSource(shader, 1, &source, &size);
}

static void ClearDepthf(PP_Resource context, GLclampf depth) {
  const DesktopGL* gl = UseContext(context);
  if (!gl) return;
  // The ES entry is used when the driver has it; otherwise the desktop double version, with the
  // float widened.
  if (gl->ClearDepthf) {
    gl->ClearDepthf(depth);
  } else if (g_desktop.clear_depth) {
    g_desktop.clear_depth(depth);
  }
}

static void DepthRangef(PP_Resource context, GLclampf z_near, GLclampf z_far) {
  const DesktopGL* gl = UseContext(context);
  if (!gl) return;
  if (gl->DepthRangef) {
    gl->DepthRangef(z_near, z_far);
  } else if (g_desktop.depth_range) {
    g_desktop.depth_range(z_near, z_far);
  }
}

// Drivers without ES 2 compatibility: IEEE single precision and 32-bit ints.
static void GetShaderPrecisionFormat(PP_Resource context, GLenum shadertype, GLenum precisiontype,
                                     GLint* range, GLint* precision) {
  const DesktopGL* gl = UseContext(context);
  if (!gl || !range || !precision) return;
  if (gl->GetShaderPrecisionFormat) {
    gl->GetShaderPrecisionFormat(shadertype, precisiontype, range, precision);
    return;
  }
  // Types from low to high float count as float, all others as integer; ranges are log2 of the
  // magnitude limits, so a float gets 127, 127 and 23 mantissa bits, an int 31, 30 and 0.
  const bool is_float = precisiontype >= kLowFloat && precisiontype <= kHighFloat;
  range[0] = is_float ? 127 : 31;
  range[1] = is_float ? 127 : 30;
  *precision = is_float ? 23 : 0;
}

static void ReleaseShaderCompiler(PP_Resource context) {
  const DesktopGL* gl = UseContext(context);
  // Skipped when the driver lacks the entry, since releasing the compiler is only a hint.
  if (gl && gl->ReleaseShaderCompiler) gl->ReleaseShaderCompiler();
}

// No Chromium features or mapped uploads are offered.
static GLboolean EnableFeatureCHROMIUM(PP_Resource, const char*) { return 0; }
static void* MapBufferSubDataCHROMIUM(PP_Resource, GLuint, GLintptr, GLsizeiptr, GLenum) { return nullptr; }
static void UnmapBufferSubDataCHROMIUM(PP_Resource, const void*) {}
static void* MapTexSubImage2DCHROMIUM(PP_Resource, GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum,
                                      GLenum, GLenum) {
  return nullptr;
}
static void UnmapTexSubImage2DCHROMIUM(PP_Resource, const void*) {}

}  // namespace gles2_host

// ---- "PPB_Graphics3D;1.0" ------------------------------------------------------

int32_t GetAttribMaxValue(PP_Resource instance, int32_t attribute, int32_t* value) {
  // The first argument is checked as an instance, not as a Graphics3D resource.
  if (!g_core->IsInstance(static_cast<PP_Instance>(instance))) return PP_ERROR_BADRESOURCE;
  if (!value) return PP_ERROR_BADARGUMENT;
  return MaxValue(attribute, value) ? PP_OK : PP_ERROR_BADARGUMENT;
}

// Reads a name/value list up to PP_GRAPHICS3DATTRIB_NONE; false for an unknown
// name or a list without its end within 64 pairs.
bool ReadAttributes(const int32_t* list, std::vector<int32_t>* out) {
  // A null list means no attributes; on false, out still holds the pairs read before the bad name.
  if (!list) return true;
  for (int pair = 0; pair < 64; ++pair) {
    const int32_t name = list[2 * pair];
    if (name == PP_GRAPHICS3DATTRIB_NONE) return true;
    if (!KnownAttribute(name)) return false;
    out->push_back(name);
    out->push_back(list[2 * pair + 1]);
  }
  return false;
}

PP_Resource Create(PP_Instance instance, PP_Resource share_context, const int32_t attrib_list[]) {
  if (!g_core->IsInstance(instance)) return 0;
  // A nonzero share context must name an existing Graphics3D resource.
  if (share_context != 0 && !Find(share_context)) return 0;
  std::vector<int32_t> attributes;
  const bool readable = ReadAttributes(attrib_list, &attributes);
  // Missing sizes default to 0, which Storage turns into a one-pixel renderbuffer while the
  // context reports 0.
  const int32_t width = Value(attributes, PP_GRAPHICS3DATTRIB_WIDTH, 0);
  const int32_t height = Value(attributes, PP_GRAPHICS3DATTRIB_HEIGHT, 0);
  const char* failure = nullptr;
  // Checks run in this order, so a bad list is named even while creates are refused; each failure
  // is reported with its reason and returns 0.
  if (!readable) {
    failure = "bad attribute list";
  } else if (g_core->RefuseCreate()) {
    failure = "refused by fail_3d_creates";
  } else if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
    failure = "size out of range";
  }
  // The context exists before WGL setup so that a failed setup is torn down by its destructor when
  // this returns.
  auto context = std::make_unique<Context3D>();
  if (!failure) failure = context->gl.Create(width, height);
  if (failure) {
    g_core->Report("graphics3d_create_failed", instance, failure);
    return 0;
  }
  context->instance = instance;
  context->attributes = std::move(attributes);
  // A resource number is taken only after every step succeeded, so failed creates use none.
  const PP_Resource resource = g_core->NewResource(instance);
  g_core->Event("graphics3d_created", instance, resource, width, height);
  g_contexts[resource] = std::move(context);
  return resource;
}

PP_Bool IsGraphics3D(PP_Resource resource) { return Find(resource) ? PP_TRUE : PP_FALSE; }

int32_t GetAttribs(PP_Resource context, int32_t attrib_list[]) {
  Context3D* c = Find(context);
  if (!c) return PP_ERROR_BADRESOURCE;
  if (!attrib_list) return PP_ERROR_BADARGUMENT;
  // Names are read from even slots and answers written into odd ones in place; an unknown name
  // stops with BADARGUMENT after earlier answers are written, as does a list with no NONE within
  // 64 pairs.
  for (int pair = 0; pair < 64; ++pair) {
    const int32_t name = attrib_list[2 * pair];
    if (name == PP_GRAPHICS3DATTRIB_NONE) return PP_OK;
    int32_t value = 0;
    switch (name) {
      case PP_GRAPHICS3DATTRIB_WIDTH: value = c->gl.width(); break;
      case PP_GRAPHICS3DATTRIB_HEIGHT: value = c->gl.height(); break;
      case PP_GRAPHICS3DATTRIB_RED_SIZE: case PP_GRAPHICS3DATTRIB_GREEN_SIZE:
      case PP_GRAPHICS3DATTRIB_BLUE_SIZE: case PP_GRAPHICS3DATTRIB_ALPHA_SIZE:
        value = 8;
        break;
      case PP_GRAPHICS3DATTRIB_SWAP_BEHAVIOR:
        // BUFFER_PRESERVED when the swap behaviour was never given.
        value = Value(c->attributes, name, PP_GRAPHICS3DATTRIB_BUFFER_PRESERVED);
        break;
      default:
        if (!KnownAttribute(name)) return PP_ERROR_BADARGUMENT;
        value = 0;
    }
    attrib_list[2 * pair + 1] = value;
  }
  return PP_ERROR_BADARGUMENT;
}

// Only the swap behaviour can be set.
int32_t SetAttribs(PP_Resource context, const int32_t attrib_list[]) {
  Context3D* c = Find(context);
  if (!c) return PP_ERROR_BADRESOURCE;
  std::vector<int32_t> attributes;
  if (!attrib_list || !ReadAttributes(attrib_list, &attributes)) return PP_ERROR_BADARGUMENT;
  // Every name is checked before any is stored, so a rejected list changes nothing; accepted pairs
  // are appended to the creation list.
  for (size_t i = 0; i < attributes.size(); i += 2) {
    if (attributes[i] != PP_GRAPHICS3DATTRIB_SWAP_BEHAVIOR) return PP_ERROR_BADARGUMENT;
  }
  for (size_t i = 0; i < attributes.size(); i += 2) {
    c->attributes.push_back(attributes[i]);
    c->attributes.push_back(attributes[i + 1]);
  }
  return PP_OK;
}

int32_t GetError(PP_Resource context) {
  Context3D* c = Find(context);
  if (!c) return PP_ERROR_BADRESOURCE;
  return c->gl.lost() ? PP_ERROR_CONTEXT_LOST : PP_OK;
}

int32_t ResizeBuffers(PP_Resource context, int32_t width, int32_t height) {
  Context3D* c = Find(context);
  if (!c) return PP_ERROR_BADRESOURCE;
  // Range is checked before loss, so a lost context given a bad size still answers BADARGUMENT.
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return PP_ERROR_BADARGUMENT;
  if (c->gl.lost()) return PP_ERROR_CONTEXT_LOST;
  // Any failure of Resize, including a context that cannot be made current, comes back as
  // NOMEMORY.
  if (!c->gl.Resize(width, height)) return PP_ERROR_NOMEMORY;
  g_core->Event("graphics3d_resized", c->instance, context, width, height);
  return PP_OK;
}

// Presents the framebuffer: reads it back as the context's picture, then
// completes like a Flush, one swap at a time.
int32_t SwapBuffers(PP_Resource context, PP_CompletionCallback callback) {
  Context3D* c = Find(context);
  if (!c) return PP_ERROR_BADRESOURCE;
  // No callback means a blocking call, which is refused.
  if (!callback.func) return PP_ERROR_BLOCKS_MAIN_THREAD;
  if (c->gl.lost()) return PP_ERROR_CONTEXT_LOST;
  if (c->swap_in_flight) return PP_ERROR_INPROGRESS;
  // The first lambda reads the framebuffer into picture and counts the swap; the second clears the
  // in-flight flag after finding the context again by resource, so it does nothing once the
  // context is destroyed.
  const int32_t result = g_core->Swap(
      context, callback,
      [c] {
        c->picture = c->gl.ReadPixels();
        c->picture_width = c->gl.width();
        c->picture_height = c->gl.height();
        ++c->swaps;
      },
      [context] {
        if (Context3D* done = Find(context)) done->swap_in_flight = false;
      });
  // The flag is set only for a pending result, so an immediate result or an error leaves later
  // swaps allowed.
  c->swap_in_flight = result == PP_OK_COMPLETIONPENDING;
  return result;
}

const PPB_Graphics3D kGraphics3D = {&GetAttribMaxValue, &Create,        &IsGraphics3D, &GetAttribs,
                                    &SetAttribs,        &GetError,      &ResizeBuffers, &SwapBuffers};

}  // namespace

namespace host3d {

// Every entry here dereferences g_core, and GetInterface returns null until this has run.
void Install(Core* core) { g_core = core; }

const void* GetInterface(const char* name) {
  // Built once on first call; lookup is by exact interface name.
  static const std::map<std::string, const void*> tables = {
      {PPB_GRAPHICS_3D_INTERFACE_1_0, &kGraphics3D},
      {PPB_OPENGLES2_INTERFACE_1_0, &kOpenGLES2},
      {PPB_OPENGLES2_INSTANCEDARRAYS_INTERFACE_1_0, &kOpenGLES2InstancedArrays},
      {PPB_OPENGLES2_FRAMEBUFFERBLIT_INTERFACE_1_0, &kOpenGLES2FramebufferBlit},
      {PPB_OPENGLES2_FRAMEBUFFERMULTISAMPLE_INTERFACE_1_0, &kOpenGLES2FramebufferMultisample},
      {PPB_OPENGLES2_CHROMIUMENABLEFEATURE_INTERFACE_1_0, &kOpenGLES2ChromiumEnableFeature},
      {PPB_OPENGLES2_CHROMIUMMAPSUB_INTERFACE_1_0, &kOpenGLES2ChromiumMapSub},
      {PPB_OPENGLES2_QUERY_INTERFACE_1_0, &kOpenGLES2Query},
      {PPB_OPENGLES2_VERTEXARRAYOBJECT_INTERFACE_1_0, &kOpenGLES2VertexArrayObject},
      {PPB_OPENGLES2_DRAWBUFFERS_DEV_INTERFACE_1_0, &kOpenGLES2DrawBuffers_Dev},
  };
  if (!name || !g_core) return nullptr;
  auto it = tables.find(name);
  return it == tables.end() ? nullptr : it->second;
}

bool IsContext(PP_Resource resource) { return Find(resource) != nullptr; }

PP_Instance InstanceOf(PP_Resource context) {
  Context3D* c = Find(context);
  return c ? c->instance : 0;
}

// Erasing destroys the Context3D and with it the WGL context; an unknown resource is ignored.
void Destroy(PP_Resource context) { g_contexts.erase(context); }

// Copies the last presented picture; before any swap it is 0 by 0 with no bytes and swaps is 0.
bool GetPicture(PP_Resource context, Picture* picture) {
  Context3D* c = Find(context);
  if (!c) return false;
  picture->width = c->picture_width;
  picture->height = c->picture_height;
  picture->swaps = c->swaps;
  picture->rgba = c->picture;
  return true;
}

int LoseContexts(PP_Instance instance) {
  int lost = 0;
  for (auto& entry : g_contexts) {
    // Already-lost contexts are skipped, so each is counted and announced once; the event carries
    // the size, which survives the loss.
    if (entry.second->instance != instance || entry.second->gl.lost()) continue;
    entry.second->gl.Lose();
    g_core->Event("graphics3d_lost", instance, entry.first, entry.second->gl.width(), entry.second->gl.height());
    ++lost;
  }
  return lost;
}

}  // namespace host3d
