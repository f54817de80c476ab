#version 330 core
// Position as a row vector times model, view and projection; depth remapped from the 0..w clip
// range of the geometry code to OpenGL's -w..w.
layout(std140) uniform MatrixBuffer {
  mat4 ProjMatrix;
  mat4 ViewMatrix;
  mat4 ModelMatrix;
};
in vec3 POSITION;
in vec4 COLOR;
out vec4 vColor;
void main() {
  gl_Position = vec4(POSITION, 1.0) * ModelMatrix * ViewMatrix * ProjMatrix;
  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;
  vColor = COLOR;
}
