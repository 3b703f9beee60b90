// Fills "rect" with "color", given in sRGB as page files write it.
import compose_rect;
import show_srgb;

uniform vec4 color;
// The composer hands one set of values to all its programs; these serve
// its text.
uniform vec2 size;
uniform vec2 position;

#pragma KVT stage(fragment)
void main()
{
	frag_color = srgb_to_linear(color);
}
