// The host's 3D backing driven through the plug-in's GLES2 helper, in one
// process: real WGL contexts (Xvfb under wine64), read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "GLES2/gl2.h"
#include "Graphics3DWgl.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/pp_graphics_3d.h"
#include "ppapi/c/ppb_graphics_3d.h"
#include "ppapi/lib/gl/gles2/gl2ext_ppapi.h"

namespace {

// The one instance TestCore accepts, so a Create for kInstance + 1 is refused.
constexpr PP_Instance kInstance = 7;

// A core with one instance; completions wait until the test runs them.
class TestCore : public host3d::Core {
 public:
  bool IsInstance(PP_Instance instance) override { return instance == kInstance; }
  // Ids come from pre-incrementing a counter that starts at 100, so the first context is 101 and
  // later ones count up from there.
  PP_Resource NewResource(PP_Instance) override { return ++last_resource; }
  // Follows the Core contract: a refusal returns at once without calling present, and nothing is
  // queued. Otherwise the picture is presented now, and done and the callback wait, with PP_OK, in
  // completions until RunCompletions runs them.
  int32_t Swap(PP_Resource, PP_CompletionCallback callback, const std::function<void()>& present,
               std::function<void()> done) override {
    if (refuse) return PP_ERROR_FAILED;
    present();
    completions.push_back({callback, PP_OK, std::move(done)});
    return PP_OK_COMPLETIONPENDING;
  }
  void Event(const char* name, PP_Instance, PP_Resource resource, int32_t width, int32_t height) override {
    events.push_back(std::string(name) + " " + std::to_string(resource) + " " + std::to_string(width) + "x" +
                     std::to_string(height));
  }
  void Report(const char* what, PP_Instance, const char* detail) override {
    reports.push_back(std::string(what) + ": " + detail);
  }
  // Moves the queue out and empties it before running anything. A callback that starts another
  // swap therefore queues into a fresh list for the next run, not into the one being looped over.
  // Each entry runs done before its callback, in the order the core promises.
  void RunCompletions() {
    auto pending = std::move(completions);
    completions.clear();
    for (auto& c : pending) {
      c.done();
      c.callback.func(c.callback.user_data, c.result);
    }
  }

  struct Completion {
    PP_CompletionCallback callback;
    int32_t result;
    std::function<void()> done;
  };
  PP_Resource last_resource = 100;
  bool refuse = false;
  std::vector<Completion> completions;
  std::vector<std::string> events;
  std::vector<std::string> reports;
};

// The getter glInitializePPAPI asks for its tables. It is routed straight to the backing's
// GetInterface, so the GLES2 helper calls the WGL-backed tables.
const void* GetBrowserInterface(const char* name) { return host3d::GetInterface(name); }

const PPB_Graphics3D* Graphics3D() {
  return static_cast<const PPB_Graphics3D*>(host3d::GetInterface(PPB_GRAPHICS_3D_INTERFACE_1_0));
}

// Records each completion result, so a test can count swaps that completed and check their codes.
void CountSwap(void* user_data, int32_t result) {
  auto* results = static_cast<std::vector<int32_t>*>(user_data);
  results->push_back(result);
}

class Graphics3DHostTest : public ::testing::Test {
 protected:
  // Installs this fixture's core before the helper looks up its interfaces. The test stops here if
  // the helper cannot initialize.
  void SetUp() override {
    host3d::Install(&core_);
    ASSERT_EQ(GL_TRUE, glInitializePPAPI(&GetBrowserInterface));
  }
  // Destroys every context MakeContext handed out, then clears the helper's current context so the
  // next test starts with none.
  void TearDown() override {
    for (PP_Resource r : made_) host3d::Destroy(r);
    glSetCurrentContextPPAPI(0);
  }

  // Key-value pairs ended by NONE. A nonzero id is kept for TearDown, and a refused Create returns
  // 0 and is not kept.
  PP_Resource MakeContext(int32_t width, int32_t height) {
    const int32_t attributes[] = {PP_GRAPHICS3DATTRIB_RED_SIZE, 8, PP_GRAPHICS3DATTRIB_WIDTH, width,
                                  PP_GRAPHICS3DATTRIB_HEIGHT, height, PP_GRAPHICS3DATTRIB_NONE};
    PP_Resource context = Graphics3D()->Create(kInstance, 0, attributes);
    if (context) made_.push_back(context);
    return context;
  }

  // Swaps and returns the presented picture.
  host3d::Picture Present(PP_Resource context) {
    // Expects the swap to be pending, then runs the queued completions. Exactly one PP_OK result
    // must arrive before the presented picture is read.
    std::vector<int32_t> results;
    EXPECT_EQ(PP_OK_COMPLETIONPENDING, Graphics3D()->SwapBuffers(context, PP_MakeCompletionCallback(&CountSwap, &results)));
    core_.RunCompletions();
    EXPECT_EQ(std::vector<int32_t>{PP_OK}, results);
    host3d::Picture picture;
    EXPECT_TRUE(host3d::GetPicture(context, &picture));
    return picture;
  }

