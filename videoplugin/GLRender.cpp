// The OpenGL ES 2 drawing mode: the raw I420 copy, three one-channel textures
// and a shader that converts them while drawing one quad, letterboxed by the
// viewport.
#include <atomic>
#include <cstring>

#include "GLES2/gl2.h"
#include "MediaPlayer.h"
#include "SimpleLogger.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/pp_graphics_3d.h"
#include "ppapi/c/ppb_graphics_3d.h"
#include "ppapi/cpp/message_loop.h"
#include "ppapi/cpp/module.h"
#include "ppapi/lib/gl/gles2/gl2ext_ppapi.h"

namespace {

const char kVertexShader[] =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "  gl_Position = a_position;\n"
    "  v_texCoord = a_texCoord;\n"
    "}\n";

// Y, U and V from the red channel of their textures; the matrix is column-major.
const char kFragmentShader[] =
    "precision mediump float;\n"
    "varying vec2 v_texCoord;\n"
    "uniform sampler2D tex_y;\n"
    "uniform sampler2D tex_u;\n"
    "uniform sampler2D tex_v;\n"
    "void main() {\n"
    "  vec3 yuv;\n"
    "  yuv.x = texture2D(tex_y, v_texCoord).r;\n"
    "  yuv.y = texture2D(tex_u, v_texCoord).r - 0.5;\n"
    "  yuv.z = texture2D(tex_v, v_texCoord).r - 0.5;\n"
    "  vec3 rgb = mat3(1.11, 1.11, 1.11,\n"
    "                  0.0, -0.39465, 2.03211,\n"
    "                  1.43983, -0.88060, 0.0) * yuv;\n"
    "  gl_FragColor = vec4(rgb, 1.0);\n"
    "}\n";

// Positions, then texture coordinates: texture row 0 (the frame's top row) at
// the top of the view.
// A refused clear is swapped again after a frame's time.
const int64_t kClearRetryMs = 33;

const GLfloat kQuad[16] = {-1, -1, 1, -1, -1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};

// Process-wide, apart from the 2D draw's pair: the draw lines are written on
// the 1st, 601st, ... draw.
std::atomic<int32_t> gl_draw_here_counter{0};
std::atomic<int32_t> gl_draw_size_counter{0};

int32_t RaiseDrawCounter(std::atomic<int32_t>& counter) {
    int32_t value = ++counter;
    if (value > 600) {
        counter -= 600;
        value -= 600;
    }
    return value;
}

// Bytes that DrawYUV reads from the copy: the Y plane, then U and V of
// (width / 2) x (height / 2), V starting (width x height) / 4 after U.
int64_t PlaneBytes(int32_t width, int32_t height) {
    const int64_t luma = int64_t(width) * height;
    return luma + luma / 4 + int64_t(width / 2) * (height / 2);
}

void MakeCurrent(const pp::Graphics3D& context) { glSetCurrentContextPPAPI(context.pp_resource()); }

bool ContextLost(const pp::Graphics3D& context) {
    auto* graphics = static_cast<const PPB_Graphics3D*>(
        pp::Module::Get()->GetBrowserInterface(PPB_GRAPHICS_3D_INTERFACE_1_0));
    return graphics && graphics->GetError(context.pp_resource()) == PP_ERROR_CONTEXT_LOST;
}

}  // namespace

bool MediaPlayerInstance::BindGLInterfaces() {
    return glInitializePPAPI(pp::Module::Get()->get_browser_interface()) == GL_TRUE;
}

