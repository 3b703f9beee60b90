// The vertex stage of page fills and images: the unit square stretched over
// "rect" (x, y, width, height in the target's clip space).
uniform vec4 rect;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
void main()
{
	out vec2 texcoord = vertex.xy;
	gl_Position = vec4(rect.xy+vertex.xy*rect.zw, 0.0, 1.0);
	passthrough;
}

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;
