#version 330 core
in vec4 vColor;
out vec4 SV_TARGET;
void main() { SV_TARGET = vColor; }