  // Picture rows run top first at 4 bytes a pixel, so the offset is (y * width + x) * 4. For
  // example, (10, 0) in a 64x32 picture starts at byte 40. y is widened to size_t before the
  // multiply.
  static std::vector<int> Pixel(const host3d::Picture& p, int x, int y) {
    const uint8_t* px = p.rgba.data() + (size_t(y) * p.width + x) * 4;
    return {px[0], px[1], px[2], px[3]};
  }

  TestCore core_;
  std::vector<PP_Resource> made_;
};

// The length passed counts the terminating zero. The shader is returned even when compiling fails,
// and *status carries the result.
GLuint CompiledShader(GLenum type, const char* text, GLint* status) {
  GLuint shader = glCreateShader(type);
  const GLint length = GLint(std::strlen(text) + 1);  // the terminating zero counted
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  glGetShaderiv(shader, GL_COMPILE_STATUS, status);
  return shader;
}

TEST_F(Graphics3DHostTest, ContextOfTheAskedSizeDrawsIntoFramebufferZero) {
  PP_Resource context = MakeContext(64, 32);
  ASSERT_NE(0, context) << (core_.reports.empty() ? "" : core_.reports.back());
  EXPECT_EQ(PP_TRUE, Graphics3D()->IsGraphics3D(context));
  EXPECT_EQ("graphics3d_created " + std::to_string(context) + " 64x32", core_.events.at(0));
  // Zero slots that GetAttribs fills with the context's width and height.
  int32_t size[] = {PP_GRAPHICS3DATTRIB_WIDTH, 0, PP_GRAPHICS3DATTRIB_HEIGHT, 0, PP_GRAPHICS3DATTRIB_NONE};
  ASSERT_EQ(PP_OK, Graphics3D()->GetAttribs(context, size));
  EXPECT_EQ(64, size[1]);
  EXPECT_EQ(32, size[3]);

  glSetCurrentContextPPAPI(context);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(0, bound);
  EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), glCheckFramebufferStatus(GL_FRAMEBUFFER));
  // Red on the whole view, then green on its top half (GL rows run bottom-up).
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // In GL's bottom-up rows, y 16 to 31 of a 32-row view is the top half, so only that half turns
  // green.
  glScissor(0, 16, 64, 16);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  uint8_t read[4] = {};
  // GL's (0, 0) is the bottom-left pixel, which stays red.
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, read);
  EXPECT_EQ(255, read[0]);
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

  host3d::Picture picture = Present(context);
  ASSERT_EQ(64, picture.width);
  ASSERT_EQ(32, picture.height);
  // Picture row 0 is the top, which was cleared green. Pixel (63, 31) is the bottom-right corner,
  // still red.
  EXPECT_EQ((std::vector<int>{0, 255, 0, 255}), Pixel(picture, 10, 0)) << "the picture's first row is the top";
  EXPECT_EQ((std::vector<int>{255, 0, 0, 255}), Pixel(picture, 63, 31));
}

