// Draws the bound image over "rect". Images are decoded to linear light when
// sampled (sRGB textures), so they are taken as they come.
import compose_rect;

uniform sampler2D image;

#pragma KVT stage(fragment)
void main()
{
	// Image rows start at the top; the page's y grows upwards.
	frag_color = texture(image, vec2(texcoord.x, 1.0-texcoord.y));
}
