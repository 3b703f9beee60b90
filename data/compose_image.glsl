// Draws the bound image over "rect". Images are decoded to linear light when
// sampled (sRGB textures), so they are taken as they come.
import compose_rect;

uniform sampler2D image;
// The composer hands one set of values to all its programs; these serve
// its solid fills and text.
uniform vec4 color;
uniform vec2 size;
uniform vec2 position;

#pragma KVT stage(fragment)
void main()
{
	// Images are uploaded with their lowest row first, so t grows upwards
	// like the page's y and the image stands as it does in its file.
	frag_color = texture(image, texcoord);
}