TEST_F(Graphics3DHostTest, EsShaderTextCompilesWithTheHostsVersionLine) {
  PP_Resource context = MakeContext(8, 8);
  ASSERT_NE(0, context);
  glSetCurrentContextPPAPI(context);
  GLint vertex_ok = 0, fragment_ok = 0, linked = 0;
  GLuint program = glCreateProgram();
  // Both texts are ES-style GLSL with no version line, and the fragment text has a precision
  // statement. The test expects both to compile and to link on the desktop GL context.
  glAttachShader(program, CompiledShader(GL_VERTEX_SHADER,
                                         "attribute vec4 a_position;\n"
                                         "void main() { gl_Position = a_position; }\n",
                                         &vertex_ok));
  glAttachShader(program, CompiledShader(GL_FRAGMENT_SHADER,
                                         "precision mediump float;\n"
                                         "uniform vec4 colour;\n"
                                         "void main() { gl_FragColor = colour; }\n",
                                         &fragment_ok));
  glLinkProgram(program);
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(GL_TRUE, vertex_ok);
  EXPECT_EQ(GL_TRUE, fragment_ok);
  EXPECT_EQ(GL_TRUE, linked);

  // A full-view strip in the given colour.
  const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glUseProgram(program);
  GLint position = glGetAttribLocation(program, "a_position");
  // Two floats a vertex from the bound buffer at offset 0. The four corners as a strip cover the
  // whole clip space.
  glVertexAttribPointer(GLuint(position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(GLuint(position));
  glUniform4f(glGetUniformLocation(program, "colour"), 0, 0, 1, 1);
  glViewport(0, 0, 8, 8);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // (4, 4) is inside the 8x8 strip, so it must read the uniform's blue.
  EXPECT_EQ((std::vector<int>{0, 0, 255, 255}), Pixel(Present(context), 4, 4));
}

TEST_F(Graphics3DHostTest, ContextsKeepTheirOwnPicturesAndSizes) {
  PP_Resource first = MakeContext(16, 16);
  PP_Resource second = MakeContext(4, 4);
  ASSERT_NE(0, first);
  ASSERT_NE(0, second);
  glSetCurrentContextPPAPI(first);
  glClearColor(1, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glSetCurrentContextPPAPI(second);
  glClearColor(0, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Each context keeps its own clear colour and size. First's corner is (15, 15) of 16x16, and
  // second's is (3, 3) of 4x4.
  EXPECT_EQ((std::vector<int>{255, 255, 0, 255}), Pixel(Present(first), 15, 15));
  EXPECT_EQ((std::vector<int>{0, 255, 255, 255}), Pixel(Present(second), 3, 3));

  // After a resize the presented picture takes the new size. (39, 19) is the last pixel of 40x20.
  ASSERT_EQ(PP_OK, Graphics3D()->ResizeBuffers(first, 40, 20));
  glSetCurrentContextPPAPI(first);
  glClearColor(1, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  host3d::Picture resized = Present(first);
  EXPECT_EQ(40, resized.width);
  EXPECT_EQ(20, resized.height);
  EXPECT_EQ((std::vector<int>{255, 0, 255, 255}), Pixel(resized, 39, 19));
}

TEST_F(Graphics3DHostTest, RefusalsOfCreateAndSwap) {
  // 0x1234 is not an attribute key, so Create returns 0.
  const int32_t unknown[] = {0x1234, 1, PP_GRAPHICS3DATTRIB_NONE};
  EXPECT_EQ(0, Graphics3D()->Create(kInstance, 0, unknown));
  const int32_t huge[] = {PP_GRAPHICS3DATTRIB_WIDTH, 100000, PP_GRAPHICS3DATTRIB_NONE};
  EXPECT_EQ(0, Graphics3D()->Create(kInstance, 0, huge));
  // An instance the core does not know, with no attribute list, is refused.
  EXPECT_EQ(0, Graphics3D()->Create(kInstance + 1, 0, nullptr));

  PP_Resource context = MakeContext(8, 8);
  ASSERT_NE(0, context);
  std::vector<int32_t> results;
  PP_CompletionCallback callback = PP_MakeCompletionCallback(&CountSwap, &results);
  // A blocking callback (null func) is refused on the main thread, where this test runs.
  EXPECT_EQ(PP_ERROR_BLOCKS_MAIN_THREAD, Graphics3D()->SwapBuffers(context, PP_BlockUntilComplete()));
  EXPECT_EQ(PP_OK_COMPLETIONPENDING, Graphics3D()->SwapBuffers(context, callback));
  // The first swap's completion has not run yet, so a second swap is refused while it is in
  // flight.
  EXPECT_EQ(PP_ERROR_INPROGRESS, Graphics3D()->SwapBuffers(context, callback)) << "one swap at a time";
  core_.RunCompletions();
  EXPECT_EQ(1u, results.size());
  // No context has this id, since ids were handed out from 101 upward.
  EXPECT_EQ(PP_ERROR_BADRESOURCE, Graphics3D()->SwapBuffers(context + 1000, callback));
  core_.refuse = true;
  // The core's refusal comes back as is, and CountSwap is not called. results stays at one.
  EXPECT_EQ(PP_ERROR_FAILED, Graphics3D()->SwapBuffers(context, callback));
  core_.refuse = false;
  EXPECT_EQ(PP_OK_COMPLETIONPENDING, Graphics3D()->SwapBuffers(context, callback)) << "a refusal leaves none in flight";
  core_.RunCompletions();
  EXPECT_EQ(2u, results.size());
  // A negative width is rejected.
  EXPECT_EQ(PP_ERROR_BADARGUMENT, Graphics3D()->ResizeBuffers(context, -1, 8));
}

TEST_F(Graphics3DHostTest, LostContextRefusesWorkAndANewOneDraws) {
  PP_Resource context = MakeContext(8, 8);
  ASSERT_NE(0, context);
  EXPECT_EQ(PP_OK, Graphics3D()->GetError(context));
  // One context of the instance exists, so one is counted as lost.
  EXPECT_EQ(1, host3d::LoseContexts(kInstance));
  EXPECT_EQ(PP_ERROR_CONTEXT_LOST, Graphics3D()->GetError(context));
  std::vector<int32_t> results;
  EXPECT_EQ(PP_ERROR_CONTEXT_LOST,
            Graphics3D()->SwapBuffers(context, PP_MakeCompletionCallback(&CountSwap, &results)));
  glSetCurrentContextPPAPI(context);
  glClear(GL_COLOR_BUFFER_BIT);  // harmless
  EXPECT_EQ(GLenum(0x0507), glGetError()) << "GL_CONTEXT_LOST";
  // Contexts already lost are not counted again.
  EXPECT_EQ(0, host3d::LoseContexts(kInstance)) << "already lost";

  // Loss covers only the contexts that existed. A new one of the same instance draws and presents
  // normally.
  PP_Resource again = MakeContext(8, 8);
  ASSERT_NE(0, again);
  glSetCurrentContextPPAPI(again);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ((std::vector<int>{0, 0, 255, 255}), Pixel(Present(again), 0, 0));
}

}  // namespace
