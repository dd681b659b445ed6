/*
 * Declares the C table through which a module issues OpenGL ES 2.0 calls against a Graphics3D
 * context, plus six extension tables, each fetched by its own name string through the interface
 * getter. Each slot mirrors one GL entry point with the context added in front, so one module can
 * drive several contexts by changing the first argument. The core table's slot order and count
 * form a binary layout, pinned by the size assertions after it. Because the getter returns NULL
 * for interfaces the host lacks, each extension table may be absent even when the core table is
 * present.
 */
#ifndef PPAPI_C_PPB_OPENGLES2_H_
#define PPAPI_C_PPB_OPENGLES2_H_
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_resource.h"

/* GL scalar types, unless a GLES2 header came first. */
#ifndef __gl2_h_
typedef void GLvoid;
typedef int GLsizei;
typedef unsigned short GLushort;
typedef short GLshort;
typedef unsigned char GLubyte;
typedef unsigned int GLenum;
typedef int GLint;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef float GLfloat;
typedef float GLclampf;
typedef signed char GLbyte;
typedef unsigned int GLuint;
typedef int GLfixed;
typedef int GLclampx;
#ifdef _WIN64
/* Win64 keeps long at 32 bits, so pointer-sized offsets and sizes need long long there. */
typedef long long int GLintptr;
typedef long long int GLsizeiptr;
#else
/* On 32-bit targets long is 32 bits, so a size of 3 GiB (3221225472) is beyond GLsizeiptr's range
   there but fits on 64-bit non-Windows targets. */
typedef long int GLintptr;
typedef long int GLsizeiptr;
#endif
#endif

/* This string fetches PPB_OpenGLES2, which is also typedef'd below as PPB_OpenGLES2_1_0, so either
   name reads the same table. */
#define PPB_OPENGLES2_INTERFACE_1_0 "PPB_OpenGLES2;1.0"
#define PPB_OPENGLES2_INTERFACE PPB_OPENGLES2_INTERFACE_1_0

