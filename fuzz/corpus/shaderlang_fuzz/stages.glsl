uniform mat4 m;
////// vertex
layout(location=0) in vec4 vertex;
out vec2 uv;
void main() { uv = vertex.xy*0.5+0.5; gl_Position = m*vertex; }
////// fragment
in vec2 uv;
out vec4 color;
void main() { color = vec4(uv, 0.0, 1.0); }
