// One line of text: glyph quads in font units scaled by "size" and moved to
// "position". The atlas holds coverage or, for distance-field fonts, the
// distance to the outline with the edge at one half; either way the edge is
// cut at one half, softened over one pixel's worth of the field so that
// both stay smooth at any size.
import show_srgb;

uniform vec2 size;
uniform vec2 position;
uniform vec4 color;
uniform sampler2D font_atlas;
// The composer hands one set of values to all its programs; this serves its
// rectangles and images.
uniform vec4 rect;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
layout(location=8) in vec4 texcoord;
void main()
{
	out vec2 glyph_coord = texcoord.xy;
	gl_Position = vec4(vertex.xy*size+position, 0.0, 1.0);
	passthrough;
}

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;
void main()
{
	float field = texture(font_atlas, glyph_coord).r;
	float width = max(fwidth(field)*0.7, 1e-4);
	float coverage = smoothstep(0.5-width, 0.5+width, field);
	vec4 linear_color = srgb_to_linear(color);
	frag_color = vec4(linear_color.rgb, linear_color.a*coverage);
}