/* Every slot takes the Graphics3D context first. */
struct PPB_OpenGLES2 {
  /* Slots are matched to host functions by position, not by name. Inserting, removing or
     reordering one shifts every later slot, and the size assertions catch only a change in count. */
  void (*ActiveTexture)(PP_Resource context, GLenum texture);
  void (*AttachShader)(PP_Resource context, GLuint program, GLuint shader);
  void (*BindAttribLocation)(PP_Resource context, GLuint program, GLuint index, const char* name);
  void (*BindBuffer)(PP_Resource context, GLenum target, GLuint buffer);
  void (*BindFramebuffer)(PP_Resource context, GLenum target, GLuint framebuffer);
  void (*BindRenderbuffer)(PP_Resource context, GLenum target, GLuint renderbuffer);
  void (*BindTexture)(PP_Resource context, GLenum target, GLuint texture);
  void (*BlendColor)(PP_Resource context, GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
  void (*BlendEquation)(PP_Resource context, GLenum mode);
  void (*BlendEquationSeparate)(PP_Resource context, GLenum modeRGB, GLenum modeAlpha);
  void (*BlendFunc)(PP_Resource context, GLenum sfactor, GLenum dfactor);
  void (*BlendFuncSeparate)(PP_Resource context, GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha);
  /* size is in bytes, and, as in GL, data may be NULL to allocate without filling. BufferSubData
     then writes size bytes at offset, which must fit inside the earlier allocation. */
  void (*BufferData)(PP_Resource context, GLenum target, GLsizeiptr size, const void* data, GLenum usage);
  void (*BufferSubData)(PP_Resource context, GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
  /* Returns a GLenum status for the framebuffer bound to target, not a boolean. Compare it with
     the complete status before drawing. */
  GLenum (*CheckFramebufferStatus)(PP_Resource context, GLenum target);
  void (*Clear)(PP_Resource context, GLbitfield mask);
  void (*ClearColor)(PP_Resource context, GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
  void (*ClearDepthf)(PP_Resource context, GLclampf depth);
  void (*ClearStencil)(PP_Resource context, GLint s);
  void (*ColorMask)(PP_Resource context, GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
  void (*CompileShader)(PP_Resource context, GLuint shader);
  /* imageSize is the byte count of the compressed data. It is passed separately because compressed
     sizes depend on the format's block layout, not just on width and height. */
  void (*CompressedTexImage2D)(PP_Resource context, GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize, const void* data);
  void (*CompressedTexSubImage2D)(PP_Resource context, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const void* data);
  void (*CopyTexImage2D)(PP_Resource context, GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border);
  void (*CopyTexSubImage2D)(PP_Resource context, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height);
  /* CreateProgram and CreateShader return a GL name within the context, with 0 meaning failure,
     rather than a PP_Resource. Free these names with DeleteProgram and DeleteShader, not
     ReleaseResource. */
  GLuint (*CreateProgram)(PP_Resource context);
  GLuint (*CreateShader)(PP_Resource context, GLenum type);
  void (*CullFace)(PP_Resource context, GLenum mode);
  /* The Delete slots read n names from the array. As in GL, name 0 and unknown names are skipped
     without error. */
  void (*DeleteBuffers)(PP_Resource context, GLsizei n, const GLuint* buffers);
  void (*DeleteFramebuffers)(PP_Resource context, GLsizei n, const GLuint* framebuffers);
  void (*DeleteProgram)(PP_Resource context, GLuint program);
  void (*DeleteRenderbuffers)(PP_Resource context, GLsizei n, const GLuint* renderbuffers);
  void (*DeleteShader)(PP_Resource context, GLuint shader);
  void (*DeleteTextures)(PP_Resource context, GLsizei n, const GLuint* textures);
  void (*DepthFunc)(PP_Resource context, GLenum func);
  void (*DepthMask)(PP_Resource context, GLboolean flag);
  void (*DepthRangef)(PP_Resource context, GLclampf zNear, GLclampf zFar);
  void (*DetachShader)(PP_Resource context, GLuint program, GLuint shader);
  void (*Disable)(PP_Resource context, GLenum cap);
  void (*DisableVertexAttribArray)(PP_Resource context, GLuint index);
  void (*DrawArrays)(PP_Resource context, GLenum mode, GLint first, GLsizei count);
  void (*DrawElements)(PP_Resource context, GLenum mode, GLsizei count, GLenum type, const void* indices);
  void (*Enable)(PP_Resource context, GLenum cap);
  void (*EnableVertexAttribArray)(PP_Resource context, GLuint index);
  void (*Finish)(PP_Resource context);
  void (*Flush)(PP_Resource context);
  void (*FramebufferRenderbuffer)(PP_Resource context, GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer);
  void (*FramebufferTexture2D)(PP_Resource context, GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level);
  void (*FrontFace)(PP_Resource context, GLenum mode);
  /* Gen slots write n fresh names into the caller's array, which must hold at least n GLuint
     values; for n = 4 that is 16 bytes. */
  void (*GenBuffers)(PP_Resource context, GLsizei n, GLuint* buffers);
  void (*GenerateMipmap)(PP_Resource context, GLenum target);
  void (*GenFramebuffers)(PP_Resource context, GLsizei n, GLuint* framebuffers);
  void (*GenRenderbuffers)(PP_Resource context, GLsizei n, GLuint* renderbuffers);
  void (*GenTextures)(PP_Resource context, GLsizei n, GLuint* textures);
  /* bufsize limits how many chars go into name, including the terminator. length receives the
     count written without the terminator, so a 16-char buffer yields at most 15 characters. */
  void (*GetActiveAttrib)(PP_Resource context, GLuint program, GLuint index, GLsizei bufsize, GLsizei* length, GLint* size, GLenum* type, char* name);
  void (*GetActiveUniform)(PP_Resource context, GLuint program, GLuint index, GLsizei bufsize, GLsizei* length, GLint* size, GLenum* type, char* name);
  void (*GetAttachedShaders)(PP_Resource context, GLuint program, GLsizei maxcount, GLsizei* count, GLuint* shaders);
  GLint (*GetAttribLocation)(PP_Resource context, GLuint program, const char* name);
  void (*GetBooleanv)(PP_Resource context, GLenum pname, GLboolean* params);
  void (*GetBufferParameteriv)(PP_Resource context, GLenum target, GLenum pname, GLint* params);
  /* GL keeps error flags per context, and GetError reports one pending error per call. Call it
     repeatedly until it returns 0 (GL_NO_ERROR) to clear them all. */
  GLenum (*GetError)(PP_Resource context);
  void (*GetFloatv)(PP_Resource context, GLenum pname, GLfloat* params);
  void (*GetFramebufferAttachmentParameteriv)(PP_Resource context, GLenum target, GLenum attachment, GLenum pname, GLint* params);
  void (*GetIntegerv)(PP_Resource context, GLenum pname, GLint* params);
  void (*GetProgramiv)(PP_Resource context, GLuint program, GLenum pname, GLint* params);
  void (*GetProgramInfoLog)(PP_Resource context, GLuint program, GLsizei bufsize, GLsizei* length, char* infolog);
  void (*GetRenderbufferParameteriv)(PP_Resource context, GLenum target, GLenum pname, GLint* params);
  void (*GetShaderiv)(PP_Resource context, GLuint shader, GLenum pname, GLint* params);
  void (*GetShaderInfoLog)(PP_Resource context, GLuint shader, GLsizei bufsize, GLsizei* length, char* infolog);
  void (*GetShaderPrecisionFormat)(PP_Resource context, GLenum shadertype, GLenum precisiontype, GLint* range, GLint* precision);
  void (*GetShaderSource)(PP_Resource context, GLuint shader, GLsizei bufsize, GLsizei* length, char* source);
  /* Returns a pointer owned by the GL implementation. Copy the string rather than freeing the
     pointer. */
  const GLubyte* (*GetString)(PP_Resource context, GLenum name);
  void (*GetTexParameterfv)(PP_Resource context, GLenum target, GLenum pname, GLfloat* params);
  void (*GetTexParameteriv)(PP_Resource context, GLenum target, GLenum pname, GLint* params);
  void (*GetUniformfv)(PP_Resource context, GLuint program, GLint location, GLfloat* params);
  void (*GetUniformiv)(PP_Resource context, GLuint program, GLint location, GLint* params);
  GLint (*GetUniformLocation)(PP_Resource context, GLuint program, const char* name);
  void (*GetVertexAttribfv)(PP_Resource context, GLuint index, GLenum pname, GLfloat* params);
  void (*GetVertexAttribiv)(PP_Resource context, GLuint index, GLenum pname, GLint* params);
  /* Writes through pointer whatever VertexAttribPointer stored for that index: a buffer offset or
     a client pointer. */
  void (*GetVertexAttribPointerv)(PP_Resource context, GLuint index, GLenum pname, void** pointer);
  void (*Hint)(PP_Resource context, GLenum target, GLenum mode);
  GLboolean (*IsBuffer)(PP_Resource context, GLuint buffer);
  GLboolean (*IsEnabled)(PP_Resource context, GLenum cap);
  GLboolean (*IsFramebuffer)(PP_Resource context, GLuint framebuffer);
  GLboolean (*IsProgram)(PP_Resource context, GLuint program);
  GLboolean (*IsRenderbuffer)(PP_Resource context, GLuint renderbuffer);
  GLboolean (*IsShader)(PP_Resource context, GLuint shader);
  GLboolean (*IsTexture)(PP_Resource context, GLuint texture);
  void (*LineWidth)(PP_Resource context, GLfloat width);
  void (*LinkProgram)(PP_Resource context, GLuint program);
  void (*PixelStorei)(PP_Resource context, GLenum pname, GLint param);
  void (*PolygonOffset)(PP_Resource context, GLfloat factor, GLfloat units);
  /* pixels must hold width*height*bytes-per-pixel, with each row padded to the PixelStorei pack
     alignment. For example, an RGBA/UNSIGNED_BYTE read of 3x2 needs 24 bytes, and with alignment 4
     each 12-byte row needs no padding. */
  void (*ReadPixels)(PP_Resource context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels);
  void (*ReleaseShaderCompiler)(PP_Resource context);
  void (*RenderbufferStorage)(PP_Resource context, GLenum target, GLenum internalformat, GLsizei width, GLsizei height);
  void (*SampleCoverage)(PP_Resource context, GLclampf value, GLboolean invert);
  void (*Scissor)(PP_Resource context, GLint x, GLint y, GLsizei width, GLsizei height);
  void (*ShaderBinary)(PP_Resource context, GLsizei n, const GLuint* shaders, GLenum binaryformat, const void* binary, GLsizei length);
  /* The count strings are joined in order. length may be NULL when every string is NUL-terminated,
     and a negative entry marks a single NUL-terminated string. */
  void (*ShaderSource)(PP_Resource context, GLuint shader, GLsizei count, const char** str, const GLint* length);
  void (*StencilFunc)(PP_Resource context, GLenum func, GLint ref, GLuint mask);
  void (*StencilFuncSeparate)(PP_Resource context, GLenum face, GLenum func, GLint ref, GLuint mask);
  void (*StencilMask)(PP_Resource context, GLuint mask);
  void (*StencilMaskSeparate)(PP_Resource context, GLenum face, GLuint mask);
  void (*StencilOp)(PP_Resource context, GLenum fail, GLenum zfail, GLenum zpass);
  void (*StencilOpSeparate)(PP_Resource context, GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
  /* internalformat is GLint here but GLenum in CopyTexImage2D and CompressedTexImage2D, matching
     the GL signatures. Pass the same enum value either way. */
  void (*TexImage2D)(PP_Resource context, GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels);
  void (*TexParameterf)(PP_Resource context, GLenum target, GLenum pname, GLfloat param);
  void (*TexParameterfv)(PP_Resource context, GLenum target, GLenum pname, const GLfloat* params);
  void (*TexParameteri)(PP_Resource context, GLenum target, GLenum pname, GLint param);
  void (*TexParameteriv)(PP_Resource context, GLenum target, GLenum pname, const GLint* params);
  void (*TexSubImage2D)(PP_Resource context, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels);
  void (*Uniform1f)(PP_Resource context, GLint location, GLfloat x);
  /* Each v slot reads count values of its own width. For example, Uniform3fv with count 2 reads 6
     floats, as for a vec3[2] uniform. */
  void (*Uniform1fv)(PP_Resource context, GLint location, GLsizei count, const GLfloat* v);
  void (*Uniform1i)(PP_Resource context, GLint location, GLint x);
  void (*Uniform1iv)(PP_Resource context, GLint location, GLsizei count, const GLint* v);
  void (*Uniform2f)(PP_Resource context, GLint location, GLfloat x, GLfloat y);
  void (*Uniform2fv)(PP_Resource context, GLint location, GLsizei count, const GLfloat* v);
  void (*Uniform2i)(PP_Resource context, GLint location, GLint x, GLint y);
  void (*Uniform2iv)(PP_Resource context, GLint location, GLsizei count, const GLint* v);
  void (*Uniform3f)(PP_Resource context, GLint location, GLfloat x, GLfloat y, GLfloat z);
  void (*Uniform3fv)(PP_Resource context, GLint location, GLsizei count, const GLfloat* v);
  void (*Uniform3i)(PP_Resource context, GLint location, GLint x, GLint y, GLint z);
  void (*Uniform3iv)(PP_Resource context, GLint location, GLsizei count, const GLint* v);
  void (*Uniform4f)(PP_Resource context, GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
  void (*Uniform4fv)(PP_Resource context, GLint location, GLsizei count, const GLfloat* v);
  void (*Uniform4i)(PP_Resource context, GLint location, GLint x, GLint y, GLint z, GLint w);
  void (*Uniform4iv)(PP_Resource context, GLint location, GLsizei count, const GLint* v);
  /* Matrix slots read count matrices column by column. With count 1, UniformMatrix4fv reads 16
     floats, and ES 2.0 requires transpose to be false. */
  void (*UniformMatrix2fv)(PP_Resource context, GLint location, GLsizei count, GLboolean transpose, const GLfloat* value);
  void (*UniformMatrix3fv)(PP_Resource context, GLint location, GLsizei count, GLboolean transpose, const GLfloat* value);
  void (*UniformMatrix4fv)(PP_Resource context, GLint location, GLsizei count, GLboolean transpose, const GLfloat* value);
  void (*UseProgram)(PP_Resource context, GLuint program);
  void (*ValidateProgram)(PP_Resource context, GLuint program);
  void (*VertexAttrib1f)(PP_Resource context, GLuint indx, GLfloat x);
  void (*VertexAttrib1fv)(PP_Resource context, GLuint indx, const GLfloat* values);
  void (*VertexAttrib2f)(PP_Resource context, GLuint indx, GLfloat x, GLfloat y);
  void (*VertexAttrib2fv)(PP_Resource context, GLuint indx, const GLfloat* values);
  void (*VertexAttrib3f)(PP_Resource context, GLuint indx, GLfloat x, GLfloat y, GLfloat z);
  void (*VertexAttrib3fv)(PP_Resource context, GLuint indx, const GLfloat* values);
  void (*VertexAttrib4f)(PP_Resource context, GLuint indx, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
  void (*VertexAttrib4fv)(PP_Resource context, GLuint indx, const GLfloat* values);
  /* With a buffer bound to ARRAY_BUFFER, ptr is a byte offset cast to a pointer; for example,
     (const void*)12 skips three floats. Otherwise ptr points at client memory that must stay valid
     until drawing. */
  void (*VertexAttribPointer)(PP_Resource context, GLuint indx, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* ptr);
  void (*Viewport)(PP_Resource context, GLint x, GLint y, GLsizei width, GLsizei height);
};
/* The struct tag carries no version, so this typedef gives the versioned name that the other
   tables also use. */
typedef struct PPB_OpenGLES2 PPB_OpenGLES2_1_0;
#if defined(_WIN64) || defined(__x86_64__)
/* 142 function pointers at 8 bytes each give 1136. Adding a slot without updating both numbers
   fails the build. */
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PPB_OpenGLES2, 1136);
#else
/* On 32-bit targets the same 142 slots at 4 bytes each give 568. */
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PPB_OpenGLES2, 568);
#endif

/* primcount sets how many times the draw repeats. VertexAttribDivisorANGLE sets how many instances
   share each value of an attribute, with 0 meaning one value per vertex. */
#define PPB_OPENGLES2_INSTANCEDARRAYS_INTERFACE_1_0 "PPB_OpenGLES2InstancedArrays;1.0"
struct PPB_OpenGLES2InstancedArrays_1_0 {
  void (*DrawArraysInstancedANGLE)(PP_Resource context, GLenum mode, GLint first, GLsizei count, GLsizei primcount);
  void (*DrawElementsInstancedANGLE)(PP_Resource context, GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei primcount);
  void (*VertexAttribDivisorANGLE)(PP_Resource context, GLuint index, GLuint divisor);
};
typedef struct PPB_OpenGLES2InstancedArrays_1_0 PPB_OpenGLES2InstancedArrays;

/* Copies a source rectangle from the read framebuffer to a destination rectangle in the draw
   framebuffer. mask picks colour, depth or stencil, and filter sets the sampling when the
   rectangles differ in size. */
#define PPB_OPENGLES2_FRAMEBUFFERBLIT_INTERFACE_1_0 "PPB_OpenGLES2FramebufferBlit;1.0"
struct PPB_OpenGLES2FramebufferBlit_1_0 {
  void (*BlitFramebufferEXT)(PP_Resource context, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter);
};
typedef struct PPB_OpenGLES2FramebufferBlit_1_0 PPB_OpenGLES2FramebufferBlit;

/* As in GL, samples 0 requests storage without multisampling. */
#define PPB_OPENGLES2_FRAMEBUFFERMULTISAMPLE_INTERFACE_1_0 "PPB_OpenGLES2FramebufferMultisample;1.0"
struct PPB_OpenGLES2FramebufferMultisample_1_0 {
  void (*RenderbufferStorageMultisampleEXT)(PP_Resource context, GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height);
};
typedef struct PPB_OpenGLES2FramebufferMultisample_1_0 PPB_OpenGLES2FramebufferMultisample;

/* Returns a GLboolean telling whether the named feature was enabled. Check it before relying on
   the feature. */
#define PPB_OPENGLES2_CHROMIUMENABLEFEATURE_INTERFACE_1_0 "PPB_OpenGLES2ChromiumEnableFeature;1.0"
struct PPB_OpenGLES2ChromiumEnableFeature_1_0 {
  GLboolean (*EnableFeatureCHROMIUM)(PP_Resource context, const char* feature);
};
typedef struct PPB_OpenGLES2ChromiumEnableFeature_1_0 PPB_OpenGLES2ChromiumEnableFeature;

#define PPB_OPENGLES2_CHROMIUMMAPSUB_INTERFACE_1_0 "PPB_OpenGLES2ChromiumMapSub;1.0"
/* Each Map slot returns memory that is handed back by the same pointer to the matching Unmap slot.
   Buffer maps pair with UnmapBufferSubDataCHROMIUM, and texture maps with
   UnmapTexSubImage2DCHROMIUM. */
struct PPB_OpenGLES2ChromiumMapSub_1_0 {
  void* (*MapBufferSubDataCHROMIUM)(PP_Resource context, GLuint target, GLintptr offset, GLsizeiptr size, GLenum access);
  void (*UnmapBufferSubDataCHROMIUM)(PP_Resource context, const void* mem);
  void* (*MapTexSubImage2DCHROMIUM)(PP_Resource context, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, GLenum access);
  void (*UnmapTexSubImage2DCHROMIUM)(PP_Resource context, const void* mem);
};
typedef struct PPB_OpenGLES2ChromiumMapSub_1_0 PPB_OpenGLES2ChromiumMapSub;

#define PPB_OPENGLES2_QUERY_INTERFACE_1_0 "PPB_OpenGLES2Query;1.0"
/* Queries follow GL's order: generate names, wrap commands in BeginQueryEXT and EndQueryEXT on one
   target, then read results with GetQueryObjectuivEXT. */
struct PPB_OpenGLES2Query_1_0 {
  void (*GenQueriesEXT)(PP_Resource context, GLsizei n, GLuint* queries);
  void (*DeleteQueriesEXT)(PP_Resource context, GLsizei n, const GLuint* queries);
  GLboolean (*IsQueryEXT)(PP_Resource context, GLuint id);
  void (*BeginQueryEXT)(PP_Resource context, GLenum target, GLuint id);
  void (*EndQueryEXT)(PP_Resource context, GLenum target);
  void (*GetQueryivEXT)(PP_Resource context, GLenum target, GLenum pname, GLint* params);
  void (*GetQueryObjectuivEXT)(PP_Resource context, GLuint id, GLenum pname, GLuint* params);
};
typedef struct PPB_OpenGLES2Query_1_0 PPB_OpenGLES2Query;

#define PPB_OPENGLES2_VERTEXARRAYOBJECT_INTERFACE_1_0 "PPB_OpenGLES2VertexArrayObject;1.0"
/* After BindVertexArrayOES, attribute pointers and enables are recorded in the bound array.
   Binding 0 returns to the default array. */
struct PPB_OpenGLES2VertexArrayObject_1_0 {
  void (*GenVertexArraysOES)(PP_Resource context, GLsizei n, GLuint* arrays);
  void (*DeleteVertexArraysOES)(PP_Resource context, GLsizei n, const GLuint* arrays);
  GLboolean (*IsVertexArrayOES)(PP_Resource context, GLuint array);
  void (*BindVertexArrayOES)(PP_Resource context, GLuint array);
};
typedef struct PPB_OpenGLES2VertexArrayObject_1_0 PPB_OpenGLES2VertexArrayObject;

#endif
