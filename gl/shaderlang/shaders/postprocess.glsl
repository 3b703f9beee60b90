// The base of every full-screen pass: the vertices are the clip-space
// corners of a quad over the whole target.
uniform sampler2D source;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
void main()
{
	gl_Position = vertex;
	out vec2 texcoord = vertex.xy*0.5+0.5;
	passthrough;
}

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;