bool MediaPlayerInstance::InitGL(int32_t width, int32_t height) {
    PLAVEX_LOG("INFO", "MediaPlayerInstance::InitGL", "Enter,embed id:%s", embed_id_.c_str());
    if (width < 1 || height < 1) {
        width = 320;
        height = 240;
    }
    if (context_) {
        if (!ContextLost(*context_)) {
            if (!gl_bound_) Bind3DContext();  // a failed bind is tried again
            return true;
        }
        // A lost context draws nothing again: make a new one, whose objects and
        // textures are all new.
        context_.reset();
        program_ = vertex_buffer_ = 0;
        textures_[0] = textures_[1] = textures_[2] = 0;
        texture_width_ = texture_height_ = 0;  // the next frame makes them again
        gl_bound_ = false;
    }
    const int32_t attributes[] = {PP_GRAPHICS3DATTRIB_ALPHA_SIZE,     0,
                                  PP_GRAPHICS3DATTRIB_BLUE_SIZE,      8,
                                  PP_GRAPHICS3DATTRIB_GREEN_SIZE,     8,
                                  PP_GRAPHICS3DATTRIB_RED_SIZE,       8,
                                  PP_GRAPHICS3DATTRIB_DEPTH_SIZE,     0,
                                  PP_GRAPHICS3DATTRIB_STENCIL_SIZE,   0,
                                  PP_GRAPHICS3DATTRIB_SAMPLES,        0,
                                  PP_GRAPHICS3DATTRIB_SAMPLE_BUFFERS, 0,
                                  PP_GRAPHICS3DATTRIB_WIDTH,          width,
                                  PP_GRAPHICS3DATTRIB_HEIGHT,         height,
                                  PP_GRAPHICS3DATTRIB_NONE};
    context_ = std::make_unique<pp::Graphics3D>(this, attributes);
    if (context_->is_null()) {
        context_.reset();
        use_3d_ = false;
        return false;
    }
    MakeCurrent(*context_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Bind3DContext();
    CreateGLObjects();
    return true;
}

bool MediaPlayerInstance::Bind3DContext() {
    gl_bound_ = BindGraphics(*context_);
    if (gl_bound_) {
        gl_bind_failure_logged_ = false;
    } else if (!gl_bind_failure_logged_) {
        gl_bind_failure_logged_ = true;
        PLAVEX_LOG("ERROR", "MediaPlayerInstance::Bind3DContext", "Unable to bind 3d context! embed id:%s \n",
                   embed_id_.c_str());
    }
    return gl_bound_;
}

void MediaPlayerInstance::CreateGLObjects() {
    PLAVEX_LOG("INFO", "MediaPlayerInstance::CreateGLObjects", "Enter,embed id:%s", embed_id_.c_str());
    program_ = glCreateProgram();
    CreateShader(program_, GL_VERTEX_SHADER, kVertexShader);
    CreateShader(program_, GL_FRAGMENT_SHADER, kFragmentShader);
    glLinkProgram(program_);
    glUseProgram(program_);
    const GLint position = glGetAttribLocation(program_, "a_position");
    const GLint tex_coord = glGetAttribLocation(program_, "a_texCoord");
    glGenBuffers(1, &vertex_buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glVertexAttribPointer(tex_coord, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(8 * sizeof(GLfloat)));
    glEnableVertexAttribArray(position);
    glEnableVertexAttribArray(tex_coord);
    glUniform1i(glGetUniformLocation(program_, "tex_y"), 0);
    glUniform1i(glGetUniformLocation(program_, "tex_u"), 1);
    glUniform1i(glGetUniformLocation(program_, "tex_v"), 2);
    // The planes are uploaded tightly packed; the default 4-byte row alignment
    // would read past the copy for widths that are not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

void MediaPlayerInstance::CreateShader(uint32_t program, uint32_t type, const char* source) {
    PLAVEX_LOG("INFO", "MediaPlayerInstance::CreateShader", "Enter,embed id:%s", embed_id_.c_str());
    const GLuint shader = glCreateShader(type);
    const GLint length = GLint(std::strlen(source) + 1);
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);  // stays attached to the program
}

void MediaPlayerInstance::CreateTexture() {
    PLAVEX_LOG("INFO", "MediaPlayerInstance::CreateTexture", "Enter,embed id:%s", embed_id_.c_str());
    if (texture_width_ == 0 || texture_height_ == 0) return;
    // Also called after a context loss, when another instance may have drawn last.
    if (context_) MakeCurrent(*context_);
    for (int plane = 0; plane < 3; ++plane) {
        const GLsizei width = plane == 0 ? texture_width_ : texture_width_ / 2;
        const GLsizei height = plane == 0 ? texture_height_ : texture_height_ / 2;
        glActiveTexture(GL_TEXTURE0 + plane);
        if (textures_[plane]) glDeleteTextures(1, &textures_[plane]);
        glGenTextures(1, &textures_[plane]);
        glBindTexture(GL_TEXTURE_2D, textures_[plane]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    }
    PLAVEX_LOG("INFO", "MediaPlayerInstance::CreateTexture", "Leave,embed id:%s", embed_id_.c_str());
}

bool MediaPlayerInstance::CopyYUVFrame() {
    const FrameBuffer& source = source_frame_;
    // A frame whose stated size does not cover the planes DrawYUV reads is refused.
    if (source.size < PlaneBytes(source.width, source.height)) return false;
    // The copy follows the size too, so a bigger frame of the same width and
    // height never writes past it.
    if (source.width != yuv_frame_.width || source.height != yuv_frame_.height || source.size != yuv_frame_.size) {
        if (!yuv_frame_.Allocate(size_t(source.size))) {
            PLAVEX_LOG("WARNING", "MediaPlayerInstance::SetDisFrame", "memory alloc failed. embed id:%s\n",
                       embed_id_.c_str());
            // No size left behind, so the next frame allocates again and DrawYUV draws nothing.
            yuv_frame_.Forget();
            return false;
        }
        yuv_frame_.size = source.size;
        yuv_frame_.width = source.width;
        yuv_frame_.height = source.height;
        yuv_frame_.stride_y = source.stride_y;
        yuv_frame_.stride_u = source.stride_u;
        yuv_frame_.stride_v = source.stride_v;
    }
    std::memcpy(yuv_frame_.data, source.data, size_t(source.size));
    return true;
}

bool MediaPlayerInstance::DrawYUV() {
    if (!frame_pending_) return false;
    const int32_t width = yuv_frame_.width, height = yuv_frame_.height;
    if (width == 0 || height == 0) {
        frame_pending_.exchange(false);
        return false;
    }
    if (width != texture_width_ || height != texture_height_) {
        texture_width_ = width > 0 ? width : 0;
        texture_height_ = height > 0 ? height : 0;
        CreateTexture();
    }
    if (textures_[0] == 0 || textures_[1] == 0 || textures_[2] == 0) {
        PLAVEX_LOG("WARNING", "MediaPlayerInstance::DrawYUV", "miss texture instance, embed id:%s \n",
                   embed_id_.c_str());
        glClear(GL_COLOR_BUFFER_BIT);
        frame_pending_.exchange(false);
        return false;
    }
    if (RaiseDrawCounter(gl_draw_here_counter) == 1) {
        PLAVEX_LOG("INFO", "MediaPlayerInstance::DrawYUV", "############# embed id:%s draw here ##############",
                   embed_id_.c_str());
    }
    if (RaiseDrawCounter(gl_draw_size_counter) == 1) {
        PLAVEX_STREAM("MediaPlayerInstance::DrawYUV") << "width=" << width << "," << "height=" << height << ".";
    }

    glClear(GL_COLOR_BUFFER_BIT);
    ScaleFrame(width, height, nullptr, nullptr);  // sets the letterbox viewport
    if (!yuv_frame_.data) {
        frame_pending_.exchange(false);
        return false;
    }
    const uint8_t* y = yuv_frame_.data;
    const uint8_t* u = y + int64_t(width) * height;
    const uint8_t* v = u + int64_t(width) * height / 4;
    const uint8_t* planes[3] = {y, u, v};
    for (int plane = 0; plane < 3; ++plane) {
        glActiveTexture(GL_TEXTURE0 + plane);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, plane == 0 ? width : width / 2, plane == 0 ? height : height / 2,
                        GL_LUMINANCE, GL_UNSIGNED_BYTE, planes[plane]);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EndDrawnHandOff();
    return true;
}

void MediaPlayerInstance::SetGLViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    glViewport(x, y, width, height);
}

bool InstanceHolder::SwapRender() {
    if (!instance_ || !instance_->playing_) return false;
    MakeCurrent(*instance_->context_);
    if (in_flight_ != 0) return false;  // the completion of the swap in flight draws it
    if (!instance_->Render()) return false;
    pp::CompletionCallback done = BeginPresent(instance_->DrawnPresent());
    const int32_t result = instance_->context_->SwapBuffers(done);
    if (result == PP_OK || result == PP_OK_COMPLETIONPENDING) return true;
    // Nothing was shown, so no event and no first-frame notice; the completion logs the refusal.
    CompleteRefusedPresent(done, result);
    return false;
}

void InstanceHolder::ClearRender() {
    MediaPlayerInstance* instance = instance_;
    if (!instance || in_flight_ != 0) return;  // the completion of the swap in flight clears
    if (!instance->context_ || !instance->gl_bound_) return;  // the render step that binds clears
    MakeCurrent(*instance->context_);
    glClear(GL_COLOR_BUFFER_BIT);
    Present present;
    present.playback = instance->playback_;
    pp::CompletionCallback done = BeginPresent(present);
    const int32_t result = instance->context_->SwapBuffers(done);
    if (result != PP_OK && result != PP_OK_COMPLETIONPENDING) CompleteRefusedPresent(done, result);
}

void InstanceHolder::PostClearRetry() {
    pp::CompletionCallback task = callback_factory_.NewCallback(&InstanceHolder::ClearTask);
    instance_->clear_retry_posted_ = pp::MessageLoop::GetForMainThread().PostWork(task, kClearRetryMs) == PP_OK;
    // Not queued: its record is freed here; the next render step clears.
    if (!instance_->clear_retry_posted_) task.Run(PP_ERROR_ABORTED);
}

void InstanceHolder::ClearTask(int32_t result) {
    if (result != PP_OK) return;  // never queued
    if (!alive_) {
        if (pending_ == 0) free_ = true;
        return;
    }
    instance_->clear_retry_posted_ = false;
    if (instance_->use_3d_ && instance_->clear_pending_) ClearRender();
}
