// The plasma over the whole target: a page of "scale" (its aspect) by 2.
import plasma_waves;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
void main()
{
	out vec2 page_position = vertex.xy*scale;
	gl_Position = vec4(vertex.xy, 0.0, 1.0);
}

#pragma KVT stage(fragment)
void main()
{
	frag_color = vec4(plasma_color(plasma_level(page_position)), 1.0);
}
