import postprocess;
precision highp float;
struct S { float a; vec2 b[2]; };
#pragma KVT stage(geometry)
layout(triangles) in;
layout(triangle_strip, max_vertices=3) out;
in gl_PerVertex { vec4 gl_Position; } gl_in[];
void main() { for(int i=0; i<3; ++i) { passthrough[i]; EmitVertex(); } }
