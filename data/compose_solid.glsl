// Fills "rect" with "color", given in sRGB as page files write it.
import compose_rect;
import show_srgb;

uniform vec4 color;

#pragma KVT stage(fragment)
void main()
{
	frag_color = srgb_to_linear(color);
}
